#pragma once
// The horizontal zoom of the view: a step from a fixed table of samples (frames) per pixel,
// growing by at most a quarter from one step to the next, so that a fit fills at least 80% of
// the view. Step 0, one sample per pixel, is the finest; a higher step shows more of the source
// per pixel. Plain value type; UI thread.

#include <cstdint>
#include <optional>

namespace mmwaveeditx {

class ZoomModel {
public:
    static constexpr int kFinestStep = 0;
    static constexpr int kStepCount = 160;

    // Samples per pixel at `step` (clamped into the table): 1, 2, ... 8, then 4, 5, 6, 7
    // times a power of two: 10, 12, 14, 16, 20, ...
    static int64_t samplesPerPixel(int step) noexcept;
    // The step a caller's single-precision value names: rounded and clamped into the table
    // (so a count that wrapped below 0 becomes the coarsest step). Nothing for NaN.
    static std::optional<int> stepFor(double requested) noexcept;
    // The finest step at which `frames` fit into `width` pixels (the coarsest when none does).
    static int fitStep(int64_t frames, int width) noexcept;

    int step() const noexcept { return step_; }
    void setStep(int step) noexcept;
    int64_t samplesPerPixel() const noexcept { return samplesPerPixel(step_); }
    // Pixel columns that `frames` take at the current step.
    int64_t columns(int64_t frames) const noexcept;
    // The highest first visible column for a view `width` pixels wide: positive exactly when
    // the waveform is wider than the view.
    int64_t maxScroll(int64_t frames, int width) const noexcept;

private:
    int step_ = kFinestStep;
};

}  // namespace mmwaveeditx
