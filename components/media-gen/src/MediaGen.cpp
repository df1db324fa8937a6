/*
 * Synthesizes a deterministic test sound and encodes it through FFmpeg's libraries into an audio
 * file. makeSourceOnce skips the work when a non-empty file exists, and otherwise calls
 * writeVoicesOverNoise, which has encode write a partial file and renames it once complete. encode
 * pulls each sample from voicesOverNoiseSample, converts it with store, sends frames to the
 * encoder and lets drain pass the resulting packets to the muxer. Failures travel upwards as false
 * plus a text built by failed. voicesOverNoiseLavfi stands apart: it expresses the same voices as
 * input arguments for a lavfi source.
 */
#include "varnek/MediaGen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace varnek::mediagen {
namespace {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// The output context and the file it writes.
struct OutputFree {
    // The flags are read through the context, so the file is closed before the context is freed.
    // avio_closep also nulls pb, which lets encode close the file itself first without a second
    // close here.
    void operator()(AVFormatContext* f) const {
        if (f->pb != nullptr && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

// Returns false in every case so that callers can write `return failed(...)`. A negative code adds
// FFmpeg's description after the step; the default 0 leaves the step alone, and a null error
// discards the text.
bool failed(std::string* error, const std::string& step, int code = 0) {
    if (error != nullptr) {
        *error = step;
        if (code < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(code, text, sizeof text);
            *error += std::string(": ") + text;
        }
    }
    return false;
}

// The encoder's sample format that the generator writes, preferring float.
AVSampleFormat chooseFormat(const AVCodec* codec) {
    static constexpr AVSampleFormat kWritable[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT,
                                                   AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16,
                                                   AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32};
    // An encoder that publishes no list gets planar float, the first choice below.
    if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
    // The outer loop runs over the preferences, so their order decides and not the encoder's: one
    // listing S16 before FLTP still gets FLTP.
    for (const AVSampleFormat wanted : kWritable)
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted) return wanted;
    return AV_SAMPLE_FMT_NONE;
}

// Writes one sample of range -1 to 1 in the frame's own format. The frame's buffer must already be
// allocated for at least index + 1 samples.
void store(AVFrame* frame, AVSampleFormat format, int channel, int index, int channels, double v) {
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    // Planar formats keep one plane per channel, packed ones interleave all channels in plane 0.
    // For packed stereo, sample 3 of channel 1 lands at 3 * 2 + 1 = 7; in a planar frame it is
    // element 3 of plane 1.
    uint8_t* base = frame->extended_data[planar ? channel : 0];
    const int at = planar ? index : index * channels + channel;
    const double clamped = std::fmax(-1.0, std::fmin(1.0, v));
    // Mapping planar formats to their packed twins lets three cases serve all six formats of
    // chooseFormat. The default case is therefore 32-bit integer, and a format added there needs a
    // case here.
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT:
            reinterpret_cast<float*>(base)[at] = static_cast<float>(clamped);
            break;
        case AV_SAMPLE_FMT_S16:
            reinterpret_cast<int16_t*>(base)[at] =
                static_cast<int16_t>(std::lround(clamped * 32767));
            break;
        default:
            reinterpret_cast<int32_t*>(base)[at] =
                static_cast<int32_t>(std::llround(clamped * 2147483647.0));
            break;
    }
}

// Hands the encoder's packets to the muxer until it asks for more input.
bool drain(AVCodecContext* encoder, AVFormatContext* output, AVStream* stream, AVPacket* packet,
           std::string* error) {
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder wants another frame, EOF that it has been flushed and is empty.
        // Both end the loop successfully.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return failed(error, "encoding", r);
        // The muxer may replace the stream's time base when the header is written, so timestamps
        // are converted from the encoder's. With 1/48000 against 1/1000, a timestamp of 1152
        // becomes 24.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int w = av_interleaved_write_frame(output, packet);
        if (w < 0) return failed(error, "writing a packet", w);
    }
}

// The order matters: the encoder is opened before its parameters are copied to the stream, the
// header comes before any packet, and the trailer follows the flush. On an early return the
// unique_ptrs release everything, but a partly written file stays for the caller to remove.
bool encode(const std::string& path, const SourceSpec& spec, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder.c_str());
    if (codec == nullptr) return failed(error, "no encoder " + spec.encoder);
    const AVSampleFormat format = chooseFormat(codec);
    if (format == AV_SAMPLE_FMT_NONE)
        return failed(error, spec.encoder + " takes no sample format the generator writes");

