/*
 * Reads Opus or Vorbis packets from Ogg pages and works out their times by adding up durations.
 * follow() sees the demuxer's packets in order until one proves to be the last of a page whose
 * packets were all counted; it then fixes the serial number, the end time, the granule offset and
 * the next page. After that next() serves a queue that readPage() fills one page at a time,
 * through loadPage() and load(). Queued packets reference the shared block, except those joined
 * from several pages, which own their bytes.
 */
#include "formats/ogg/OggPacketReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavcodec/vorbis_parser.h>
}

#include "analysis/InputMedia.h"
#include "core/FileIo.h"
#include "formats/ogg/OggCrc.h"

namespace qoravtool {
namespace {

constexpr int64_t kBlockBytes = int64_t{4} << 20;
constexpr int kPageHeaderBytes = 27;
constexpr uint8_t kContinued = 1;
constexpr uint8_t kFirstPage = 2;
constexpr uint8_t kLastPage = 4;

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int64_t le64(const uint8_t* p) {
    return static_cast<int64_t>(uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32);
}

// The samples of an Opus packet at 48 kHz, from its TOC byte (and frame count), as the Ogg
// demuxer counts them; negative when the packet is too short to tell.
int64_t opusDuration(const uint8_t* data, int size) {
    // TOC byte 0xFC has config 31 and count 0: one frame of 120 << 3 = 960 samples. TOC 0x0B has
    // config 1 and count 3, so the second byte gives the number of frames; with 3 there, the
    // packet lasts 3 * 960 = 2880. A stated count of 0 gives duration 0, which readPage() refuses.
    if (size < 1) return -1;
    const unsigned toc = data[0];
    const unsigned config = toc >> 3;
    const unsigned count = toc & 3;
    const unsigned frame = config < 12   ? std::max(480u, 960 * (config & 3))
                           : config < 16 ? 480u << (config & 1)
                                         : 120u << (config & 3);
    unsigned frames = 1;
    if (count == 3) {
        if (size < 2) return -1;
        frames = data[1] & 0x3F;
    } else if (count != 0) {
        frames = 2;
    }
    return int64_t{frame} * frames;
}

}  // namespace

std::unique_ptr<OggPacketReader> OggPacketReader::create(const InputMedia& input,
                                                         const std::string& path) {
    const AVCodecParameters* par = input.audio()->codecpar;
    if (std::string_view(input.format()->iformat->name) != "ogg" ||
        (par->codec_id != AV_CODEC_ID_OPUS && par->codec_id != AV_CODEC_ID_VORBIS))
        return nullptr;
    varnek::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) return nullptr;
    std::unique_ptr<OggPacketReader> reader(
        new OggPacketReader(input, std::move(file), info.st_size));
    reader->opus_ = par->codec_id == AV_CODEC_ID_OPUS;
    if (!reader->opus_) {
        // The parser takes the block sizes and modes from the stream's setup data, so Vorbis
        // without usable extradata gets no reader.
        reader->vorbis_ = av_vorbis_parse_init(par->extradata, par->extradata_size);
        if (!reader->vorbis_) return nullptr;
    }
    return reader;
}

OggPacketReader::OggPacketReader(const InputMedia& input, varnek::UniqueFd file, int64_t fileSize)
    : input_(input), file_(std::move(file)), fileSize_(fileSize) {}

OggPacketReader::~OggPacketReader() { av_vorbis_parse_free(&vorbis_); }

int64_t OggPacketReader::durationOf(const uint8_t* data, int size) {
    if (opus_) return opusDuration(data, size);
    // A Vorbis duration depends on the previous packet's block size, so this must run exactly once
    // per packet, in stream order. Non-zero flags mark a header packet, which has no duration.
    int flags = 0;
    const int duration = av_vorbis_parse_frame_flags(vorbis_, data, 1, &flags);
    return flags != 0 ? -1 : duration;
}

