/*
 * Turns zoom steps into samples per pixel and translates between frame positions and pixel
 * columns. setStep() keeps step_ and samplesPerPixel_ in agreement, and the column methods read
 * that cached scale. Where a division is needed it gives only a first guess; the product in
 * columnStart() decides, so both directions agree on where a column begins.
 */
#include "ZoomModel.h"

#include <algorithm>
#include <cmath>

namespace mmwaveeditx {

double ZoomModel::samplesPerPixel(int step) noexcept {
    step = std::clamp(step, 0, kStepCount - 1);
    const int octave = step / kStepsPerOctave;
    const int within = step % kStepsPerOctave;
    // ldexp applies the whole octaves exactly: step 98304 gives octave 12, remainder 0 and so 1.0
    // samples per pixel.
    return std::ldexp(std::exp2(static_cast<double>(within) / kStepsPerOctave),
                      octave + kFinestOctave);
}

std::optional<int> ZoomModel::stepFor(double requested) noexcept {
    if (std::isnan(requested)) return std::nullopt;
    if (requested <= 0) return 0;
    // Tested before lround so that huge or infinite requests never reach the conversion to int.
    if (requested >= kStepCount - 1) return kStepCount - 1;
    return static_cast<int>(std::lround(requested));
}

int ZoomModel::fitStep(int64_t frames, int width) noexcept {
    if (frames <= 0) return kFinestStep;
    if (width <= 0) return kStepCount - 1;
    const auto fits = [&](int step) {
        ZoomModel z;
        z.setStep(step);
        return z.columns(frames) <= width;
    };
    // The step whose samples per pixel are frames / width, then the last rounding mended.
    const double exact =
        (std::log2(static_cast<double>(frames) / width) - kFinestOctave) * kStepsPerOctave;
    // 1000 frames in 1000 pixels give step 98304; the loops leave it there, because one step finer
    // needs 1001 columns.
    int step = static_cast<int>(std::clamp(std::ceil(exact), 0.0, double(kStepCount - 1)));
    while (step < kStepCount - 1 && !fits(step)) ++step;
    while (step > 0 && fits(step - 1)) --step;
    return step;
}

void ZoomModel::setStep(int step) noexcept {
    step_ = std::clamp(step, 0, kStepCount - 1);
    samplesPerPixel_ = samplesPerPixel(step_);
}

int64_t ZoomModel::columnAt(double frame) const noexcept {
    int64_t x = static_cast<int64_t>(std::floor(frame / samplesPerPixel_));
    while (x > 0 && columnStart(x) > frame) --x;
    while (columnStart(x + 1) <= frame) ++x;
    return x;
}

int64_t ZoomModel::columnFrom(double frame) const noexcept {
    int64_t x = static_cast<int64_t>(std::ceil(frame / samplesPerPixel_));
    while (x > 0 && columnStart(x - 1) >= frame) --x;
    while (columnStart(x) < frame) ++x;
    return x;
}

std::pair<int64_t, int64_t> ZoomModel::columnFrames(int64_t column, int64_t frames) const noexcept {
    // At 2 samples per pixel column 3 begins at 6 and yields frames 5 to 7; the clamp turns column
    // 0's -1 into 0.
    const auto first = static_cast<int64_t>(std::ceil(columnStart(column))) - 1;
    const auto end = static_cast<int64_t>(std::ceil(columnStart(column + 1)));
    return {std::clamp<int64_t>(first, 0, frames), std::clamp<int64_t>(end, 0, frames)};
}

int64_t ZoomModel::columns(int64_t frames) const noexcept {
    return frames <= 0 ? 0 : columnFrom(static_cast<double>(frames));
}

int64_t ZoomModel::maxScroll(int64_t frames, int width) const noexcept {
    return std::max<int64_t>(0, columns(frames) - std::max(width, 0));
}

}  // namespace mmwaveeditx
