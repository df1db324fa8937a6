/*
 * Positions a demuxer before a cut's range and finds the packet that reaches into it, by seeking,
 * reading a trial packet and widening the step back until it starts early enough. Searching moves
 * the input on: after firstPacketAfter() the found packet has been consumed, so a copy must seek
 * or rewind before it reads.
 */
#include "formats/PacketInput.h"

#include <algorithm>

#include "core/RunControl.h"

namespace qoravtool {
namespace {

constexpr int kSeekRetries = 6;

}  // namespace

bool PacketInput::seekToStart(int64_t start) {
    if (startUs_ <= 0) return true;
    if (timer_) timer_->reset();
    AVFormatContext* input = media_.format();
    // The margin is 500 ms in stream ticks, 24000 at a time base of 1/48000, and grows fourfold
    // per attempt: 0.5 s, 2 s, 8 s and so on.
    const AVRational tb = media_.audio()->time_base;
    // Seek a little before the start, and further back while the first packet read after the
    // seek begins after the start; the packets before the range are then skipped.
    int64_t margin = av_rescale_q(500, AVRational{1, 1000}, tb);
    PacketPtr packet = makePacket();
    if (!packet) return control_.fail(ErrorCode::kOutOfMemory, "a packet");
    for (int attempt = 0; attempt < kSeekRetries; ++attempt, margin *= 4) {
        const int64_t target = std::max<int64_t>(media_.startPts(), start - margin);
        if (avformat_seek_file(input, media_.audioIndex(), INT64_MIN, target, target, 0) < 0) break;
        int64_t firstTime = AV_NOPTS_VALUE;
        while (av_read_frame(input, packet.get()) >= 0) {
            const bool audio = packet->stream_index == media_.audioIndex();
            firstTime = audio ? packetTime(packet.get()) : AV_NOPTS_VALUE;
            av_packet_unref(packet.get());
            if (audio) break;
        }
        if (firstTime != AV_NOPTS_VALUE && firstTime <= start) {
            // The trial read consumed packets, so the same seek is made again to give them back to
            // the caller.
            const int status =
                avformat_seek_file(input, media_.audioIndex(), INT64_MIN, target, target, 0);
            return status >= 0 || control_.fail(ErrorCode::kRead, "seeking to the start", status);
        }
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
        // There is nothing earlier to try once the target is the stream's start.
        if (target == media_.startPts()) break;
    }
    // The demuxer cannot seek reliably: read from the beginning.
    if (avformat_seek_file(input, -1, INT64_MIN, 0, 0, 0) >= 0) return true;
    const int status = av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE);
    return status >= 0 || control_.fail(ErrorCode::kRead, "seeking back to the beginning", status);
}

bool PacketInput::firstPacketAfter(int64_t from, int64_t* time) {
    if (!seekToStart(from)) return false;
    PacketPtr packet = makePacket();
    if (!packet) return control_.fail(ErrorCode::kOutOfMemory, "a packet");
    AVFormatContext* input = media_.format();
    bool found = false;
    while (!found && av_read_frame(input, packet.get()) >= 0) {
        const bool audio = packet->stream_index == media_.audioIndex();
        // Every audio packet passes the timer, also those before the range, since it corrects
        // times in reading order.
        if (audio && timer_) timer_->time(packet.get());
        const int64_t at = packetTime(packet.get());
        // The end must lie beyond from: with from 48000, a packet at 46976 lasting 1024 ends at
        // 48000 and is passed over.
        if (audio && at != AV_NOPTS_VALUE && at + std::max<int64_t>(packet->duration, 0) > from) {
            *time = at;
            found = true;
        }
        av_packet_unref(packet.get());
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    }
    // False here records no reason, unlike the failures above; callers tell the two apart.
    return found;
}

bool PacketInput::rewind() {
    if (timer_) timer_->reset();
    const int status = avformat_seek_file(media_.format(), -1, INT64_MIN, 0, 0, 0);
    return status >= 0 || control_.fail(ErrorCode::kRead, "seeking back to the start", status);
}

}  // namespace qoravtool
