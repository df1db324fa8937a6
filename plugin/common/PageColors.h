#pragma once
// The colours of the pages, the dialogs and their generated artwork, in the
// look of the skin "17rd" (blues #0076D2, #498FC4, #91E1FE on white). The
// artwork generator includes this header too, so a picture and the page that
// shows it never disagree. Needs Qt Gui only.

#include <QColor>

// The skin's blues, white and the frames.
inline const QColor kPageWhite(0xFF, 0xFF, 0xFF);
inline const QColor kPageBlack(0x00, 0x00, 0x00);
inline const QColor kPageBlue(0x00, 0x76, 0xD2);
inline const QColor kPageMidBlue(0x49, 0x8F, 0xC4);
inline const QColor kPageLightBlue(0x91, 0xE1, 0xFE);
inline const QColor kPageDarkBlue(0x00, 0x5A, 0xA3);  // pressed pictures
inline const QColor kPagePaleBlue(0xEA, 0xF8, 0xFF);  // the top of the control bar
inline const QColor kPageFrameGrey(0xBE, 0xBE, 0xBE);
inline const QColor kPageDisabledGrey(0xB4, 0xB4, 0xB4);  // disabled pictures, the track

// The editor page's texts, frames and lines over the waveform.
inline const QColor kEditorBorderGrey(0x99, 0x99, 0x99);
inline const QColor kBarTextColor(0x4B, 0x4B, 0x49);
inline const QColor kEditTextColor(0x4C, 0x4C, 0x4C);
inline const QColor kRangeLineColor(0xFF, 0x80, 0x00);
inline const QColor kPlayLineColor(0xFF, 0x00, 0x00);
