#include "preview/PcmCopy.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavformat/avformat.h>
}

#include "analysis/InputMedia.h"
#include "core/FileIo.h"
#include "core/MappedWindow.h"
#include "core/RunControl.h"
#include "core/ThreadPool.h"
#include "preview/PcmSink.h"
#include "varnek/PeakChunk.h"
#include "varnek/PeakLanes.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {
namespace {

namespace pc = varnek::peakchunk;

// Two threads take pieces of the output in turn: 4 MB of the file each, on its large pages'
// bounds, so that no page is shared by two threads. A piece is read in steps of 64 peak blocks
// (128 kB of stereo), each swapped and gathered while it is still in the processor's cache.
constexpr uint64_t kPieceBytes = uint64_t{4} << 20;
constexpr size_t kStepBlocks = 64;
constexpr int kWorkers = 2;

// Swaps the two bytes of every 16-bit sample.
void swapBytes(uint8_t* data, size_t bytes) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i),
                         _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    for (; i + 1 < bytes; i += 2) std::swap(data[i], data[i + 1]);
}

// Reads want bytes at offset; -errno when reading fails, -ENODATA when the file ends first.
ssize_t readPiece(int fd, uint8_t* data, size_t want, int64_t offset) {
    const ssize_t got = readFully(fd, data, want, offset);
    return got < 0 ? -errno : got == static_cast<ssize_t>(want) ? got : -ENODATA;
}

bool failRead(RunControl& control, ssize_t result) {
    if (result == -ENODATA) return control.fail(ErrorCode::kRead, "the source ended early");
    errno = static_cast<int>(-result);
    return control.failErrno(ErrorCode::kRead, "reading the source's samples");
}

// The samples stored straight into the output's pages: the room is allotted, and each piece is
// read into a mapping of its part of the file, swapped and gathered there. The few blocks that
// cross from one piece into the next, and the frames after the last whole block, are gathered
// at the end from what the file then holds.
class PlacedCopy {
public:
    PlacedCopy(int source, int64_t from, size_t bytes, int frameBytes, bool swap, PcmSink& sink,
               RunControl& control)
        : source_(source),
          from_(from),
          bytes_(bytes),
          frameBytes_(static_cast<size_t>(frameBytes)),
          channels_(frameBytes / 2),
          blockBytes_(pc::kBlockFrames * frameBytes_),
          swap_(swap),
          sink_(sink),
          control_(control) {}

    // Stores the samples at `at` in output. False with the reason in control when a piece
    // fails or a stop is requested.
    bool run(int output, uint64_t at) {
        output_ = output;
        at_ = at;
        first_ = at / kPieceBytes;
        const size_t pieces = static_cast<size_t>((at + bytes_ - 1) / kPieceBytes - first_ + 1);
        peaks_ = sink_.peaks().appendBlocks(bytes_ / blockBytes_);
        {
            TaskGroup helper(ThreadPool::decoding());
            if (pieces > 1) helper.run([this, pieces] { work(pieces); });
            work(pieces);
        }
        if (failed_.load()) return false;
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
        return gatherLeftBlocks(pieces);
    }

private:
    // The piece's bytes of the samples: [begin, end).
    size_t pieceBegin(size_t piece) const {
        const uint64_t at = (first_ + piece) * kPieceBytes;
        return at <= at_ ? 0 : static_cast<size_t>(at - at_);
    }
    size_t pieceEnd(size_t piece) const { return std::min(pieceBegin(piece + 1), bytes_); }

    void work(size_t pieces) {
        for (size_t piece; (piece = next_.fetch_add(1)) < pieces;) {
            if (failed_.load(std::memory_order_relaxed)) return;
            if (control_.stopRequested() || !place(piece)) {
                if (control_.stopRequested()) control_.fail(ErrorCode::kStopped, "");
                failed_.store(true);
                return;
            }
        }
    }