bool OggPacketReader::load(int64_t at, int64_t bytes) {
    if (block_ && at >= blockPos_ && at + bytes <= blockPos_ + blockBytes_) return true;
    if (at + bytes > fileSize_) return false;
    // A new block starts at the requested offset and reads ahead to 4 MiB or the end of the file,
    // so the pages that follow are usually in it already.
    const int64_t size = std::min(std::max(bytes, kBlockBytes), fileSize_ - at);
    // The last block is read into again once no packet holds it.
    BufferPtr block;
    if (block_ && static_cast<int64_t>(block_->size) >= size && av_buffer_is_writable(block_.get()))
        block = std::move(block_);
    else
        block.reset(av_buffer_alloc(static_cast<size_t>(size)));
    if (!block) return false;
    // The block's members change only after the read succeeds. If the old buffer was reused and
    // the read fails, block_ is left empty, so overwritten bytes are never taken for the old
    // range.
    if (!readAll(file_.get(), block->data, static_cast<size_t>(size), at)) return false;
    block_ = std::move(block);
    blockPos_ = at;
    blockBytes_ = size;
    return true;
}

int64_t OggPacketReader::loadPage(int64_t pagePos) {
    // A page's length is found in steps: the fixed header gives the segment count, the segment
    // table gives the body size. Segments of 255, 255 and 10 make 27 + 3 + 520 = 550 bytes. Each
    // load() may replace the block, so p is computed again after it.
    if (!load(pagePos, kPageHeaderBytes)) return 0;
    const uint8_t* p = block_->data + (pagePos - blockPos_);
    if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return 0;
    const int segments = p[26];
    if (!load(pagePos, kPageHeaderBytes + segments)) return 0;
    p = block_->data + (pagePos - blockPos_);
    int64_t bytes = kPageHeaderBytes + segments;
    for (int i = 0; i < segments; ++i) bytes += p[kPageHeaderBytes + i];
    if (!load(pagePos, bytes)) return 0;
    p = block_->data + (pagePos - blockPos_);
    // serial_ has no meaning until follow() has succeeded, so the first page is taken without this
    // test.
    if (following_ && le32(p + 14) != serial_) return 0;
    const uint32_t stated = le32(p + 22);
    const uint32_t crc = OggCrc::ofPage(p, static_cast<size_t>(bytes));
    return crc == stated ? bytes : 0;
}

bool OggPacketReader::follow(const AVPacket* packet) {
    if (!opus_ && packet->size > 0) {
        // The parser's state is the block size of the last packet, as the demuxer's is.
        int flags = 0;
        av_vorbis_parse_frame_flags(vorbis_, packet->data, 1, &flags);
    }
    // The packets that start on a page are counted from the first one only when the page
    // before was seen too.
    if (packet->pos != lastPagePos_) {
        // lastPagePos_ starts at -1, so packets of the first page seen never match: the demuxer
        // may have given earlier ones before the reader was called.
        pageFromStart_ = lastPagePos_ >= 0;
        pagePackets_ = 0;
        lastPagePos_ = packet->pos;
    }
    ++pagePackets_;
    if (packet->pos < 0 || !pageFromStart_ || packet->pts == AV_NOPTS_VALUE ||
        packet->duration <= 0 || packet->dts != packet->pts)
        return false;
    const int64_t bytes = loadPage(packet->pos);
    if (bytes == 0) return false;
    const uint8_t* p = block_->data + (packet->pos - blockPos_);
    const int segments = p[26];
    const uint8_t* lacing = p + kPageHeaderBytes;
    // The packets that start on the page; it must end with a whole one.
    if (segments == 0 || lacing[segments - 1] == 255 || (p[5] & (kFirstPage | kLastPage)))
        return false;
    int i = 0;
    int64_t offset = kPageHeaderBytes + segments;
    // The tail of a packet from an earlier page is stepped over and not counted, as its position
    // is that earlier page.
    if (p[5] & kContinued) {
        while (i < segments && lacing[i] == 255) offset += lacing[i++];
        offset += lacing[i++];
    }
    int64_t starting = 0;
    int64_t lastOffset = 0;
    int lastSize = 0;
    while (i < segments) {
        int size = 0;
        while (lacing[i] == 255) size += lacing[i++];
        size += lacing[i++];
        ++starting;
        lastOffset = offset;
        lastSize = size;
        offset += size;
    }
    const int64_t granule = le64(p + 6);
    // Equal counts show that the packet is the last to start on this page, so reading can go on at
    // the next page without a gap or a repeat.
    if (starting != pagePackets_ || lastSize != packet->size || granule < 0 ||
        std::memcmp(p + lastOffset, packet->data, static_cast<size_t>(lastSize)) != 0)
        return false;
    serial_ = le32(p + 14);
    end_ = packet->pts + packet->duration;
    // With a page granule of 10272 and a last packet at 9000 lasting 960, the end is 9960 and the
    // offset 312. readPage() expects the same offset on later pages.
    granuleOffset_ = granule - end_;
    pagePos_ = packet->pos + bytes;
    following_ = true;
    return true;
}

