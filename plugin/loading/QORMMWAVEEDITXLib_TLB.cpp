/*
 * Wraps a component that is created by class id and called by dispatch number. The constructor
 * hands the stored state to the component, hooks up its events and takes over its size; from then
 * on resize and enable changes flow from the wrapper to the component's window. The zoom, scroll
 * and open calls pack their arguments and go through Invoke, which brings the window to the right
 * size first and turns a failure into EOleException. Property access goes straight to the
 * component.
 */
#include "loading/QORMMWAVEEDITXLib_TLB.h"

#include <QEvent>
#include <QResizeEvent>
#include <string>

namespace QORMMWAVEEDITXLib_TLB {

namespace vp = varnek::platform;

namespace {

// Lowest byte first whatever the machine's byte order: 12594 is 0x3132 and goes out as 32 31 00
// 00.
void putU32(QByteArray& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>(v >> (8 * i) & 0xFF));
}

// A colour as the control stores it: red, green, blue, 0.
void putRgb(QByteArray& out, uint32_t rgb) {
    // Swapping red and blue lets the low-byte-first write give the stored order: 0x4C5950 becomes
    // 0x50594C and goes out as 4C 59 50 00.
    putU32(out, (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
}

}  // namespace

QByteArray DesignTimeState() {
    QByteArray state;
    putU32(state, 0x00010000);  // format version
    // 476 * 2540 / 96 gives 12594 and 188 * 2540 / 96 gives 4974, both rounded down.
    putU32(state, 12594);       // extent in 0.01 mm: 476 x 188 pixels at 96 dpi
    putU32(state, 4974);
    putU32(state, 5);          // stored stock properties: back colour and font
    putRgb(state, 0x800000);   // BackColor
    state.append(char(0xFF));  // no font stored
    for (uint32_t rgb : {0x4C5950u, 0xFFFFFFu, 0x333034u, 0x999999u, 0xFFFFFFu, 0xFFFFFFu,
                         0x323232u, 0x999999u, 0x00BA01u, 0x333333u})
        putRgb(state, rgb);
    // These 24 bytes end the state: 16 of header, 4 of back colour, 1 font mark and 40 of colours
    // come before, 85 in all.
    for (uint32_t v : {5u, 10u, 10u, 80u, 30u, 4u}) putU32(state, v);
    return state;
}

TQORMMWaveEditX::TQORMMWaveEditX(QWidget* parent, const QString& name, const QByteArray& state)
    : vp::Window(parent) {
    setObjectName(name);
    QString error;
    component_ = vp::createComponent(QString::fromLatin1(CLASS_MMWaveEditX), this, state, &error);
    if (!component_) throw EOleException(error.toStdString());
    component_->setEventSink([this](int32_t dispid, const std::vector<QVariant>& args) {
        // Both events carry exactly one argument; a call with another count is dropped before
        // args[0] is read.
        if (args.size() != 1) return;
        if (dispid == DISPID_OnMessage && OnMessage) OnMessage(args[0].toString());
        if (dispid == DISPID_OnProgressIndicator && OnProgressIndicator)
            OnProgressIndicator(args[0].toInt());
    });
    // The control starts at the size its stored extent gives.
    if (QWidget* w = component_->widget()) {
        // The wrapper takes the component's size first, so that rect() on the next line is already
        // that size.
        resize(w->size());
        w->setGeometry(rect());
        w->setEnabled(isEnabled());
        w->show();
    }
}

TQORMMWaveEditX::~TQORMMWaveEditX() = default;

QWidget* TQORMMWaveEditX::ControlWindow() const { return component_->widget(); }

void TQORMMWaveEditX::resizeEvent(QResizeEvent* e) {
    vp::Window::resizeEvent(e);
    if (QWidget* w = ControlWindow()) w->setGeometry(rect());
}

void TQORMMWaveEditX::changeEvent(QEvent* e) {
    vp::Window::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        if (QWidget* w = ControlWindow()) w->setEnabled(isEnabled());
}

// By-reference arguments come back in `args`, so callers keep the vector and read it after the
// call.
void TQORMMWaveEditX::Invoke(int32_t dispid, std::vector<vp::DispatchArg>& args, QVariant* result) {
    // A hidden control gets its resize event only when shown; the component must see the
    // size already (a fit while hidden).
    if (QWidget* w = ControlWindow(); w && w->geometry() != rect()) w->setGeometry(rect());
    QString error;
    if (!component_->invoke(dispid, args, result, &error)) throw EOleException(error.toStdString());
}

void TQORMMWaveEditX::OpenWaveFile(const QString& path) {
    std::vector<vp::DispatchArg> args{{QVariant(path), false}};
    Invoke(DISPID_OpenWaveFile, args, nullptr);
}

int32_t TQORMMWaveEditX::GetZoomStep() {
    std::vector<vp::DispatchArg> args;
    QVariant result;
    Invoke(DISPID_GetZoomStep, args, &result);
    return result.toInt();
}

void TQORMMWaveEditX::GetScrollRange(int32_t& a, int32_t& b) {
    // The flag `true` marks an argument the component writes to; the values are copied back only
    // when Invoke has not thrown.
    std::vector<vp::DispatchArg> args{{QVariant(a), true}, {QVariant(b), true}};
    Invoke(DISPID_GetScrollRange, args, nullptr);
    a = args[0].value.toInt();
    b = args[1].value.toInt();
}

void TQORMMWaveEditX::ZoomOutTo(float step) {
    std::vector<vp::DispatchArg> args{{QVariant(step), false}};
    Invoke(DISPID_ZoomOutTo, args, nullptr);
}

void TQORMMWaveEditX::ZoomInTo(float step) {
    std::vector<vp::DispatchArg> args{{QVariant(step), false}};
    Invoke(DISPID_ZoomInTo, args, nullptr);
}

QVariant TQORMMWaveEditX::GetProperty(int32_t dispid) const {
    QVariant value;
    if (!component_->getProperty(dispid, &value))
        throw EOleException("cannot read property " + std::to_string(dispid));
    return value;
}

void TQORMMWaveEditX::SetProperty(int32_t dispid, const QVariant& value) {
    if (!component_->setProperty(dispid, value))
        throw EOleException("cannot set property " + std::to_string(dispid));
}

}  // namespace QORMMWAVEEDITXLib_TLB
