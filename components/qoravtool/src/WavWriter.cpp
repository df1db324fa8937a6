/*
 * Writes 16-bit PCM samples as a WAV file through a plain descriptor, gathering small appends in a
 * buffer of up to 1 MiB. begin must come first: it writes a header whose sizes count no data yet
 * and records the header's length, which fits adds in. append counts the samples and stores or
 * writes them, and finish flushes, pads and writes the header again with the real sizes. Both size
 * fields are computed from the shared dataBytes_.
 */
#include "WavWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qoravtool {
namespace {

constexpr int kBytesPerSample = 2;
constexpr size_t kBufferBytes = 1 << 20;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The KSDATAFORMAT_SUBTYPE_PCM GUID after its first two bytes (the format tag).
constexpr uint8_t kPcmSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put16(std::vector<uint8_t>& to, uint32_t value) {
    to.push_back(static_cast<uint8_t>(value));
    to.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& to, uint32_t value) {
    put16(to, value & 0xFFFF);
    put16(to, value >> 16);
}
void putBytes(std::vector<uint8_t>& to, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) to.push_back(bytes[i]);
}
void putTag(std::vector<uint8_t>& to, const char* tag) {
    putBytes(to, reinterpret_cast<const uint8_t*>(tag), 4);
}

// Loops because one call may take only part of the data: if 60 of 100 bytes are taken, the next
// call starts at byte 60. at matters only when positioned is true. Zero bytes succeed without a
// call, so an empty buffer flushes fine.
bool writeAll(int fd, const uint8_t* data, size_t bytes, off_t at, bool positioned) {
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = positioned ? ::pwrite(fd, data + done, bytes - done, at + done)
                                     : ::write(fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;  // a write of nothing is a full disk
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

WavWriter::WavWriter(int fd, int channels, int sampleRate, uint64_t channelMask)
    : fd_(fd), channels_(channels), sampleRate_(sampleRate), channelMask_(channelMask) {
    buffer_.reserve(kBufferBytes);
}

std::vector<uint8_t> WavWriter::header() const {
    const bool extensible = channels_ > 2;
    const uint32_t formatBytes = extensible ? 40 : 16;
    const uint32_t blockAlign = static_cast<uint32_t>(channels_ * kBytesPerSample);
    std::vector<uint8_t> out;
    out.reserve(80);
    putTag(out, "RIFF");
    // Counts what follows this field: the WAVE tag, two chunk headers of 8 bytes, the format body,
    // the data and its pad byte. With a 16-byte format body, 1001 data bytes give 4 + 8 + 16 + 8 +
    // 1001 + 1 = 1038.
    put32(out, static_cast<uint32_t>(4 + 8 + formatBytes + 8 + dataBytes_ + (dataBytes_ & 1)));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, formatBytes);
    put16(out, extensible ? kFormatExtensible : kFormatPcm);
    put16(out, static_cast<uint32_t>(channels_));
    put32(out, static_cast<uint32_t>(sampleRate_));
    put32(out, static_cast<uint32_t>(sampleRate_) * blockAlign);
    put16(out, blockAlign);
    put16(out, kBytesPerSample * 8);
    if (extensible) {
        // The extension holds 2 bytes of valid bits, 4 of speaker mask and a 16-byte GUID. With
        // this 2-byte field that makes 16 + 2 + 22 = 40, the formatBytes above.
        put16(out, 22);
        put16(out, kBytesPerSample * 8);
        put32(out, static_cast<uint32_t>(channelMask_));
        put16(out, kFormatPcm);
        putBytes(out, kPcmSubtypeTail, sizeof kPcmSubtypeTail);
    }
    putTag(out, "data");
    put32(out, static_cast<uint32_t>(dataBytes_));
    return out;
}

bool WavWriter::begin() {
    const std::vector<uint8_t> bytes = header();
    headerBytes_ = bytes.size();
    return writeAll(fd_, bytes.data(), bytes.size(), 0, false);
}

bool WavWriter::append(const uint8_t* data, size_t bytes) {
    // The RIFF size field must hold the header, the data and a pad byte.
    if (!fits(bytes)) return false;
    dataBytes_ += bytes;
    // Buffered samples must go out before a large block is written directly, or the file would
    // hold them out of order.
    if (buffer_.size() + bytes > kBufferBytes && !flush()) return false;
    if (bytes >= kBufferBytes) return writeAll(fd_, data, bytes, 0, false);
    buffer_.insert(buffer_.end(), data, data + bytes);
    return true;
}

bool WavWriter::flush() {
    const bool ok = writeAll(fd_, buffer_.data(), buffer_.size(), 0, false);
    buffer_.clear();
    return ok;
}

bool WavWriter::finish() {
    if (!flush()) return false;
    if (dataBytes_ & 1) {
        const uint8_t pad = 0;
        if (!writeAll(fd_, &pad, 1, 0, false)) return false;
    }
    // The header's length depends only on channels_, so this covers the one from begin exactly and
    // touches no samples.
    const std::vector<uint8_t> bytes = header();
    return writeAll(fd_, bytes.data(), bytes.size(), 0, true);
}

}  // namespace qoravtool
