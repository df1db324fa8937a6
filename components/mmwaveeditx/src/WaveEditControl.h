#pragma once
// The component object of MMWaveEditX: the dispatch interface _DMMWaveEditX over one WaveView.
//
//   methods  17 OpenWaveFile(path: string)        loads a wave file; an unreadable file is an
//                                                  error and leaves the view as it was
//            18 GetZoomStep() -> int32             the current step (0 = one sample per pixel)
//            20 GetScrollRange(a: int32&, b: int32&)  a = 0, b = highest first visible column:
//                                                  b > 0 exactly when the waveform is wider
//                                                  than the view
//            27 ZoomOutTo(step: float), 28 ZoomInTo(step: float)  set the zoom step (clamped)
//   properties 1..16, -501 (BackColor), -512 (Font): see ViewLook
//   events   1 OnMessage(sMsg: string)             after each load, what was loaded or why not
//            2 OnProgressIndicator(lProgress: int32)  0..100 while a file is read
//
// The object owns its view while both live; the view is a child of the parent given at
// creation, so the parent may delete it first. UI thread only.

#include <QPointer>
#include <QSize>

#include "OverviewCache.h"
#include "ViewLook.h"
#include "WaveView.h"
#include "varnek/platform/Component.h"

namespace mmwaveeditx {

class WaveEditControl : public varnek::platform::ComponentObject {
public:
    static constexpr char kClassId[] = "{08551E46-E250-11D2-9A56-0080C605ADA4}";
    enum : int32_t {
        DISPID_OpenWaveFile = 17,
        DISPID_GetZoomStep = 18,
        DISPID_GetScrollRange = 20,
        DISPID_ZoomOutTo = 27,
        DISPID_ZoomInTo = 28,
        DISPID_OnMessage = 1,
        DISPID_OnProgressIndicator = 2,
    };

    WaveEditControl(QWidget* parent, const ViewLook& look, QSize size);
    ~WaveEditControl() override;
    WaveEditControl(const WaveEditControl&) = delete;
    WaveEditControl& operator=(const WaveEditControl&) = delete;

    bool invoke(int32_t dispid, std::vector<varnek::platform::DispatchArg>& args, QVariant* result,
                QString* error) override;
    bool getProperty(int32_t dispid, QVariant* value) const override;
    bool setProperty(int32_t dispid, const QVariant& value) override;
    QWidget* widget() override { return view_; }
    void setEventSink(EventSink sink) override { sink_ = std::move(sink); }

private:
    // An empty path closes the file shown (the view then shows none).
    bool openWaveFile(const QString& path, QString* error);
    void raise(int32_t dispid, const std::vector<QVariant>& args) const;

    QPointer<WaveView> view_;
    OverviewCache cache_;
    EventSink sink_;
};

}  // namespace mmwaveeditx
