/*
 * Opens a file, decodes its best audio stream and hands out interleaved float samples with a
 * running count of where they stand in the source. read() pulls frames through decodeMore(), which
 * feeds packets to the codec and lets append() put the converted samples in pending_; what a
 * caller did not ask for waits there for the next read. position_ is the number of the first
 * sample in pending_, so a seek clears pending_ and leaves it to a later decoded frame to set
 * position_ anew. Seeks in a plain MP3 file go by byte offset over a map of its frames, in others
 * by time stamp.
 */
#include "decode/PcmDecoder.h"

#include <algorithm>
#include <string_view>

namespace varnek::cut {
namespace {

// The samples of channel c of a frame into out, every channels-th float.
template <typename T>
void convert(const AVFrame& f, bool planar, int c, int channels, float scale, float offset,
             float* out) {
    // Planar audio has one array per channel; packed audio has all channels interleaved in the
    // first array, so channel c starts at element c and recurs every channels elements.
    const T* data = reinterpret_cast<const T*>(planar ? f.extended_data[c] : f.extended_data[0]);
    const int step = planar ? 1 : channels;
    const T* at = planar ? data : data + c;
    for (int i = 0; i < f.nb_samples; ++i, at += step, out += channels)
        *out = (static_cast<float>(*at) - offset) * scale;
}

}  // namespace

std::unique_ptr<AVFormatContext, FormatCloser> openContainer(const std::string& path) {
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input frees the context itself, so raw needs an owner only from the
    // next line on.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
    return format;
}

PcmDecoder::PcmDecoder(const std::string& path) : path_(path) {
    // This sets the log level of FFmpeg for the whole process, not just for this decoder.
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
    // Built in a local and moved to codec_ only at the end, so each early return leaves valid()
    // false and the methods that check codec_ can rely on the format, packet, frame, channels and
    // rate.
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec ||
        avcodec_parameters_to_context(codec.get(), format_->streams[stream_]->codecpar) < 0)
        return;
    codec->thread_count = 1;
    // The decoder needs the time base to read packet time stamps, for instance to move a frame's
    // stamp along when it drops leading samples.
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

// Prefers the audio stream's own duration and falls back to the container's, which is in units of
// AV_TIME_BASE. A stream of 90000 ticks of 1/1000 s at 44100 Hz gives 3969000.
int64_t PcmDecoder::lengthEstimate() const {
    if (!codec_) return 0;
    const AVStream* stream = format_->streams[stream_];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate_});
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        return av_rescale(format_->duration, rate_, AV_TIME_BASE);
    return 0;
}

int64_t PcmDecoder::mp3FrameSamples() const {
    // MPEG-1 Layer III (32 to 48 kHz) has frames of 1152 samples, MPEG-2 and 2.5 of 576.
    return rate_ >= 32000 ? 1152 : 576;
}

bool PcmDecoder::seekToByte(int64_t offset) {
    if (av_seek_frame(format_.get(), stream_, offset, AVSEEK_FLAG_BYTE) < 0) return false;
    // The codec still holds data from the old place, and after the end it takes no more packets
    // until it is flushed.
    avcodec_flush_buffers(codec_.get());
    pending_.clear();
    ended_ = false;
    return true;
}

// Only resets the counting; the callers move the demuxer with seekToByte(0) first. Without
// endSample_ read() no longer cuts the end itself, as a decode from the start does not need it.
bool PcmDecoder::restart() {
    frameOffsets_.clear();
    endSample_.reset();
    positionFromFrames_ = false;
    position_ = 0;
    return false;
}

