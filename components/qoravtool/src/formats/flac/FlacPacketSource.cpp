/*
 * Hands out FLAC frames as packets in one of two modes. At first next() serves them from a batch
 * that the index located and that was read into memory with a single read. When the index reports
 * neither frames nor the end, the demuxer is sought to the first sample not yet given and supplies
 * the rest. That switch is final: demuxFrom_ is set once and never cleared, and from then on
 * next() goes straight to demux().
 */
#include "formats/flac/FlacPacketSource.h"

#include <string_view>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "analysis/InputMedia.h"
#include "core/FileIo.h"
#include "core/ThreadPool.h"

namespace qoravtool {
namespace {

// Stretches scanned at once, and their size: the reader takes a stretch's frames faster than
// one thread scans it.
constexpr int kStretchesAhead = 4;
constexpr size_t kStretchBytes = size_t{2} << 20;

}  // namespace

// The start of 0 and the time base of one sample are required because next() writes sample numbers
// into pts and duration unconverted. The file is opened a second time by its URL, so the demuxer's
// own reading position stays out of the scan.
std::unique_ptr<FlacPacketSource> FlacPacketSource::open(InputMedia& input, ThreadPool& pool) {
    const AVStream* audio = input.audio();
    const AVFormatContext* format = input.format();
    if (std::string_view(format->iformat->name) != "flac" || !format->url ||
        input.startPts() != 0 ||
        av_cmp_q(audio->time_base, AVRational{1, audio->codecpar->sample_rate}) != 0)
        return nullptr;
    std::unique_ptr<FlacFile> file = FlacFile::open(format->url, audio->codecpar);
    if (!file) return nullptr;
    return std::unique_ptr<FlacPacketSource>(new FlacPacketSource(input, std::move(file), pool));
}

// index_ is built from file_, not from the parameter, which is empty after the move. file_ must
// therefore stay declared before index_.
FlacPacketSource::FlacPacketSource(InputMedia& input, std::unique_ptr<FlacFile> file,
                                   ThreadPool& pool)
    : input_(input),
      file_(std::move(file)),
      index_(file_->fd(), file_->size(), file_->scanner(), file_->framesOffset(), 0, pool,
             kStretchesAhead, kStretchBytes) {}

// The latest position allowed is sample itself, so the seek lands on it or earlier and never skips
// audio. demux() drops what comes before it.
int FlacPacketSource::startDemuxing(int64_t sample) {
    demuxFrom_ = sample;
    const int status =
        avformat_seek_file(input_.format(), input_.audioIndex(), INT64_MIN, sample, sample, 0);
    return status < 0 ? status : 0;
}

// If next() stopped at sample 40960 and the seek landed at 36864, packets are dropped until one is
// timed 40960 or later. A packet with neither pts nor dts cannot be compared and is passed on.
int FlacPacketSource::demux(AVPacket* packet) {
    for (;;) {
        const int status = av_read_frame(input_.format(), packet);
        if (status < 0) return status;
        const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index == input_.audioIndex() &&
            (time == AV_NOPTS_VALUE || time >= *demuxFrom_))
            return 0;
        av_packet_unref(packet);
    }
}

int FlacPacketSource::next(AVPacket* packet) {
    if (demuxFrom_) return demux(packet);
    // Also true on the first call, when both are 0.
    if (at_ == frames_.size()) {
        const FlacFrameIndex::Status status = index_.next(frames_);
        at_ = 0;
        if (status == FlacFrameIndex::Status::kEnd) return AVERROR_EOF;
        if (status != FlacFrameIndex::Status::kFrames) {
            // Damaged or cut-off frames: the demuxer reads them its own way.
            frames_.clear();
            // nextSample_ is still 0 if no frame was given yet, so the demuxer then starts from
            // the beginning.
            const int seeked = startDemuxing(nextSample_);
            return seeked < 0 ? seeked : demux(packet);
        }
        const FlacFrame& first = frames_.front();
        const FlacFrame& last = frames_.back();
        // The batch is taken as one stretch of the file. With a first frame at offset 1000 and a
        // last one of 3000 bytes at 9000, 11000 bytes are read, and the last frame's data starts
        // 8000 bytes into them.
        bytes_.resize(static_cast<size_t>(last.offset + last.bytes - first.offset));
        if (!readAll(file_->fd(), bytes_.data(), bytes_.size(), first.offset)) return AVERROR(EIO);
    }
    const FlacFrame& frame = frames_[at_++];
    packet->data = bytes_.data() + (frame.offset - frames_.front().offset);
    packet->size = frame.bytes;
    packet->pts = packet->dts = frame.firstSample;
    packet->duration = frame.samples;
    packet->pos = frame.offset;
    packet->flags = AV_PKT_FLAG_KEY;
    packet->stream_index = input_.audioIndex();
    nextSample_ = frame.firstSample + frame.samples;
    return 0;
}

}  // namespace qoravtool
