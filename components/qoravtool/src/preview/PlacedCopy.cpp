/*
 * Copies samples into a mapping of the output with the calling thread and, for more than one
 * piece, a pool helper. run() sets the shared state first, then both threads draw piece numbers
 * from next_ in work() and fill them in place(). Peaks of blocks lying whole inside a piece are
 * computed on the way; gatherLeftBlocks() adds the others once the pieces are stored. The first
 * failure sets failed_, which keeps the other thread from starting another piece.
 */
#include "preview/PlacedCopy.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/FileIo.h"
#include "core/MappedWindow.h"
#include "core/RunControl.h"
#include "core/ThreadPool.h"
#include "preview/PcmSink.h"
#include "varnek/PeakChunk.h"

namespace qoravtool {
namespace {

namespace pc = varnek::peakchunk;

constexpr uint64_t kPieceBytes = uint64_t{4} << 20;
constexpr size_t kStepBlocks = 64;

}  // namespace

void swapSampleBytes(uint8_t* data, size_t bytes) {
    size_t i = 0;
#if defined(__SSE2__)
    // Shifting each 16-bit lane both ways and joining the halves turns 0x1234 into 0x3412, eight
    // samples at a time. The loop below takes what is left.
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i),
                         _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    for (; i + 1 < bytes; i += 2) std::swap(data[i], data[i + 1]);
}

bool readSamples(int fd, uint8_t* data, size_t bytes, int64_t offset, RunControl& control) {
    const ssize_t got = readFully(fd, data, bytes, offset);
    if (got == static_cast<ssize_t>(bytes)) return true;
    // A short count is the end of the file and sets no errno, so it gets its own message.
    if (got >= 0) return control.fail(ErrorCode::kRead, "the source ended early");
    return control.failErrno(ErrorCode::kRead, "reading the source's samples");
}

PlacedCopy::PlacedCopy(int source, int64_t from, size_t bytes, int frameBytes, bool swap,
                       PcmSink& sink, RunControl& control)
    : source_(source),
      from_(from),
      bytes_(bytes),
      frameBytes_(static_cast<size_t>(frameBytes)),
      channels_(frameBytes / 2),
      blockBytes_(pc::kBlockFrames * frameBytes_),
      swap_(swap),
      sink_(sink),
      control_(control) {}

bool PlacedCopy::run(int output, uint64_t at) {
    output_ = output;
    at_ = at;
    first_ = at / kPieceBytes;
    // Pieces lie on the output file's 4 MB grid, not on the samples' own. With at 1 MB and 8 MB of
    // samples, pieces 0 to 2 hold 3, 4 and 1 MB.
    const size_t pieces = static_cast<size_t>((at + bytes_ - 1) / kPieceBytes - first_ + 1);
    // Room for all whole blocks is made before the threads start, since growing could move the
    // values under them. Each thread then writes only its own blocks' values. A null result does
    // not stop the copy; it just goes on without peaks.
    peaks_ = sink_.peaks().appendBlocks(bytes_ / blockBytes_);
    {
        // The inner scope ends the group before failed_ is read and the crossing blocks are
        // gathered, both of which need the pieces finished.
        TaskGroup helper(ThreadPool::decoding());
        if (pieces > 1) helper.run([this, pieces] { work(pieces); });
        work(pieces);
    }
    if (failed_.load()) return false;
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    return gatherLeftBlocks(pieces);
}

size_t PlacedCopy::pieceBegin(size_t piece) const {
    const uint64_t at = (first_ + piece) * kPieceBytes;
    // The first piece's grid bound can lie before the samples, so its begin is held at 0.
    return at <= at_ ? 0 : static_cast<size_t>(at - at_);
}

size_t PlacedCopy::pieceEnd(size_t piece) const { return std::min(pieceBegin(piece + 1), bytes_); }

void PlacedCopy::work(size_t pieces) {
    // fetch_add gives each piece number to one thread only, and a thread that finishes early
    // simply takes the next.
    for (size_t piece; (piece = next_.fetch_add(1)) < pieces;) {
        if (failed_.load(std::memory_order_relaxed)) return;
        if (control_.stopRequested() || !place(piece)) {
            if (control_.stopRequested()) control_.fail(ErrorCode::kStopped, "");
            failed_.store(true);
            return;
        }
    }
}

bool PlacedCopy::place(size_t piece) {
    const size_t begin = pieceBegin(piece);
    const size_t end = pieceEnd(piece);
    const MappedWindow window(output_, at_ + begin, end - begin);
    if (!window.valid()) return control_.failErrno(ErrorCode::kWrite, "mapping the output");
    // The pages are made at once, which costs the kernel much less than a fault for each;
    // a kernel without the call makes them as they are first written. Pages that cannot be
    // made (the file was cut short meanwhile, memory ran out) fail here, not as a signal
    // when they are stored to.
    if (::madvise(window.base(), window.length(), MADV_POPULATE_WRITE) != 0 && errno != EINVAL &&
        errno != EINTR)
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
        if (!readSamples(source_, data, step, from_ + static_cast<int64_t>(at), control_))
            return false;
        if (swap_) swapSampleBytes(data, step);
        // A step that starts inside a block holds no whole one, as it ends at the next bound or
        // sooner. A partial block at the end of an aligned step is rounded away.
        const size_t whole = at % blockBytes_ == 0 ? step / blockBytes_ : 0;
        if (peaks_ && whole > 0) {
            varnek::PeakLanes::wholeBlocks(data, whole, pc::kBlockFrames, channels_,
                                           peaks_ + at / blockBytes_ * channels_);
        }
        at += step;
    }
    const auto frames = static_cast<int64_t>((end - begin) / frameBytes_);
    // fetch_add answers the old total, so this piece's frames are added again to report the new
    // one.
    sink_.stored(stored_.fetch_add(frames) + frames);
    return true;
}

bool PlacedCopy::gatherLeftBlocks(size_t pieces) {
    std::vector<uint8_t> block(blockBytes_);
    const size_t wholeBlocks = bytes_ / blockBytes_;
    // Piece 0 begins at byte 0, a block bound, so only later pieces can cut a block. A piece
    // beginning at 5000 cuts block 2 of 2048 bytes, which is read back from 4096. Cuts after the
    // last whole block are left to the code below.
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
    // The whole blocks already count as added, so these frames open a new block, which
    // PeakEnvelope::head() closes. They were read from the output and are already swapped.
    sink_.peaks().add(block.data(), rest);
    return true;
}

bool PlacedCopy::readBack(size_t offset, uint8_t* data, size_t bytes) {
    return readAll(output_, data, bytes, static_cast<int64_t>(at_ + offset)) ||
           control_.failErrno(ErrorCode::kWrite, "reading back the output");
}

}  // namespace qoravtool
