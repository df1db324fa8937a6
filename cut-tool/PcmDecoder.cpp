/*
 * Decodes a file's best audio stream through FFmpeg into interleaved float samples. The
 * constructor opens the container and then the decoder, and stores codec_ last, so a null codec_
 * makes seekBefore and read return false. read calls decodeMore until pending_ holds enough, then
 * hands out the front of that buffer. position_ counts samples per channel at the front of
 * pending_; after a seek it is taken again from a frame's timestamp.
 */
#include "PcmDecoder.h"

#include <algorithm>

namespace varnek::cut {
namespace {

// One sample of a frame as a float, whatever its sample format.
float sampleAt(const AVFrame& f, AVSampleFormat format, int channel, int index, int channels) {
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* data = planar ? f.extended_data[channel] : f.extended_data[0];
    // Planar formats keep a plane per channel and packed ones interleave: in stereo, index 3 of
    // channel 1 is element 3 of plane 1, or element 3 * 2 + 1 = 7 of plane 0.
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned bytes centre on 128, so 0 gives -1.0 and 128 gives 0.
            return (data[at] - 128) / 128.0f;
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t*>(data)[at] / 32768.0f;
        case AV_SAMPLE_FMT_S32:
            return static_cast<float>(reinterpret_cast<const int32_t*>(data)[at] / 2147483648.0);
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float*>(data)[at];
        case AV_SAMPLE_FMT_DBL:
            return static_cast<float>(reinterpret_cast<const double*>(data)[at]);
        case AV_SAMPLE_FMT_S64:
            return static_cast<float>(reinterpret_cast<const int64_t*>(data)[at] /
                                      9223372036854775808.0);
        default:
            return 0;
    }
}

}  // namespace

std::unique_ptr<AVFormatContext, FormatCloser> openContainer(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    // Owned from here on, so a failure below still closes the input.
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
    return format;
}

PcmDecoder::PcmDecoder(const std::string& path) {
    // This sets FFmpeg's log level for the whole process, not just for this decoder.
    av_log_set_level(AV_LOG_QUIET);
    format_ = openContainer(path);
    if (!format_) {
        error_ = "FFmpeg does not open it";
        return;
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0 || !decoder) {
        error_ = "FFmpeg finds no audio it decodes in it";
        return;
    }
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec ||
        avcodec_parameters_to_context(codec.get(), format_->streams[stream_]->codecpar) < 0)
        return;
    codec->thread_count = 1;
    codec->pkt_timebase = format_->streams[stream_]->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        error_ = "FFmpeg's decoder does not open";
        return;
    }
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return;
    channels_ = codec->ch_layout.nb_channels;
    rate_ = codec->sample_rate;
    if (channels_ <= 0 || rate_ <= 0) return;
    codec_ = std::move(codec);
}

const char* PcmDecoder::codecName() const { return codec_ ? codec_->codec->name : ""; }

const char* PcmDecoder::containerName() const {
    return format_ && format_->iformat ? format_->iformat->name : "";
}

bool PcmDecoder::seekBefore(int64_t sample) {
    if (!codec_) return false;
    const AVStream* stream = format_->streams[stream_];
    // Converts to the stream's time base: sample 48000 at 48000 Hz is stamp 1000 in a base of
    // 1/1000.
    const int64_t stamp = av_rescale_q(sample, AVRational{1, rate_}, stream->time_base);
    if (av_seek_frame(format_.get(), stream_, stamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Drops what the decoder still holds from the old place, and lets it take packets again after
    // it was drained.
    avcodec_flush_buffers(codec_.get());
    pending_.clear();
    ended_ = false;
    positionFromStamps_ = true;
    return true;
}

void PcmDecoder::append(const AVFrame& f) {
    const auto format = static_cast<AVSampleFormat>(f.format);
    const size_t at = pending_.size();
    pending_.resize(at + static_cast<size_t>(f.nb_samples) * static_cast<size_t>(channels_));
    // Taken after the resize, which may move the buffer.
    float* out = pending_.data() + at;
    for (int i = 0; i < f.nb_samples; ++i)
        for (int c = 0; c < channels_; ++c) *out++ = sampleAt(f, format, c, i, channels_);
}

// Takes one frame from the decoder, feeding it packets while it asks for more. True means a frame
// came out, even if it added nothing to pending_; false means the end or a decoder failure.
bool PcmDecoder::decodeMore() {
    for (;;) {
        const int received = avcodec_receive_frame(codec_.get(), frame_.get());
        if (received == 0) {
            if (positionFromStamps_ && frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
                const AVStream* stream = format_->streams[stream_];
                int64_t stamp = frame_->best_effort_timestamp;
                if (stream->start_time != AV_NOPTS_VALUE) stamp -= stream->start_time;
                // Samples already pending from frames without a stamp come before this frame, so
                // they are subtracted: a frame at 48000 with 2048 stereo floats pending gives
                // 48000 - 1024 = 46976.
                position_ = av_rescale_q(stamp, stream->time_base, AVRational{1, rate_}) -
                            static_cast<int64_t>(pending_.size()) / channels_;
                positionFromStamps_ = false;
            }
            if (frame_->ch_layout.nb_channels == channels_) append(*frame_);
            av_frame_unref(frame_.get());
            return true;
        }
        if (received == AVERROR_EOF) return false;
        if (received != AVERROR(EAGAIN)) {
            error_ = "FFmpeg's decoder failed";
            return false;
        }
        if (ended_) return false;
        const int got = av_read_frame(format_.get(), packet_.get());
        if (got < 0) {
            ended_ = true;
            // An empty packet starts the drain: later passes receive the frames held back, then
            // AVERROR_EOF.
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            // A damaged packet is skipped, as a player skips it.
            avcodec_send_packet(codec_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
    }
}

// Appends to out and counts frames per channel. Near the end it may give less than asked: with 600
// stereo frames left, a request for 1000 adds 1200 floats and returns true, and the next call
// returns false.
bool PcmDecoder::read(std::vector<float>& out, size_t frames) {
    if (!codec_) return false;
    const size_t wanted = frames * static_cast<size_t>(channels_);
    while (pending_.size() < wanted && decodeMore()) {
    }
    if (pending_.empty()) return false;
    const size_t n = std::min(wanted, pending_.size());
    out.insert(out.end(), pending_.begin(), pending_.begin() + static_cast<long>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    position_ += static_cast<int64_t>(n) / channels_;
    return true;
}

}  // namespace varnek::cut
