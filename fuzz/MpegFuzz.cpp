// Fuzzes the MPEG frame-header parser and the MP3 Info tag's reader and writer with the same
// bytes. A header that parses describes a frame that can exist; an Info tag that is read
// writes back to a frame that reads as the same tag; every tag written from fields taken from
// the input reads back to those fields, with a tag CRC over the frame's own bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/mp3/Mp3InfoTag.h"
#include "formats/mp3/MpegFrameHeader.h"

using qoravtool::Mp3InfoTag;
using qoravtool::MpegFrameHeader;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool sameFields(const Mp3InfoTag& a, const Mp3InfoTag& b) {
    return a.variableBitRate == b.variableBitRate && a.frames == b.frames && a.bytes == b.bytes &&
           a.toc == b.toc && a.delay == b.delay && a.padding == b.padding &&
           a.musicLength == b.musicLength && a.musicCrc == b.musicCrc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    MpegFrameHeader header;
    if (MpegFrameHeader::parse(data, &header)) {
        check(header.layer >= 1 && header.layer <= 3);
        check(header.samples == 384 || header.samples == 576 || header.samples == 1152);
        check(header.size >= 4 && header.size <= 4 * 1441 + 4);
        check(header.sampleRate >= 8000 && header.sampleRate <= 48000);
        check(header.channels == 1 || header.channels == 2);
        const int reservoir = header.mainDataBegin(data, size);
        check(reservoir < (header.lsf ? 256 : 512));
        if (header.layer != 3) check(reservoir == -1);
    }

    // Whatever a frame's tag says, written again it reads the same.
    if (const auto tag = Mp3InfoTag::parse(data, size)) {
        if (tag->tagCrcValid || tag->delay || tag->padding) {
            const std::vector<uint8_t> frame = tag->frame(data);
            if (!frame.empty()) {
                const auto again = Mp3InfoTag::parse(frame.data(), frame.size());
                check(again && again->tagCrcValid && sameFields(*tag, *again));
            }
        }
    }

    // A tag from fields in the input, on the input's header.
    if (size >= 4 + 20 + 100) {
        Mp3InfoTag tag;
        const uint8_t* p = data + 4;
        tag.variableBitRate = p[0] & 1;
        std::memcpy(&tag.frames, p + 1, 4);
        std::memcpy(&tag.bytes, p + 5, 4);
        tag.delay = (p[9] << 8 | p[10]) & 0x1FFF;  // up to 8191: out of range half the time
        tag.padding = (p[11] << 8 | p[12]) & 0x0FFF;
        std::memcpy(&tag.musicLength, p + 13, 4);
        tag.musicCrc = static_cast<uint16_t>(p[17] << 8 | p[18]);
        std::memcpy(tag.toc.data(), p + 20, tag.toc.size());
        const std::vector<uint8_t> frame = tag.frame(data);
        const bool writable = header.layer == 3 && MpegFrameHeader::parse(data, &header) &&
                              tag.delay <= Mp3InfoTag::kMaxDelay;
        if (!frame.empty()) {
            check(writable);
            MpegFrameHeader written;
            check(MpegFrameHeader::parse(frame.data(), &written));
            check(static_cast<size_t>(written.size) == frame.size() && !written.crc);
            const auto read = Mp3InfoTag::parse(frame.data(), frame.size());
            check(read && read->tagCrcValid && read->gapless && sameFields(tag, *read));
        }
    }
    return 0;
}
