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

namespace qoravtool {
namespace {

constexpr size_t kScanBlockBytes = size_t{1} << 20;
constexpr int64_t kBlockBytes = int64_t{4} << 20;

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
DirectCutResult failed(bool) { return DirectCutResult::kFailed; }

}  // namespace

Mp3Cut::Mp3Cut(InputMedia& input, const std::string& path, RunControl& control,
               DirectCutOutput output)
    : input_(input), path_(path), control_(control), output_(std::move(output)) {}

DirectCutResult Mp3Cut::copy(int64_t from, int64_t to) {
    using Result = DirectCutResult;
    if (const Result scanned = scan(from, to); scanned != Result::kDone) return scanned;
    if (const Result made = boundaryFrames(); made != Result::kDone) return made;
    if (const Result started = header(); started != Result::kDone) return started;
    for (int i = 0; i < plan_->silentFrames; ++i)
        if (!writeFrame(silent_.data(), silent_.size(), false)) return Result::kFailed;
    if (plan_->carrier && !writeFrame(carrier_.data(), carrier_.size(), false))
        return Result::kFailed;
    if (const Result copied = innerFrames(); copied != Result::kDone) return copied;
    return finish();
}

DirectCutResult Mp3Cut::scan(int64_t from, int64_t to) {
    using Result = DirectCutResult;
    // The demuxer's first packet tells where the audio frames start.
    PacketPtr first = input_.readAudioPacket();
    source_ = varnek::UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    uint8_t bytes[4];
    if (!first || first->pos < 0 || !source_.valid() || ::fstat(source_.get(), &info) != 0 ||
        ::pread(source_.get(), bytes, 4, first->pos) != 4 ||
        !MpegFrameHeader::parse(bytes, &model_) || model_.layer != 3 || model_.size != first->size)
        return Result::kUnsuitable;
    const int spf = model_.samples;
    const uint32_t kind = model_.kind;
    const int rate = model_.sampleRate;

    // The source's own Info frame, just before its first audio frame, states its delay.
    int64_t skip = 0;
    int sourcePadding = 0;
    if (const int64_t tagAt = id3v2End(source_.get()); tagAt < first->pos) {
        std::vector<uint8_t> frame(static_cast<size_t>(first->pos - tagAt));
        if (frame.size() <= 4096 && ::pread(source_.get(), frame.data(), frame.size(), tagAt) ==
                                        static_cast<ssize_t>(frame.size())) {
            const std::optional<Mp3InfoTag> tag = Mp3InfoTag::parse(frame.data(), frame.size());
            if (tag && tag->gapless) {
                skip = tag->delay + Mp3InfoTag::kDecoderDelay;
                sourcePadding = tag->padding;
            }
        }
    }

    // Every frame from the first on, up to the one that holds the range's last sample.
    std::vector<Mp3CutPlan::Frame> layout;
    std::vector<uint8_t> block(kScanBlockBytes);
    int64_t blockStart = 0;
    int64_t blockBytes = 0;
    // (Two at least: a cut of the first frame takes the second along.)
    const int64_t lastNeeded =
        to >= INT64_MAX - skip ? INT64_MAX : std::max<int64_t>(2, (to + skip + spf - 1) / spf);
    for (int64_t at = first->pos; static_cast<int64_t>(frames_.size()) < lastNeeded;) {
        if (control_.stopRequested()) return failed(control_.fail(ErrorCode::kStopped, ""));
        if (at + 8 > blockStart + blockBytes) {
            blockStart = at;
            const ssize_t got = ::pread(source_.get(), block.data(), block.size(), at);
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
        frames_.push_back({at, header.size, header.payloadOffset()});
        layout.push_back({mdb, header.size - header.payloadOffset()});
        at += header.size;
    }
    if (frames_.empty()) return Result::kUnsuitable;
    // A scan that ended before the range's last frame found the source's end: what the source
    // decodes to is all its frames, less the delay and padding of its tag.
    const bool reachedEnd = static_cast<int64_t>(frames_.size()) < lastNeeded;
    const int64_t available = !reachedEnd
                                  ? INT64_MAX
                                  : static_cast<int64_t>(frames_.size()) * spf - skip -
                                        (skip > 0 ? sourcePadding - Mp3InfoTag::kDecoderDelay : 0);
    const int64_t end = std::min(to, available);
    if (from >= end) return failed(control_.fail(ErrorCode::kBadRange, "the range holds no frame"));
    // One granule a frame (MPEG-2 and 2.5) needs two frames before it for the filter banks. A
    // mono stream decodes the same only when the frames before the first one are as many as
    // in the source modulo 2 (mpg123's synthesis rotates its buffers per frame).
    plan_ = Mp3CutPlan::make(layout, spf, model_.lsf ? 2 : 1, model_.channels == 1 ? 2 : 1, skip,
                             from, end);
    if (plan_) return Result::kDone;
    // The packet loop's copy would give other samples as well: the cut fails instead.
    if (Mp3CutPlan::insideOneFrame(spf, skip, from, end))
        return failed(control_.fail(
            ErrorCode::kInexactRange,
            "its " + std::to_string(end - from) + " samples lie inside one MP3 frame of " +
                std::to_string(spf) +
                " and reach neither of its ends; decoders such as FFmpeg's trim both ends of a "
                "frame only in a file's first frame: extend the range to the frame's start or "
                "end, or convert it"));
    return Result::kUnsuitable;
}

DirectCutResult Mp3Cut::boundaryFrames() {
    using Result = DirectCutResult;
    // The carrier: a silent frame whose payload ends with the reservoir of the first frame;
    // the silent frames are the same with nothing in their payload.
    if (::pread(source_.get(), word_, 4, frames_[plan_->first].offset) != 4)
        return failed(control_.failErrno(ErrorCode::kRead, "reading a frame"));
    if (plan_->carrier || plan_->silentFrames > 0) {
        word_[1] |= 1;     // no CRC
        word_[2] &= 0x0D;  // no padding slot
        MpegFrameHeader header;
        int index = model_.bitRateIndex;
        for (; index < 15; ++index) {
            word_[2] = static_cast<uint8_t>((word_[2] & 0x0F) | index << 4);
            if (MpegFrameHeader::parse(word_, &header) &&
                header.size - header.payloadOffset() >= plan_->carrierBytes)
                break;
        }
        if (index == 15) return Result::kUnsuitable;
        carrier_.assign(static_cast<size_t>(header.size), 0);
        std::memcpy(carrier_.data(), word_, 4);
    }
    silent_ = carrier_;
    if (plan_->carrier) {
        // The reservoir, back to front through the payloads before the first frame.
        const size_t reservoirAt = carrier_.size() - static_cast<size_t>(plan_->carrierBytes);
        size_t fill = carrier_.size();
        for (size_t k = plan_->first; k-- > 0 && fill > reservoirAt;) {
            const SourceFrame& f = frames_[k];
            const int64_t want = std::min<int64_t>(f.size - f.payloadOffset,
                                                   static_cast<int64_t>(fill - reservoirAt));
            fill -= static_cast<size_t>(want);
            if (::pread(source_.get(), carrier_.data() + fill, static_cast<size_t>(want),
                        f.offset + f.size - want) != want)
                return failed(control_.failErrno(ErrorCode::kRead, "reading a frame"));
        }
    }
    return Result::kDone;
}

DirectCutResult Mp3Cut::header() {
    using Result = DirectCutResult;
    // The Info frame goes first, with its fields filled in once every frame is written.
    tag_.delay = plan_->delay;
    tag_.padding = plan_->padding;
    tagFrame_ = tag_.frame(word_);
    if (tagFrame_.empty()) return Result::kUnsuitable;

    const AVRational tb = input_.audio()->time_base;
    frameTicks_ = av_rescale_q(model_.samples, AVRational{1, model_.sampleRate}, tb);
    packet_ = makePacket();
    if (!packet_) return failed(control_.fail(ErrorCode::kOutOfMemory, "a packet"));
    if (!writeFramePacket(tagFrame_.data(), tagFrame_.size())) return Result::kFailed;
    position_ = static_cast<uint32_t>(tagFrame_.size());
    return Result::kDone;
}

bool Mp3Cut::writeFramePacket(const uint8_t* data, size_t size) {
    if (av_new_packet(packet_.get(), static_cast<int>(size)) < 0)
        return control_.fail(ErrorCode::kOutOfMemory, "a packet");
    std::memcpy(packet_->data, data, size);
    packet_->pts = packet_->dts = written_ * frameTicks_;
    packet_->duration = frameTicks_;
    packet_->flags = AV_PKT_FLAG_KEY;
    packet_->stream_index = input_.audioIndex();
    ++written_;
    return output_.writePacket(packet_.get());
}

void Mp3Cut::account(const uint8_t* data, size_t size, bool source) {
    offsets_.push_back(position_);
    position_ += static_cast<uint32_t>(size);
    crc_ = Mp3InfoTag::crc16(crc_, data, size);
    const int index = data[2] >> 4;
    if (!source) return;
    if (bitRate_ >= 0 && index != bitRate_) variable_ = true;
    bitRate_ = index;
}

bool Mp3Cut::writeFrame(const uint8_t* data, size_t size, bool source) {
    account(data, size, source);
    return writeFramePacket(data, size);
}

DirectCutResult Mp3Cut::innerFrames() {
    using Result = DirectCutResult;
    const Mp3CutPlan& plan = *plan_;
    for (size_t i = plan.first; i < plan.end;) {
        if (control_.stopRequested()) return failed(control_.fail(ErrorCode::kStopped, ""));
        size_t stop = i + 1;
        while (stop < plan.end &&
               frames_[stop].offset + frames_[stop].size - frames_[i].offset <= kBlockBytes)
            ++stop;
        const int64_t start = frames_[i].offset;
        const int64_t size = frames_[stop - 1].offset + frames_[stop - 1].size - start;
        BufferPtr data(av_buffer_alloc(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!data) return failed(control_.fail(ErrorCode::kOutOfMemory, "a block of frames"));
        const ssize_t got = ::pread(source_.get(), data->data, static_cast<size_t>(size), start);
        if (got != size) {
            if (got < 0) return failed(control_.failErrno(ErrorCode::kRead, "reading frames"));
            return failed(control_.fail(ErrorCode::kRead, "the source ended inside its frames"));
        }
        std::memset(data->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        // The frames go out as references into the block, without a copy.
        for (; i < stop; ++i) {
            const uint8_t* frame = data->data + (frames_[i].offset - start);
            account(frame, static_cast<size_t>(frames_[i].size), true);
            packet_->buf = av_buffer_ref(data.get());
            if (!packet_->buf)
                return failed(
                    control_.fail(ErrorCode::kOutOfMemory, "a reference to a block of frames"));
            packet_->data = const_cast<uint8_t*>(frame);
            packet_->size = frames_[i].size;
            packet_->pts = packet_->dts = written_ * frameTicks_;
            packet_->duration = frameTicks_;
            packet_->flags = AV_PKT_FLAG_KEY;
            packet_->stream_index = input_.audioIndex();
            ++written_;
            if (!output_.writePacket(packet_.get())) return Result::kFailed;
        }
        control_.report(static_cast<int64_t>(i - plan.first),
                        static_cast<int64_t>(plan.end - plan.first));
    }
    return Result::kDone;
}

DirectCutResult Mp3Cut::finish() {
    using Result = DirectCutResult;
    // Now the Info frame can state the stream, in place.
    tag_.variableBitRate = variable_;
    tag_.frames = static_cast<uint32_t>(offsets_.size());
    tag_.bytes = position_;
    tag_.musicLength = position_;
    tag_.musicCrc = crc_;
    tag_.toc = Mp3InfoTag::seekTable(offsets_, position_);
    const std::vector<uint8_t> finalTag = tag_.frame(tagFrame_.data());
    if (finalTag.size() != tagFrame_.size())
        return failed(control_.fail(ErrorCode::kWrite, "the Info frame changed its size"));
    if (av_interleaved_write_frame(output_.format, nullptr) < 0)
        return failed(control_.fail(ErrorCode::kWrite, "flushing the frames"));
    avio_flush(output_.format->pb);
    if (output_.avio->failed() || output_.format->pb->error < 0)
        return failed(
            control_.fail(ErrorCode::kWrite, "writing the frames", output_.format->pb->error));
    const int64_t tagAt = id3v2End(output_.fd);
    std::vector<uint8_t> check(tagFrame_.size());
    if (::pread(output_.fd, check.data(), check.size(), tagAt) !=
            static_cast<ssize_t>(check.size()) ||
        check != tagFrame_)
        return failed(
            control_.fail(ErrorCode::kWrite, "the Info frame is not where it was written"));
    if (!writeFully(output_.fd, finalTag.data(), finalTag.size(), tagAt))
        return failed(control_.failErrno(ErrorCode::kWrite, "writing the Info frame"));
    return Result::kDone;
}

}  // namespace qoravtool
