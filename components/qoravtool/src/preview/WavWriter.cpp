#include "preview/WavWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/ThreadPool.h"
#include "varnek/PeakChunk.h"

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

uint64_t nanoseconds(const timespec& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(t.tv_nsec);
}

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
    : fd_(fd),
      channels_(channels),
      sampleRate_(sampleRate),
      channelMask_(channelMask),
      envelope_(channels) {
    buffer_.reserve(kBufferBytes);
}

std::vector<uint8_t> WavWriter::header() const {
    const bool extensible = channels_ > 2;
    const uint32_t formatBytes = extensible ? 40 : 16;
    const uint32_t blockAlign = static_cast<uint32_t>(channels_ * kBytesPerSample);
    std::vector<uint8_t> out;
    out.reserve(80);
    putTag(out, "RIFF");
    put32(out, static_cast<uint32_t>(4 + 8 + formatBytes + 8 + dataBytes_ + (dataBytes_ & 1) +
                                     trailerBytes_));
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

void WavWriter::reserve(uint64_t dataBytes) {
    const uint64_t frames = dataBytes / (static_cast<uint64_t>(channels_) * kBytesPerSample);
    envelope_.reserve(frames);
    const uint64_t envelopeBytes =
        8 + varnek::peakchunk::payloadBytes(frames, static_cast<uint32_t>(channels_));
    const uint64_t bytes =
        std::min<uint64_t>(dataBytes + headerBytes_ + 1 + envelopeBytes, UINT32_MAX);
    struct statvfs disk {};
    // A source whose length is misjudged must not take a disk's last free room.
    if (dataBytes == 0 || ::fstatvfs(fd_, &disk) != 0 ||
        bytes > static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize / 4)
        return;
    // The size stays as written; a file system that cannot reserve is written as usual.
    ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

bool WavWriter::append(const uint8_t* data, size_t bytes) {
    // The RIFF size field must hold the header, the data and a pad byte.
    if (!fits(bytes)) return false;
    dataBytes_ += bytes;
    if (buffer_.size() + bytes > kBufferBytes && !flush()) return false;
    if (bytes < kBufferBytes) {
        envelope_.add(data, bytes);  // just made: still in the cache
        buffer_.insert(buffer_.end(), data, data + bytes);
        return true;
    }
    // Large runs are gathered into the envelope on another thread while they are written:
    // the writing thread then takes no longer than before.
    TaskGroup gather(ThreadPool::decoding());
    if (!gather.run([this, data, bytes] { envelope_.add(data, bytes); }))
        envelope_.add(data, bytes);
    return writeAll(fd_, data, bytes, 0, false);  // the gathering ends with this scope
}

int64_t WavWriter::allot(uint64_t bytes) {
    if (!fits(bytes)) {
        errno = EFBIG;
        return -1;
    }
    if (!flush()) return -1;
    const off_t at = static_cast<off_t>(headerBytes_ + dataBytes_);
    const off_t end = at + static_cast<off_t>(bytes);
    // Mode 0 allocates every block, so that no store through a mapping finds the disk full.
    // What is written later (the pad byte, the peak chunk) follows the room.
    if (::fallocate(fd_, 0, at, end - at) != 0 || ::lseek(fd_, end, SEEK_SET) != end) {
        const int why = errno;
        // A partial allocation is given back.
        if (::ftruncate(fd_, at) != 0 || ::lseek(fd_, at, SEEK_SET) != at) return -1;
        errno = why;
        return -1;
    }
    dataBytes_ += bytes;
    return at;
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
    const uint64_t dataEnd = headerBytes_ + dataBytes_ + (dataBytes_ & 1);
    trailerBytes_ = 0;
    const bool envelope = envelope_.usable() && dataEnd + envelope_.chunkBytes() - 8 <= UINT32_MAX;
    if (envelope && !writeEnvelope(dataEnd)) return false;
    const std::vector<uint8_t> bytes = header();
    if (!writeAll(fd_, bytes.data(), bytes.size(), 0, true)) return false;
    // Reserved room beyond the end goes back to the file system.
    if (::ftruncate(fd_, static_cast<off_t>(dataEnd + trailerBytes_)) != 0) return false;
    if (trailerBytes_ > 0) stampModified(dataEnd + 8 + varnek::peakchunk::kModifiedAt);
    return true;
}

void WavWriter::stampModified(uint64_t fieldAt) const {
    // The chunk holds for the file as it is now: its size and the modification time it states,
    // which the file is given here. A file system that keeps times less precisely is asked
    // again with the time it kept; one that cannot set them leaves a chunk that readers do not
    // trust.
    timespec times[2] = {{0, UTIME_OMIT}, modified_};
    struct stat st {};
    if (::futimens(fd_, times) != 0 || ::fstat(fd_, &st) != 0 ||
        (st.st_mtim.tv_sec == modified_.tv_sec && st.st_mtim.tv_nsec == modified_.tv_nsec))
        return;
    std::vector<uint8_t> field;
    put32(field, static_cast<uint32_t>(nanoseconds(st.st_mtim)));
    put32(field, static_cast<uint32_t>(nanoseconds(st.st_mtim) >> 32));
    if (!writeAll(fd_, field.data(), field.size(), static_cast<off_t>(fieldAt), true)) return;
    times[1] = st.st_mtim;
    ::futimens(fd_, times);
}

bool WavWriter::writeEnvelope(uint64_t at) {
    ::clock_gettime(CLOCK_REALTIME, &modified_);
    const std::vector<uint8_t> head =
        envelope_.head(at + envelope_.chunkBytes(), nanoseconds(modified_));
    if (head.empty()) return true;  // the envelope ran out of memory: the file goes without
    const std::vector<varnek::SamplePeak>& values = envelope_.values();
    if (!writeAll(fd_, head.data(), head.size(), 0, false) ||
        !writeAll(fd_, reinterpret_cast<const uint8_t*>(values.data()),
                  values.size() * sizeof values[0], 0, false))
        return false;
    trailerBytes_ = envelope_.chunkBytes();
    return true;
}

}  // namespace qoravtool
