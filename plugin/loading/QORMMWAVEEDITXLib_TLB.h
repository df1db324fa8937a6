#pragma once
// The page's wrapper of the waveform view component MMWaveEditX: a platform
// control that creates the component by class id from its stored state and
// calls it late-bound through its dispatch interface _DMMWaveEditX.
//
// Zoom steps: 0 is the finest step (a small fraction of a sample per pixel)
// and every higher step shows a little more of the source per pixel. A fit that steps down stops at
// FinestZoomStep: a source that fits even there stays at that step.
// The wrapper owns the component object; the component's window is a child of
// the wrapper and always fills it. UI thread only.

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "varnek/platform/Component.h"
#include "varnek/platform/Window.h"

namespace QORMMWAVEEDITXLib_TLB {

inline constexpr char CLASS_MMWaveEditX[] = "{08551E46-E250-11D2-9A56-0080C605ADA4}";
inline constexpr char IID__DMMWaveEditX[] = "{08DAA664-4ABB-11D3-9A58-0080C605ADA4}";
inline constexpr char DIID__DMMWaveEditXEvents[] = "{08DAA665-4ABB-11D3-9A58-0080C605ADA4}";

// DISPIDs of the dispatch interface.
// clang-format off
enum : int32_t {
    DISPID_Waveform = 1, DISPID_DB, DISPID_Divider, DISPID_ScaleBackround, DISPID_ScaleTicks,
    DISPID_ScaleNumbers, DISPID_MinTickSize, DISPID_MajTickSize, DISPID_MajTickInterval,
    DISPID_ScaleHeight, DISPID_MinTickInterval, DISPID_TrackerHeight, DISPID_TrackBack,
    DISPID_TrackPen, DISPID_SelectWavePen, DISPID_SelectBkPen,  // = 16
    DISPID_OpenWaveFile = 17, DISPID_GetZoomStep = 18, DISPID_GetScrollRange = 20,
    DISPID_ZoomOutTo = 27, DISPID_ZoomInTo = 28,
    DISPID_BackColor = -501, DISPID_Font = -512,
    DISPID_OnMessage = 1, DISPID_OnProgressIndicator = 2,  // event interface
};
// clang-format on

// A failed call of the component (the control's own error text).
class EOleException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The finest zoom step of the control.
inline constexpr uint32_t FinestZoomStep = 0;

// The 85-byte stored state the page's layout carries for the control: back
// colour #800000, the control's ten colours and six integers, 476 x 188 pixels.
QByteArray DesignTimeState();

class TQORMMWaveEditX : public varnek::platform::Window {
    Q_OBJECT
public:
    // Creates the component by class id as a child of this control, from
    // `state` (the layout's stored state by default). Throws EOleException when
    // the class is not registered or cannot be created.
    explicit TQORMMWaveEditX(QWidget* parent, const QString& name = "MMWaveEditX",
                             const QByteArray& state = DesignTimeState());
    ~TQORMMWaveEditX() override;

    // Late-bound calls; each throws EOleException when the component reports a failure.
    void OpenWaveFile(const QString& path);
    int32_t GetZoomStep();
    void GetScrollRange(int32_t& a, int32_t& b);
    void ZoomOutTo(float step);
    void ZoomInTo(float step);

    // Properties by DISPID.
    QVariant GetProperty(int32_t dispid) const;
    void SetProperty(int32_t dispid, const QVariant& value);

    // The component's own window, which the page sends mouse messages to.
    QWidget* ControlWindow() const;

    // Handlers of the control's events (empty: not handled).
    std::function<void(const QString& sMsg)> OnMessage;
    std::function<void(int32_t lProgress)> OnProgressIndicator;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;  // passes enabled/disabled on to the control

private:
    void Invoke(int32_t dispid, std::vector<varnek::platform::DispatchArg>& args, QVariant* result);
    varnek::platform::ComponentPtr component_;
};

}  // namespace QORMMWAVEEDITXLib_TLB
