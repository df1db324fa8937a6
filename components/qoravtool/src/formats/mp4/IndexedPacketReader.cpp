/*
 * Gives an MP4 audio stream's packets straight from the file, taking position, size, time and
 * flags from the demuxer's index. create() checks the whole index against the file once, so the
 * other methods use the entries without checking them again. follow() has to match one demuxer
 * packet with its entry before next() works, since that match sets next_. From there next() walks
 * the entries in order, and readBlock() refills the shared block when next_ leaves the range it
 * holds. Packets reference the block instead of copying their bytes.
 */
#include "formats/mp4/IndexedPacketReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "analysis/InputMedia.h"
#include "core/FileIo.h"

namespace qoravtool {
namespace {

constexpr int64_t kBlockBytes = int64_t{4} << 20;

}  // namespace

std::unique_ptr<IndexedPacketReader> IndexedPacketReader::create(const InputMedia& input,
                                                                 const std::string& path) {
    AVStream* audio = input.audio();
    const int entries = avformat_index_get_entries_count(audio);
    // The index must have one entry for each sample of the stream, or packets would be skipped
    // unnoticed. The stream's duration must be known because durationOf() measures the last entry
    // up to it.
    if (entries <= 0 || audio->nb_frames != entries || audio->duration <= 0) return nullptr;
    varnek::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) return nullptr;
    // Every packet lies within the file and the times only grow.
    int64_t last = INT64_MIN;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(audio, i);
        // Equal timestamps pass; only a step backwards refuses the file.
        if (!entry || entry->pos < 0 || entry->size <= 0 ||
            entry->pos + entry->size > info.st_size || entry->timestamp < last)
            return nullptr;
        last = entry->timestamp;
    }
    return std::unique_ptr<IndexedPacketReader>(
        new IndexedPacketReader(input, std::move(file), entries));
}

IndexedPacketReader::IndexedPacketReader(const InputMedia& input, varnek::UniqueFd file,
                                         int entries)
    : input_(input), file_(std::move(file)), entries_(entries) {}

int64_t IndexedPacketReader::durationOf(int i) const {
    AVStream* audio = input_.audio();
    const int64_t at = avformat_index_get_entry(audio, i)->timestamp;
    // Entries at 0, 1024 and 2048 in a stream of duration 2500 last 1024, 1024 and 452.
    const int64_t next =
        i + 1 < entries_ ? avformat_index_get_entry(audio, i + 1)->timestamp : audio->duration;
    return next >= at ? next - at : 0;
}

bool IndexedPacketReader::follow(const AVPacket* packet) {
    // next() sets no side data, so a packet that carries some cannot be matched.
    if (packet->stream_index != input_.audioIndex() || packet->side_data_elems != 0 ||
        packet->pos < 0 || packet->dts == AV_NOPTS_VALUE)
        return false;
    AVStream* audio = input_.audio();
    // The search gives an entry at or before dts, not necessarily an exact hit, so the time is
    // compared again below.
    const int i = av_index_search_timestamp(input_.audio(), packet->dts,
                                            AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (i < 0) return false;
    const AVIndexEntry* entry = avformat_index_get_entry(audio, i);
    const int flags = (entry->flags & AVINDEX_KEYFRAME ? AV_PKT_FLAG_KEY : 0) |
                      (entry->flags & AVINDEX_DISCARD_FRAME ? AV_PKT_FLAG_DISCARD : 0);
    if (entry->pos != packet->pos || entry->timestamp != packet->dts ||
        entry->size != packet->size || packet->pts != packet->dts ||
        packet->duration != durationOf(i) || packet->flags != flags)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(entry->size));
    // A short read fails here too, as the count must equal the entry's size.
    if (::pread(file_.get(), bytes.data(), bytes.size(), entry->pos) != entry->size ||
        std::memcmp(bytes.data(), packet->data, bytes.size()) != 0)
        return false;
    next_ = i + 1;
    return true;
}

bool IndexedPacketReader::readBlock(int first) {
    AVStream* audio = input_.audio();
    const AVIndexEntry* start = avformat_index_get_entry(audio, first);
    // The packets that follow each other in the file, up to the block's size.
    int end = first + 1;
    int64_t bytes = start->size;
    // The first entry is taken whatever its size, so a packet above 4 MiB gets a block of its own.
    // A gap in the file, such as another stream's chunk, ends the block.
    for (; end < entries_; ++end) {
        const AVIndexEntry* entry = avformat_index_get_entry(audio, end);
        if (entry->pos != start->pos + bytes || bytes + entry->size > kBlockBytes) break;
        bytes += entry->size;
    }
    // The last block is read into again once no packet holds it.
    const size_t size = static_cast<size_t>(bytes) + AV_INPUT_BUFFER_PADDING_SIZE;
    // The buffer is writable only while block_ holds the sole reference. If a packet still refers
    // to it, a new buffer is allocated and the old one lives until its last packet is released.
    if (!block_ || block_->size < size || !av_buffer_is_writable(block_.get()))
        block_.reset(av_buffer_alloc(std::max(size, static_cast<size_t>(kBlockBytes))));
    if (!block_) return false;
    if (!readAll(file_.get(), block_->data, static_cast<size_t>(bytes), start->pos)) return false;
    std::memset(block_->data + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    blockFirst_ = first;
    blockEnd_ = end;
    blockPos_ = start->pos;
    return true;
}

int IndexedPacketReader::next(AVPacket* packet) {
    if (next_ < 0) return AVERROR(EINVAL);
    if (next_ >= entries_) return AVERROR_EOF;
    if (!block_ || next_ < blockFirst_ || next_ >= blockEnd_) {
        if (!readBlock(next_)) return AVERROR(EIO);
    }
    const AVIndexEntry* entry = avformat_index_get_entry(input_.audio(), next_);
    // This reference keeps the bytes alive after the reader moves on, and stops readBlock() from
    // overwriting them.
    packet->buf = av_buffer_ref(block_.get());
    if (!packet->buf) return AVERROR(ENOMEM);
    // The file offset maps directly into the block because its entries lie back to back.
    packet->data = block_->data + (entry->pos - blockPos_);
    packet->size = entry->size;
    packet->stream_index = input_.audioIndex();
    packet->pts = packet->dts = entry->timestamp;
    packet->duration = durationOf(next_);
    packet->pos = entry->pos;
    packet->flags = (entry->flags & AVINDEX_KEYFRAME ? AV_PKT_FLAG_KEY : 0) |
                    (entry->flags & AVINDEX_DISCARD_FRAME ? AV_PKT_FLAG_DISCARD : 0);
    // Advanced only on success, so a failed call leaves the same entry as the next one.
    ++next_;
    return 0;
}

}  // namespace qoravtool
