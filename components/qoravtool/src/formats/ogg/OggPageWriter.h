// The pages of one Ogg audio stream (Opus or Vorbis) after its header pages, built from its
// packets exactly as FFmpeg's ogg muxer builds them (the same segments, granules, flags and page
// breaks: a page ends once it spans the muxer's page duration, holds 255 segments, or the next
// packet would not fit), but without a muxer's work for each packet. The pages go through the
// output's I/O context, after what the muxer wrote.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/rational.h>
}

namespace qoravtool {

class OggPageWriter {
public:
    // header holds the output's bytes so far, its header pages, which give the stream's serial
    // number and the next page's sequence number. timeBase is the stream's; granuleOffset is
    // added to every packet's end to give its granule (an Opus stream's pre-skip). Null when
    // header does not end with whole pages of one stream.
    static std::unique_ptr<OggPageWriter> create(AVIOContext* output,
                                                 const std::vector<uint8_t>& header,
                                                 AVRational timeBase, int64_t granuleOffset);
    OggPageWriter(const OggPageWriter&) = delete;
    OggPageWriter& operator=(const OggPageWriter&) = delete;

    // Whether the muxer would take the packet as it comes and place it as add() does: a time,
    // a positive duration, and a time after the last packet's.
    bool accepts(int64_t pts, int64_t dts, int64_t duration) const;
    // Adds a packet that accepts() took (one without bytes too, as a segment of length 0).
    void add(const uint8_t* data, int size, int64_t pts, int64_t duration);
    // Writes every page so far, the last one unfinished too (the muxer's flush).
    void flush();
    // Writes the rest, the last page marked as the stream's end (the muxer's trailer).
    void finish();

private:
    static constexpr int kMaxPageBytes = 255 * 255;

    struct Page {
        int64_t granule = -1;
        uint8_t flags = 0;
        std::vector<uint8_t> segments;
        std::vector<uint8_t> data;
    };

    OggPageWriter(AVIOContext* output, uint32_t serial, uint32_t sequence, AVRational timeBase,
                  int64_t granuleOffset);
    void endPage();
    void writePages(bool all, bool endOfStream);
    void writePage(const Page& page, uint8_t extraFlags);

    AVIOContext* output_;
    uint32_t serial_;
    uint32_t sequence_;
    AVRational timeBase_;
    int64_t granuleOffset_;
    Page page_;                      // the one being filled
    int64_t pageStart_ = INT64_MIN;  // the granule the page's duration counts from
    bool started_ = false;
    int64_t lastPts_ = INT64_MIN;
    std::deque<Page> finished_;  // the muxer writes a page once the next one is finished
};

}  // namespace qoravtool
