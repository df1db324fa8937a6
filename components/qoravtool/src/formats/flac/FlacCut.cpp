/*
 * Builds the frames of an exact FLAC cut and, alongside, the MD5 of its samples. A frame kept
 * whole goes to a threaded decoder for the hash only, while its packet is renumbered; a partial
 * one is decoded at once and stored again from its samples. Both paths feed one running hash, so
 * the threaded decoder must be emptied before a partial frame is added. Frames must therefore be
 * taken in stream order, and md5() called after the last of them.
 */
#include "formats/flac/FlacCut.h"

#include <algorithm>
#include <cstring>

#include "analysis/InputMedia.h"
#include "formats/flac/FlacFrameNumber.h"
#include "formats/flac/FlacVerbatimFrame.h"

namespace qoravtool {

std::unique_ptr<FlacCut> FlacCut::create(const AVCodecParameters* parameters, AVRational timeBase,
                                         int threads) {
    const int bits = parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample
                                                         : parameters->bits_per_coded_sample;
    // The depth sets the shifts and byte widths below, so a stream without a usable one gets no
    // cut.
    if (bits < 4 || bits > 32) return nullptr;
    EngineError why;
    CodecContextPtr decoder = InputMedia::openDecoder(parameters, timeBase, &why);
    if (!decoder) return nullptr;
    // FFmpeg's FLAC decoder decodes frames on several threads, in order.
    CodecContextPtr whole(avcodec_alloc_context3(decoder->codec));
    if (!whole || avcodec_parameters_to_context(whole.get(), parameters) < 0) return nullptr;
    whole->pkt_timebase = timeBase;
    whole->thread_count = threads;
    // Frame threading delays the output: a frame received during take() may belong to a packet
    // sent several calls earlier.
    whole->thread_type = FF_THREAD_FRAME;
    if (avcodec_open2(whole.get(), decoder->codec, nullptr) < 0) return nullptr;
    std::unique_ptr<FlacCut> cut(new FlacCut(std::move(decoder), std::move(whole), bits,
                                             parameters->ch_layout.nb_channels,
                                             parameters->sample_rate));
    if (!cut->frame_ || !cut->md5_.valid()) return nullptr;
    return cut;
}

FlacCut::FlacCut(CodecContextPtr decoder, CodecContextPtr wholeDecoder, int bitsPerSample,
                 int channels, int sampleRate)
    : decoder_(std::move(decoder)),
      wholeDecoder_(std::move(wholeDecoder)),
      frame_(makeFrame()),
      bits_(bitsPerSample),
      channels_(channels),
      rate_(sampleRate) {}

// Appends after what bytes already holds. A frame of another layout or an empty range is refused
// before anything is appended.
bool FlacCut::signatureOf(const AVFrame* frame, int from, int to, int channels, int bits,
                          std::vector<uint8_t>& bytes, std::vector<int32_t>* pcm) {
    const int count = frame->nb_samples;
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if ((packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32) ||
        frame->ch_layout.nb_channels != channels || from < 0 || to > count || from >= to)
        return false;
    const size_t values = static_cast<size_t>(to - from) * channels;
    const size_t at = bytes.size();
    // The signature covers the samples as little-endian bytes of the depth rounded up.
    const int width = (bits + 7) / 8;
    bytes.resize(at + values * static_cast<size_t>(width));
    uint8_t* out = bytes.data() + at;
    if (!pcm && format == AV_SAMPLE_FMT_S16 && bits == 16) {
        // Interleaved 16-bit samples are, on this little-endian machine, the signature's bytes.
        std::memcpy(out, frame->extended_data[0] + static_cast<size_t>(from) * channels * 2,
                    values * 2);
        return true;
    }
    if (!pcm && format == AV_SAMPLE_FMT_S32 && bits == 24) {
        const int32_t* in = reinterpret_cast<const int32_t*>(frame->extended_data[0]) +
                            static_cast<size_t>(from) * channels;
        for (size_t i = 0; i < values; ++i, out += 3) {
            // The 24 bits sit at the top of the 32: 0x12345600 becomes 0x123456, stored as 56 34
            // 12.
            const uint32_t v = static_cast<uint32_t>(in[i]) >> 8;
            out[0] = static_cast<uint8_t>(v);
            out[1] = static_cast<uint8_t>(v >> 8);
            out[2] = static_cast<uint8_t>(v >> 16);
        }
        return true;
    }
    // The decoder's samples are left-justified in 16 or 32 bits.
    const int shift = (packed == AV_SAMPLE_FMT_S16 ? 16 : 32) - bits;
    const int n = to - from;
    if (pcm) pcm->resize(values);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < n; ++i) {
            const int sample = from + i;
            int32_t v;
            if (packed == AV_SAMPLE_FMT_S16) {
                const int16_t* p =
                    planar ? reinterpret_cast<const int16_t*>(frame->extended_data[c]) + sample
                           : reinterpret_cast<const int16_t*>(frame->extended_data[0]) +
                                 static_cast<size_t>(sample) * channels + c;
                v = *p;
            } else {
                const int32_t* p =
                    planar ? reinterpret_cast<const int32_t*>(frame->extended_data[c]) + sample
                           : reinterpret_cast<const int32_t*>(frame->extended_data[0]) +
                                 static_cast<size_t>(sample) * channels + c;
                v = *p;
            }
            v = shift > 0 ? v >> shift : v;
            // The output is interleaved even when the frame is planar: in stereo, sample 3 of
            // channel 1 is value 7.
            const size_t index = static_cast<size_t>(i) * channels + c;
            if (pcm) (*pcm)[index] = v;
            for (int b = 0; b < width; ++b)
                out[index * width + b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
        }
    }
    return true;
}

