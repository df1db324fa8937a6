/*
 * Drives one engine handle through a cut: prepare() hands over the settings, run() converts and
 * records how it ended. The reason for a failure comes from the log relay when it has one, else
 * from a fixed text. stop() shares only the atomic stopped_ and the handle with run(), so another
 * thread can call it during a conversion; result_, reason_ and durationUs_ have no lock and are to
 * be read once run() has returned.
 */
#include "run/CutTask.h"

#include <algorithm>
#include <cstring>

#include "TimeValue.h"

namespace varnek::cut {

using qoravtool::audioAttr;

bool runsToTheEnd(const CutJob& job, int64_t sourceDurationUs) {
    // The source's duration is rounded down to whole milliseconds: for 5000700 us, an end at
    // 5000000 us or later counts as the end of the source.
    return !job.endUs || (sourceDurationUs > 0 && *job.endUs >= sourceDurationUs / 1000 * 1000);
}

const char* resultName(CutResult result) {
    switch (result) {
        case CutResult::NotRun:
            return "not run";
        case CutResult::Refused:
            return "refused";
        case CutResult::Done:
            return "done";
        case CutResult::Failed:
            return "failed";
        case CutResult::Stopped:
            return "stopped";
    }
    return "";
}

bool CutTask::prepare(const std::string& source, const TAVAudioAttr& sourceAudio, bool wav,
                      int64_t sourceDurationUs) {
    const int32_t h = handle_.get();
    // Zero stands for no limit, and stays when the range reaches the end of the source.
    int64_t lengthUs = 0;  // to the end
    if (!runsToTheEnd(job_, sourceDurationUs)) lengthUs = *job_.endUs - job_.startUs;
    const TAVAudioAttr attr =
        wav ? audioAttr("pcm_s16le", 2, 44100, 16000)
            : audioAttr("copy", sourceAudio.Channels, sourceAudio.SampleRate, sourceAudio.BitRate);
    // Each step is tried only when those before it succeeded, so reason_ names the first one
    // refused. All failures meet below the chain, where the task becomes Refused.
    if (!h) {
        reason_ = engineReason("the conversion engine has no handle left");
    } else if (!sourceSet_ && !AV_SetInputpath(h, source.c_str())) {
        reason_ = engineReason("the source can no longer be read");
    } else if (!AV_SetOutputFormatEx(h, wav ? AV_FORMAT_WAV : AV_FORMAT_SAME_AS_SOURCE) ||
               !AV_SetAudioAttr(h, attr) || !AV_SetCutTime_Microsecond(h, job_.startUs, lengthUs)) {
        reason_ = engineReason("the conversion engine refused the settings");
    } else if (!AV_SetOutputPath(h, job_.output.c_str())) {
        reason_ = engineReason(
            "the engine refuses it as an output: it is the source itself, not a regular file, "
            "or its folder does not exist or cannot be written");
    } else if (!std::all_of(job_.engineTags.begin(), job_.engineTags.end(), [h](const auto& t) {
                   return AV_SetOutputTag(h, t.first.c_str(), t.second.c_str()) != 0;
               })) {
        reason_ = engineReason("the conversion engine refused its tags");
    } else {
        // The cut holds the samples from sampleAt(start) to sampleAt(end), or to the source's
        // end.
        const int64_t rate = sourceAudio.SampleRate;
        // With the rate or the duration unknown, expectedUs_ stays empty, and the task then ends
        // Done without a duration unless afterCut_ sets one.
        if (rate > 0 && sourceDurationUs > 0) {
            const auto total =
                static_cast<int64_t>(static_cast<__int128>(sourceDurationUs) * rate / 1000000);
            const int64_t first = sampleAt(job_.startUs, rate);
            const int64_t last =
                lengthUs > 0 ? std::min(total, sampleAt(job_.endUs.value(), rate)) : total;
            // If the samples run from 44100 to 110250 at 44100 Hz, this gives 66150 * 1000000 /
            // 44100 = 1500000 us. A range that starts beyond the source's end counts as 0, not as
            // a negative length.
            expectedUs_ = std::max<int64_t>(last - first, 0) * 1000000 / rate;
        }
        return true;
    }
    result_ = CutResult::Refused;
    return false;
}

void CutTask::run() {
    if (!AV_Convert(handle_.get())) {
        // A stopped conversion also comes back as failed, and only the flag tells the two apart.
        // One that succeeds although a stop came late is still Done.
        if (stopped_.load()) {
            result_ = CutResult::Stopped;
            reason_ = "stopped";
        } else {
            result_ = CutResult::Failed;
            reason_ = engineReason("the conversion failed");
        }
        return;
    }
    result_ = CutResult::Done;
    durationUs_ = expectedUs_;
    // Called last, so that it can replace the duration or turn the result into Failed.
    if (afterCut_) afterCut_(*this);
}

std::string CutTask::engineReason(const char* fallback) {
    std::string reason = relay_ ? relay_->reasonFor(handle_.get()) : std::string();
    return reason.empty() ? std::string(fallback) : reason;
}

void CutTask::stop() {
    // Set before the engine is told, so that run() already sees the flag when the stop makes
    // AV_Convert return.
    stopped_.store(true);
    AV_Stop(handle_.get());
}

int CutTask::progress() const { return AV_GetProgress(handle_.get()); }

}  // namespace varnek::cut
