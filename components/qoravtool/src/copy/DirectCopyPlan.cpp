#include "copy/DirectCopyPlan.h"

#include <string_view>

#include "analysis/InputMedia.h"
#include "copy/DirectCut.h"
#include "copy/PcmSplitPlan.h"
#include "copy/PlainCopyPlan.h"
#include "core/RunControl.h"
#include "formats/flac/FlacFramesPlan.h"

namespace qoravtool {

DirectCopyPlan::DirectCopyPlan(Kind kind, InputMedia& input, const std::string& path, int threads,
                               RunControl& control)
    : kind_(kind), input_(input), path_(path), threads_(threads), control_(control) {}

std::optional<DirectCopyPlan::Kind> DirectCopyPlan::kindFor(const AVStream* audio,
                                                            const char* demuxerName,
                                                            const char* muxerName) {
    const AVCodecParameters* par = audio->codecpar;
    const std::string_view demuxer = demuxerName;
    const std::string_view muxer = muxerName ? muxerName : "";
    const bool pcm = PcmSplitPlan::splittable(par);
    if (pcm && ((demuxer == "wav" && muxer == "wav") || (demuxer == "aiff" && muxer == "aiff")))
        return Kind::kPcm;
    if (demuxer == "wav" && muxer == "wav" &&
        DirectCut::adpcmBlockSamples(par->codec_id, par->ch_layout.nb_channels, par->block_align) >
            0)
        return Kind::kAdpcm;
    if (par->codec_id == AV_CODEC_ID_MP3 && demuxer == "mp3" && muxer == "mp3") return Kind::kMp3;
    if (par->codec_id == AV_CODEC_ID_FLAC && demuxer == "flac" && muxer == "flac")
        return Kind::kFlac;
    return std::nullopt;
}

const char* DirectCopyPlan::directName() const {
    switch (kind_) {
        case Kind::kPcm:
            return "wav";
        case Kind::kAdpcm:
            return "adpcm";
        case Kind::kFlac:
            return "flac";
        case Kind::kMp3:
            break;
    }
    return "mp3";
}

bool DirectCopyPlan::configure(AVStream*, AVDictionary** options) {
    // An MP3 muxer writes no Info frame; the exact cut writes its own.
    return kind_ != Kind::kMp3 || av_dict_set(options, "write_xing", "0", 0) >= 0;
}

DirectCutResult DirectCopyPlan::copyDirect(const DirectCutOutput& output) {
    DirectCut cut(input_, path_, control_, output);
    switch (kind_) {
        case Kind::kPcm:
            return cut.copyPcm(range_.startSample, range_.endSample);
        case Kind::kAdpcm:
            return cut.copyAdpcm(range_.startSample, range_.endSample);
        case Kind::kFlac:
            return cut.copyFlac(range_.startSample, range_.endSample, threads_, &flacInfo_);
        case Kind::kMp3:
            break;
    }
    // The MP3 demuxer's first timestamp is the skip its tag states, which the exact cut reads
    // itself: the range counts from the first sample a gapless decoder gives.
    return cut.copyMp3(
        range_.startSample - range_.firstSample,
        range_.endSample == INT64_MAX ? INT64_MAX : range_.endSample - range_.firstSample);
}

std::unique_ptr<CopyPlan> DirectCopyPlan::fallback(bool* rebuild) {
    // An MP3 output whose muxer writes its own Info frame, or a FLAC output that holds none of
    // the frames written, is made again.
    *rebuild = kind_ == Kind::kMp3 || kind_ == Kind::kFlac;
    switch (kind_) {
        case Kind::kPcm:
            return std::make_unique<PcmSplitPlan>(input_.audio());
        case Kind::kFlac:
            return std::make_unique<FlacFramesPlan>(input_.audio(), threads_, control_);
        case Kind::kAdpcm:
        case Kind::kMp3:
            break;
    }
    return std::make_unique<PlainCopyPlan>();
}

bool DirectCopyPlan::finish(int fd) {
    return kind_ != Kind::kFlac || FlacStreamInfo::rewrite(fd, flacInfo_) ||
           control_.fail(ErrorCode::kWrite, "rewriting the FLAC stream info");
}

}  // namespace qoravtool