// pcm_ is replaced only with keepSamples; otherwise it still holds an earlier frame's samples.
bool FlacCut::extract(const AVFrame* frame, int from, int to, bool keepSamples) {
    bytes_.clear();
    if (!signatureOf(frame, from, to, channels_, bits_, bytes_, keepSamples ? &pcm_ : nullptr))
        return false;
    md5_.update(bytes_.data(), bytes_.size());
    return true;
}

bool FlacCut::receiveWhole(bool all) {
    for (;;) {
        const int status = avcodec_receive_frame(wholeDecoder_.get(), frame_.get());
        // Needing more input is normal between packets, but once draining it counts as a failure,
        // because the end of the stream must come instead.
        if (status == AVERROR(EAGAIN) && !all) return true;
        if (status == AVERROR_EOF) return true;
        if (status < 0) return false;
        const bool ok = extract(frame_.get(), 0, frame_->nb_samples, false);
        av_frame_unref(frame_.get());
        if (!ok) return false;
    }
}

bool FlacCut::drainWhole() {
    // With nothing sent the decoder stays open, so a partial first frame does not close it to the
    // whole frames that follow. Once drained it accepts no more packets, hence the flag.
    if (!sentWhole_ || drained_) return true;
    drained_ = true;
    return avcodec_send_packet(wholeDecoder_.get(), nullptr) >= 0 && receiveWhole(true);
}

bool FlacCut::take(AVPacket* packet, int from, int to, int frameSamples) {
    const int n = to - from;
    if (from < 0 || n <= 0 || to > frameSamples) return false;
    // After draining, even a whole frame takes the other path and is decoded and stored again.
    if (from == 0 && to == frameSamples && !drained_) {
        // A whole frame: decoded on the decoder's threads for the signature, in order, while
        // the copy goes on.
        PacketPtr copy(av_packet_clone(packet));
        if (!copy) return false;
        for (;;) {
            const int sent = avcodec_send_packet(wholeDecoder_.get(), copy.get());
            // The decoder's queue is full: one finished frame is taken out and hashed, then the
            // same packet is offered again.
            if (sent == AVERROR(EAGAIN)) {
                const int got = avcodec_receive_frame(wholeDecoder_.get(), frame_.get());
                if (got < 0) return false;
                const bool ok = extract(frame_.get(), 0, frame_->nb_samples, false);
                av_frame_unref(frame_.get());
                if (!ok) return false;
                continue;
            }
            if (sent < 0) return false;
            break;
        }
        sentWhole_ = true;
        if (!receiveWhole(false)) return false;
        // samples_ still excludes this frame, so it is the frame's first sample counted from the
        // cut's start.
        if (!FlacFrameNumber::renumberBySample(packet, samples_)) return false;
    } else {
        // A frame at an end: the samples before it are in the signature first.
        if (!drainWhole()) return false;
        if (avcodec_send_packet(decoder_.get(), packet) < 0) return false;
        if (avcodec_receive_frame(decoder_.get(), frame_.get()) < 0) return false;
        // from and to count within frameSamples, so a decoded frame of another length would make
        // them point at the wrong samples.
        const bool ok = frame_->nb_samples == frameSamples && extract(frame_.get(), from, to, true);
        av_frame_unref(frame_.get());
        if (!ok) return false;
        const std::vector<uint8_t> frame =
            FlacVerbatimFrame::encode(pcm_.data(), n, channels_, bits_, rate_, samples_);
        if (frame.empty()) return false;
        // This also clears the packet's times, duration and stream index; a caller that needs them
        // must set them again.
        av_packet_unref(packet);
        if (av_new_packet(packet, static_cast<int>(frame.size())) < 0) return false;
        std::memcpy(packet->data, frame.data(), frame.size());
    }
    // The minimum runs one frame behind, so the last block never enters it: blocks of 4096, 4096
    // and 700 give a minimum of 4096. After a single frame it is still 0, and minBlock() answers
    // with lastBlock_.
    if (samples_ > 0) {
        minBlock_ = minBlock_ ? std::min(minBlock_, lastBlock_) : lastBlock_;
        maxBlock_ = std::max(maxBlock_, lastBlock_);
    }
    lastBlock_ = n;
    maxBlock_ = std::max(maxBlock_, n);
    // Unlike the block sizes, the byte sizes include the last frame, measured on the packet as it
    // now stands; 0 means none seen yet.
    minFrame_ = minFrame_ ? std::min(minFrame_, packet->size) : packet->size;
    maxFrame_ = std::max(maxFrame_, packet->size);
    samples_ += static_cast<uint64_t>(n);
    return true;
}

std::optional<std::array<uint8_t, 16>> FlacCut::md5() {
    // Frames still inside the threaded decoder are hashed first, or the digest would lack the
    // cut's final whole frames.
    if (!drainWhole()) return std::nullopt;
    const std::array<uint8_t, 16> out = md5_.finish();
    if (!md5_.valid()) return std::nullopt;
    return out;
}

}  // namespace qoravtool
