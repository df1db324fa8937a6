/*
 * Cuts a stream of output frames to the wanted range and passes what is left to the WAV writer,
 * with position_ counting the frames seen so far. Samples arrive through write(), or the caller
 * fills room from allot() itself and reports with stored(). begin() comes before the samples and
 * finish() after them.
 */
#include "preview/PcmSink.h"

#include <unistd.h>

#include <algorithm>

#include "core/RunControl.h"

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

bool PcmSink::begin() {
    if (!writer_.begin()) return control_.failErrno(ErrorCode::kWrite, "writing the WAV header");
    const int64_t end = end_ >= 0 ? end_ : expected_;
    if (end > start_) writer_.reserve(static_cast<uint64_t>(end - start_) * bytesPerFrame_);
    return true;
}

bool PcmSink::write(const uint8_t* data, size_t bytes) {
    const int64_t frames = static_cast<int64_t>(bytes) / bytesPerFrame_;
    // Both bounds are relative to this buffer. With start_ 100, end_ 120, position_ 80 and 50
    // frames, from is 20 and to is 40, so 20 frames are kept.
    const int64_t from = std::clamp<int64_t>(start_ - position_, 0, frames);
    const int64_t to = end_ < 0 ? frames : std::clamp<int64_t>(end_ - position_, 0, frames);
    position_ += frames;
    control_.report(position_ - start_, total());
    if (to <= from) return true;
    const size_t kept = static_cast<size_t>(to - from) * bytesPerFrame_;
    if (writer_.append(data + from * bytesPerFrame_, kept)) return true;
    // A refused append is sorted by cause: the size limit gets its own message, anything else is
    // reported from errno.
    if (!writer_.fits(kept))
        return control_.fail(ErrorCode::kWrite, "more samples than a WAV file can hold");
    return control_.failErrno(ErrorCode::kWrite, "writing samples");
}

int64_t PcmSink::allot(size_t bytes) {
    const int64_t at = writer_.allot(bytes);
    if (at < 0) return -1;
    // Taken before position_ moves on, because stored() counts from the first allotted frame.
    allotted_ = position_;
    position_ += static_cast<int64_t>(bytes) / bytesPerFrame_;
    return at;
}

void PcmSink::stored(int64_t frames) { control_.report(allotted_ + frames - start_, total()); }

bool PcmSink::finish() {
    if (writer_.dataBytes() == 0)
        return control_.fail(ErrorCode::kBadRange, "the range holds no decoded sample");
    return writer_.finish() || control_.failErrno(ErrorCode::kWrite, "finishing the WAV file");
}

bool PcmSink::restart() {
    // Truncating leaves the file offset where it was, so it is moved back separately.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        return control_.failErrno(ErrorCode::kWrite, "emptying the output");
    position_ = 0;
    writer_.reset();
    return begin();
}

}  // namespace qoravtool
