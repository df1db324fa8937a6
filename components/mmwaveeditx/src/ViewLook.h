#pragma once
// The look of the waveform view: its ten colours, six integers, back colour and font. These are
// the values the control's stored state carries and its properties 1..16, -501 and -512 expose.

#include <QColor>
#include <QFont>
#include <QVariant>
#include <cstdint>

#include "StoredState.h"

namespace mmwaveeditx {

struct ViewLook {
    // Colours, in the order of their DISPIDs (1-6, 13-16).
    QColor waveform{0x4C, 0x59, 0x50};        // unselected min/max columns
    QColor db{0xFF, 0xFF, 0xFF};              // the zero line of each channel
    QColor divider{0x33, 0x30, 0x34};         // the line between two channels
    QColor scaleBackround{0x99, 0x99, 0x99};  // the time scale's background
    QColor scaleTicks{0xFF, 0xFF, 0xFF};
    QColor scaleNumbers{0xFF, 0xFF, 0xFF};
    QColor trackBack{0x32, 0x32, 0x32};      // the tracker strip under the waveform
    QColor trackPen{0x99, 0x99, 0x99};       // the visible part marked in the tracker strip
    QColor selectWavePen{0x00, 0xBA, 0x01};  // selected min/max columns
    QColor selectBkPen{0x33, 0x33, 0x33};    // background of the selected columns
    // Integers, in pixels.
    int32_t minTickSize = 5;       // length of a minor tick
    int32_t majTickSize = 10;      // length of a major (labelled) tick
    int32_t majTickInterval = 80;  // least distance between two major ticks
    int32_t scaleHeight = 30;      // height of the time scale at the top
    int32_t minTickInterval = 10;  // least distance between two minor ticks
    int32_t trackerHeight = 4;     // height of the tracker strip at the bottom
    // Stock properties.
    QColor backColor{0x80, 0x00, 0x00};  // background of the unselected waveform area
    QFont font;                          // the scale's numbers

    bool operator==(const ViewLook&) const = default;

    // The look a stored state describes; unstored stock properties keep their defaults.
    static ViewLook fromStoredState(const StoredState& state);
    // The stored state of this look (back colour stored, font marker "no font").
    StoredState toStoredState(int32_t extentWidth, int32_t extentHeight) const;

    // Properties by DISPID. Colours are read as QColor and written as QColor, a colour name
    // ("#RRGGBB") or an OLE colour number (0x00BBGGRR); the font as QFont or its
    // QFont::toString() text. A value out of range, of the wrong kind or an unknown DISPID
    // answers false and changes nothing.
    bool get(int32_t dispid, QVariant* value) const;
    bool set(int32_t dispid, const QVariant& value);
    static bool isProperty(int32_t dispid);
};

}  // namespace mmwaveeditx
