/*
 * Decides whether a file is usable audio and collects its properties. probe takes the file's
 * identity from stat, opens it through InputMedia, copies the stream's fields and then has
 * decodesAFrame prove that samples come out. That trial also yields the offset of the first audio
 * packet, which PlayedLength needs, so the duration is computed last.
 */
#include "analysis/SourceProbe.h"

#include <sys/stat.h>

#include "analysis/InputMedia.h"
#include "analysis/PlayedLength.h"

namespace qoravtool {
namespace {

// A source is accepted once its decoder gives a frame; random bytes that a demuxer takes for
// media fail here.
constexpr int kPacketsToFirstFrame = 256;

// firstAudioPos receives the file offset of the first audio packet (-1 when unknown).
bool decodesAFrame(const InputMedia& media, EngineError* why, int64_t* firstAudioPos) {
    CodecContextPtr decoder = media.openDecoder(why);
    if (!decoder) return false;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    if (!packet || !frame) {
        *why = EngineError(ErrorCode::kOutOfMemory, "a packet or a frame");
        return false;
    }
    // The limit counts packets of every stream, not just the audio one, which bounds the reading
    // even when little audio is interleaved.
    for (int read = 0; read < kPacketsToFirstFrame; ++read) {
        const int status = av_read_frame(media.format(), packet.get());
        // The end of the input and a read error are treated alike: the null packet sent below
        // drains the decoder, which may still hold frames it had delayed.
        const bool ended = status < 0;
        if (!ended && packet->stream_index != media.audioIndex()) {
            av_packet_unref(packet.get());
            continue;
        }
        // Has to be read before av_packet_unref, which resets the packet's fields.
        if (!ended && *firstAudioPos < 0) *firstAudioPos = packet->pos;
        const int sent = avcodec_send_packet(decoder.get(), ended ? nullptr : packet.get());
        av_packet_unref(packet.get());
        // A damaged packet does not condemn the source, as a later one may still decode. Other
        // errors end the trial.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
            *why = EngineError(ErrorCode::kNotMedia, "avcodec_send_packet", sent);
            return false;
        }
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got < 0) break;
            const bool hasSamples = frame->nb_samples > 0;
            av_frame_unref(frame.get());
            if (hasSamples) return true;
        }
        if (ended) {
            *why = EngineError(ErrorCode::kNotMedia, "the audio stream decodes to no samples");
            return false;
        }
    }
    *why = EngineError(ErrorCode::kNotMedia, "no samples in the first packets of the audio stream");
    return false;
}

}  // namespace

std::optional<SourceInfo> SourceProbe::probe(const std::string& path, EngineError* why,
                                             std::unique_ptr<InputMedia>* opened) {
    struct stat fileInfo {};
    // An empty path is left for InputMedia::open to report, so that its own message reaches the
    // caller.
    if (!path.empty() && ::stat(path.c_str(), &fileInfo) != 0) {
        *why = EngineError::fromErrno(ErrorCode::kNotAFile, path);
        return std::nullopt;
    }
    // Refuses an empty path and anything but a regular file too.
    std::unique_ptr<InputMedia> media = InputMedia::open(path, nullptr, nullptr, why);
    if (!media) return std::nullopt;

    SourceInfo info;
    info.path = path;
    // FFmpeg's input formats are static objects, so this pointer stays valid after media is
    // closed.
    info.demuxer = media->format()->iformat;
    info.device = fileInfo.st_dev;
    info.inode = fileInfo.st_ino;
    info.fileSize = fileInfo.st_size;
    // Widened to 64 bits before multiplying: 10 s and 5 ns become 10000000005.
    info.modifiedNs = int64_t{fileInfo.st_mtim.tv_sec} * 1000000000 + fileInfo.st_mtim.tv_nsec;
    const AVFormatContext* format = media->format();
    info.formatName = format->iformat->name ? format->iformat->name : "";
    info.formatLongName = format->iformat->long_name ? format->iformat->long_name : "";
    info.containerBitRate = format->bit_rate > 0 ? format->bit_rate : 0;
    info.streamCount = static_cast<int>(format->nb_streams);
    info.audioStream = media->audioIndex();
    const AVCodecParameters* par = media->audio()->codecpar;
    info.codecName = avcodec_get_name(par->codec_id);
    info.channels = par->ch_layout.nb_channels;
    info.sampleRate = par->sample_rate;
    info.bitRate = par->bit_rate > 0 ? par->bit_rate : info.containerBitRate;

    // Stays -1 when no packet states its position. PlayedLength then skips reading an MP3's Info
    // frame and uses the stated duration.
    int64_t firstAudioPos = -1;
    if (!decodesAFrame(*media, why, &firstAudioPos)) return std::nullopt;
    info.durationUs = PlayedLength::durationUs(*media, path, info.fileSize, firstAudioPos);
    // Moved only now, after the last use of media. On each failure above, *opened is left
    // untouched.
    if (opened) *opened = std::move(media);
    return info;
}

}  // namespace qoravtool
