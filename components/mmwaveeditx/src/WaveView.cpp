/*
 * Draws a wave file as a time scale, one lane per channel and a position bar, and handles zooming,
 * scrolling and selecting with the mouse. Zoom step, scroll column, width and source decide which
 * peaks are visible; painting first refreshes that column cache and then draws from it. Peaks come
 * from the overview when a column spans at least one overview block or no reader is present,
 * otherwise from the samples. The selection and its anchor are kept in frames, so they stay on the
 * same audio when the zoom or scroll changes.
 */
#include "WaveView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace mmwaveeditx {

namespace vp = varnek::platform;

namespace {

// Frames read at once when columns are filled from the file.
constexpr int64_t kFileChunkFrames = 1 << 15;

// Tick spacings the scale chooses from, in milliseconds.
constexpr std::array<int64_t, 22> kTickSpacingsMs = {
    1,    2,     5,     10,    20,    50,     100,    200,    500,     1000,    2000,
    5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000, 1800000, 3600000, 7200000};

// The smallest spacing of at least `minPixels`, a multiple of `base`; 0 when none is.
int64_t tickSpacing(double pixelsPerMs, int minPixels, int64_t base) {
    // The table ascends, so the first hit is the smallest. At 0.1 pixels per ms and 40 pixels
    // minimum, 200 ms gives 20 pixels and fails, 500 ms gives 50 and is taken. The `base` test
    // keeps labelled ticks on top of minor ones: with base 2, 5 ms is passed over.
    for (int64_t ms : kTickSpacingsMs)
        if (ms % base == 0 && ms * pixelsPerMs >= minPixels) return ms;
    return 0;
}

// Without hours the minutes run on past 59: 3,723,045 ms reads 1:02:03 with hours and 62:03
// without, and withMs appends .045.
QString timeLabel(int64_t ms, bool withMs, bool withHours) {
    const int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60;
    QString text = withHours ? QStringLiteral("%1:%2:%3")
                                   .arg(h)
                                   .arg(m, 2, 10, QLatin1Char('0'))
                                   .arg(s, 2, 10, QLatin1Char('0'))
                             : QStringLiteral("%1:%2")
                                   .arg(ms / 60000, 2, 10, QLatin1Char('0'))
                                   .arg(s, 2, 10, QLatin1Char('0'));
    if (withMs) text += QStringLiteral(".%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

}  // namespace

WaveView::WaveView(QWidget* parent) : vp::Window(parent) {
    setObjectName(QStringLiteral("MMWaveEditXView"));
    // Qt no longer clears the background, so the scale, the lanes and the tracker must each fill
    // their own part of the dirty area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

WaveView::~WaveView() = default;

void WaveView::setSource(Source source) {
    // Taken out first, since the assignment below would otherwise destroy the old reader right
    // here, on the UI thread.
    std::unique_ptr<WavReader> previous = std::exchange(source_.reader, nullptr);
    source_ = std::move(source);
    if (previous) {
        // The last close of a file deleted meanwhile (a preview replaced by a new one) makes
        // the kernel drop its cached pages and free its blocks: tens of milliseconds for an
        // hour of audio. The view does not wait for that.
        if (closer_.joinable()) closer_.join();
        // The lambda owns the reader, so the file is closed on the new thread. The join above
        // means that one close at most is under way.
        closer_ = std::jthread([reader = std::move(previous)]() mutable { reader.reset(); });
    }
    // Part of the cache key: a new file with the same step, scroll and width must still refill the
    // columns.
    ++generation_;
    // Must follow the change of source, as the fit depends on the new frame count.
    zoom_.setStep(ZoomModel::fitStep(frames(), width()));
    scroll_ = 0;
    selection_.reset();
    // Ends a drag in progress, whose anchor frame belongs to the old file.
    pressed_ = false;
    update();
}

// The peaks don't depend on the look, so a repaint is enough and the column cache stays valid.
void WaveView::setLook(const ViewLook& look) {
    look_ = look;
    update();
}

void WaveView::setZoomStep(int step) {
    // The frame at the left edge is noted under the old step and scrolled back to under the new
    // one. The clamp matters when zooming out, where fewer columns remain to scroll over.
    const double firstFrame = zoom_.columnStart(scroll_);
    zoom_.setStep(step);
    scroll_ = std::clamp<int64_t>(zoom_.columnAt(firstFrame), 0, maxScroll());
    update();
}

void WaveView::setScroll(int64_t column) {
    column = std::clamp<int64_t>(column, 0, maxScroll());
    if (column == scroll_) return;
    scroll_ = column;
    update();
}

std::optional<std::pair<int, int>> WaveView::selectedColumns() const {
    if (!selection_) return std::nullopt;
    // Columns that overlap the selection.
    const int64_t first = zoom_.columnAt(selection_->first) - scroll_;
    // The range is half-open and relative to the view. With scroll 100 and width 500, columns 90
    // to 130 give -10 to 30, cut to 0 to 30. A selection wholly outside the view leaves a >= b and
    // counts as none.
    const int64_t end = zoom_.columnFrom(selection_->second) - scroll_;
    const int64_t a = std::max<int64_t>(first, 0), b = std::min<int64_t>(end, width());
    if (a >= b) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(a), static_cast<int>(b));
}

// Window messages and the Qt mouse events below both end in press, drag and release, so the two
// routes select alike.
bool WaveView::messageHandler(vp::Message& m) {
    switch (m.msg) {
        case vp::WM_LBUTTONDOWN:
            press(vp::lParamX(m.lParam));
            break;
        case vp::WM_MOUSEMOVE:
            // A plain move returns at once and leaves m.result as it was.
            if (!(m.wParam & vp::MK_LBUTTON)) return true;
            drag(vp::lParamX(m.lParam));
            break;
        case vp::WM_LBUTTONUP:
            release();
            break;
        default:
            return vp::Window::messageHandler(m);
    }
    m.result = 0;
    return true;
}

void WaveView::mousePressEvent(QMouseEvent* e) {
    if (isEnabled() && e->button() == Qt::LeftButton) press(static_cast<int>(e->position().x()));
}

void WaveView::mouseMoveEvent(QMouseEvent* e) {
    if (isEnabled() && (e->buttons() & Qt::LeftButton)) drag(static_cast<int>(e->position().x()));
}

void WaveView::mouseReleaseEvent(QMouseEvent* e) {
    if (isEnabled() && e->button() == Qt::LeftButton) release();
}

void WaveView::wheelEvent(QWheelEvent* e) {
    if (!isEnabled()) return;
    const QPoint delta = e->angleDelta();
    // A notch is 120 units, and horizontal movement wins when there is any. In a view 800 wide, a
    // delta of -120 is -1 notch and scrolls 100 columns towards the end.
    const int notches = (delta.x() != 0 ? delta.x() : delta.y()) / 120;
    setScroll(scroll_ - int64_t(notches) * std::max(1, width() / 8));
    e->accept();
}

// Clamping lets a drag that leaves the view select up to the edge column. The inner max keeps the
// bounds in order at width 0.
int64_t WaveView::columnUnder(int x) const {
    return scroll_ + std::clamp(x, 0, std::max(width() - 1, 0));
}

void WaveView::press(int x) {
    pressed_ = true;
    const int64_t column = columnUnder(x);
    // Kept as a frame, not a column, so that a zoom or scroll during the drag doesn't shift the
    // anchor.
    anchorFrame_ = zoom_.columnStart(column);
    selectFrames(anchorFrame_, zoom_.columnStart(column + 1));
}

void WaveView::drag(int x) {
    if (!pressed_) return;
    const int64_t anchor = zoom_.columnAt(anchorFrame_);
    const int64_t at = columnUnder(x);
    // The anchor's column stays selected in both directions: dragging from column 10 back to 6
    // selects from the start of 6 to the start of 11.
    selectFrames(zoom_.columnStart(std::min(anchor, at)),
                 zoom_.columnStart(std::max(anchor, at) + 1));
}

void WaveView::selectFrames(double first, double end) {
    // Must be taken before selection_ changes; the difference between the two spans is what gets
    // repainted.
    const auto before = selectedColumns();
    selection_ = std::pair(first, end);
    const auto after = selectedColumns();
    if (before == after) return;
    // Nothing was visible on one side, so the whole other span changed.
    if (!before || !after) {
        const auto& span = before ? *before : *after;
        updateColumns(span.first, span.second);
        return;
    }
    // Only the columns that changed sides: between the old and the new edges.
    updateColumns(std::min(before->first, after->first), std::max(before->first, after->first));
    // Going from 10..20 to 10..25, the first call is empty and this one repaints 20..25. For spans
    // that don't touch, the two calls together cover both.
    updateColumns(std::min(before->second, after->second), std::max(before->second, after->second));
}

// Limited to the lanes, since neither the scale nor the tracker shows the selection.
void WaveView::updateColumns(int first, int end) {
    if (first >= end) return;
    const QRect lanes = waveRect();
    update(QRect(first, lanes.top(), end - first, lanes.height()));
}

QRect WaveView::waveRect() const {
    // The scale takes its height first and the lanes get what the tracker leaves. With height 25,
    // scale 30 and tracker 10, top and bottom are both 25 and the lanes are empty, not negative.
    const int top = std::min(look_.scaleHeight, height());
    const int bottom = std::max(top, height() - look_.trackerHeight);
    return QRect(0, top, width(), bottom - top);
}

void WaveView::resizeEvent(QResizeEvent* e) {
    vp::Window::resizeEvent(e);
    // A waveform fitted into the old width is fitted into the new one.
    if (hasSource() && zoom_.step() == ZoomModel::fitStep(frames(), e->oldSize().width()))
        zoom_.setStep(ZoomModel::fitStep(frames(), width()));
    // Comes after the refit, because the highest scroll position depends on both step and width.
    scroll_ = std::clamp<int64_t>(scroll_, 0, maxScroll());
}

void WaveView::ensureColumns() {
    const CacheKey key{zoom_.step(), scroll_, width(), generation_};
    if (key == cacheKey_) return;
    // Stored before filling, so a fill that broke off isn't tried again on each paint, only when
    // the key changes.
    cacheKey_ = key;
    const int channels = source_.overview ? source_.overview->channels() : 0;
    const int64_t total = zoom_.columns(frames());
    // A waveform that ends inside the view fills fewer columns: 1000 in total at scroll 900 and
    // width 300 leave 100.
    filledColumns_ = static_cast<int>(std::clamp<int64_t>(total - scroll_, 0, width()));
    // Column x, channel c is at x * channels + c. Entries that a fill doesn't reach keep this
    // initial value.
    columns_.assign(static_cast<size_t>(filledColumns_) * channels, {});
    if (filledColumns_ == 0) return;
    // Below one block per column the overview is too coarse, but without a reader it is all there
    // is.
    if (zoom_.samplesPerPixel() >= PeakOverview::kBlockFrames || !source_.reader)
        fillFromOverview(filledColumns_);
    else
        fillFromFile(filledColumns_);
}

void WaveView::fillFromOverview(int count) {
    const PeakOverview& overview = *source_.overview;
    const int channels = overview.channels();
    constexpr int64_t kBlock = PeakOverview::kBlockFrames;
    std::vector<int16_t> block;
    // Index of the block in `block`, -1 for none. It lives across columns, so a block shared by
    // two neighbours is read once.
    int64_t held = -1;
    std::vector<PeakOverview::Peak> whole(static_cast<size_t>(channels));
    varnek::PeakLanes lanes(channels);
    for (int x = 0; x < count; ++x) {
        const auto [first, end] = zoom_.columnFrames(scroll_ + x, frames());
        if (first >= end) continue;
        PeakOverview::Peak* out = columns_.data() + static_cast<size_t>(x) * channels;
        if (!source_.reader) {
            overview.ranges(first, end, out);
            continue;
        }
        // The blocks that lie wholly inside the column come from the overview, the frames of
        // the blocks it shares with its neighbours from the file, so that each column shows the
        // peak of exactly its own frames.
        const int64_t innerFirst = (first + kBlock - 1) / kBlock * kBlock;
        // Rounded down, as innerFirst is rounded up. If blocks had 256 frames, a column of
        // 300..1000 would take 512..768 from the overview and 300..512 and 768..1000 from the
        // file. A column of 300..600 holds no whole block and is read directly.
        const int64_t innerEnd = end / kBlock * kBlock;
        lanes.reset();
        const bool read = innerFirst >= innerEnd
                              ? addFromFile(first, end, block, &held, lanes)
                              : addFromFile(first, innerFirst, block, &held, lanes) &&
                                    addFromFile(innerEnd, end, block, &held, lanes);
        if (!read) {  // the file changed or vanished: the overview's blocks
            overview.ranges(first, end, out);
            continue;
        }
        lanes.fold(out);
        if (innerFirst < innerEnd) {
            // Goes into its own buffer, because `out` already holds the peaks of the edges, to be
            // merged below.
            overview.ranges(innerFirst, innerEnd, whole.data());
            for (int c = 0; c < channels; ++c)
                out[c] = {std::min(out[c].min, whole[c].min), std::max(out[c].max, whole[c].max)};
        }
    }
}

// Adds the frames [first, end) to `lanes`, loading one block at a time. An empty range succeeds
// without reading. After a false answer `lanes` may hold part of the range, so the caller must
// discard it.
bool WaveView::addFromFile(int64_t first, int64_t end, std::vector<int16_t>& block, int64_t* held,
                           varnek::PeakLanes& lanes) {
    constexpr int64_t kBlock = PeakOverview::kBlockFrames;
    WavReader& reader = *source_.reader;
    const int channels = reader.channels();
    block.resize(static_cast<size_t>(kBlock * channels));
    for (int64_t at = first; at < end;) {
        const int64_t index = at / kBlock;
        // The file's last block may be short; clipping it here keeps the exact-length check below
        // valid.
        const int64_t blockEnd = std::min((index + 1) * kBlock, frames());
        if (*held != index) {
            *held = -1;
            const int64_t want = blockEnd - index * kBlock;
            // `held` is already -1 at this point, so a failed read can't pass off the overwritten
            // buffer as a loaded block.
            if (reader.read(index * kBlock, block.data(), want) != want) return false;
            *held = index;
        }
        const int64_t upTo = std::min(end, blockEnd);
        // With `end` past the last frame, `at` would stop advancing; this ends the loop.
        if (upTo <= at) return false;
        lanes.add(block.data() + (at - index * kBlock) * channels, static_cast<size_t>(upTo - at));
        at = upTo;
    }
    return true;
}

void WaveView::fillFromFile(int count) {
    WavReader& reader = *source_.reader;
    const int channels = reader.channels();
    std::vector<int16_t> buffer(static_cast<size_t>(kFileChunkFrames * channels));
    int64_t bufferFirst = 0, bufferEnd = 0;  // the frames `buffer` holds
    varnek::PeakLanes lanes(channels);
    for (int x = 0; x < count; ++x) {
        const auto [first, end] = zoom_.columnFrames(scroll_ + x, frames());
        if (first >= end) continue;
        // Refilling starts at this column's first frame, so a column cut by the buffer's end is
        // read again whole. At 100 frames per column, 32,768 frames hold 327 columns, and the next
        // read starts at frame 32,700.
        if (first < bufferFirst || end > bufferEnd) {
            const int64_t got =
                reader.read(first, buffer.data(), std::min(kFileChunkFrames, frames() - first));
            bufferFirst = first;
            bufferEnd = first + std::max<int64_t>(got, 0);
            if (end > bufferEnd) break;  // the file changed or vanished; the rest stays flat
        }
        lanes.reset();
        lanes.add(buffer.data() + (first - bufferFirst) * channels,
                  static_cast<size_t>(end - first));
        lanes.fold(columns_.data() + static_cast<size_t>(x) * channels);
    }
}

void WaveView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect dirty = e->rect();
    // Must come before paintLanes, which reads columns_ and filledColumns_. With an unchanged key,
    // as after a selection change, it costs one comparison.
    ensureColumns();
    paintScale(p, dirty);
    paintLanes(p, dirty);
    paintTracker(p, dirty);
}

void WaveView::paintScale(QPainter& p, const QRect& dirty) {
    const QRect scale(0, 0, width(), std::min(look_.scaleHeight, height()));
    if (!scale.intersects(dirty)) return;
    p.fillRect(scale & dirty, look_.scaleBackround);
    if (!hasSource() || source_.sampleRate <= 0) return;
    // For example, 44,100 Hz at 441 frames per column gives 0.1 pixels per ms.
    const double pixelsPerMs = source_.sampleRate / 1000.0 / zoom_.samplesPerPixel();
    const int64_t minor = tickSpacing(pixelsPerMs, look_.minTickInterval, 1);
    // Even the widest spacing in the table is too narrow at this zoom, so the scale stays blank.
    if (minor == 0) return;
    int64_t major = tickSpacing(pixelsPerMs, look_.majTickInterval, minor);
    if (major == 0) major = minor * 1000;  // no label fits: only minor ticks
    // Labels less than a second apart would repeat without the milliseconds.
    const bool withMs = major < 1000;
    const bool withHours = frames() / source_.sampleRate >= 3600;
    p.setFont(look_.font);
    const int bottom = scale.bottom();
    // From one label's width before the dirty area, since a label reaches right of its tick.
    const double msAtColumn0 = zoom_.columnStart(scroll_) * 1000.0 / source_.sampleRate;
    // Ticks are counted in multiples of `minor` from the start of the file, so they move with the
    // audio when the view scrolls.
    const int64_t firstTick = static_cast<int64_t>(
        std::floor((msAtColumn0 + (dirty.left() - look_.majTickInterval) / pixelsPerMs) / minor));
    const int64_t lastTick =
        static_cast<int64_t>(std::ceil((msAtColumn0 + (dirty.right() + 1) / pixelsPerMs) / minor));
    for (int64_t t = std::max<int64_t>(firstTick, 0); t <= lastTick; ++t) {
        const int64_t ms = t * minor;
        const int x = static_cast<int>(std::lround((ms - msAtColumn0) * pixelsPerMs));
        const bool isMajor = ms % major == 0;
        const int size = isMajor ? look_.majTickSize : look_.minTickSize;
        p.setPen(look_.scaleTicks);
        // drawLine includes both ends, hence the + 1 for a tick of exactly `size` pixels.
        p.drawLine(x, bottom, x, bottom - size + 1);
        if (isMajor) {
            p.setPen(look_.scaleNumbers);
            const int textBottom = bottom - size - 1;
            p.drawText(QRect(x + 2, 0, look_.majTickInterval, std::max(textBottom, 0)),
                       Qt::AlignLeft | Qt::AlignBottom, timeLabel(ms, withMs, withHours));
        }
    }
}

void WaveView::paintLanes(QPainter& p, const QRect& dirty) {
    const QRect lanes = waveRect() & dirty;
    if (lanes.isEmpty()) return;
    // Lane positions come from the whole area, not the dirty part, so a partial repaint meets the
    // pixels already there.
    const QRect area = waveRect();
    const auto selected = selectedColumns();
    const auto isSelected = [&](int x) {
        return selected && x >= selected->first && x < selected->second;
    };
    // Backgrounds, one rectangle per run of equal columns.
    for (int x = lanes.left(); x <= lanes.right();) {
        const bool sel = isSelected(x);
        int end = x + 1;
        while (end <= lanes.right() && isSelected(end) == sel) ++end;
        p.fillRect(QRect(x, lanes.top(), end - x, lanes.height()),
                   sel ? look_.selectBkPen : look_.backColor);
        x = end;
    }
    // With no file, one empty lane with its zero line is drawn.
    const int channels = hasSource() ? source_.overview->channels() : 1;
    const double laneHeight = double(area.height()) / channels;
    // Zero lines and dividers.
    for (int c = 0; c < channels; ++c) {
        const int top = area.top() + static_cast<int>(std::lround(c * laneHeight));
        const int mid = area.top() + static_cast<int>(std::lround((c + 0.5) * laneHeight));
        p.setPen(look_.db);
        p.drawLine(lanes.left(), mid, lanes.right(), mid);
        if (c > 0) {
            p.setPen(look_.divider);
            p.drawLine(lanes.left(), top, lanes.right(), top);
        }
    }
    if (!hasSource()) return;
    std::vector<QLine> plain, chosen;
    // Columns past the end of the waveform have no entry in columns_.
    const int last = std::min(lanes.right(), filledColumns_ - 1);
    for (int x = lanes.left(); x <= last; ++x) {
        auto& lines = isSelected(x) ? chosen : plain;
        for (int c = 0; c < channels; ++c) {
            const double mid = area.top() + (c + 0.5) * laneHeight;
            const double half = laneHeight / 2 - 1;
            const PeakOverview::Peak& peak = columns_[static_cast<size_t>(x) * channels + c];
            // y grows downwards, so the maximum gives the upper end. With mid 71 and half 50, a
            // peak of 16384 lands at 46 and -32768 at 121. The 1 taken off `half` keeps full-scale
            // peaks off the lane's edge.
            const int yTop = static_cast<int>(std::lround(mid - peak.max * half / 32768.0));
            const int yBottom = static_cast<int>(std::lround(mid - peak.min * half / 32768.0));
            lines.emplace_back(x, yTop, x, yBottom);
        }
    }
    // Lines are gathered in two batches so that each pen is set once, not per column.
    p.setPen(look_.waveform);
    p.drawLines(plain.data(), static_cast<int>(plain.size()));
    p.setPen(look_.selectWavePen);
    p.drawLines(chosen.data(), static_cast<int>(chosen.size()));
}

void WaveView::paintTracker(QPainter& p, const QRect& dirty) {
    const QRect area = waveRect();
    const QRect tracker(0, area.bottom() + 1, width(), height() - area.bottom() - 1);
    if (tracker.isEmpty() || !tracker.intersects(dirty)) return;
    p.fillRect(tracker & dirty, look_.trackBack);
    const int64_t total = zoom_.columns(frames());
    if (total <= 0) return;
    const int x0 = static_cast<int>(scroll_ * width() / total);
    // With 4000 columns, scroll 1000 and width 500, the bar runs from 125 to 187. The minimum
    // width of 1 below keeps it visible when the file is very long.
    const int x1 = static_cast<int>(std::min<int64_t>(total, scroll_ + width()) * width() / total);
    p.fillRect(QRect(x0, tracker.top(), std::max(1, x1 - x0), tracker.height()) & dirty,
               look_.trackPen);
}

}  // namespace mmwaveeditx
