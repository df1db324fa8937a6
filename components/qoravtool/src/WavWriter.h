// A RIFF WAVE file of interleaved 16-bit PCM, written to a file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qoravtool {

class WavWriter {
public:
    // fd: an empty file open for writing, owned by the caller. channelMask: the speaker
    // positions, used for more than two channels (0 when unknown).
    WavWriter(int fd, int channels, int sampleRate, uint64_t channelMask);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Writes the header with placeholder sizes. False when writing fails.
    bool begin();
    // Appends interleaved samples. False when writing fails (errno says why) or the file would
    // outgrow what a WAV header can state.
    bool append(const uint8_t* data, size_t bytes);
    // True when bytes more samples still fit in what a WAV header can state.
    bool fits(size_t bytes) const { return dataBytes_ + bytes + headerBytes_ <= UINT32_MAX; }
    // Writes what is buffered and the final sizes into the header.
    bool finish();
    uint64_t dataBytes() const { return dataBytes_; }
    // Forgets what was appended, for a file that was emptied to be written again.
    void reset() {
        buffer_.clear();
        dataBytes_ = 0;
    }

private:
    bool flush();
    std::vector<uint8_t> header() const;

    int fd_;
    int channels_;
    int sampleRate_;
    uint64_t channelMask_;
    uint64_t dataBytes_ = 0;
    size_t headerBytes_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace qoravtool
