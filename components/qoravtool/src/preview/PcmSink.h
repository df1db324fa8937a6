// The end of a conversion to WAV: keeps the output samples of the range, writes them and
// reports progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "preview/WavWriter.h"

namespace qoravtool {

class RunControl;

class PcmSink {
public:
    // The range is in output samples; end < 0 means "to the end". expectedSamples (the
    // source's length in output samples, or 0) scales the progress.
    PcmSink(int fd, int channels, int sampleRate, uint64_t channelMask, int64_t start, int64_t end,
            int64_t expectedSamples, RunControl& control);
    PcmSink(const PcmSink&) = delete;
    PcmSink& operator=(const PcmSink&) = delete;

    // Each of these records its reason in control when it fails.
    bool begin();
    // Takes interleaved samples in order. False when writing fails.
    bool write(const uint8_t* data, size_t bytes);
    bool write(const std::vector<uint8_t>& data) { return write(data.data(), data.size()); }
    // Makes room in the file for bytes of frames that follow, the next in order and all inside
    // the range, which the caller stores there itself and gathers into peaks() (see
    // WavWriter::allot). Their offset in the file, or -1 when they are to be written instead.
    int64_t allot(size_t bytes);
    PeakEnvelope& peaks() { return writer_.envelope(); }
    // The output file.
    int fd() const { return fd_; }
    // Reports the progress of the frames allotted last, `frames` of which are stored. Any
    // thread.
    void stored(int64_t frames);
    // Counts frames as passed without writing them: a source read from inside skips those
    // before the range.
    void skip(int64_t frames) { position_ += frames; }
    // True once the end of the range has been written; later samples are dropped.
    bool full() const { return end_ >= 0 && position_ >= end_; }
    // Finishes the file. False when no sample of the range was written.
    bool finish();
    // Starts over with an empty file (the converter switched to another way of decoding).
    bool restart();

private:
    int64_t total() const { return end_ >= 0 ? end_ - start_ : expected_ - start_; }

    int fd_;
    WavWriter writer_;
    int bytesPerFrame_;
    int64_t start_;
    int64_t end_;
    int64_t expected_;
    int64_t position_ = 0;  // output samples seen, kept or not
    int64_t allotted_ = 0;  // the position where the frames allotted last begin
    RunControl& control_;
};

}  // namespace qoravtool
