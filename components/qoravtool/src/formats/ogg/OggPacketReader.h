// The audio packets of an Ogg Opus or Vorbis source read from its pages in large blocks, with
// the times and durations the demuxer gives them, without the demuxer's work for each packet.
//
// It follows the demuxer: after the demuxer gave the last packet of a page that ends with a whole
// packet, the reader gives the packets of the pages after it. Each page's granule must then
// agree with the packets' durations, as it does in a well-formed stream; where one does not
// (the demuxer would then correct a time or a duration), where a page's checksum is wrong or a
// page of another stream comes, the reader refuses before it gives any packet of that page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FfmpegPtr.h"
#include "varnek/UniqueFd.h"

struct AVVorbisParseContext;

namespace qoravtool {

class InputMedia;

class OggPacketReader {
public:
    // Null unless the source's audio stream is Opus or Vorbis in Ogg. input must outlive the
    // object.
    static std::unique_ptr<OggPacketReader> create(const InputMedia& input,
                                                   const std::string& path);
    ~OggPacketReader();
    OggPacketReader(const OggPacketReader&) = delete;
    OggPacketReader& operator=(const OggPacketReader&) = delete;

    // Takes each audio packet the demuxer gives, in order; true once the reader gives the
    // packets after packet.
    bool follow(const AVPacket* packet);
    // The next audio packet into packet (empty before): 0, AVERROR_EOF after the last one, or
    // kRefused (see above), or another negative error when reading fails.
    int next(AVPacket* packet);

    static constexpr int kRefused = -0x52454655;

private:
    struct Packet {
        BufferPtr buffer;  // holds the bytes
        const uint8_t* data = nullptr;
        int size = 0;
        int64_t pts = 0;
        int64_t duration = 0;
        int64_t pagePos = 0;  // the page where it starts
    };

    OggPacketReader(const InputMedia& input, varnek::UniqueFd file, int64_t fileSize);
    int64_t durationOf(const uint8_t* data, int size);
    // Reads the next page and queues its packets; 0, AVERROR_EOF, kRefused or an error.
    int readPage();
    // The page at pagePos in the block: its bytes, or 0 when it is not a whole page of the
    // stream with a right checksum.
    int64_t loadPage(int64_t pagePos);
    // Makes sure the block holds bytes [at, at + bytes) of the file.
    bool load(int64_t at, int64_t bytes);

    const InputMedia& input_;
    varnek::UniqueFd file_;
    int64_t fileSize_;
    bool opus_ = false;
    AVVorbisParseContext* vorbis_ = nullptr;
    uint32_t serial_ = 0;
    bool following_ = false;
    int64_t lastPagePos_ = -1;   // of the demuxer's previous packet
    int64_t pagePos_ = -1;       // of the next page to read
    int64_t end_ = 0;            // the end of the last packet given, in the stream's time base
    int64_t granuleOffset_ = 0;  // granule minus the demuxer's time at a page's end
    BufferPtr block_;
    int64_t blockPos_ = 0;
    int64_t blockBytes_ = 0;
    std::vector<Packet> queue_;
    size_t queued_ = 0;             // the next one given from queue_
    std::vector<uint8_t> partial_;  // a packet that continues on the next page
    int64_t partialPage_ = -1;
    int64_t pagePackets_ = 0;  // the demuxer's packets so far that start on lastPagePos_
    bool pageFromStart_ = false;
};

}  // namespace qoravtool