    AVFormatContext* raw = nullptr;
    const int allocated = avformat_alloc_output_context2(
        &raw, nullptr, spec.container.empty() ? nullptr : spec.container.c_str(), path.c_str());
    if (allocated < 0 || raw == nullptr) return failed(error, "no muxer for " + path, allocated);
    const std::unique_ptr<AVFormatContext, OutputFree> output(raw);

    const std::unique_ptr<AVCodecContext, CodecContextFree> encoder(avcodec_alloc_context3(codec));
    if (!encoder) return failed(error, "out of memory");
    encoder->sample_fmt = format;
    encoder->sample_rate = spec.sampleRate;
    av_channel_layout_default(&encoder->ch_layout, spec.channels);
    // One tick is one sample, so a frame's timestamp is simply the index of its first sample.
    encoder->time_base = AVRational{1, spec.sampleRate};
    if (spec.bitRate > 0) encoder->bit_rate = spec.bitRate;
    // Set before the encoder is opened, because that is when it produces the global header data
    // which such containers store once, outside the packets.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int r = avcodec_open2(encoder.get(), codec, nullptr); r < 0)
        return failed(error, "opening " + spec.encoder, r);

    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (stream == nullptr) return failed(error, "out of memory");
    stream->time_base = encoder->time_base;
    if (const int r = avcodec_parameters_from_context(stream->codecpar, encoder.get()); r < 0)
        return failed(error, "the stream's parameters", r);
    if (!(output->oformat->flags & AVFMT_NOFILE))
        if (const int r = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE); r < 0)
            return failed(error, "creating " + path, r);
    if (const int r = avformat_write_header(output.get(), nullptr); r < 0)
        return failed(error, "writing the header", r);

    const bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    // Encoders with a fixed frame size must get exactly that many samples per frame, except in the
    // last one. The others accept any length and get 1152.
    const int frameSize = encoder->frame_size > 0 && !variable ? encoder->frame_size : 1152;
    const std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!frame || !packet) return failed(error, "out of memory");
    const auto total = static_cast<int64_t>(std::llround(spec.seconds * spec.sampleRate));
    // The last frame holds only the remainder: 48000 samples in frames of 1024 make 46 full frames
    // and one of 896.
    for (int64_t at = 0; at < total; at += frameSize) {
        // The encoder may still hold a reference to the previous buffer, so each round drops ours
        // and allocates anew instead of overwriting it. Unreferencing also resets the fields,
        // which is why format, rate and layout are set every time.
        av_frame_unref(frame.get());
        frame->format = format;
        frame->sample_rate = spec.sampleRate;
        frame->nb_samples = static_cast<int>(std::min<int64_t>(frameSize, total - at));
        if (const int r = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout); r < 0)
            return failed(error, "the frame's layout", r);
        if (const int r = av_frame_get_buffer(frame.get(), 0); r < 0)
            return failed(error, "out of memory", r);
        for (int i = 0; i < frame->nb_samples; ++i)
            for (int c = 0; c < spec.channels; ++c)
                store(frame.get(), format, c, i, spec.channels,
                      voicesOverNoiseSample(at + i, spec.sampleRate, c));
        frame->pts = at;
        if (const int r = avcodec_send_frame(encoder.get(), frame.get()); r < 0)
            return failed(error, "encoding", r);
        if (!drain(encoder.get(), output.get(), stream, packet.get(), error)) return false;
    }
    // A null frame starts the flush; the drain after it collects packets the encoder was still
    // holding back. Without both, the end of the sound could be lost.
    if (const int r = avcodec_send_frame(encoder.get(), nullptr); r < 0)
        return failed(error, "encoding the end", r);
    if (!drain(encoder.get(), output.get(), stream, packet.get(), error)) return false;
    if (const int r = av_write_trailer(output.get()); r < 0)
        return failed(error, "writing the trailer", r);
    // Closed here rather than left to OutputFree, which ignores the result: buffered bytes may
    // fail to reach the disk only now.
    if (!(output->oformat->flags & AVFMT_NOFILE))
        if (const int r = avio_closep(&output->pb); r < 0)
            return failed(error, "closing " + path, r);
    return true;
}

}  // namespace

