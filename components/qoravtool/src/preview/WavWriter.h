// A RIFF WAVE file of interleaved 16-bit PCM, written to a file descriptor, with the peak
// chunk of its samples after the data chunk (varnek/PeakChunk.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "preview/PeakEnvelope.h"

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
    // Reserves room on the disk for about this many bytes of samples, when the file system
    // has it to spare: writing into reserved room costs the file system much less than
    // growing the file as it goes. Only a hint; finish() gives the file its exact size.
    void reserve(uint64_t dataBytes);
    // Appends interleaved samples, whole frames. False when writing fails (errno says why) or
    // the file would outgrow what a WAV header can state.
    bool append(const uint8_t* data, size_t bytes);
    // Makes room in the file for bytes (whole frames) of samples that follow those appended,
    // with the disk's blocks allocated for them, and counts them as appended: the caller then
    // stores them there itself, through a mapping (MappedWindow), and gathers their peaks into
    // envelope(). The offset in the file where they go; -1 when the room cannot be had for
    // certain, with nothing changed (errno says why): they are then to be appended.
    int64_t allot(uint64_t bytes);
    // The peaks of the samples appended: append() gathers them itself, allot() leaves it to the
    // caller.
    PeakEnvelope& envelope() { return envelope_; }
    // True when bytes more samples still fit in what a WAV header can state.
    bool fits(size_t bytes) const { return dataBytes_ + bytes + headerBytes_ <= UINT32_MAX; }
    // Writes what is buffered, the peak chunk and the final sizes into the header, and gives
    // the file the modification time the chunk states. A file too close to what a WAV header
    // can state goes without the peak chunk.
    bool finish();
    uint64_t dataBytes() const { return dataBytes_; }
    // Forgets what was appended, for a file that was emptied to be written again.
    void reset() {
        buffer_.clear();
        dataBytes_ = 0;
        envelope_.clear();
    }

private:
    bool flush();
    bool writeEnvelope(uint64_t at);
    void stampModified(uint64_t fieldAt) const;
    std::vector<uint8_t> header() const;

    int fd_;
    int channels_;
    int sampleRate_;
    uint64_t channelMask_;
    uint64_t dataBytes_ = 0;
    size_t headerBytes_ = 0;
    uint64_t trailerBytes_ = 0;  // the chunks after the data chunk, once written
    std::vector<uint8_t> buffer_;
    PeakEnvelope envelope_;
    timespec modified_{};  // the modification time the peak chunk states
};

}  // namespace qoravtool
