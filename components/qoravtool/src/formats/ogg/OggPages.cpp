/*
 * Routes the packets of an Ogg cut either through a page writer and a packet reader or through
 * FFmpeg's muxer and demuxer. begin() chooses by creating pages_ and reader_ or leaving them null;
 * write(), flush() and end() go by pages_. read() starts on the demuxer in either case and moves
 * to the reader once that follows an audio packet. drop() clears both, and begin() creates neither
 * afterwards.
 */
#include "formats/ogg/OggPages.h"

#include <unistd.h>

#include <vector>

#include "core/FileAvio.h"
#include "core/RunControl.h"
#include "formats/PacketInput.h"
#include "formats/ogg/OggPacketReader.h"
#include "formats/ogg/OggPageWriter.h"

namespace qoravtool {
namespace {

// The demuxer corrects the durations of the last page's packets, which the reader leaves to it.
constexpr int64_t kReaderEndMarginUs = 30000000;

}  // namespace

OggPages::OggPages() = default;

// Defined here because the unique_ptr members need the complete writer and reader types, which the
// header only declares.
OggPages::~OggPages() = default;

bool OggPages::begin(const CopyOutput& output, PacketInput& input, const CopyRange& range) {
    output_ = output;
    control_ = &input.control();
    audioIndex_ = input.media().audioIndex();
    // True without pages is no failure: write() then answers kMuxer for each packet.
    if (dropped_) return true;
    RunControl& control = input.control();
    const AVStream* out = output.format->streams[output.audio];
    // write() hands packet times on without rescaling them, so the two time bases must be equal.
    if (output.format->nb_streams != 1 ||
        av_cmp_q(out->time_base, input.media().audio()->time_base) != 0)
        return true;
    AVIOContext* pb = output.format->pb;
    // The header bytes may still sit in the AVIO buffer; they must reach the file before pread()
    // below can find them.
    avio_flush(pb);
    if (output.avio->failed() || pb->error < 0)
        return control.fail(ErrorCode::kWrite, "writing the header",
                            output.avio->failed() ? output.avio->error() : pb->error);
    const int64_t size = avio_tell(pb);
    if (size <= 0 || size > (int64_t{1} << 26)) return true;
    std::vector<uint8_t> header(static_cast<size_t>(size));
    // pread() leaves the descriptor's offset alone, so later output still goes after the header.
    if (::pread(output.fd, header.data(), header.size(), 0) != size)
        return control.failErrno(ErrorCode::kWrite, "reading the header back");
    // The muxer adds an Opus stream's pre-skip to every granule.
    const int64_t granuleOffset =
        out->codecpar->codec_id == AV_CODEC_ID_OPUS
            ? av_rescale_q(out->codecpar->initial_padding,
                           AVRational{1, out->codecpar->sample_rate}, out->time_base)
            : 0;
    pages_ = OggPageWriter::create(pb, header, out->time_base, granuleOffset);
    // The cut's end must lie more than 30 s before the source's: in a source of 100 s, an end at
    // 60 s gets a reader and one at 80 s does not.
    if (pages_ && range.endUs >= 0 && input.durationUs() > 0 &&
        range.endUs + kReaderEndMarginUs < input.durationUs())
        reader_ = OggPacketReader::create(input.media(), input.path());
    return true;
}

int OggPages::read(AVFormatContext* input, AVPacket* packet) {
    if (readerFollows_) {
        const int status = reader_->next(packet);
        return status == OggPacketReader::kRefused ? CopyPlan::kReadRefused : status;
    }
    const int status = av_read_frame(input, packet);
    // This packet still comes from the demuxer; a true follow() takes effect from the next read.
    if (status >= 0 && reader_ && packet->stream_index == audioIndex_)
        readerFollows_ = reader_->follow(packet);
    return status;
}

CopyPlan::Write OggPages::write(AVPacket* packet) {
    if (!pages_) return CopyPlan::Write::kMuxer;
    // Asked before add(), so a refused packet is not added to the page.
    if (!pages_->accepts(packet->pts, packet->dts, packet->duration))
        return CopyPlan::Write::kRefused;
    pages_->add(packet->data, packet->size, packet->pts, packet->duration);
    return CopyPlan::Write::kDone;
}

bool OggPages::flush() {
    if (pages_) {
        pages_->flush();
        if (output_.avio->failed())
            return control_->fail(ErrorCode::kWrite, "writing a page", output_.avio->error());
        return true;
    }
    // The null packet empties the interleaving queue first; only then can the second call flush a
    // page that holds all those packets.
    if (const int status = av_interleaved_write_frame(output_.format, nullptr); status < 0)
        return control_->fail(ErrorCode::kWrite, "av_interleaved_write_frame", status);
    if (const int status = av_write_frame(output_.format, nullptr); status < 0)
        return control_->fail(ErrorCode::kWrite, "flushing a page", status);
    if (output_.avio->failed())
        return control_->fail(ErrorCode::kWrite, "writing a page", output_.avio->error());
    return true;
}

void OggPages::end() {
    if (pages_) pages_->finish();
}

void OggPages::drop() {
    // Stays set, so a begin() for the restarted cut returns before it creates anything.
    dropped_ = true;
    pages_.reset();
    reader_.reset();
    readerFollows_ = false;
}

}  // namespace qoravtool
