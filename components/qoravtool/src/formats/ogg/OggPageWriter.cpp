/*
 * Packs audio packets into Ogg pages and writes them after existing header pages. create() takes
 * the serial and sequence numbers from those headers. For each packet, accepts() must be asked
 * before add(), which splits the packet into segments on page_ and moves full pages to finished_
 * through endPage(). writePages() holds the newest finished page back until another follows, or
 * until flush() or finish() asks for everything.
 */
#include "formats/ogg/OggPageWriter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "formats/ogg/OggCrc.h"

namespace qoravtool {
namespace {

constexpr int kPageHeaderBytes = 27;
// The muxer's default page duration, in microseconds.
constexpr int64_t kPageDurationUs = 1000000;

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

std::unique_ptr<OggPageWriter> OggPageWriter::create(AVIOContext* output,
                                                     const std::vector<uint8_t>& header,
                                                     AVRational timeBase, int64_t granuleOffset) {
    size_t at = 0;
    bool found = false;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    while (at < header.size()) {
        const uint8_t* p = header.data() + at;
        // The header bytes must divide exactly into whole pages with one serial number. The last
        // page decides the next sequence number, and an empty header yields no writer.
        if (header.size() - at < kPageHeaderBytes || std::memcmp(p, "OggS", 4) != 0 ||
            header.size() - at < kPageHeaderBytes + size_t{p[26]})
            return nullptr;
        size_t bytes = kPageHeaderBytes + p[26];
        for (int i = 0; i < p[26]; ++i) bytes += p[kPageHeaderBytes + i];
        if (header.size() - at < bytes || (found && le32(p + 14) != serial)) return nullptr;
        serial = le32(p + 14);
        sequence = le32(p + 18) + 1;
        found = true;
        at += bytes;
    }
    if (!found) return nullptr;
    return std::unique_ptr<OggPageWriter>(
        new OggPageWriter(output, serial, sequence, timeBase, granuleOffset));
}

OggPageWriter::OggPageWriter(AVIOContext* output, uint32_t serial, uint32_t sequence,
                             AVRational timeBase, int64_t granuleOffset)
    : output_(output),
      serial_(serial),
      sequence_(sequence),
      timeBase_(timeBase),
      granuleOffset_(granuleOffset) {}

bool OggPageWriter::accepts(int64_t pts, int64_t dts, int64_t duration) const {
    // The bounds keep pts + duration below three quarters of INT64_MAX, which leaves room for the
    // granule offset in add().
    return pts != AV_NOPTS_VALUE && dts == pts && duration > 0 && pts > lastPts_ &&
           pts < INT64_MAX / 2 && duration < INT64_MAX / 4;
}

void OggPageWriter::add(const uint8_t* data, int size, int64_t pts, int64_t duration) {
    lastPts_ = pts;
    const int64_t granule = pts + duration + granuleOffset_;
    if (!started_) {
        // Only the first page counts its duration from a packet's time; later ones count from the
        // previous page's granule.
        pageStart_ = pts;
        started_ = true;
    }
    // A packet that does not fit what is left of a page starts a new one.
    if (!page_.data.empty() && kMaxPageBytes - static_cast<int>(page_.data.size()) < size)
        endPage();
    // The extra segment ends the packet with a value below 255: 510 bytes become 255, 255, 0, and
    // an empty packet becomes a single 0.
    const int totalSegments = size / 255 + 1;
    int left = size;
    for (int i = 0; i < totalSegments;) {
        const int segments =
            std::min(totalSegments - i, 255 - static_cast<int>(page_.segments.size()));
        // The page filled up in the middle of this packet, so the new page starts with the rest of
        // it.
        if (i > 0 && page_.segments.empty()) page_.flags |= 1;  // a continued packet
        page_.segments.insert(page_.segments.end(), static_cast<size_t>(segments - 1), 255);
        const int bytes = std::min(left, segments * 255);
        // For 600 bytes in three segments this is 600 - 510 = 90. A piece cut off by a full page
        // gets 255 here, which tells readers that the packet goes on.
        page_.segments.push_back(static_cast<uint8_t>(bytes - (segments - 1) * 255));
        page_.data.insert(page_.data.end(), data, data + bytes);
        data += bytes;
        left -= bytes;
        i += segments;
        // Set only where a packet ends, so a page holding just the middle of one keeps granule -1.
        if (i == totalSegments) page_.granule = granule;
        const int64_t start = av_rescale_q(pageStart_, timeBase_, AV_TIME_BASE_Q);
        const int64_t next = av_rescale_q(page_.granule, timeBase_, AV_TIME_BASE_Q);
        // With a time base of 1/48000, a page counting from 48000 ends once its granule reaches
        // 96000, after 50 packets of 960 samples.
        if (page_.segments.size() == 255 || next - start >= kPageDurationUs) endPage();
    }
    writePages(false, false);
}

void OggPageWriter::flush() {
    if (!page_.segments.empty()) endPage();
    writePages(true, false);
}

void OggPageWriter::finish() {
    if (!page_.data.empty()) endPage();
    writePages(true, true);
}

void OggPageWriter::endPage() {
    pageStart_ = page_.granule;
    finished_.push_back(std::move(page_));
    // Moving a page copies its granule and flags but does not reset them, so a fresh Page is
    // needed to return to -1 and 0.
    page_ = Page();
}

void OggPageWriter::writePages(bool all, bool endOfStream) {
    while (!finished_.empty() && (all || finished_.size() >= 2)) {
        // Flag 4 goes only on the very last page of finish(). Holding a page back during add()
        // means one is normally still there to carry it.
        writePage(finished_.front(), endOfStream && finished_.size() == 1 ? 4 : 0);
        finished_.pop_front();
    }
}

void OggPageWriter::writePage(const Page& page, uint8_t extraFlags) {
    uint8_t header[kPageHeaderBytes + 255];
    std::memcpy(header, "OggS", 4);
    header[4] = 0;
    header[5] = page.flags | extraFlags;
    const uint64_t granule = static_cast<uint64_t>(page.granule);
    // Little-endian whatever the host; a granule of -1 becomes eight 0xFF bytes.
    for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<uint8_t>(granule >> (8 * i));
    for (int i = 0; i < 4; ++i) {
        header[14 + i] = static_cast<uint8_t>(serial_ >> (8 * i));
        header[18 + i] = static_cast<uint8_t>(sequence_ >> (8 * i));
        // The checksum is taken over the page with this field at zero, then stored into it below.
        header[22 + i] = 0;
    }
    ++sequence_;
    header[26] = static_cast<uint8_t>(page.segments.size());
    std::memcpy(header + kPageHeaderBytes, page.segments.data(), page.segments.size());
    const size_t headerBytes = kPageHeaderBytes + page.segments.size();
    const uint32_t crc =
        OggCrc::update(OggCrc::update(0, header, headerBytes), page.data.data(), page.data.size());
    for (int i = 0; i < 4; ++i) header[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    avio_write(output_, header, static_cast<int>(headerBytes));
    avio_write(output_, page.data.data(), static_cast<int>(page.data.size()));
}

}  // namespace qoravtool