// Builds the map, then finds mp3Correction_ by matching samples decoded after a seek with the same
// stretch decoded from the start. It moves this decoder's own demuxer, so after success the
// decoder does not stand at the start; after failure the callers drop the map through restart().
bool PcmDecoder::mapMp3Frames() {
    // The frames' offsets, from one pass of the demuxer without decoding.
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet) return false;
    while (av_read_frame(format_.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream_ && packet->pos >= 0) {
            size_t size = 0;
            if (const uint8_t* skip =
                    av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip && size >= 8) {
                // The side data holds two little-endian 32-bit numbers: samples to drop at the
                // front, then at the back. Bytes 81, 4, 0, 0 give 81 + 4 * 256 = 1105. Widening to
                // int64_t first keeps the shift by 24 out of the sign bit.
                const auto word = [&](int at) {
                    return int64_t{skip[at]} | int64_t{skip[at + 1]} << 8 |
                           int64_t{skip[at + 2]} << 16 | int64_t{skip[at + 3]} << 24;
                };
                if (frameOffsets_.empty()) startSkip_ = word(0);
                endDiscard_ += word(4);  // the padding the last frames' decode drops
            }
            frameOffsets_.push_back(packet->pos);
        }
        av_packet_unref(packet.get());
    }
    // How the samples after a seek stand against the frames' numbers is measured once: the
    // decode after a seek to a frame near the start against the decode from the start.
    constexpr int64_t kFrames = 48;
    constexpr int64_t kSeekFrame = 16;
    const int64_t frameSamples = mp3FrameSamples();
    // A file of fewer than 48 frames gets no map; its seeks go back to the start.
    if (static_cast<int64_t>(frameOffsets_.size()) < kFrames) return false;
    std::vector<float> reference;
    {
        // A second decoder gives the reference, since this one's demuxer has just run to the end
        // of the file.
        PcmDecoder fromStart(path_);
        while (static_cast<int64_t>(reference.size()) < kFrames * frameSamples * channels_ &&
               fromStart.read(reference, static_cast<size_t>(frameSamples))) {
        }
    }
    // Zero during the measurement, so that the label below is the uncorrected number.
    mp3Correction_ = 0;
    if (!seekToByte(frameOffsets_[kSeekFrame])) return false;
    positionFromFrames_ = true;
    std::vector<float> after;
    if (!read(after, static_cast<size_t>(frameSamples * 24))) return false;
    // read() has moved position_ past what it returned, so taking that length off gives the number
    // of the first sample in after.
    const int64_t label = position_ - static_cast<int64_t>(after.size()) / channels_;
    // Past the frames the seek's decode needs to settle.
    const int64_t skipFrames = 6 * frameSamples;
    const int64_t window = frameSamples;
    if (static_cast<int64_t>(after.size()) / channels_ < skipFrames + window) return false;
    // Tries shifts of up to three frames either way and takes the first at which one frame's worth
    // of samples is exactly equal. With 1152 samples a frame and a startSkip_ of 1105, label is 16
    // * 1152 - 1105 = 17327 and the window is looked for around 17327 + 6912 = 24239, well inside
    // the 55296 reference samples.
    for (int64_t c = -3 * frameSamples; c <= 3 * frameSamples; ++c) {
        const int64_t at = label + skipFrames + c;
        if (at < 0 || (at + window) * channels_ > static_cast<int64_t>(reference.size())) continue;
        if (std::equal(after.begin() + skipFrames * channels_,
                       after.begin() + (skipFrames + window) * channels_,
                       reference.begin() + at * channels_)) {
            mp3Correction_ = c;
            return true;
        }
    }
    return false;
}

// False also means a target so near the start that decoding begins there; the decoder is then at
// sample 0 and can still be read forward.
bool PcmDecoder::seekMp3Before(int64_t sample) {
    if (frameOffsets_.empty() && !mapMp3Frames()) {
        seekToByte(0);
        return restart();
    }
    const int64_t frameSamples = mp3FrameSamples();
    // A few frames before, for the bit reservoir and the overlap of the first one's decode.
    constexpr int64_t kPreRollFrames = 10;
    // Undoes the numbering that decodeMore() gives a frame. Sample 100000 with a startSkip_ of
    // 1105 and no correction is in frame 101105 / 1152 = 87, so the seek goes to frame 77, whose
    // first sample is 77 * 1152 - 1105 = 87599.
    const int64_t frame =
        std::clamp<int64_t>((sample + startSkip_ - mp3Correction_) / frameSamples - kPreRollFrames,
                            0, static_cast<int64_t>(frameOffsets_.size()) - 1);
    if (frame < kPreRollFrames) {
        // Decoding from the start counts from its first sample.
        seekToByte(0);
        return restart();
    }
    if (!seekToByte(frameOffsets_[static_cast<size_t>(frame)])) return false;
    positionFromFrames_ = true;
    // The whole decode's length: every frame, less what its first and last frames drop.
    endSample_ =
        static_cast<int64_t>(frameOffsets_.size()) * frameSamples - startSkip_ - endDiscard_;
    return true;
}

bool PcmDecoder::mapFrames() {
    if (!codec_ || codec_->codec_id != AV_CODEC_ID_MP3 ||
        std::string_view(containerName()) != "mp3")
        return false;
    if (!frameOffsets_.empty()) return true;
    if (mapMp3Frames()) return true;
    seekToByte(0);
    return restart();
}

void PcmDecoder::takeFrameMap(const PcmDecoder& other) {
    // A map of its own is kept, and an empty one is not worth copying. The four values belong
    // together: offsets without their skip and correction would number samples wrongly.
    if (other.frameOffsets_.empty() || !frameOffsets_.empty()) return;
    frameOffsets_ = other.frameOffsets_;
    startSkip_ = other.startSkip_;
    endDiscard_ = other.endDiscard_;
    mp3Correction_ = other.mp3Correction_;
}

