/*
 * Reduces samples to block peaks in a single pass and builds the chunk header that goes before
 * them. add() folds whole blocks directly into values_ and collects partial ones in lanes_ until
 * closeBlock() stores them, while appendBlocks() hands out room for a caller to fill. A failed
 * growth or a broken frame clears usable_, and samples are then ignored until clear(). head()
 * comes after the last sample.
 */
#include "preview/PeakEnvelope.h"

#include <algorithm>
#include <bit>
#include <new>

#include "varnek/PeakChunk.h"

namespace qoravtool {
namespace {

namespace pc = varnek::peakchunk;

// The samples and the values go to the file as they are in memory.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(varnek::SamplePeak) == pc::kPeakBytes);

void put32(uint8_t* at, uint32_t value) {
    // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void put64(uint8_t* at, uint64_t value) {
    put32(at, static_cast<uint32_t>(value));
    put32(at + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace

PeakEnvelope::PeakEnvelope(int channels)
    : channels_(channels), frameBytes_(2 * static_cast<size_t>(channels)), lanes_(channels) {}

void PeakEnvelope::reserve(uint64_t frames) noexcept {
    try {
        values_.reserve(static_cast<size_t>(pc::blocksFor(frames)) * channels_);
    } catch (const std::exception&) {
        // Grown as the samples come, or not at all.
    }
}

void PeakEnvelope::add(const uint8_t* samples, size_t bytes) noexcept {
    if (!usable_) return;
    if (bytes % frameBytes_ != 0) {
        usable_ = false;
        return;
    }
    for (size_t frames = bytes / frameBytes_; frames > 0;) {
        size_t n = 0;
        // The direct path needs an empty open block. Two and a half blocks arriving on a bound put
        // two blocks here, and the next pass leaves the remaining half to lanes_.
        if (inBlock_ == 0 && frames >= pc::kBlockFrames) {
            // Whole blocks straight into the values.
            const size_t blocks = frames / pc::kBlockFrames;
            varnek::SamplePeak* out = grow(blocks);
            if (!out) return;
            varnek::PeakLanes::wholeBlocks(samples, blocks, pc::kBlockFrames, channels_, out);
            n = blocks * pc::kBlockFrames;
        } else {
            // Stops at the block's bound, so that lanes_ never mixes frames of two blocks.
            n = std::min<size_t>(frames, pc::kBlockFrames - inBlock_);
            lanes_.add(samples, n);
            inBlock_ += n;
            if (inBlock_ == pc::kBlockFrames && !closeBlock()) return;
        }
        samples += n * frameBytes_;
        frames -= n;
        frames_ += n;
    }
}

varnek::SamplePeak* PeakEnvelope::appendBlocks(size_t blocks) noexcept {
    if (!usable_) return nullptr;
    // Values are stored in block order, so an open block would have to be stored before the new
    // ones.
    if (inBlock_ != 0) {
        usable_ = false;
        return nullptr;
    }
    varnek::SamplePeak* out = grow(blocks);
    // The frames count as added at once, before the caller has filled in their values.
    if (out) frames_ += static_cast<uint64_t>(blocks) * pc::kBlockFrames;
    return out;
}

varnek::SamplePeak* PeakEnvelope::grow(size_t blocks) noexcept {
    const size_t at = values_.size();
    const size_t need = at + blocks * static_cast<size_t>(channels_);
    if (need > values_.capacity()) {
        try {
            // Doubling keeps repeated small requests from moving the values each time. A move
            // invalidates pointers handed out earlier.
            values_.reserve(std::max(need, 2 * values_.capacity()));
        } catch (const std::exception&) {
            usable_ = false;
            values_ = {};
            return nullptr;
        }
    }
    values_.resize(need);  // within the capacity: allocates nothing
    return values_.data() + at;
}

bool PeakEnvelope::closeBlock() noexcept {
    varnek::SamplePeak* out = grow(1);
    if (!out) return false;
    lanes_.fold(out);
    lanes_.reset();
    inBlock_ = 0;
    return true;
}

void PeakEnvelope::clear() noexcept {
    values_.clear();
    lanes_.reset();
    frames_ = 0;
    inBlock_ = 0;
    usable_ = true;
}

uint64_t PeakEnvelope::chunkBytes() const noexcept {
    return 8 + pc::payloadBytes(frames_, static_cast<uint32_t>(channels_));
}

std::vector<uint8_t> PeakEnvelope::head(uint64_t fileSize, uint64_t modifiedNs) {
    // A short last block is closed here, so samples added later would no longer fall on block
    // bounds. Closing can run out of memory, which is why usable_ is checked afterwards.
    if (inBlock_ > 0) closeBlock();
    if (!usable_) return {};
    std::vector<uint8_t> out(8 + pc::kHeaderBytes, 0);
    std::copy(pc::kId, pc::kId + 4, out.begin());
    // The stored size leaves out the 8 bytes of id and size that chunkBytes() includes.
    put32(out.data() + 4,
          static_cast<uint32_t>(pc::payloadBytes(frames_, static_cast<uint32_t>(channels_))));
    uint8_t* payload = out.data() + 8;
    put32(payload + pc::kVersionAt, pc::kVersion);
    put32(payload + pc::kBlockFramesAt, pc::kBlockFrames);
    put32(payload + pc::kChannelsAt, static_cast<uint32_t>(channels_));
    put64(payload + pc::kFramesAt, frames_);
    put64(payload + pc::kFileSizeAt, fileSize);
    put64(payload + pc::kModifiedAt, modifiedNs);
    return out;
}

}  // namespace qoravtool
