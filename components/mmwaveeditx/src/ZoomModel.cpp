/*
 * Turns a bounded step number into samples per pixel, and derives from it a file's width in
 * columns, its scroll limit and the step that fits it.
 */
#include "ZoomModel.h"

#include <algorithm>
#include <cmath>

namespace mmwaveeditx {

int64_t ZoomModel::samplesPerPixel(int step) noexcept {
    step = std::clamp(step, 0, kStepCount - 1);
    if (step < 8) return step + 1;
    // Four steps per doubling: step 8 gives 5 << 1 = 10, step 11 gives 4 << 2 = 16.
    const int octave = (step - 3) / 4;
    const int within = (step - 3) % 4;
    return int64_t(4 + within) << octave;
}

std::optional<int> ZoomModel::stepFor(double requested) noexcept {
    if (std::isnan(requested)) return std::nullopt;
    if (requested <= 0) return 0;
    // Huge and infinite values stop here, before the conversion to int.
    if (requested >= kStepCount - 1) return kStepCount - 1;
    return static_cast<int>(std::lround(requested));
}

int ZoomModel::fitStep(int64_t frames, int width) noexcept {
    for (int step = 0; step < kStepCount; ++step) {
        ZoomModel z;
        z.setStep(step);
        // Columns never increase with the step, so the first fit is the finest.
        if (z.maxScroll(frames, width) <= 0) return step;
    }
    return kStepCount - 1;
}

void ZoomModel::setStep(int step) noexcept { step_ = std::clamp(step, 0, kStepCount - 1); }

int64_t ZoomModel::columns(int64_t frames) const noexcept {
    const int64_t spp = samplesPerPixel();
    // Rounds up: 21 frames at 10 per pixel take 3 columns.
    return frames <= 0 ? 0 : (frames + spp - 1) / spp;
}

int64_t ZoomModel::maxScroll(int64_t frames, int width) const noexcept {
    return std::max<int64_t>(0, columns(frames) - std::max(width, 0));
}

}  // namespace mmwaveeditx
