#include "preview/PcmCopy.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "analysis/InputMedia.h"
#include "core/FileIo.h"
#include "core/RunControl.h"
#include "core/ThreadPool.h"
#include "preview/PcmSink.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {
namespace {

// Pieces of 4 MB. The kernel copies each in one call while another thread gathers its peaks;
// or it is written in one call (its peaks gathered meanwhile) while the next is read and
// swapped.
constexpr int64_t kPieceBytes = int64_t{4} << 20;

// Swaps the two bytes of every 16-bit sample, eight bytes at a time (the compiler makes vector
// instructions of it).
void swapBytes(uint8_t* data, size_t bytes) {
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        word = (word & kLow) << 8 | ((word >> 8) & kLow);
        std::memcpy(data + i, &word, 8);
    }
    for (; i + 1 < bytes; i += 2) std::swap(data[i], data[i + 1]);
}

}  // namespace

bool PcmCopy::suits(const InputMedia& input, int channels, int rate) {
    const AVCodecParameters* par = input.audio()->codecpar;
    const std::string_view demuxer = input.format()->iformat->name;
    const bool pcm16 = par->codec_id == AV_CODEC_ID_PCM_S16LE ||
                       (par->codec_id == AV_CODEC_ID_PCM_S16BE && demuxer == "aiff");
    return pcm16 && (demuxer == "wav" || demuxer == "aiff") &&
           par->ch_layout.nb_channels == channels && par->sample_rate == rate &&
           par->block_align == 2 * channels && input.audio()->duration != AV_NOPTS_VALUE &&
           input.audio()->duration > 0;
}

std::optional<PcmCopy::Samples> PcmCopy::locate(InputMedia& input, int64_t fileSize) {
    const AVStream* audio = input.audio();
    const PacketPtr first = input.readAudioPacket();
    if (!first || first->pos < 0 || first->pos > fileSize) return std::nullopt;
    Samples samples;
    samples.offset = first->pos;
    samples.frameBytes = audio->codecpar->block_align;
    samples.bigEndian = audio->codecpar->codec_id == AV_CODEC_ID_PCM_S16BE;
    const int64_t stated = av_rescale_q(audio->duration, audio->time_base,
                                        AVRational{1, audio->codecpar->sample_rate});
    samples.frames = std::min(stated, (fileSize - samples.offset) / samples.frameBytes);
    return samples;
}

bool PcmCopy::run(const std::string& path, const Samples& samples, int64_t from, int64_t to,
                  PcmSink& sink, RunControl& control) {
    varnek::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return control.failErrno(ErrorCode::kRead, "opening the source");
    const int64_t frameBytes = samples.frameBytes;
    const int64_t first = std::clamp<int64_t>(from, 0, samples.frames);
    const int64_t last = to < 0 ? samples.frames : std::clamp<int64_t>(to, first, samples.frames);
    sink.skip(first);
    const int64_t end = samples.offset + last * frameBytes;

    int64_t at = samples.offset + first * frameBytes;
    if (at >= end) return true;
    if (!samples.bigEndian) {
        // The kernel copies the samples as they are; the peak chunk reads them meanwhile.
        const int64_t piece = kPieceBytes / frameBytes * frameBytes;
        std::vector<uint8_t> scratch;
        for (; at < end; at += piece) {
            if (control.stopRequested()) return control.fail(ErrorCode::kStopped, "");
            const size_t bytes = static_cast<size_t>(std::min(end - at, piece));
            if (!sink.writeFrom(fd.get(), at, bytes, scratch)) return false;
        }
        return true;
    }

    // AIFF's big-endian samples are read and swapped on another thread, a piece ahead of the
    // one being written.
    const int64_t piece = kPieceBytes / frameBytes * frameBytes;
    std::array<std::vector<uint8_t>, 2> buffers{std::vector<uint8_t>(static_cast<size_t>(piece)),
                                                std::vector<uint8_t>(static_cast<size_t>(piece))};
    const auto readPiece = [&](std::vector<uint8_t>& buffer, int64_t from) {
        const size_t want = static_cast<size_t>(std::min(end - from, piece));
        const ssize_t got = readFully(fd.get(), buffer.data(), want, from);
        if (got == static_cast<ssize_t>(want)) swapBytes(buffer.data(), want);
        return got < 0 ? -errno : got == static_cast<ssize_t>(want) ? got : -ENODATA;
    };
    ssize_t current = readPiece(buffers[0], at);
    for (size_t turn = 0;; turn ^= 1) {
        if (current == -ENODATA) return control.fail(ErrorCode::kRead, "the source ended early");
        if (current < 0) {
            errno = static_cast<int>(-current);
            return control.failErrno(ErrorCode::kRead, "reading the source's samples");
        }
        const int64_t next = at + current;
        ssize_t following = 0;
        {
            TaskGroup reader(ThreadPool::decoding());
            std::vector<uint8_t>& nextBuffer = buffers[turn ^ 1];
            if (next < end && !reader.run([&] { following = readPiece(nextBuffer, next); }))
                following = readPiece(nextBuffer, next);
            if (!sink.write(buffers[turn].data(), static_cast<size_t>(current))) return false;
        }
        if (next >= end) return true;
        if (control.stopRequested()) return control.fail(ErrorCode::kStopped, "");
        at = next;
        current = following;
    }
}

}  // namespace qoravtool
