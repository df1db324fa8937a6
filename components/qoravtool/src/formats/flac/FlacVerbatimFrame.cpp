/*
 * Builds a complete FLAC frame in memory: header, CRC-8, one uncompressed subframe per channel,
 * zero padding and CRC-16. BitWriter appends to the same vector that the checksums are computed
 * over and pushed to directly. This works only where the bits written so far fill whole bytes,
 * since a partial byte is still held back in the writer. The order of the steps is thus fixed:
 * each checksum covers everything before it, the second one the first included.
 */
#include "formats/flac/FlacVerbatimFrame.h"

#include "formats/flac/FlacFrameNumber.h"

extern "C" {
#include <libavutil/crc.h>
}

namespace qoravtool {
namespace {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Writes the lowest bits of value, highest first, and ignores those above them. bits may be 32
    // at most.
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>(current_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) {
                out_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    void align() {
        if (filled_) put(0, 8 - filled_);
    }

private:
    std::vector<uint8_t>& out_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

// Picks the 4-bit rate code, trying the fixed rates first, then whole kHz in 8 bits, Hz in 16 and
// tens of Hz in 16. So 44100 gives code 9, 37000 gives 12 with 37, 44056 gives 13 with 44056, and
// 352800 gives 14 with 35280. extraBits is written only for codes 12 to 14, so the caller must
// preset it to 0.
int rateCode(int rate, uint32_t* extra, int* extraBits) {
    static constexpr int kRates[] = {0,     88200, 176400, 192000, 8000,  16000,
                                     22050, 24000, 32000,  44100,  48000, 96000};
    // Starts at 1 because code 0 is no rate but the reference to STREAMINFO.
    for (int code = 1; code < 12; ++code)
        if (kRates[code] == rate) return code;
    *extra = 0;
    if (rate % 1000 == 0 && rate / 1000 <= 255) {
        *extra = static_cast<uint32_t>(rate / 1000);
        *extraBits = 8;
        return 12;
    }
    if (rate <= 65535) {
        *extra = static_cast<uint32_t>(rate);
        *extraBits = 16;
        return 13;
    }
    if (rate % 10 == 0 && rate / 10 <= 65535) {
        *extra = static_cast<uint32_t>(rate / 10);
        *extraBits = 16;
        return 14;
    }
    return 0;  // from STREAMINFO
}

int depthCode(int bits) {
    switch (bits) {
        case 8:
            return 1;
        case 12:
            return 2;
        case 16:
            return 4;
        case 20:
            return 5;
        case 24:
            return 6;
        case 32:
            return 7;
        default:
            return 0;  // from STREAMINFO
    }
}

}  // namespace

std::vector<uint8_t> FlacVerbatimFrame::encode(const int32_t* samples, int count, int channels,
                                               int bitsPerSample, int sampleRate,
                                               uint64_t firstSample) {
    // 65536 is the most that the 16-bit field for count - 1 can state.
    if (count < 1 || count > 65536 || channels < 1 || channels > 8 || bitsPerSample < 4 ||
        bitsPerSample > 32 || sampleRate <= 0)
        return {};
    const std::vector<uint8_t> number = FlacFrameNumber::coded(firstSample);
    if (number.empty()) return {};
    std::vector<uint8_t> out;
    // The extra 32 bytes cover a frame header of up to 16 bytes, 8 subframe headers and the
    // CRC-16.
    out.reserve(static_cast<size_t>(count) * channels * ((bitsPerSample + 7) / 8) + 32);
    BitWriter bits(out);
    bits.put(0xFFF9, 16);  // sync, reserved 0, variable block size
    // The size is stored less one: 256 samples fit in 8 bits as 255, while 257 need 16 bits.
    const int blockCode = count <= 256 ? 6 : 7;
    uint32_t rateExtra = 0;
    int rateExtraBits = 0;
    const int rate = rateCode(sampleRate, &rateExtra, &rateExtraBits);
    bits.put(static_cast<uint32_t>(blockCode), 4);
    bits.put(static_cast<uint32_t>(rate), 4);
    bits.put(static_cast<uint32_t>(channels - 1), 4);  // independent channels
    bits.put(static_cast<uint32_t>(depthCode(bitsPerSample)), 3);
    bits.put(0, 1);
    for (const uint8_t byte : number) bits.put(byte, 8);
    bits.put(static_cast<uint32_t>(count - 1), blockCode == 6 ? 8 : 16);
    if (rateExtraBits) bits.put(rateExtra, rateExtraBits);
    // The fields so far add up to whole bytes, so the writer holds nothing back and the CRC-8 can
    // be pushed past it.
    out.push_back(
        static_cast<uint8_t>(av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, out.data(), out.size())));
    // 32 bits are a case of their own because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = bitsPerSample == 32 ? 0xFFFFFFFFu : (uint32_t{1} << bitsPerSample) - 1;
    // FLAC stores one channel after the other, so the interleaved input is read with a stride of
    // channels.
    for (int c = 0; c < channels; ++c) {
        bits.put(0x02, 8);  // a verbatim subframe, no wasted bits
        for (int i = 0; i < count; ++i)
            bits.put(static_cast<uint32_t>(samples[static_cast<size_t>(i) * channels + c]) & mask,
                     bitsPerSample);
    }
    // Three 12-bit mono samples make 8 + 36 = 44 bits, which 4 zero bits fill up to 6 bytes.
    // Without this the last bits would be missing from both the frame and its CRC-16.
    bits.align();
    const uint16_t crc =
        static_cast<uint16_t>(av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, out.data(), out.size()));
    // FFmpeg's table gives the CRC byte-swapped.
    const uint16_t check = static_cast<uint16_t>(crc >> 8 | crc << 8);
    out.push_back(static_cast<uint8_t>(check >> 8));
    out.push_back(static_cast<uint8_t>(check));
    return out;
}

}  // namespace qoravtool
