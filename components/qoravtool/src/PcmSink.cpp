/*
 * Keeps the frames of the window [start, end) from a stream of interleaved 16-bit samples and
 * hands them to the WAV writer. Positions count frames from the start of the stream, so dropped
 * frames advance the position and the reported progress too.
 */
#include "PcmSink.h"

#include <unistd.h>

#include <algorithm>

#include "RunControl.h"

namespace qoravtool {

PcmSink::PcmSink(int fd, int channels, int sampleRate, uint64_t channelMask, int64_t start,
                 int64_t end, int64_t expectedSamples, RunControl& control)
    : fd_(fd),
      writer_(fd, channels, sampleRate, channelMask),
      bytesPerFrame_(2 * channels),
      start_(start),
      end_(end),
      expected_(expectedSamples),
      control_(control) {}

bool PcmSink::write(const uint8_t* data, size_t bytes) {
    const int64_t frames = static_cast<int64_t>(bytes) / bytesPerFrame_;
    // With start_ 150, end_ 250 and a block of 200 frames at position 100, from is 50 and to is
    // 150, which keeps frames 150 to 249. A negative end_ means no end.
    const int64_t from = std::clamp<int64_t>(start_ - position_, 0, frames);
    const int64_t to = end_ < 0 ? frames : std::clamp<int64_t>(end_ - position_, 0, frames);
    position_ += frames;
    const int64_t total = end_ >= 0 ? end_ - start_ : expected_ - start_;
    control_.report(position_ - start_, total);
    if (to <= from) return true;
    return writer_.append(data + from * bytesPerFrame_,
                          static_cast<size_t>(to - from) * bytesPerFrame_);
}

bool PcmSink::finish() { return writer_.dataBytes() > 0 && writer_.finish(); }

bool PcmSink::restart() {
    // Truncating leaves the file offset where it was, so the seek is needed before a new header is
    // written.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
    position_ = 0;
    writer_.reset();
    return writer_.begin();
}

}  // namespace qoravtool
