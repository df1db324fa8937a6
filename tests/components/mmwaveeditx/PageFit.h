#pragma once
// The page's fit of the whole waveform into the view's width, as the editor page does it
// through the wrapper, for the tests and the benchmark of the waveform view.

#include "loading/QORMMWAVEEDITXLib_TLB.h"

namespace mmwaveeditx::test {

using QORMMWAVEEDITXLib_TLB::TQORMMWaveEditX;

// What the page's AdjustWidth does, with the descent bounded by the finest step: a file that
// fits even there stays at the finest step.
inline void AdjustWidth(TQORMMWaveEditX& view) {
    uint32_t n = static_cast<uint32_t>(view.GetZoomStep());
    int32_t a = 0, b = 0;
    do {
        if (n == QORMMWAVEEDITXLib_TLB::FinestZoomStep) {
            view.GetScrollRange(a, b);
            if (b <= 0) return;
            break;
        }
        n = n - 1;
        view.ZoomInTo(static_cast<float>(n));
        view.GetScrollRange(a, b);
    } while (b <= 0);
    n = n + 1;
    view.ZoomOutTo(static_cast<float>(n));
    while (true) {
        view.GetScrollRange(a, b);
        if (b <= 0) break;
        n = n + 1;
        view.ZoomOutTo(static_cast<float>(n));
    }
}

}  // namespace mmwaveeditx::test
