/*
 * Turns the peak chunk of a wave file into a PeakOverview without scanning all samples. load goes
 * from cheap to costly: layout and format, then the chunk's header, then the peaks, and finally
 * samplesAgree decodes a selection of blocks and recomputes their peaks. The first mismatch or
 * short read yields null, without an error text.
 */
#include "StoredOverview.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

#include "WavReader.h"
#include "varnek/PeakChunk.h"
#include "varnek/PeakLanes.h"

namespace mmwaveeditx {
namespace {

namespace pc = varnek::peakchunk;

// The values are read into memory as the file stores them.
static_assert(std::endian::native == std::endian::little);
// The peaks are read straight into Peak objects, so an entry in the file and the struct must have
// the same size.
static_assert(sizeof(PeakOverview::Peak) == pc::kPeakBytes);

// Each byte is widened before shifting, so a high bit in the last one cannot overflow an int. The
// bytes 10 27 00 00 (hex) give 10000.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p + 4)) << 32 | get32(p); }

// Whether the samples of the blocks compared agree with `peaks`.
bool samplesAgree(WavReader& reader, const std::vector<PeakOverview::Peak>& peaks, int64_t blocks) {
    const int channels = reader.channels();
    std::vector<int16_t> samples(static_cast<size_t>(pc::kBlockFrames) * channels);
    std::vector<PeakOverview::Peak> found(static_cast<size_t>(channels));
    varnek::PeakLanes lanes(channels);
    const int64_t checks = std::min<int64_t>(blocks, StoredOverview::kCheckedBlocks);
    for (int64_t i = 0; i < checks; ++i) {
        // Spreads the checks evenly with both ends included: for 1000 blocks and 64 checks, i = 1
        // picks block 15 and i = 63 picks block 999. With 64 blocks or fewer every block is
        // compared, and a single block avoids the division by zero.
        const int64_t block = checks > 1 ? i * (blocks - 1) / (checks - 1) : 0;
        const int64_t first = block * pc::kBlockFrames;
        // The last block may be short: of 1300 frames, the block starting at 1024 has 276.
        const int64_t want = std::min<int64_t>(pc::kBlockFrames, reader.frames() - first);
        if (reader.read(first, samples.data(), want) != want) return false;
        lanes.reset();
        lanes.add(samples.data(), static_cast<size_t>(want));
        lanes.fold(found.data());
        for (int c = 0; c < channels; ++c)
            if (!(found[c] == peaks[static_cast<size_t>(block * channels + c)])) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const PeakOverview> StoredOverview::load(WavReader& reader) {
    const RiffLayout& layout = reader.layout();
    const int major = reader.format() & SF_FORMAT_TYPEMASK;
    // The size test comes first so that the header read below stays within the chunk.
    if (layout.peaksSize < pc::kHeaderBytes || !layout.littleRiff || layout.dataCutShort ||
        (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) ||
        (reader.format() & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16 ||
        (reader.format() & SF_FORMAT_ENDMASK) != SF_ENDIAN_FILE)
        return nullptr;

    uint8_t head[pc::kHeaderBytes];
    if (reader.readBytes(layout.peaksOffset, head, sizeof head) != sizeof head) return nullptr;
    const int channels = reader.channels();
    const int64_t frames = reader.frames();
    const FileIdentity& file = reader.identity();
    const uint64_t modified = get64(head + pc::kModifiedAt);
    // The sizes must match exactly, not just suffice: 1000 stereo frames need a data chunk of 4000
    // bytes. Since the peak payload's size is also fixed by frames and channels, the count read
    // below cannot run past the chunk.
    if (get32(head + pc::kVersionAt) != pc::kVersion ||
        get32(head + pc::kBlockFramesAt) != pc::kBlockFrames ||
        get32(head + pc::kChannelsAt) != static_cast<uint32_t>(channels) ||
        get64(head + pc::kFramesAt) != static_cast<uint64_t>(frames) ||
        layout.dataSize != static_cast<uint64_t>(frames) * channels * 2 ||
        layout.peaksSize != pc::payloadBytes(static_cast<uint64_t>(frames), channels) ||
        get64(head + pc::kFileSizeAt) != static_cast<uint64_t>(file.size) ||
        modified != static_cast<uint64_t>(file.modifiedNs))
        return nullptr;

    const int64_t blocks = static_cast<int64_t>(pc::blocksFor(static_cast<uint64_t>(frames)));
    // Read a piece at a time and appended: a vector of the whole size would first be filled
    // with zeros, one peak at a time.
    const size_t count = static_cast<size_t>(blocks * channels);
    std::vector<PeakOverview::Peak> peaks;
    peaks.reserve(count);
    std::vector<PeakOverview::Peak> piece(std::min<size_t>(count, 16384));
    // 40000 peaks arrive as 16384, 16384 and 7232. A short read, as when the file shrinks
    // meanwhile, gives up the whole chunk.
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, piece.size());
        const size_t bytes = n * sizeof(PeakOverview::Peak);
        if (reader.readBytes(
                layout.peaksOffset + pc::kHeaderBytes + done * sizeof(PeakOverview::Peak),
                piece.data(), bytes) != bytes)
            return nullptr;
        peaks.insert(peaks.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
        done += n;
    }
    // This moves the reader's decoding position, unlike the byte reads above.
    if (!samplesAgree(reader, peaks, blocks)) return nullptr;
    return PeakOverview::fromPeaks(channels, frames, std::move(peaks));
}

}  // namespace mmwaveeditx
