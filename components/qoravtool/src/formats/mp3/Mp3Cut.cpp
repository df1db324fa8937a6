#include "formats/mp3/Mp3Cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "analysis/InputMedia.h"
#include "core/FileAvio.h"
#include "core/FileIo.h"
#include "core/RunControl.h"
#include "formats/mp3/Mp3CutPlan.h"
#include "formats/mp3/Mp3InfoTag.h"
#include "formats/mp3/MpegFrameHeader.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {
namespace {

constexpr size_t kScanBlockBytes = size_t{1} << 20;
constexpr int64_t kBlockBytes = int64_t{4} << 20;

struct SourceFrame {
    int64_t offset = 0;
    int size = 0;
    int payloadOffset = 0;
};

// The bytes after an ID3v2 tag at the start of fd, 0 without one.
int64_t id3v2End(int fd) {
    uint8_t h[10];
    if (::pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
        std::memcmp(h, "ID3", 3) != 0 || ((h[6] | h[7] | h[8] | h[9]) & 0x80))
        return 0;
    const int64_t size = int64_t{h[6]} << 21 | h[7] << 14 | h[8] << 7 | h[9];
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

// For `return failed(control_.fail(...))`: the reason is recorded, the cut has failed.
DirectCut::Result failed(bool) { return DirectCut::Result::kFailed; }

}  // namespace

Mp3Cut::Mp3Cut(InputMedia& input, const std::string& path, RunControl& control,
               DirectCut::Output output)
    : input_(input), path_(path), control_(control), output_(std::move(output)) {}

DirectCut::Result Mp3Cut::copy(int64_t from, int64_t to) {
    using Result = DirectCut::Result;
    // The demuxer's first packet tells where the audio frames start.
    PacketPtr first = input_.readAudioPacket();
    varnek::UniqueFd source(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    uint8_t bytes[4];
    MpegFrameHeader model;
    if (!first || first->pos < 0 || !source.valid() || ::fstat(source.get(), &info) != 0 ||
        ::pread(source.get(), bytes, 4, first->pos) != 4 ||
        !MpegFrameHeader::parse(bytes, &model) || model.layer != 3 || model.size != first->size)
        return Result::kUnsuitable;
    const int spf = model.samples;
    const uint32_t kind = model.kind;
    const int rate = model.sampleRate;

    // The source's own Info frame, just before its first audio frame, states its delay.
    int64_t skip = 0;
    int sourcePadding = 0;
    if (const int64_t tagAt = id3v2End(source.get()); tagAt < first->pos) {
        std::vector<uint8_t> frame(static_cast<size_t>(first->pos - tagAt));
        if (frame.size() <= 4096 && ::pread(source.get(), frame.data(), frame.size(), tagAt) ==
                                        static_cast<ssize_t>(frame.size())) {
            const std::optional<Mp3InfoTag> tag = Mp3InfoTag::parse(frame.data(), frame.size());
            if (tag && tag->gapless) {
                skip = tag->delay + Mp3InfoTag::kDecoderDelay;
                sourcePadding = tag->padding;
            }
        }
    }

    // Every frame from the first on, up to the one that holds the range's last sample.
    std::vector<SourceFrame> frames;
    std::vector<Mp3CutPlan::Frame> layout;
    std::vector<uint8_t> block(kScanBlockBytes);
    int64_t blockStart = 0;
    int64_t blockBytes = 0;
    const int64_t lastNeeded = to >= INT64_MAX - skip ? INT64_MAX : (to + skip + spf - 1) / spf;
    for (int64_t at = first->pos; static_cast<int64_t>(frames.size()) < lastNeeded;) {
        if (control_.stopRequested()) return failed(control_.fail(ErrorCode::kStopped, ""));
        if (at + 8 > blockStart + blockBytes) {
            blockStart = at;
            const ssize_t got = ::pread(source.get(), block.data(), block.size(), at);
            if (got < 8) break;
            blockBytes = got;
        }
        const uint8_t* p = &block[static_cast<size_t>(at - blockStart)];
        MpegFrameHeader header;
        if (!MpegFrameHeader::parse(p, &header) || header.kind != kind ||
            header.sampleRate != rate || at + header.size > info.st_size)
            break;
        const int mdb = header.mainDataBegin(p, static_cast<size_t>(blockStart + blockBytes - at));
        if (mdb < 0 || header.payloadOffset() > header.size) break;
        frames.push_back({at, header.size, header.payloadOffset()});
        layout.push_back({mdb, header.size - header.payloadOffset()});
        at += header.size;
    }
    if (frames.empty()) return Result::kUnsuitable;
    // A scan that ended before the range's last frame found the source's end: what the source
    // decodes to is all its frames, less the delay and padding of its tag.
    const bool reachedEnd = static_cast<int64_t>(frames.size()) < lastNeeded;
    const int64_t available = !reachedEnd
                                  ? INT64_MAX
                                  : static_cast<int64_t>(frames.size()) * spf - skip -
                                        (skip > 0 ? sourcePadding - Mp3InfoTag::kDecoderDelay : 0);
    const int64_t end = std::min(to, available);
    if (from >= end) return failed(control_.fail(ErrorCode::kBadRange, "the range holds no frame"));
    // One granule a frame (MPEG-2 and 2.5) needs two frames before it for the filter banks. A
    // mono stream decodes the same only when the frames before the first one are as many as
    // in the source modulo 2 (mpg123's synthesis rotates its buffers per frame).
    const std::optional<Mp3CutPlan> plan = Mp3CutPlan::make(
        layout, spf, model.lsf ? 2 : 1, model.channels == 1 ? 2 : 1, skip, from, end);
    if (!plan) return Result::kUnsuitable;

    // The carrier: a silent frame whose payload ends with the reservoir of the first frame;
    // the silent frames are the same with nothing in their payload.
    uint8_t word[4];
    if (::pread(source.get(), word, 4, frames[plan->first].offset) != 4)
        return failed(control_.failErrno(ErrorCode::kRead, "reading a frame"));
    std::vector<uint8_t> carrier;
    if (plan->carrier || plan->silentFrames > 0) {
        word[1] |= 1;     // no CRC
        word[2] &= 0x0D;  // no padding slot
        MpegFrameHeader header;
        int index = model.bitRateIndex;
        for (; index < 15; ++index) {
            word[2] = static_cast<uint8_t>((word[2] & 0x0F) | index << 4);
            if (MpegFrameHeader::parse(word, &header) &&
                header.size - header.payloadOffset() >= plan->carrierBytes)
                break;
        }
        if (index == 15) return Result::kUnsuitable;
        carrier.assign(static_cast<size_t>(header.size), 0);
        std::memcpy(carrier.data(), word, 4);
    }
    std::vector<uint8_t> silent = carrier;
    if (plan->carrier) {
        // The reservoir, back to front through the payloads before the first frame.
        const size_t reservoirAt = carrier.size() - static_cast<size_t>(plan->carrierBytes);
        size_t fill = carrier.size();
        for (size_t k = plan->first; k-- > 0 && fill > reservoirAt;) {
            const SourceFrame& f = frames[k];
            const int64_t want = std::min<int64_t>(f.size - f.payloadOffset,
                                                   static_cast<int64_t>(fill - reservoirAt));
            fill -= static_cast<size_t>(want);
            if (::pread(source.get(), carrier.data() + fill, static_cast<size_t>(want),
                        f.offset + f.size - want) != want)
                return failed(control_.failErrno(ErrorCode::kRead, "reading a frame"));
        }
    }

    // The Info frame goes first, with its fields filled in once every frame is written.
    Mp3InfoTag tag;
    tag.delay = plan->delay;
    tag.padding = plan->padding;
    std::vector<uint8_t> tagFrame = tag.frame(word);
    if (tagFrame.empty()) return Result::kUnsuitable;

    const AVRational tb = input_.audio()->time_base;
    const int64_t frameTicks = av_rescale_q(spf, AVRational{1, rate}, tb);
    PacketPtr packet = makePacket();
    if (!packet) return failed(control_.fail(ErrorCode::kOutOfMemory, "a packet"));
    int64_t written = 0;  // packets
    auto writeBytes = [&](const uint8_t* data, size_t size) {
        if (av_new_packet(packet.get(), static_cast<int>(size)) < 0)
            return control_.fail(ErrorCode::kOutOfMemory, "a packet");
        std::memcpy(packet->data, data, size);
        packet->pts = packet->dts = written * frameTicks;
        packet->duration = frameTicks;
        packet->flags = AV_PKT_FLAG_KEY;
        packet->stream_index = input_.audioIndex();
        ++written;
        return output_.writePacket(packet.get());
    };
    if (!writeBytes(tagFrame.data(), tagFrame.size())) return Result::kFailed;

    std::vector<uint32_t> offsets;  // of each audio frame from the Info frame's start
    uint32_t position = static_cast<uint32_t>(tagFrame.size());
    uint16_t crc = 0;
    int bitRate = -1;
    bool variable = false;
    auto account = [&](const uint8_t* data, size_t size, bool source) {
        offsets.push_back(position);
        position += static_cast<uint32_t>(size);
        crc = Mp3InfoTag::crc16(crc, data, size);
        const int index = data[2] >> 4;
        if (!source) return;
        if (bitRate >= 0 && index != bitRate) variable = true;
        bitRate = index;
    };
    for (int i = 0; i < plan->silentFrames; ++i) {
        account(silent.data(), silent.size(), false);
        if (!writeBytes(silent.data(), silent.size())) return Result::kFailed;
    }
    if (plan->carrier) {
        account(carrier.data(), carrier.size(), false);
        if (!writeBytes(carrier.data(), carrier.size())) return Result::kFailed;
    }
    for (size_t i = plan->first; i < plan->end;) {
        if (control_.stopRequested()) return failed(control_.fail(ErrorCode::kStopped, ""));
        size_t stop = i + 1;
        while (stop < plan->end &&
               frames[stop].offset + frames[stop].size - frames[i].offset <= kBlockBytes)
            ++stop;
        const int64_t start = frames[i].offset;
        const int64_t size = frames[stop - 1].offset + frames[stop - 1].size - start;
        BufferPtr data(av_buffer_alloc(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!data) return failed(control_.fail(ErrorCode::kOutOfMemory, "a block of frames"));
        const ssize_t got = ::pread(source.get(), data->data, static_cast<size_t>(size), start);
        if (got != size) {
            if (got < 0) return failed(control_.failErrno(ErrorCode::kRead, "reading frames"));
            return failed(control_.fail(ErrorCode::kRead, "the source ended inside its frames"));
        }
        std::memset(data->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        for (; i < stop; ++i) {
            const uint8_t* frame = data->data + (frames[i].offset - start);
            account(frame, static_cast<size_t>(frames[i].size), true);
            packet->buf = av_buffer_ref(data.get());
            if (!packet->buf)
                return failed(
                    control_.fail(ErrorCode::kOutOfMemory, "a reference to a block of frames"));
            packet->data = const_cast<uint8_t*>(frame);
            packet->size = frames[i].size;
            packet->pts = packet->dts = written * frameTicks;
            packet->duration = frameTicks;
            packet->flags = AV_PKT_FLAG_KEY;
            packet->stream_index = input_.audioIndex();
            ++written;
            if (!output_.writePacket(packet.get())) return Result::kFailed;
        }
        control_.report(static_cast<int64_t>(i - plan->first),
                        static_cast<int64_t>(plan->end - plan->first));
    }

    // Now the Info frame can state the stream, in place.
    tag.variableBitRate = variable;
    tag.frames = static_cast<uint32_t>(offsets.size());
    tag.bytes = position;
    tag.musicLength = position;
    tag.musicCrc = crc;
    tag.toc = Mp3InfoTag::seekTable(offsets, position);
    const std::vector<uint8_t> finalTag = tag.frame(tagFrame.data());
    if (finalTag.size() != tagFrame.size())
        return failed(control_.fail(ErrorCode::kWrite, "the Info frame changed its size"));
    if (av_interleaved_write_frame(output_.format, nullptr) < 0)
        return failed(control_.fail(ErrorCode::kWrite, "flushing the frames"));
    avio_flush(output_.format->pb);
    if (output_.avio->failed() || output_.format->pb->error < 0)
        return failed(
            control_.fail(ErrorCode::kWrite, "writing the frames", output_.format->pb->error));
    const int64_t tagAt = id3v2End(output_.fd);
    std::vector<uint8_t> check(tagFrame.size());
    if (::pread(output_.fd, check.data(), check.size(), tagAt) !=
            static_cast<ssize_t>(check.size()) ||
        check != tagFrame)
        return failed(
            control_.fail(ErrorCode::kWrite, "the Info frame is not where it was written"));
    if (!writeFully(output_.fd, finalTag.data(), finalTag.size(), tagAt))
        return failed(control_.failErrno(ErrorCode::kWrite, "writing the Info frame"));
    return Result::kDone;
}

}  // namespace qoravtool
