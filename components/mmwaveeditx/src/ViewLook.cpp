/*
 * Maps the look of the view to its stored state and to properties numbered by DISPID. Two tables
 * of member pointers, colourMembers() and integerMembers(), follow the enums in StoredState, and
 * both routes go through them: the conversions loop over the tables, while get() and set() first
 * turn a DISPID into a table position. Back colour and font have no table entry and are handled by
 * name. set() converts and checks a value before it assigns, so a refused value leaves the look as
 * it was.
 */
#include "ViewLook.h"

#include <QMetaType>

namespace mmwaveeditx {
namespace {

constexpr int32_t kDispBackColor = -501;
constexpr int32_t kDispFont = -512;

QColor fromRgb(uint32_t rgb) {
    return QColor::fromRgb(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}
// Alpha is not carried over: a translucent colour comes back opaque after being stored and loaded.
uint32_t toRgb(const QColor& c) {
    return uint32_t(c.red()) << 16 | uint32_t(c.green()) << 8 | uint32_t(c.blue());
}

// The colour members in the stored order.
std::array<QColor ViewLook::*, StoredState::ColourCount> colourMembers() {
    // The position in this list is the position in the stored record. Swapping two entries would
    // exchange their colours in saved layouts without a compile error.
    return {&ViewLook::waveform,       &ViewLook::db,         &ViewLook::divider,
            &ViewLook::scaleBackround, &ViewLook::scaleTicks, &ViewLook::scaleNumbers,
            &ViewLook::trackBack,      &ViewLook::trackPen,   &ViewLook::selectWavePen,
            &ViewLook::selectBkPen};
}
// The integer members in the stored order.
std::array<int32_t ViewLook::*, StoredState::IntegerCount> integerMembers() {
    return {&ViewLook::minTickSize,     &ViewLook::majTickSize, &ViewLook::minTickInterval,
            &ViewLook::majTickInterval, &ViewLook::scaleHeight, &ViewLook::trackerHeight};
}

// DISPID -> position in the stored colour order, or -1.
int colourIndex(int32_t dispid) {
    if (dispid >= 1 && dispid <= 6) return dispid - 1;
    // The colour DISPIDs have a gap from 7 to 12, which the integers fill. The second run
    // continues at TrackBack, so 13 gives 6 and 16 gives 9.
    if (dispid >= 13 && dispid <= 16) return dispid - 13 + StoredState::TrackBack;
    return -1;
}
// DISPID -> position in the stored integer order, or -1.
int integerIndex(int32_t dispid) {
    // Spelled out because the stored order is not the DISPID order: 11 is stored before 9, at
    // positions 2 and 3.
    switch (dispid) {
        case 7:
            return StoredState::MinTickSize;
        case 8:
            return StoredState::MajTickSize;
        case 9:
            return StoredState::MajTickInterval;
        case 10:
            return StoredState::ScaleHeight;
        case 11:
            return StoredState::MinTickInterval;
        case 12:
            return StoredState::TrackerHeight;
        default:
            return -1;
    }
}

// Writes *out only on success, which lets set() pass the address of a member directly. An invalid
// QColor or an unknown colour name is refused.
bool toColour(const QVariant& v, QColor* out) {
    if (v.metaType().id() == QMetaType::QColor) {
        const QColor c = v.value<QColor>();
        if (!c.isValid()) return false;
        *out = c;
        return true;
    }
    if (v.metaType().id() == QMetaType::QString) {
        const QColor c = QColor::fromString(v.toString());
        if (!c.isValid()) return false;
        *out = c;
        return true;
    }
    bool ok = false;
    const qlonglong ole = v.toLongLong(&ok);
    // Red is in the low byte: 0x01BA00 gives red 0x00, green 0xBA, blue 0x01. Numbers with
    // anything above the low 24 bits are refused, which leaves out OLE system colours with their
    // high bit set.
    if (!ok || ole < 0 || ole > 0xFFFFFF) return false;
    *out = QColor::fromRgb(ole & 0xFF, ole >> 8 & 0xFF, ole >> 16 & 0xFF);
    return true;
}

}  // namespace

ViewLook ViewLook::fromStoredState(const StoredState& state) {
    // Starts from the defaults, so the font and an unstored back colour keep theirs.
    ViewLook look;
    const auto colours = colourMembers();
    for (size_t i = 0; i < colours.size(); ++i) look.*colours[i] = fromRgb(state.colours[i]);
    const auto integers = integerMembers();
    for (size_t i = 0; i < integers.size(); ++i) look.*integers[i] = state.integers[i];
    if (state.backColor) look.backColor = fromRgb(*state.backColor);
    return look;
}

StoredState ViewLook::toStoredState(int32_t extentWidth, int32_t extentHeight) const {
    StoredState state;
    state.extentWidth = extentWidth;
    state.extentHeight = extentHeight;
    state.backColor = toRgb(backColor);
    // Only the marker is written, so a font set through set() does not survive storing.
    state.fontStored = true;
    const auto colours = colourMembers();
    for (size_t i = 0; i < colours.size(); ++i) state.colours[i] = toRgb(this->*colours[i]);
    const auto integers = integerMembers();
    for (size_t i = 0; i < integers.size(); ++i) state.integers[i] = this->*integers[i];
    return state;
}

// Must accept the same DISPIDs as get() and set(), which test the same two indexes and two
// constants.
bool ViewLook::isProperty(int32_t dispid) {
    return colourIndex(dispid) >= 0 || integerIndex(dispid) >= 0 || dispid == kDispBackColor ||
           dispid == kDispFont;
}

bool ViewLook::get(int32_t dispid, QVariant* value) const {
    if (const int c = colourIndex(dispid); c >= 0) {
        *value = this->*colourMembers()[c];
    } else if (const int i = integerIndex(dispid); i >= 0) {
        *value = this->*integerMembers()[i];
    } else if (dispid == kDispBackColor) {
        *value = backColor;
    } else if (dispid == kDispFont) {
        *value = font;
    } else {
        return false;
    }
    return true;
}

bool ViewLook::set(int32_t dispid, const QVariant& value) {
    if (const int c = colourIndex(dispid); c >= 0) {
        QColor colour;
        if (!toColour(value, &colour)) return false;
        this->*colourMembers()[c] = colour;
        return true;
    }
    if (const int i = integerIndex(dispid); i >= 0) {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        // Tested on the 64-bit value, so the cast below cannot change it. The same limits apply as
        // in StoredState::parse(), so an integer set here can be loaded again after storing.
        if (!ok || !StoredState::integerInRange(static_cast<StoredState::Integer>(i), v))
            return false;
        this->*integerMembers()[i] = static_cast<int32_t>(v);
        return true;
    }
    if (dispid == kDispBackColor) return toColour(value, &backColor);
    if (dispid == kDispFont) {
        if (value.metaType().id() == QMetaType::QFont) {
            font = value.value<QFont>();
            return true;
        }
        // Parsed into a temporary, so that text QFont cannot read leaves the current font
        // untouched.
        QFont f;
        if (value.metaType().id() != QMetaType::QString || !f.fromString(value.toString()))
            return false;
        font = f;
        return true;
    }
    return false;
}

}  // namespace mmwaveeditx