int OggPacketReader::readPage() {
    // A file that ends in the middle of a packet is refused rather than reported as a normal end.
    if (pagePos_ >= fileSize_) return partial_.empty() ? AVERROR_EOF : kRefused;
    const int64_t bytes = loadPage(pagePos_);
    if (bytes == 0) return kRefused;
    const uint8_t* p = block_->data + (pagePos_ - blockPos_);
    const uint8_t flags = p[5];
    // The continued flag must be set exactly when an unfinished packet is waiting. A page marked
    // as the stream's last is refused too, so AVERROR_EOF comes only where the file ends without
    // such a page.
    if ((flags & (kFirstPage | kLastPage)) || ((flags & kContinued) != 0) == partial_.empty())
        return kRefused;
    const int segments = p[26];
    const uint8_t* lacing = p + kPageHeaderBytes;
    int64_t offset = kPageHeaderBytes + segments;
    // Times run in a local variable; end_ moves on only once the granule has confirmed them.
    int64_t at = end_;
    const size_t firstNew = queue_.size();
    for (int i = 0; i < segments;) {
        int size = 0;
        const int first = i;
        while (i < segments && lacing[i] == 255) size += lacing[i++];
        // A packet ends at the first segment below 255: 600 bytes are 255, 255, 90, and exactly
        // 255 bytes are 255, 0. Running out of segments first means it continues on the next page.
        const bool whole = i < segments;
        if (whole) size += lacing[i++];
        const uint8_t* data = p + offset;
        offset += size;
        if (!whole) {
            // Set only for the first piece, so a packet spanning several pages keeps the position
            // where it began.
            if (partial_.empty()) partialPage_ = pagePos_;
            partial_.insert(partial_.end(), data, data + size);
            break;
        }
        Packet packet;
        packet.pagePos = pagePos_;
        if (first == 0 && !partial_.empty()) {
            // The end of a packet that started on an earlier page.
            partial_.insert(partial_.end(), data, data + size);
            packet.buffer.reset(av_buffer_alloc(partial_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!packet.buffer) return AVERROR(ENOMEM);
            std::memcpy(packet.buffer->data, partial_.data(), partial_.size());
            std::memset(packet.buffer->data + partial_.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
            packet.data = packet.buffer->data;
            packet.size = static_cast<int>(partial_.size());
            packet.pagePos = partialPage_;
            partial_.clear();
        } else {
            // Each queued packet holds its own reference, so load() cannot reuse the block while
            // one of them waits.
            packet.buffer.reset(av_buffer_ref(block_.get()));
            if (!packet.buffer) return AVERROR(ENOMEM);
            packet.data = data;
            packet.size = size;
        }
        if (packet.size <= 0) return kRefused;
        packet.duration = durationOf(packet.data, packet.size);
        if (packet.duration <= 0) return kRefused;
        packet.pts = at;
        at += packet.duration;
        queue_.push_back(std::move(packet));
    }
    // The page's granule states the end of its last whole packet.
    const int64_t granule = le64(p + 6);
    const bool ended = queue_.size() > firstNew;
    // With offset 312 and end_ 9960, two packets of 960 end at 11880, so the granule must be
    // 12192. A page on which no packet ends must state -1.
    if (ended ? granule - granuleOffset_ != at : granule != -1) return kRefused;
    end_ = at;
    pagePos_ += bytes;
    return 0;
}

int OggPacketReader::next(AVPacket* packet) {
    if (!following_) return AVERROR(EINVAL);
    // A loop, because a page may hold only the middle of a long packet and queue nothing.
    while (queued_ >= queue_.size()) {
        queue_.clear();
        queued_ = 0;
        if (const int status = readPage(); status < 0) return status;
    }
    Packet& next = queue_[queued_++];
    // The reference passes to the packet, whose release frees it; next.data stays valid because it
    // points into that buffer.
    packet->buf = next.buffer.release();
    packet->data = const_cast<uint8_t*>(next.data);
    packet->size = next.size;
    packet->stream_index = input_.audioIndex();
    packet->pts = packet->dts = next.pts;
    packet->duration = next.duration;
    packet->pos = next.pagePos;
    packet->flags = AV_PKT_FLAG_KEY;
    return 0;
}

}  // namespace qoravtool
