/*
 * Carries 16-bit samples from the source file to the sink without a decoder. suits() judges by the
 * stream's parameters alone, locate() then reads one packet to learn where the samples begin, and
 * run() uses that result on a descriptor of its own. Positions are counted in whole sample frames
 * and turned into bytes only for the copy. The bytes go through PlacedCopy when the sink can allot
 * room, otherwise through a buffer.
 */
#include "preview/PcmCopy.h"

#include <fcntl.h>

#include <algorithm>
#include <string_view>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "analysis/InputMedia.h"
#include "core/RunControl.h"
#include "preview/PcmSink.h"
#include "preview/PlacedCopy.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {

bool PcmCopy::suits(const InputMedia& input, int channels, int rate) {
    const AVCodecParameters* par = input.audio()->codecpar;
    const std::string_view demuxer = input.format()->iformat->name;
    const bool pcm16 = par->codec_id == AV_CODEC_ID_PCM_S16LE ||
                       (par->codec_id == AV_CODEC_ID_PCM_S16BE && demuxer == "aiff");
    // The block_align test requires frames without padding, 4 bytes for stereo. The duration must
    // be known because locate() limits the frame count by it.
    return pcm16 && (demuxer == "wav" || demuxer == "aiff") &&
           par->ch_layout.nb_channels == channels && par->sample_rate == rate &&
           par->block_align == 2 * channels && input.audio()->duration != AV_NOPTS_VALUE &&
           input.audio()->duration > 0;
}

std::optional<PcmCopy::Samples> PcmCopy::locate(InputMedia& input, int64_t fileSize) {
    const AVStream* audio = input.audio();
    const PacketPtr first = input.readAudioPacket();
    // A negative pos means the demuxer does not know the position; one beyond the file would make
    // the frame count negative.
    if (!first || first->pos < 0 || first->pos > fileSize) return std::nullopt;
    Samples samples;
    samples.offset = first->pos;
    samples.frameBytes = audio->codecpar->block_align;
    samples.bigEndian = audio->codecpar->codec_id == AV_CODEC_ID_PCM_S16BE;
    const int64_t stated = av_rescale_q(audio->duration, audio->time_base,
                                        AVRational{1, audio->codecpar->sample_rate});
    // A header may state more than the file holds: with 1000 frames stated, an offset of 44,
    // 4-byte frames and 3646 bytes, 3602 / 4 gives 900, and the odd 2 bytes are left out.
    samples.frames = std::min(stated, (fileSize - samples.offset) / samples.frameBytes);
    return samples;
}

bool PcmCopy::run(const std::string& path, const Samples& samples, int64_t from, int64_t to,
                  PcmSink& sink, RunControl& control) {
    varnek::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return control.failErrno(ErrorCode::kRead, "opening the source");
    const int64_t frameBytes = samples.frameBytes;
    const int64_t first = std::clamp<int64_t>(from, 0, samples.frames);
    // Clamped from first upwards, so last is never below it: 1200 to 1500 in 1000 frames gives
    // 1000 and 1000, an empty copy.
    const int64_t last = to < 0 ? samples.frames : std::clamp<int64_t>(to, first, samples.frames);
    // The sink counts from the source's first frame, so it must hear of the frames passed over
    // before it gets any samples.
    sink.skip(first);
    const int64_t end = samples.offset + last * frameBytes;

    const int64_t at = samples.offset + first * frameBytes;
    // An empty range is a success and asks for no room.
    if (at >= end) return true;
    const size_t bytes = static_cast<size_t>(end - at);
    const int64_t placed = sink.allot(bytes);
    if (placed >= 0) {
        PlacedCopy copy(fd.get(), at, bytes, samples.frameBytes, samples.bigEndian, sink, control);
        return copy.run(sink.fd(), static_cast<uint64_t>(placed));
    }

    // A file system that cannot allocate the room ahead: the samples are read, swapped and
    // written in turn.
    constexpr size_t kWriteBytes = size_t{1} << 20;
    // Rounded down to whole frames, so that no sample is split between two pieces when swapped:
    // 6-byte frames give 1048572 bytes.
    const size_t piece = kWriteBytes / frameBytes * frameBytes;
    std::vector<uint8_t> buffer(piece);
    for (size_t done = 0; done < bytes; done += piece) {
        if (control.stopRequested()) return control.fail(ErrorCode::kStopped, "");
        const size_t want = std::min(piece, bytes - done);
        if (!readSamples(fd.get(), buffer.data(), want, at + static_cast<int64_t>(done), control))
            return false;
        // Swapped in place before the write, as the sink is given little-endian samples.
        if (samples.bigEndian) swapSampleBytes(buffer.data(), want);
        if (!sink.write(buffer.data(), want)) return false;
    }
    return true;
}

}  // namespace qoravtool
