/*
 * Produces the WAV by the first of three routes that works: copying the samples, decoding in
 * segments, or decoding with one decoder. run() settles the format and the range and begins one
 * PcmSink, which the routes share and which is told the range's start and end. A route that gives
 * up after reading leaves its input used, so the next one opens the source again; after the
 * segments the sink is restarted too. Each successful route ends with sink.finish(), and each
 * failure leaves its reason in control_.
 */
#include "preview/PcmConverter.h"

#include <string>
#include <vector>

#include "analysis/InputMedia.h"
#include "core/RunControl.h"
#include "preview/PcmCopy.h"
#include "preview/PcmSink.h"
#include "preview/SampleConverter.h"
#include "preview/SegmentPipeline.h"

namespace qoravtool {
namespace {

constexpr int kMaxChannels = 8;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

// Empties the decoder after a packet, which may give several frames or none. The samples gather in
// pcm until the caller writes and clears it.
bool receiveAll(AVCodecContext* decoder, AVFrame* frame, SampleConverter& converter,
                std::vector<uint8_t>& pcm, RunControl& control) {
    for (;;) {
        // AVERROR(EAGAIN), when the decoder wants another packet, and AVERROR_EOF, once it is
        // drained, are negative too and end the loop as a success.
        const int got = avcodec_receive_frame(decoder, frame);
        if (got == AVERROR(ENOMEM))
            return control.fail(ErrorCode::kOutOfMemory, "avcodec_receive_frame", got);
        // Other errors are a damaged packet: like the ffmpeg command line, go on with the next.
        if (got < 0) return true;
        const bool converted = converter.convert(frame, pcm);
        // Released before the result is tested, so the frame is free on both paths.
        av_frame_unref(frame);
        if (!converted) return control.fail(ErrorCode::kDecode, "converting the samples");
    }
}

}  // namespace

PcmConverter::PcmConverter(SourceInfo source, ConversionSettings settings, RunControl& control)
    : source_(std::move(source)), settings_(std::move(settings)), control_(control) {}

bool PcmConverter::run(int fd) {
    // A setting of 0 or less keeps the source's value, so the limits below also apply to the
    // source: one with 10 channels fails unless the settings ask for fewer.
    channels_ = settings_.channels > 0 ? settings_.channels : source_.channels;
    sampleRate_ = settings_.sampleRate > 0 ? settings_.sampleRate : source_.sampleRate;
    if (channels_ < 1 || channels_ > kMaxChannels)
        return control_.fail(ErrorCode::kBadArgument,
                             std::to_string(channels_) + " channels (1 to 8 are possible)");
    if (sampleRate_ < kMinRate || sampleRate_ > kMaxRate)
        return control_.fail(ErrorCode::kBadArgument, "a rate of " + std::to_string(sampleRate_) +
                                                          " Hz (1000 to 768000 are possible)");

    EngineError why;
    std::unique_ptr<InputMedia> input =
        InputMedia::open(source_.path, source_.demuxer, &control_, &why);
    if (!input) return control_.fail(why);
    // Only a known duration can refuse the start; with a duration of 0 the range goes on
    // unchecked.
    if (source_.durationUs > 0 && settings_.startUs >= source_.durationUs)
        return control_.fail(ErrorCode::kBadRange, "the range starts at or after the end");

    const ChannelLayout layout(channels_);
    // u.mask has a meaning only in a layout of native order; 0 stands for no mask.
    const uint64_t mask = layout->order == AV_CHANNEL_ORDER_NATIVE ? layout->u.mask : 0;
    // The nearest samples to the range's times.
    const int64_t start = av_rescale(settings_.startUs, sampleRate_, 1000000);
    const int64_t endUs = settings_.endWithin(source_.durationUs);
    // A negative end stays -1 and is not scaled; PcmCopy::run() takes it as the source's end.
    const int64_t end = endUs >= 0 ? av_rescale(endUs, sampleRate_, 1000000) : -1;
    // Counts the whole source's samples, not the range's.
    const int64_t expected = av_rescale(source_.durationUs, sampleRate_, 1000000);
    PcmSink sink(fd, channels_, sampleRate_, mask, start, end, expected, control_);
    if (!sink.begin()) return false;

    // suits() reads nothing, so when it declines, the input goes on to the decoders as it is.
    if (settings_.options.directCuts && PcmCopy::suits(*input, channels_, sampleRate_)) {
        if (const auto samples = PcmCopy::locate(*input, source_.fileSize)) {
            if (!PcmCopy::run(source_.path, *samples, start, end, sink, control_) || !sink.finish())
                return false;
            // Reported only after finish() succeeded, and only if a callback was set.
            if (settings_.options.directCutMade) settings_.options.directCutMade("pcm");
            return true;
        }
        // The first packet was read: the decoder starts on a new demuxer.
        input = InputMedia::open(source_.path, source_.demuxer, &control_, &why);
        if (!input) return control_.fail(why);
    }
    const int threads = settings_.options.decodingThreads();
    if (SegmentPipeline::suits(input->audio()->codecpar, source_.durationUs, threads)) {
        SegmentPipeline pipeline(*input, sink, control_, threads);
        const SegmentPipeline::Outcome outcome = pipeline.run(layout.get(), sampleRate_);
        if (outcome == SegmentPipeline::Outcome::kDone) return sink.finish();
        if (outcome == SegmentPipeline::Outcome::kFailed) return false;
        // Asked before the second decode, so that a stop does not open the source and begin again.
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
        // The segments did not join up: decode once more with one decoder.
        input = InputMedia::open(source_.path, source_.demuxer, &control_, &why);
        if (!input) return control_.fail(why);
        // The pipeline was given this same sink, so it has to start over before the samples are
        // sent from the beginning again.
        if (!sink.restart()) return false;
    }
    if (!decodeSequentially(*input, sink)) return false;
    // A read cut short by a stop leaves the decoding loop just as the end of the file does;
    // without this test a partial file would be finished as complete.
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    return sink.finish();
}

// Decodes from the input's current position, without seeking to the range's start; the sink knows
// which samples are wanted.
bool PcmConverter::decodeSequentially(InputMedia& input, PcmSink& sink) {
    EngineError why;
    CodecContextPtr decoder = input.openDecoder(&why);
    if (!decoder) return control_.fail(why);
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    if (!packet || !frame) return control_.fail(ErrorCode::kOutOfMemory, "a packet or a frame");
    SampleConverter converter(ChannelLayout(channels_).get(), sampleRate_);
    std::vector<uint8_t> pcm;

    // Once the sink is full, the rest of the source is not read.
    while (!sink.full()) {
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
        if (av_read_frame(input.format(), packet.get()) < 0) break;
        if (packet->stream_index != input.audioIndex()) {
            av_packet_unref(packet.get());
            continue;
        }
        // Errors other than ENOMEM do not end the conversion. receiveAll() empties the decoder
        // after each packet, which leaves room for the next.
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent == AVERROR(ENOMEM))
            return control_.fail(ErrorCode::kOutOfMemory, "avcodec_send_packet", sent);
        if (!receiveAll(decoder.get(), frame.get(), converter, pcm, control_) || !sink.write(pcm))
            return false;
        pcm.clear();
    }
    // The null packet makes the decoder give the frames it still holds. They must pass through the
    // converter before flush() takes out its own remainder, and one write then takes both.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!receiveAll(decoder.get(), frame.get(), converter, pcm, control_)) return false;
    if (!converter.flush(pcm))
        return control_.fail(ErrorCode::kDecode, "converting the last samples");
    return sink.write(pcm);
}

}  // namespace qoravtool
