/*
 * Opens a media file with FFmpeg, settles on one audio stream and then gives out that stream's
 * packets, timing and a decoder. Objects come from open, as the constructor is private. The
 * demuxer context is shared between the object and callers of format(), so a packet read through
 * either moves the position for both.
 */
#include "analysis/InputMedia.h"

#include <sys/stat.h>

#include "core/RunControl.h"

namespace qoravtool {

std::unique_ptr<InputMedia> InputMedia::open(const std::string& path, const AVInputFormat* demuxer,
                                             const RunControl* control, EngineError* why) {
    struct stat info {};
    if (path.empty()) {
        *why = EngineError(ErrorCode::kNotAFile, "empty path");
        return nullptr;
    }
    if (::stat(path.c_str(), &info) != 0) {
        *why = EngineError::fromErrno(ErrorCode::kNotAFile, path);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = EngineError(ErrorCode::kNotAFile, path);
        return nullptr;
    }

    // Allocated here rather than by avformat_open_input, so that the interrupt callback is already
    // in place while the file is being opened.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        *why = EngineError(ErrorCode::kOutOfMemory, "a demuxer context");
        return nullptr;
    }
    if (control) raw->interrupt_callback = control->interruptCallback();
    // avformat_open_input frees the context itself when it fails.
    if (const int status = avformat_open_input(&raw, path.c_str(), demuxer, nullptr); status < 0) {
        *why = EngineError(ErrorCode::kNotMedia, "avformat_open_input", status);
        return nullptr;
    }
    InputFormatPtr format(raw);
    // Some containers do not state the codec parameters up front. This reads ahead to fill in the
    // fields the loop below tests; the packets it reads are kept and still come back from
    // av_read_frame.
    if (const int status = avformat_find_stream_info(format.get(), nullptr); status < 0) {
        *why = EngineError(ErrorCode::kNotMedia, "avformat_find_stream_info", status);
        return nullptr;
    }

    // The first stream that qualifies wins. One with a sample rate of 0, for example, is passed
    // over and a later complete one is taken.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0 ||
            par->ch_layout.nb_channels <= 0)
            continue;
        // std::make_unique cannot reach the private constructor, hence the plain new.
        return std::unique_ptr<InputMedia>(new InputMedia(std::move(format), static_cast<int>(i)));
    }
    *why =
        EngineError(ErrorCode::kNotMedia, "no audio stream with a known codec, rate and channels");
    return nullptr;
}

// Replaces the callback set in open, or supplies the first one when the source was opened without
// a control, as SourceProbe does.
void InputMedia::setControl(const RunControl& control) {
    format_->interrupt_callback = control.interruptCallback();
}

PacketPtr InputMedia::readAudioPacket() {
    PacketPtr packet = makePacket();
    if (!packet) return nullptr;
    while (av_read_frame(format(), packet.get()) >= 0) {
        if (packet->stream_index == audioIndex()) return packet;
        // The same packet is reused for the next read, so the data of another stream's packet has
        // to be released first.
        av_packet_unref(packet.get());
    }
    return nullptr;
}

int64_t InputMedia::durationUs() const {
    const AVStream* stream = audio();
    // A duration of zero or less counts as unknown. The stream's is in its own time base: 441000
    // ticks of 1/44100 s become 10000000 microseconds.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000000});
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        return av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, 1000000});
    return 0;
}

int64_t InputMedia::startPts() const {
    const AVStream* stream = audio();
    return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

CodecContextPtr InputMedia::openDecoder(EngineError* why) const {
    return openDecoder(audio()->codecpar, audio()->time_base, why);
}

CodecContextPtr InputMedia::openDecoder(const AVCodecParameters* parameters, AVRational timeBase,
                                        EngineError* why) {
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        *why = EngineError(ErrorCode::kNotMedia,
                           std::string("no decoder for ") + avcodec_get_name(parameters->codec_id));
        return nullptr;
    }
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        *why = EngineError(ErrorCode::kOutOfMemory, "a decoder context");
        return nullptr;
    }
    if (const int status = avcodec_parameters_to_context(decoder.get(), parameters); status < 0) {
        *why = EngineError(ErrorCode::kDecode, "avcodec_parameters_to_context", status);
        return nullptr;
    }
    // The codec parameters carry no time base, so it is passed separately for the decoder to
    // interpret packet timestamps. Both fields are set before avcodec_open2, which settles the
    // threading.
    decoder->pkt_timebase = timeBase;
    decoder->thread_count = 1;
    if (const int status = avcodec_open2(decoder.get(), codec, nullptr); status < 0) {
        *why = EngineError(ErrorCode::kDecode, "avcodec_open2", status);
        return nullptr;
    }
    return decoder;
}

}  // namespace qoravtool
