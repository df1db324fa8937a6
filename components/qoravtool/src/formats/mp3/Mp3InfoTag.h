// The Info (or Xing) frame at the start of an MP3 stream with its LAME extension: the frame
// count, byte count and seek table of the stream, and the encoder delay and padding that a
// gapless decoder trims from its start and end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qoravtool {

struct Mp3InfoTag {
    static constexpr int kMaxDelay = 4095;  // both fields have 12 bits
    // A decoder's own delay, which gapless decoders skip on top of the encoder delay.
    static constexpr int kDecoderDelay = 529;

    bool variableBitRate = false;  // "Xing" rather than "Info"
    uint32_t frames = 0;           // the audio frames after the tag's own
    uint32_t bytes = 0;            // the tag's frame and the audio frames
    std::array<uint8_t, 100> toc{};
    int delay = 0;             // samples the encoder added before the first input sample
    int padding = 0;           // samples after the last one, up to the end of the last frame
    uint32_t musicLength = 0;  // the same bytes as bytes
    uint16_t musicCrc = 0;     // of the audio frames
    // Whether FFmpeg's demuxer honours delay and padding: only for the encoders it knows, and
    // whatever the tag CRC (its own muxer takes it over the wrong bytes for mono and MPEG-2).
    bool gapless = false;
    bool tagCrcValid = false;

    // The tag's frame for a stream of layer III frames like the one whose four header bytes are
    // model: same version, sample rate and channel mode, no CRC, and the smallest bit rate that
    // holds the tag. Empty when model is not a layer III header or delay or padding is out of
    // range.
    std::vector<uint8_t> frame(const uint8_t* model) const;

    // Reads the tag of the frame in bytes (size bytes, header included). Empty when it holds no
    // Info or Xing tag. delay and padding stay 0 without a LAME extension.
    static std::optional<Mp3InfoTag> parse(const uint8_t* bytes, size_t size);

    // The seek table: entry i is the byte position, in 256ths of totalBytes, of the frame at i
    // percent of frameOffsets' frames; frameOffsets holds each audio frame's offset from the
    // start of the tag's frame.
    static std::array<uint8_t, 100> seekTable(const std::vector<uint32_t>& frameOffsets,
                                              uint32_t totalBytes);

    // CRC-16 with the reflected polynomial 0xA001, as the tag's two CRCs use it.
    static uint16_t crc16(uint16_t crc, const uint8_t* data, size_t size);
};

}  // namespace qoravtool
