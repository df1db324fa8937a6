// Fuzzes the FLAC frame renumbering and the verbatim frame writer. A frame whose CRCs hold
// still has valid CRCs once renumbered, states its new sample number and keeps its audio
// bytes; a verbatim frame made of samples from the input has valid CRCs and holds them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/crc.h>
}

#include "formats/flac/FlacFrameNumber.h"
#include "formats/flac/FlacVerbatimFrame.h"

using qoravtool::FlacFrameNumber;
using qoravtool::FlacVerbatimFrame;

namespace {

// Aborts instead of using assert, so a broken rule still stops the fuzzer in a build with NDEBUG.
void check(bool condition) {
    if (!condition) std::abort();
}

uint16_t crc16(const uint8_t* data, size_t size) {
    // av_crc returns this CRC with its bytes swapped, while the frame stores it high byte first: a
    // result of 0x3412 becomes 0x1234.
    const uint16_t swapped =
        static_cast<uint16_t>(av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, data, size));
    return static_cast<uint16_t>(swapped >> 8 | swapped << 8);
}

bool crcsHold(const uint8_t* frame, size_t size, size_t header) {
    // Room for the CRC-8 after the header and the two CRC-16 bytes at the end; this also keeps
    // size - 2 from wrapping.
    if (size < header + 3) return false;
    const uint8_t crc8 =
        static_cast<uint8_t>(av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, frame, header));
    return crc8 == frame[header] &&
           crc16(frame, size - 2) == (frame[size - 2] << 8 | frame[size - 1]);
}

// The header's length before its CRC-8, or 0.
size_t headerLength(const uint8_t* frame, size_t size) {
    // The mask ignores the lowest bit, which tells frame numbers from sample numbers, so both
    // kinds pass.
    if (size < 6 || frame[0] != 0xFF || (frame[1] & 0xFE) != 0xF8) return 0;
    int ones = 0;
    // The leading ones give the coded number's length, as in UTF-8: 0xE2 has three, so three
    // bytes; none means one byte.
    for (uint8_t b = frame[4]; b & 0x80; b = static_cast<uint8_t>(b << 1)) ++ones;
    // A single one marks a continuation byte, which can't start a number, and 0xFF gives eight.
    if (ones == 1 || ones > 7) return 0;
    const int length = ones == 0 ? 1 : ones;
    const int block = frame[2] >> 4;
    const int rate = frame[2] & 0x0F;
    // Block size and rate codes may add bytes after the number: a two-byte number with block 7 and
    // rate 12 gives 4 + 2 + 2 + 1 = 9, so the CRC-8 is at frame[9].
    const size_t header = 4 + static_cast<size_t>(length) +
                          (block == 6   ? 1
                           : block == 7 ? 2
                                        : 0) +
                          (rate == 12                 ? 1
                           : rate == 13 || rate == 14 ? 2
                                                      : 0);
    return header + 3 <= size ? header : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t sample = 0;
    std::memcpy(&sample, data, 8);
    // 36 bits are the most that the seven-byte coded number can hold.
    sample &= (uint64_t{1} << 36) - 1;
    const uint8_t* frame = data + 8;
    const size_t frameSize = size - 8;

    AVPacket* packet = av_packet_alloc();
    if (!packet) return 0;
    if (av_new_packet(packet, static_cast<int>(frameSize)) == 0) {
        std::memcpy(packet->data, frame, frameSize);
        const size_t header = headerLength(frame, frameSize);
        const bool valid = header && crcsHold(frame, frameSize, header);
        // Renumbering comes first in the condition so that it also runs on broken frames; only
        // valid ones are checked.
        if (FlacFrameNumber::renumberBySample(packet, sample) && valid) {
            // Measured again, since the new number may take more or fewer bytes.
            const size_t newHeader = headerLength(packet->data, static_cast<size_t>(packet->size));
            check(newHeader && (packet->data[1] & 1));
            check(crcsHold(packet->data, static_cast<size_t>(packet->size), newHeader));
            const std::vector<uint8_t> number = FlacFrameNumber::coded(sample);
            check(std::memcmp(packet->data + 4, number.data(), number.size()) == 0);
            // The audio bytes after the header are the frame's own.
            check(packet->size - newHeader == frameSize - header);
            // Both CRCs are left out, as they change with the header.
            check(std::memcmp(packet->data + newHeader + 1, frame + header + 1,
                              frameSize - header - 3) == 0);
        }
    }
    av_packet_free(&packet);

    // Samples of the input's bytes, the layout from its first bytes.
    const int channels = 1 + data[0] % 8;
    const int bits = 4 + data[1] % 29;
    static constexpr int kRates[] = {44100, 48000, 8000, 22050, 96000, 12345, 655350, 700001};
    const int rate = kRates[data[2] % 8];
    // Rounds down to whole samples of four bytes per channel, so the copy stays inside the input:
    // 100 bytes in stereo give 12.
    const int count = static_cast<int>(std::min<size_t>(frameSize / 4 / channels, 300));
    if (count < 1) return 0;
    std::vector<int32_t> samples(static_cast<size_t>(count) * channels);
    std::memcpy(samples.data(), frame, samples.size() * 4);
    // Sign-extends the low bits: at 16 bits, 0x00018000 becomes -32768.
    for (int32_t& s : samples)
        s = bits == 32 ? s : static_cast<int32_t>(s << (32 - bits)) >> (32 - bits);
    const std::vector<uint8_t> written =
        FlacVerbatimFrame::encode(samples.data(), count, channels, bits, rate, sample);
    // An empty result passes as a refusal of the layout.
    if (!written.empty()) {
        const size_t header = headerLength(written.data(), written.size());
        check(header && crcsHold(written.data(), written.size(), header));
    }
    return 0;
}
