/*
 * Cuts WAV and MP3 sources by reading the source file directly, while the muxer still writes the
 * headers. Both cuts read one packet from the demuxer to learn where the audio starts, then open
 * the source again and use pread. A source that does not fit gets kUnsuitable before the first
 * write; later problems give kFailed and are reported through control_. The WAV cut switches
 * between the muxer's buffered output and direct writes to the same file, so it flushes before
 * those writes and seeks after them. The MP3 cut finds the frames first, then passes them to
 * writePacket in order.
 */
#include "DirectCut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileAvio.h"
#include "InputMedia.h"
#include "MpegFrameHeader.h"
#include "RunControl.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {
namespace {

constexpr size_t kCopyChunkBytes = size_t{16} << 20;  // between checks for a stop
constexpr size_t kCopyBufferBytes = size_t{1} << 20;
constexpr size_t kScanBlockBytes = size_t{1} << 20;
constexpr int64_t kMp3BlockBytes = int64_t{4} << 20;

int64_t packetTime(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

// Copies bytes from one file to the other at the given offsets, through buffer. (Through the
// kernel's copy_file_range a cut that replaces a file was slower on ext4.) Returns the bytes
// copied (fewer only at the source's end), or -1 on an error, with errno set.
int64_t copyBytes(int from, int64_t fromOffset, int to, int64_t toOffset, size_t bytes,
                  std::vector<uint8_t>& buffer) {
    size_t done = 0;
    while (done < bytes) {
        const size_t want = std::min(buffer.size(), bytes - done);
        const ssize_t got = ::pread(from, buffer.data(), want, fromOffset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? static_cast<int64_t>(done) : -1;
        // pwrite may take less than it is given, so the rest is offered again from put on before
        // the next read overwrites the buffer.
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(to, buffer.data() + put, got - put, toOffset + done + put);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) errno = ENOSPC;
            if (n <= 0) return -1;
            put += n;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

}  // namespace

DirectCut::DirectCut(InputMedia& input, const std::string& path, RunControl& control, Output output)
    : input_(input), path_(path), control_(control), output_(std::move(output)) {}

std::optional<DirectCut::WavPlan> DirectCut::planWav(int64_t dataOffset, int64_t blockAlign,
                                                     int64_t totalSamples, int64_t startSample,
                                                     int64_t endSample) {
    // With dataOffset 44, blockAlign 4 and the range [100, 200), the first sample lies at 444, the
    // middle runs from 44 + 101 * 4 = 448 for 98 * 4 = 392 bytes, and the last sample follows at
    // 840. Ranges of one or two samples leave middleBytes 0, as all of their samples go through
    // the muxer.
    WavPlan plan;
    plan.first = std::max<int64_t>(startSample, 0);
    plan.end = std::min(endSample, totalSamples);
    if (plan.first >= plan.end) return std::nullopt;
    if (plan.end - plan.first > 2) {
        plan.middleOffset = dataOffset + (plan.first + 1) * blockAlign;
        plan.middleBytes = (plan.end - plan.first - 2) * blockAlign;
    }
    return plan;
}

DirectCut::Result DirectCut::copyWav(int64_t startSample, int64_t endSample) {
    const AVStream* audio = input_.audio();
    const int rate = audio->codecpar->sample_rate;
    const int64_t blockAlign = audio->codecpar->block_align;
    const int64_t total = audio->duration;
    // The direct writes put the samples down as one block, which leaves no room for another
    // stream's packets between them. With a time base of one sample and a start at 0, timestamps
    // are sample numbers and can be turned into byte offsets.
    if (output_.format->nb_streams != 1 || av_cmp_q(audio->time_base, AVRational{1, rate}) != 0 ||
        total <= 0 || input_.startPts() != 0)
        return Result::kUnsuitable;
    // The samples are stored one after another from the first packet's position on.
    PacketPtr packet = input_.readAudioPacket();
    if (!packet) return Result::kUnsuitable;
    const int64_t dataOffset = packet->pos;
    const bool fromStart = packetTime(packet.get()) == 0;
    av_packet_unref(packet.get());
    varnek::UniqueFd source(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // A header that promises more samples than the file holds is turned away here, while the
    // packet loop can still take the cut.
    if (!fromStart || dataOffset <= 0 || !source.valid() || ::fstat(source.get(), &info) != 0 ||
        dataOffset + total * blockAlign > info.st_size)
        return Result::kUnsuitable;

    const std::optional<WavPlan> plan =
        planWav(dataOffset, blockAlign, total, startSample, endSample);
    if (!plan) {
        control_.fail(ErrorCode::kBadRange, "the range holds no sample of the source");
        return Result::kFailed;
    }
    if (!writeSamples(source.get(), dataOffset, plan->first, 1)) return Result::kFailed;
    if (plan->middleBytes > 0) {
        // A null packet makes the muxer write out what it holds back for interleaving, and
        // avio_flush then empties AVIO's buffer. Without both, the first sample could still be in
        // memory when the direct writes start, and the position read below would not match the
        // file.
        if (const int status = av_interleaved_write_frame(output_.format, nullptr); status < 0) {
            control_.fail(ErrorCode::kWrite, "flushing the muxer", status);
            return Result::kFailed;
        }
        AVIOContext* pb = output_.format->pb;
        avio_flush(pb);
        if (output_.avio->failed() || pb->error < 0) {
            control_.fail(ErrorCode::kWrite, "writing the header", pb->error);
            return Result::kFailed;
        }
        const int64_t at = avio_tell(pb);
        std::vector<uint8_t> buffer(kCopyBufferBytes);
        for (int64_t done = 0; done < plan->middleBytes;) {
            if (control_.stopRequested()) {
                control_.fail(ErrorCode::kStopped, "");
                return Result::kFailed;
            }
            const int64_t copied = copyBytes(
                source.get(), plan->middleOffset + done, output_.fd, at + done,
                static_cast<size_t>(std::min<int64_t>(plan->middleBytes - done, kCopyChunkBytes)),
                buffer);
            if (copied < 0) {
                control_.failErrno(ErrorCode::kWrite, "copying the samples");
                return Result::kFailed;
            }
            // A copy cut short by the source's end returns what it got; the next turn then gets 0
            // bytes and ends here rather than looping.
            if (copied == 0) {
                control_.fail(ErrorCode::kRead, "the source ended before its data chunk");
                return Result::kFailed;
            }
            done += copied;
            control_.report(done, plan->middleBytes);
        }
        const int64_t after = at + plan->middleBytes;
        // Moves pb past the bytes it has not seen, or the last sample and whatever the muxer
        // writes after it would overwrite the middle.
        if (const int64_t moved = avio_seek(pb, after, SEEK_SET); moved != after) {
            control_.fail(ErrorCode::kWrite, "seeking past the copied samples",
                          moved < 0 ? static_cast<int>(moved) : 0);
            return Result::kFailed;
        }
    }
    // In a range of one sample the last sample is also the first, which is already written.
    if (plan->end - plan->first >= 2 && !writeSamples(source.get(), dataOffset, plan->end - 1, 1))
        return Result::kFailed;
    return Result::kDone;
}

// Reads count samples of the source from number sample on and sends them as one packet. The sample
// number serves as the timestamp, which holds because copyWav has checked that the time base is
// one sample long.
bool DirectCut::writeSamples(int source, int64_t dataOffset, int64_t sample, int64_t count) {
    const int blockAlign = input_.audio()->codecpar->block_align;
    PacketPtr packet = makePacket();
    if (!packet || av_new_packet(packet.get(), static_cast<int>(count * blockAlign)) < 0)
        return control_.fail(ErrorCode::kOutOfMemory, "a packet of samples");
    const ssize_t got = ::pread(source, packet->data, static_cast<size_t>(packet->size),
                                dataOffset + sample * blockAlign);
    if (got < 0) return control_.failErrno(ErrorCode::kRead, "reading samples");
    if (got != packet->size)
        return control_.fail(ErrorCode::kRead, "the source ended before its data chunk");
    packet->stream_index = input_.audioIndex();
    packet->pts = packet->dts = sample;
    packet->duration = count;
    return output_.writePacket(packet.get());
}

std::vector<DirectCut::Mp3Frame> DirectCut::scanMp3(int fd, int64_t fileSize, int64_t firstOffset,
                                                    const MpegFrameHeader& first, int64_t firstTime,
                                                    int64_t frameTicks, int64_t startTime,
                                                    int64_t endTime) {
    // Frame after frame from the first one, as the demuxer reads them, up to a few frames past
    // the range; a frame header that does not follow ends the scan.
    std::vector<Mp3Frame> frames;
    std::vector<uint8_t> block(kScanBlockBytes);
    int64_t blockStart = 0;
    int64_t blockBytes = 0;
    int after = 0;
    int64_t at = firstOffset;
    MpegFrameHeader header;
    for (int64_t index = 0; after < kFramesClearOfTheEnd; ++index) {
        // Also true on the first turn, when the block is empty. A header that straddles the
        // block's end makes the next read start at that header, so parse sees its four bytes
        // together; the frame's body need not be in the block.
        if (at + 4 > blockStart + blockBytes) {
            blockStart = at;
            const ssize_t got = ::pread(fd, block.data(), block.size(), at);
            if (got < 4) break;
            blockBytes = got;
        }
        // frameTicks is worked out from the first frame alone, so a frame of another kind or
        // sample rate ends the scan instead of getting a wrong time. A frame that runs past the
        // file's end ends it too.
        if (!MpegFrameHeader::parse(&block[at - blockStart], &header) ||
            header.kind != first.kind || header.sampleRate != first.sampleRate ||
            at + header.size > fileSize)
            break;
        const int64_t time = firstTime + index * frameTicks;
        // With frames of 10 ticks from time 0 and the range [25, 40), the frames at 20 and 30 are
        // kept: the one at 10 ends at 20, before the range, and the one at 40 is the first to
        // count in after.
        if (time >= endTime)
            ++after;
        else if (time + frameTicks > startTime)
            frames.push_back({at, header.size, time});
        at += header.size;
    }
    // A range that reaches the last frames goes through the demuxer, which marks their padding.
    if (after < kFramesClearOfTheEnd) frames.clear();
    return frames;
}

DirectCut::Result DirectCut::copyMp3(int64_t startPts, int64_t endPts) {
    const AVRational tb = input_.audio()->time_base;
    // The demuxer's first packet anchors the scan: where the frames start, and their times.
    PacketPtr first = input_.readAudioPacket();
    varnek::UniqueFd source(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    uint8_t bytes[4];
    MpegFrameHeader header;
    // The header at the packet's position must describe a frame of the packet's size; otherwise
    // the scan would step through the file differently from the demuxer.
    if (!first || first->pos < 0 || first->pts == AV_NOPTS_VALUE || !source.valid() ||
        ::fstat(source.get(), &info) != 0 || ::pread(source.get(), bytes, 4, first->pos) != 4 ||
        !MpegFrameHeader::parse(bytes, &header) || header.size != first->size)
        return Result::kUnsuitable;
    // For 1152 samples at 44100 Hz and a time base of 1/14112000 this gives 1152 * 320 = 368640
    // ticks. If the demuxer's duration differs, the times computed by the scan would drift from
    // its own.
    const int64_t frameTicks = av_rescale_q(header.samples, AVRational{1, header.sampleRate}, tb);
    if (frameTicks <= 0 || first->duration != frameTicks) return Result::kUnsuitable;
    const std::vector<Mp3Frame> frames = scanMp3(source.get(), info.st_size, first->pos, header,
                                                 first->pts, frameTicks, startPts, endPts);
    if (frames.empty()) return Result::kUnsuitable;

    PacketPtr packet = makePacket();
    if (!packet) {
        control_.fail(ErrorCode::kOutOfMemory, "a packet");
        return Result::kFailed;
    }
    // The scanned frames lie back to back, so one read covers frames i to end - 1. end starts at i
    // + 1, so each turn takes at least one frame and moves on.
    for (size_t i = 0; i < frames.size();) {
        if (control_.stopRequested()) {
            control_.fail(ErrorCode::kStopped, "");
            return Result::kFailed;
        }
        size_t end = i + 1;
        while (end < frames.size() &&
               frames[end].offset + frames[end].size - frames[i].offset <= kMp3BlockBytes)
            ++end;
        const int64_t from = frames[i].offset;
        const int64_t size = frames[end - 1].offset + frames[end - 1].size - from;
        BufferPtr data(av_buffer_alloc(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!data) {
            control_.fail(ErrorCode::kOutOfMemory, "a block of frames");
            return Result::kFailed;
        }
        const ssize_t got = ::pread(source.get(), data->data, static_cast<size_t>(size), from);
        if (got != size) {
            if (got < 0)
                control_.failErrno(ErrorCode::kRead, "reading frames");
            else
                control_.fail(ErrorCode::kRead, "the source ended inside its frames");
            return Result::kFailed;
        }
        std::memset(data->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        for (; i < end; ++i) {
            // The stream's first packet carries the encoder delay for the muxer; it is the
            // demuxer's own.
            if (frames[i].offset == first->pos) {
                if (!output_.writePacket(first.get())) return Result::kFailed;
                continue;
            }
            // writePacket leaves the packet empty, to be filled again.
            packet->buf = av_buffer_ref(data.get());
            if (!packet->buf) {
                control_.fail(ErrorCode::kOutOfMemory, "a reference to a block of frames");
                return Result::kFailed;
            }
            packet->data = data->data + (frames[i].offset - from);
            packet->size = frames[i].size;
            packet->pts = packet->dts = frames[i].time;
            packet->duration = frameTicks;
            packet->flags = AV_PKT_FLAG_KEY;
            packet->stream_index = input_.audioIndex();
            if (!output_.writePacket(packet.get())) return Result::kFailed;
        }
        control_.report(frames[i - 1].time - startPts, frames.back().time - startPts);
    }
    return Result::kDone;
}

}  // namespace qoravtool
