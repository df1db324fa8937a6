#include "formats/ogg/VorbisPacketTimer.h"

#include <cstring>
#include <vector>

namespace qoravtool {
namespace {

// The bits of a buffer read from its last one towards its first, as the setup header's modes
// are found from its end.
class ReverseBits {
public:
    ReverseBits(const uint8_t* data, int size) : data_(data), bit_(int64_t{size} * 8) {}
    int64_t left() const { return bit_; }
    // The bit at position i (from the buffer's first bit, least significant first).
    int at(int64_t i) const { return (data_[i >> 3] >> (i & 7)) & 1; }
    // The value of the n bits that end at bit_, as the header codes them (first bit lowest);
    // moves before them.
    uint32_t take(int n) {
        bit_ -= n;
        uint32_t value = 0;
        for (int k = n - 1; k >= 0; --k) value = value << 1 | static_cast<uint32_t>(at(bit_ + k));
        return value;
    }
    void moveTo(int64_t bit) { bit_ = bit; }

private:
    const uint8_t* data_;
    int64_t bit_;
};

// The three headers that FFmpeg keeps as a Vorbis stream's extradata, in Xiph lacing.
bool splitHeaders(const uint8_t* data, int size, std::array<const uint8_t*, 3>* header,
                  std::array<int, 3>* length) {
    if (size < 3 || data[0] != 2) return false;
    int at = 1;
    int total = 0;
    for (int i = 0; i < 2; ++i) {
        int n = 0;
        while (at < size && data[at] == 255) {
            n += 255;
            ++at;
        }
        if (at >= size) return false;
        n += data[at++];
        (*length)[i] = n;
        total += n;
    }
    if (total > size - at) return false;
    (*length)[2] = size - at - total;
    (*header)[0] = data + at;
    (*header)[1] = data + at + (*length)[0];
    (*header)[2] = data + at + total;
    return true;
}

}  // namespace

std::unique_ptr<VorbisPacketTimer> VorbisPacketTimer::create(const AVCodecParameters* par) {
    if (par->codec_id != AV_CODEC_ID_VORBIS || !par->extradata) return nullptr;
    std::array<const uint8_t*, 3> header{};
    std::array<int, 3> length{};
    if (!splitHeaders(par->extradata, par->extradata_size, &header, &length)) return nullptr;
    std::unique_ptr<VorbisPacketTimer> timer(new VorbisPacketTimer());
    if (!timer->readHeaders(header[0], length[0], header[2], length[2])) return nullptr;
    return timer;
}

bool VorbisPacketTimer::readHeaders(const uint8_t* ident, int identSize, const uint8_t* setup,
                                    int setupSize) {
    // The identification header: type 1, "vorbis", then at byte 28 the two block sizes'
    // exponents.
    if (identSize < 30 || ident[0] != 1 || std::memcmp(ident + 1, "vorbis", 6) != 0) return false;
    blockSizes_ = {1 << (ident[28] & 0x0F), 1 << (ident[28] >> 4)};
    if (blockSizes_[0] < 64 || blockSizes_[1] < blockSizes_[0] || blockSizes_[1] > 8192)
        return false;
    // The setup header ends with the modes and a framing bit. Each mode is a block flag, a
    // window and a transform type (both 0) and a mapping number below 64; the count before
    // them says how many there are. Read from the end, the largest count that agrees is the
    // modes' (as FFmpeg's own parser finds them).
    if (setupSize < 8 || setup[0] != 5 || std::memcmp(setup + 1, "vorbis", 6) != 0) return false;
    ReverseBits bits(setup + 7, setupSize - 7);
    int64_t framing = bits.left() - 1;
    while (framing >= 0 && bits.at(framing) == 0) --framing;
    if (framing < 0) return false;
    bits.moveTo(framing);
    std::vector<bool> flags;  // from the last mode back
    int count = 0;
    while (bits.left() >= 41 + 6 && flags.size() < 64) {
        if (bits.take(8) > 63 || bits.take(16) != 0 || bits.take(16) != 0) break;
        flags.push_back(bits.take(1) != 0);
        const int64_t at = bits.left();
        if (static_cast<int>(bits.take(6)) + 1 == static_cast<int>(flags.size()))
            count = static_cast<int>(flags.size());
        bits.moveTo(at);
    }
    if (count == 0) return false;
    modes_ = count;
    for (int i = 0; i < count; ++i) longMode_[static_cast<size_t>(count - 1 - i)] = flags[i];
    modeBits_ = 0;
    while ((1 << modeBits_) < count) ++modeBits_;
    return true;
}

int64_t VorbisPacketTimer::durationOf(const uint8_t* data, int size, int prevBlock,
                                      int* block) const {
    // An audio packet: type bit 0, the mode, and for a long block the previous window's flag.
    if (size < 1 || (data[0] & 1) != 0) return -1;
    const int mode = (data[0] >> 1) & ((1 << modeBits_) - 1);
    if (mode >= modes_) return -1;
    const bool longBlock = longMode_[static_cast<size_t>(mode)];
    *block = blockSizes_[longBlock ? 1 : 0];
    if (longBlock) {
        // The bit after the mode says whether the block before was long.
        prevBlock = blockSizes_[(data[0] >> (1 + modeBits_)) & 1];
    }
    if (prevBlock == 0) return -1;
    return prevBlock / 4 + *block / 4;
}

void VorbisPacketTimer::time(AVPacket* packet) {
    int block = 0;
    const int64_t duration = durationOf(packet->data, packet->size, prevBlock_, &block);
    prevBlock_ = block;
    if (packet->pts == AV_NOPTS_VALUE || packet->duration <= 0) {
        prevEnd_ = AV_NOPTS_VALUE;
        return;
    }
    const int64_t end = packet->pts + packet->duration;
    if (duration > 0 && packet->duration != duration) {
        // The demuxer's end is the granules'; the start follows the packet before, where that
        // is known (so a last packet that the final granule shortens is left as it is).
        const int64_t start = end - duration;
        if (prevEnd_ == AV_NOPTS_VALUE || start == prevEnd_) {
            if (packet->dts == packet->pts) packet->dts = start;
            packet->pts = start;
            packet->duration = duration;
        }
    }
    prevEnd_ = end;
}

void VorbisPacketTimer::reset() {
    prevBlock_ = 0;
    prevEnd_ = AV_NOPTS_VALUE;
}

}  // namespace qoravtool
