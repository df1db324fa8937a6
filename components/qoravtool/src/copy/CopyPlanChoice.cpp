/*
 * Picks how packets are copied without re-encoding, from the source's codec and demuxer and the
 * output muxer. The choices run from the most specific to the most general: a direct cut, a
 * pre-roll plan, FLAC frames, PCM splitting, then a plain copy. The first match wins, so the order
 * of the tests matters, and the result is never null.
 */
#include "copy/CopyPlanChoice.h"

#include <string_view>

#include "analysis/InputMedia.h"
#include "analysis/SourceProbe.h"
#include "copy/DirectCopyPlan.h"
#include "copy/PcmSplitPlan.h"
#include "copy/PlainCopyPlan.h"
#include "core/ConversionSettings.h"
#include "formats/flac/FlacFramesPlan.h"
#include "formats/mp4/AacPreRollPlan.h"
#include "formats/ogg/OpusPreSkipPlan.h"
#include "formats/ogg/VorbisPreRollPlan.h"

namespace qoravtool {
namespace {

bool isOggMuxer(std::string_view name) { return name == "ogg" || name == "opus" || name == "oga"; }

bool isMp4Muxer(std::string_view name) { return name == "mp4" || name == "ipod" || name == "mov"; }

// The exact cut of a stream whose container hides its pre-roll: Opus and Vorbis in Ogg, AAC-LC
// in MP4. Its packets must be timed in samples.
std::unique_ptr<CopyPlan> preRollPlan(const AVStream* audio, std::string_view demuxer,
                                      std::string_view muxer) {
    const AVCodecParameters* par = audio->codecpar;
    // Requires one tick per sample: 1/48000 with a rate of 48000 passes, 1/90000 does not. A null
    // result sends chooseCopyPlan on to its later choices.
    if (audio->time_base.num != 1 || audio->time_base.den != par->sample_rate) return nullptr;
    const bool ogg = demuxer == "ogg" && isOggMuxer(muxer);
    if (ogg && par->codec_id == AV_CODEC_ID_OPUS) return std::make_unique<OpusPreSkipPlan>();
    if (ogg && par->codec_id == AV_CODEC_ID_VORBIS) return std::make_unique<VorbisPreRollPlan>();
    // FFmpeg's MP4 demuxer is named by a comma-separated list that starts with mov, so only the
    // front is compared. Muxers have single names and are compared whole.
    if (par->codec_id == AV_CODEC_ID_AAC && par->profile == FF_PROFILE_AAC_LOW &&
        demuxer.substr(0, 4) == "mov," && isMp4Muxer(muxer))
        return std::make_unique<AacPreRollPlan>();
    return nullptr;
}

}  // namespace

std::unique_ptr<CopyPlan> chooseCopyPlan(InputMedia& input, const SourceInfo& source,
                                         const ConversionSettings& settings,
                                         const AVOutputFormat* muxer, RunControl& control) {
    const AVStream* audio = input.audio();
    const char* demuxer = input.format()->iformat->name;
    // A string_view must not be built from a null pointer, so a null muxer is replaced here, while
    // kindFor below gets the null itself.
    const std::string_view muxerName = muxer ? muxer->name : "";
    std::unique_ptr<CopyPlan> plan;
    // With directCuts off, both the direct and the pre-roll plans are skipped, but FLAC and PCM
    // sources can still get their own plans below.
    if (settings.options.directCuts) {
        if (const std::optional<DirectCopyPlan::Kind> kind =
                DirectCopyPlan::kindFor(audio, demuxer, muxer ? muxer->name : nullptr))
            plan = std::make_unique<DirectCopyPlan>(*kind, input, source.path,
                                                    settings.options.decodingThreads(), control);
        else
            plan = preRollPlan(audio, demuxer, muxerName);
    }
    if (!plan && audio->codecpar->codec_id == AV_CODEC_ID_FLAC && muxerName == "flac")
        plan = std::make_unique<FlacFramesPlan>(audio, settings.options.decodingThreads(), control);
    if (!plan && PcmSplitPlan::splittable(audio->codecpar))
        plan = std::make_unique<PcmSplitPlan>(audio);
    if (!plan) plan = std::make_unique<PlainCopyPlan>();
    // Applies to whichever plan was chosen, so it has to follow the last assignment.
    if (audio->codecpar->codec_id == AV_CODEC_ID_VORBIS) plan->silenceFirstPacket();
    return plan;
}

}  // namespace qoravtool
