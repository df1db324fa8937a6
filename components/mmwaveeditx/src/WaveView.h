#pragma once
// The waveform view: the control's window. Three layers, as in a thumbnail: the file's min/max
// overview (PeakOverview, built elsewhere), a per-pixel column cache refilled only when the
// width, the first visible column, the zoom step or the file change, and painting from that
// cache, only inside the dirty rectangle.
//
// Top to bottom: the time scale (ScaleHeight), one lane per channel (zero line, divider between
// lanes, one min/max line per pixel column), the tracker strip (TrackerHeight) marking the
// visible part of the file. Selected columns get the SelectBkPen background and SelectWavePen
// lines.
//
// A left-button press and a following move with the left button held select the columns
// between them. Sent WM_LBUTTONDOWN / WM_MOUSEMOVE (MK_LBUTTON) / WM_LBUTTONUP messages do so
// also while the view is disabled; the user's own mouse input does so only while it is
// enabled. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "PeakOverview.h"
#include "ViewLook.h"
#include "WavReader.h"
#include "ZoomModel.h"
#include "varnek/platform/Window.h"

namespace mmwaveeditx {

class WaveView : public varnek::platform::Window {
    Q_OBJECT
public:
    // An opened file: its overview and a decoder for the zoom steps finer than a block.
    struct Source {
        std::shared_ptr<const PeakOverview> overview;
        std::unique_ptr<WavReader> reader;
        int sampleRate = 0;
    };

    explicit WaveView(QWidget* parent);
    ~WaveView() override;

    // Shows `source` from its start, fitted into the view's width; clears the selection.
    void setSource(Source source);
    bool hasSource() const { return source_.overview != nullptr; }
    int64_t frames() const { return source_.overview ? source_.overview->frames() : 0; }

    const ViewLook& look() const { return look_; }
    void setLook(const ViewLook& look);

    int zoomStep() const { return zoom_.step(); }
    // Keeps the first visible frame where it can.
    void setZoomStep(int step);
    // The highest first visible column; positive exactly when the waveform is wider than the view.
    int64_t maxScroll() const { return zoom_.maxScroll(frames(), width()); }
    int64_t scroll() const { return scroll_; }
    void setScroll(int64_t column);

    // The selected view columns [first, end), clipped to the view; nothing when none is visible.
    std::optional<std::pair<int, int>> selectedColumns() const;

protected:
    bool messageHandler(varnek::platform::Message& m) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    struct CacheKey {
        int step = -1;
        int64_t scroll = -1;
        int width = -1;
        uint64_t generation = 0;
        bool operator==(const CacheKey&) const = default;
    };

    void press(int x);
    void drag(int x);
    void release() { pressed_ = false; }
    // The waveform's column under view column x (clamped into the view).
    int64_t columnUnder(int x) const;
    void selectFrames(double first, double end);
    void updateColumns(int first, int end);
    void ensureColumns();
    void fillFromOverview(int count);
    void fillFromFile(int count);
    // Adds the samples of frames [first, end) to `lanes`, read from the file a block at a time
    // into `block` (which holds block `*held`); false when the file no longer holds them.
    bool addFromFile(int64_t first, int64_t end, std::vector<int16_t>& block, int64_t* held,
                     varnek::PeakLanes& lanes);
    QRect waveRect() const;
    void paintScale(QPainter& p, const QRect& dirty);
    void paintLanes(QPainter& p, const QRect& dirty);
    void paintTracker(QPainter& p, const QRect& dirty);

    Source source_;
    uint64_t generation_ = 0;  // grows with every new source
    ViewLook look_;
    ZoomModel zoom_;
    int64_t scroll_ = 0;  // first visible column

    // The selection as frame positions [first, end) where columns begin, unbounded by the file's
    // length.
    std::optional<std::pair<double, double>> selection_;
    double anchorFrame_ = 0;  // where the column pressed last begins
    bool pressed_ = false;

    // The column cache: [column * channels + channel] for the visible columns that hold data.
    CacheKey cacheKey_;
    std::vector<PeakOverview::Peak> columns_;
    int filledColumns_ = 0;

    // Closes the decoder of the source replaced last (see setSource).
    std::jthread closer_;
};

}  // namespace mmwaveeditx