// Depends on nothing but its arguments, so samples can be computed in any order. The parts add up
// to at most 0.25 + 0.12 + 0.04 = 0.41, well inside full scale.
double voicesOverNoiseSample(int64_t frame, int sampleRate, int channel) {
    constexpr double kPi = std::numbers::pi;
    const double t = static_cast<double>(frame) / sampleRate;
    // A hash of the frame and the channel: white noise that is the same in every run.
    uint64_t x = static_cast<uint64_t>(frame) * 0x9E3779B97F4A7C15ull +
                 static_cast<uint64_t>(channel + 1) * 0xD1B54A32D192ED03ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    // The shift leaves 53 bits, which a double holds exactly; dividing by 2^52 gives 0 to just
    // under 2.
    const double white = static_cast<double>(x >> 11) / 4503599627370496.0 - 1.0;  // -1..1
    const double noise = 0.02 * (1 + std::sin(t)) * white;
    // A new pluck starts every half second at 0.25 and decays to about 0.034 before the next.
    const double pluck = 0.25 * std::exp(-4 * std::fmod(t, 0.5));
    if (channel % 2 == 0) {
        // The pitch rises a semitone per pluck and starts over after eight. At t = 1.6 the step is
        // floor(3.2) / 12 = 3/12, so 220 Hz becomes about 261.6 Hz. Odd channels start over after
        // five, so the two patterns drift apart.
        const double step = std::floor(std::fmod(t * 2, 8)) / 12;
        return pluck * std::sin(2 * kPi * 220 * std::pow(2.0, step) * t) +
               0.12 * std::sin(2 * kPi * (110 + 20 * std::sin(t / 7)) * t) + noise;
    }
    const double step = std::floor(std::fmod(t * 2, 5)) / 12;
    return pluck * std::sin(2 * kPi * 330 * std::pow(2.0, step) * t) +
           0.12 * std::sin(2 * kPi * 165 * t + std::sin(t)) + noise;
}

bool writeVoicesOverNoise(const std::string& path, const SourceSpec& spec, std::string* error) {
    if (spec.seconds <= 0 || spec.sampleRate <= 0 || spec.channels <= 0)
        return failed(error, "nothing to write");
    // The muxer is chosen by the final name; the bytes go to the partial one.
    SourceSpec named = spec;
    // Resolved from the final name because encode sees only the name ending in ".part", which does
    // not reveal the container.
    if (named.container.empty()) {
        const AVOutputFormat* guessed = av_guess_format(nullptr, path.c_str(), nullptr);
        if (guessed == nullptr) return failed(error, "no muxer for " + path);
        named.container = guessed->name;
    }
    const std::string partial = path + ".part";
    if (!encode(partial, named, error)) {
        std::remove(partial.c_str());
        return false;
    }
    // The final name appears only after encode has succeeded, so an interrupted run leaves at most
    // the partial file. makeSourceOnce relies on this when it accepts whatever non-empty file it
    // finds.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return failed(error, "renaming " + partial + " to " + path);
    }
    return true;
}

bool makeSourceOnce(const std::string& path, const SourceSpec& spec) {
    struct stat st {};
    // Only existence and size count; the spec is not compared, so a changed spec takes effect only
    // once the old file is gone.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    std::string why;
    if (writeVoicesOverNoise(path, spec, &why)) return true;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
    return false;
}

// Yields exactly two channels, separated by `|`. The noise comes from random() instead of the
// hash, so its samples differ from those of voicesOverNoiseSample. Commas inside the expressions
// are escaped because a bare one would end the filter.
std::vector<std::string> voicesOverNoiseLavfi(double seconds, int sampleRate) {
    // The formula of voicesOverNoiseSample, in the expression language of aevalsrc.
    const std::string voices =
        "aevalsrc=exprs="
        "0.25*exp(-4*mod(t\\,0.5))*sin(2*PI*220*pow(2\\,floor(mod(t*2\\,8))/12)*t)+"
        "0.12*sin(2*PI*(110+20*sin(t/7))*t)+0.02*(1+sin(t))*(2*random(0)-1)|"
        "0.25*exp(-4*mod(t\\,0.5))*sin(2*PI*330*pow(2\\,floor(mod(t*2\\,5))/12)*t)+"
        "0.12*sin(2*PI*165*t+sin(t))+0.02*(1+sin(t))*(2*random(1)-1)"
        ":s=" +
        std::to_string(sampleRate) + ":d=" + std::to_string(seconds);
    return {"-f", "lavfi", "-i", voices};
}

}  // namespace varnek::mediagen