    bool place(size_t piece) {
        const size_t begin = pieceBegin(piece);
        const size_t end = pieceEnd(piece);
        const MappedWindow window(output_, at_ + begin, end - begin);
        if (!window.valid()) return control_.failErrno(ErrorCode::kWrite, "mapping the output");
        // The pages are made at once, which costs the kernel much less than a fault for each;
        // a kernel without the call makes them as they are first written. Pages that cannot be
        // made (the file was cut short meanwhile, memory ran out) fail here, not as a signal
        // when they are stored to.
        if (::madvise(window.base(), window.length(), MADV_POPULATE_WRITE) != 0 &&
            errno != EINVAL && errno != EINTR)
            return control_.failErrno(ErrorCode::kWrite, "making the output's pages");
        // Steps on the bounds of blocks: the part of a block before the first bound and after
        // the last are gathered at the end.
        const size_t firstBlock = (begin + blockBytes_ - 1) / blockBytes_;
        for (size_t at = begin; at < end;) {
            const size_t bound = at < firstBlock * blockBytes_
                                     ? firstBlock * blockBytes_
                                     : (at / blockBytes_ + kStepBlocks) * blockBytes_;
            const size_t step = std::min(bound, end) - at;
            uint8_t* data = window.data() + (at - begin);
            const ssize_t got = readPiece(source_, data, step, from_ + static_cast<int64_t>(at));
            if (got < 0) return failRead(control_, got);
            if (swap_) swapBytes(data, step);
            const size_t whole = at % blockBytes_ == 0 ? step / blockBytes_ : 0;
            if (peaks_ && whole > 0) {
                varnek::PeakLanes::wholeBlocks(data, whole, pc::kBlockFrames, channels_,
                                               peaks_ + at / blockBytes_ * channels_);
            }
            at += step;
        }
        const auto frames = static_cast<int64_t>((end - begin) / frameBytes_);
        sink_.stored(stored_.fetch_add(frames) + frames);
        return true;
    }

    // The blocks that no piece held whole, read back from the output; then the frames after
    // the last whole block.
    bool gatherLeftBlocks(size_t pieces) {
        std::vector<uint8_t> block(blockBytes_);
        const size_t wholeBlocks = bytes_ / blockBytes_;
        for (size_t piece = 1; peaks_ && piece < pieces; ++piece) {
            const size_t index = pieceBegin(piece) / blockBytes_;
            if (pieceBegin(piece) % blockBytes_ == 0 || index >= wholeBlocks) continue;
            if (!readBack(index * blockBytes_, block.data(), blockBytes_)) return false;
            varnek::PeakLanes::wholeBlocks(block.data(), 1, pc::kBlockFrames, channels_,
                                           peaks_ + index * channels_);
        }
        const size_t rest = bytes_ - wholeBlocks * blockBytes_;
        if (rest == 0) return true;
        if (!readBack(wholeBlocks * blockBytes_, block.data(), rest)) return false;
        sink_.peaks().add(block.data(), rest);
        return true;
    }

    bool readBack(size_t offset, uint8_t* data, size_t bytes) {
        return readAll(output_, data, bytes, static_cast<int64_t>(at_ + offset)) ||
               control_.failErrno(ErrorCode::kWrite, "reading back the output");
    }

    const int source_;
    const int64_t from_;  // where the samples begin in the source
    const size_t bytes_;
    const size_t frameBytes_;
    const int channels_;
    const size_t blockBytes_;
    const bool swap_;
    PcmSink& sink_;
    RunControl& control_;
    int output_ = -1;
    uint64_t at_ = 0;     // where they go in the output
    uint64_t first_ = 0;  // the output's first piece, counted from the file's start
    varnek::SamplePeak* peaks_ = nullptr;
    std::atomic<size_t> next_{0};
    std::atomic<int64_t> stored_{0};
    std::atomic<bool> failed_{false};
};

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

    const int64_t at = samples.offset + first * frameBytes;
    if (at >= end) return true;
    const size_t bytes = static_cast<size_t>(end - at);
    const int64_t placed = sink.allot(bytes);
    if (placed >= 0) {
        PlacedCopy copy(fd.get(), at, bytes, samples.frameBytes, samples.bigEndian, sink, control);
        return copy.run(sink.fd(), static_cast<uint64_t>(placed));
    }

    // A file system that cannot allocate the room ahead: the samples are read, swapped and
    // written in turn.
    constexpr size_t kWriteBytes = size_t{1} << 20;
    const size_t piece = kWriteBytes / frameBytes * frameBytes;
    std::vector<uint8_t> buffer(piece);
    for (size_t done = 0; done < bytes; done += piece) {
        if (control.stopRequested()) return control.fail(ErrorCode::kStopped, "");
        const size_t want = std::min(piece, bytes - done);
        const ssize_t got =
            readPiece(fd.get(), buffer.data(), want, at + static_cast<int64_t>(done));
        if (got < 0) return failRead(control, got);
        if (samples.bigEndian) swapBytes(buffer.data(), want);
        if (!sink.write(buffer.data(), want)) return false;
    }
    return true;
}

}  // namespace qoravtool
