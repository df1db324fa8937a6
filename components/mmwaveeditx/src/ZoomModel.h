#pragma once
// The horizontal zoom of the view: a step from a fixed table of samples (frames) per pixel,
// geometric from 1/4096 to 2^34 samples per pixel with kStepsPerOctave steps to each doubling.
// Two neighbouring steps differ by less than 1/10000, so that the finest step at which a source
// fits into a view up to 8192 pixels wide fills that view to its last column. Step 0 is the
// finest; a higher step shows more of the source per pixel.
//
// Column x of the waveform begins at frame position x * samplesPerPixel (a fraction where the
// step is not a whole number of samples per pixel); every position maps to exactly one column,
// the last that begins at or before it. Plain value type; UI thread.

#include <cstdint>
#include <optional>
#include <utility>

namespace mmwaveeditx {

class ZoomModel {
public:
    static constexpr int kStepsPerOctave = 8192;
    static constexpr int kFinestOctave = -12;  // 2^-12 samples per pixel at step 0
    static constexpr int kOctaves = 46;        // up to 2^34 samples per pixel
    static constexpr int kFinestStep = 0;
    static constexpr int kStepCount = kOctaves * kStepsPerOctave + 1;
    // The step of one sample per pixel.
    static constexpr int kOneSamplePerPixel = -kFinestOctave * kStepsPerOctave;

    // Samples per pixel at `step` (clamped into the table).
    static double samplesPerPixel(int step) noexcept;
    // The step a caller's single-precision value names: rounded and clamped into the table
    // (so a count that wrapped below 0 becomes the coarsest step). Nothing for NaN.
    static std::optional<int> stepFor(double requested) noexcept;
    // The finest step at which `frames` fit into `width` pixels (the coarsest when none does).
    static int fitStep(int64_t frames, int width) noexcept;

    int step() const noexcept { return step_; }
    void setStep(int step) noexcept;
    double samplesPerPixel() const noexcept { return samplesPerPixel_; }

    // The frame position at which `column` begins.
    double columnStart(int64_t column) const noexcept {
        return static_cast<double>(column) * samplesPerPixel_;
    }
    // The column that holds frame position `frame` (>= 0): the last that begins at or before it.
    int64_t columnAt(double frame) const noexcept;
    // The first column that begins at or after frame position `frame` (>= 0).
    int64_t columnFrom(double frame) const noexcept;
    // The frames [first, end) that `column` shows: those it overlaps, and the one that ends where
    // it begins, so that neighbouring columns join up; within [0, frames).
    std::pair<int64_t, int64_t> columnFrames(int64_t column, int64_t frames) const noexcept;
    // Pixel columns that `frames` take at the current step.
    int64_t columns(int64_t frames) const noexcept;
    // The highest first visible column for a view `width` pixels wide: positive exactly when
    // the waveform is wider than the view.
    int64_t maxScroll(int64_t frames, int width) const noexcept;

private:
    int step_ = kFinestStep;
    double samplesPerPixel_ = samplesPerPixel(kFinestStep);
};

}  // namespace mmwaveeditx