bool PcmDecoder::seekBefore(int64_t sample) {
    if (!codec_) return false;
    if (codec_->codec_id == AV_CODEC_ID_MP3 && std::string_view(containerName()) == "mp3")
        return seekMp3Before(sample);
    const AVStream* stream = format_->streams[stream_];
    const int64_t stamp = av_rescale_q(sample, AVRational{1, rate_}, stream->time_base);
    // The backward flag makes the demuxer choose a point at or before the stamp. position_ keeps
    // its old value until read() decodes a frame that has a time stamp.
    if (av_seek_frame(format_.get(), stream_, stamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(codec_.get());
    pending_.clear();
    ended_ = false;
    positionFromStamps_ = true;
    return true;
}

void PcmDecoder::append(const AVFrame& f) {
    const auto format = static_cast<AVSampleFormat>(f.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const size_t at = pending_.size();
    // Room for all channels is made first; each channel then fills its own slots, starting at out
    // + c.
    pending_.resize(at + static_cast<size_t>(f.nb_samples) * static_cast<size_t>(channels_));
    float* out = pending_.data() + at;
    for (int c = 0; c < channels_; ++c) {
        switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8:
                // Unsigned 8-bit audio is centred on 128, so 0 becomes -1, 128 becomes 0 and 255
                // becomes 127 / 128.
                convert<uint8_t>(f, planar, c, channels_, 1 / 128.0f, 128, out + c);
                break;
            case AV_SAMPLE_FMT_S16:
                convert<int16_t>(f, planar, c, channels_, 1 / 32768.0f, 0, out + c);
                break;
            case AV_SAMPLE_FMT_S32:
                convert<int32_t>(f, planar, c, channels_, 1 / 2147483648.0f, 0, out + c);
                break;
            case AV_SAMPLE_FMT_FLT:
                convert<float>(f, planar, c, channels_, 1, 0, out + c);
                break;
            case AV_SAMPLE_FMT_DBL:
                convert<double>(f, planar, c, channels_, 1, 0, out + c);
                break;
            // Samples in another format become silence of the same length, so the count of
            // positions still holds.
            default:
                for (int i = 0; i < f.nb_samples; ++i) out[c + i * channels_] = 0;
                break;
        }
    }
}

// Takes one frame from the codec, feeding it packets for as long as it asks for more. True means a
// frame came, not that pending_ grew: one with another channel count is dropped, and read() simply
// calls again.
bool PcmDecoder::decodeMore() {
    for (;;) {
        const int received = avcodec_receive_frame(codec_.get(), frame_.get());
        if (received == 0) {
            if (positionFromFrames_ && frame_->pkt_pos >= 0) {
                // The binary search relies on the offsets being in file order, as the demuxer
                // delivered them. A frame whose offset is not in the map leaves the flag set, and
                // the next one is tried.
                const auto at =
                    std::lower_bound(frameOffsets_.begin(), frameOffsets_.end(), frame_->pkt_pos);
                if (at != frameOffsets_.end() && *at == frame_->pkt_pos) {
                    const int64_t index = at - frameOffsets_.begin();
                    // Samples already pending come before this frame, so they are taken off to get
                    // the number of the first of them.
                    position_ = index * mp3FrameSamples() - startSkip_ + mp3Correction_ -
                                static_cast<int64_t>(pending_.size()) / channels_;
                    positionFromFrames_ = false;
                }
            }
            if (positionFromStamps_ && frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
                const AVStream* stream = format_->streams[stream_];
                int64_t stamp = frame_->best_effort_timestamp;
                // Stamps may start above or below zero; positions count from the stream's start.
                if (stream->start_time != AV_NOPTS_VALUE) stamp -= stream->start_time;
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
            // The null packet makes the codec give out the frames it still holds; after them it
            // reports AVERROR_EOF, which ends the loop above.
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

bool PcmDecoder::read(std::vector<float>& out, size_t frames) {
    if (!codec_) return false;
    const size_t wanted = frames * static_cast<size_t>(channels_);
    // Stops early at the end or on an error, and what was decoded until then is still handed out.
    // So a read may return fewer frames than asked, and false comes only once nothing is left.
    while (pending_.size() < wanted && decodeMore()) {
    }
    if (pending_.empty()) return false;
    size_t n = std::min(wanted, pending_.size());
    // After an MP3 seek the demuxer no longer drops the last frame's padding; it ends here.
    if (endSample_ && !positionFromFrames_) {
        const int64_t left = std::max<int64_t>(0, *endSample_ - position_);
        n = std::min(n, static_cast<size_t>(left) * static_cast<size_t>(channels_));
        if (n == 0) return false;
    }
    if (out.empty() && n == pending_.size()) {
        std::swap(out, pending_);  // every pending sample, without a copy
        pending_.clear();
    } else {
        out.insert(out.end(), pending_.begin(), pending_.begin() + static_cast<long>(n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    }
    position_ += static_cast<int64_t>(n) / channels_;
    return true;
}

}  // namespace varnek::cut
