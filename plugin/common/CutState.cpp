/*
 * Converts between track pixels and source time for the shared cut state, resets that state, and
 * names or deletes the preview file. The conversions read TrackScale and SourceDurationMs from the
 * shared fields, so they give 0 after Reset until both are set again.
 */
#include "common/CutState.h"

#include <algorithm>
#include <cmath>

#include "common/Folders.h"
#include "editor/DateTime.h"
#include "varnek/platform/FloatingPoint.h"
#include "varnek/platform/Paths.h"

namespace vp = varnek::platform;

TCutState CutState;

namespace {

int32_t ClampOffset(int64_t offset) {
    // Clamped while still 64 bits wide: 5000000000 becomes 16777215 instead of wrapping in the
    // narrowing cast.
    return static_cast<int32_t>(
        std::clamp<int64_t>(offset, -TCutState::kMaxTrackOffset, TCutState::kMaxTrackOffset));
}

}  // namespace

TCutState::TCutState() = default;
// Defined here because destroying the unique_ptr members needs the complete TNewDateTime, which
// the header only forward-declares.
TCutState::~TCutState() = default;

int64_t TCutState::PixelToMs(int32_t offset) const {
    return vp::roundToInt64(static_cast<double>(offset) * TrackScale * 1000.0);
}

int32_t TCutState::MsToPixel(int64_t ms) const {
    if (TrackScale == 0.0) return 0;
    return ClampOffset(vp::roundToInt64(static_cast<double>(ms) / (TrackScale * 1000.0)));
}

int32_t TCutState::PlayTimeToSlipOffset(int64_t timeMs, int32_t trackWidth) const {
    if (SourceDurationMs == 0) return 0;
    // For example, 30000 ms of 120000 ms on a 601-pixel track gives 150.25, truncated to 150.
    const double ratio = static_cast<double>(timeMs) / static_cast<double>(SourceDurationMs);
    return ClampOffset(vp::truncToInt64(ratio * trackWidth));
}

void TCutState::Reset() {
    StartTimeEditor.reset();
    EndTimeEditor.reset();
    SourceInfo = TSourceAudioInfo{};
    SourceDurationMs = CutStartMs = CutEndMs = PlayPositionMs = 0;
    TrackScale = 0.0;
    PlayerHandle = PreviewConvertHandle = 0;
    PreviewWavPath.clear();
    OutputExt.clear();
    AbortFlag = false;
    JobRunning = CloseAfterAbort = kFlagFalse;
    TextAbortTip.clear();
    OutputPrompt.clear();
    OpenDialogTitle.clear();
    OpenDialogFilter.clear();
    VideoImageDir.clear();
    CommonImageDir.clear();
}

QString TCutState::TempPreviewName(int64_t durationMs) {
    // 16-bit stereo at 44.1 kHz, with room for the header and the view's overview chunk.
    constexpr double kPreviewBytesPerMs = 44.1 * 4 * 1.05;
    constexpr int64_t kPreviewExtraBytes = 1 << 20;
    // A 60000 ms source asks for about 12.2 million bytes. The 9.0e18 cap keeps the cast and the
    // addition within int64_t; 0 skips the free-room check.
    const int64_t bytes = durationMs > 0
                              ? static_cast<int64_t>(std::min(
                                    static_cast<double>(durationMs) * kPreviewBytesPerMs, 9.0e18)) +
                                    kPreviewExtraBytes
                              : 0;
    const QString folder = PreviewFolder(bytes);
    return folder.isEmpty() ? QString() : folder + kTempPreviewFile;
}

void TCutState::DeletePreviewFile(const QString& path) { vp::deleteFileNoFollow(path); }
