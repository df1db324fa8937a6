// One output of a run: the range it was asked for, its engine handle from preparation to the end
// of its conversion, and how it ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qoravtool/EngineHandle.h"
#include "run/EngineLogRelay.h"
#include "split/PieceTags.h"

namespace varnek::cut {

using qoravtool::EngineHandle;

struct CutJob {
    std::string output;
    int64_t startUs = 0;
    std::optional<int64_t> endUs;  // as asked; empty: to the end of the source
    int line = 0;                  // its line in the ranges file; 0 for a single range
    std::string name;              // its name in the ranges file
    TagList tags;                  // written over the source's, for a piece of a split
    TagList engineTags;            // those that the engine writes while it cuts (cutTags())
};

// Whether a job's range runs to the end of a source of that many microseconds (0: unknown): it
// asks for no end, or one in the source's last millisecond or later, as a listing of whole
// milliseconds ends the last piece.
bool runsToTheEnd(const CutJob& job, int64_t sourceDurationUs);

enum class CutResult { NotRun, Refused, Done, Failed, Stopped };

const char* resultName(CutResult result);

// prepare() and the accessors are for the thread that owns the task; run() may run on a worker
// thread while stop() and progress() are called from another.
class CutTask {
public:
    // relay, when there is one, gives the engine's reasons for failed calls.
    CutTask(CutJob job, EngineLogRelay* relay) : job_(std::move(job)), relay_(relay) {}
    // With a handle that has the source set already (the one that analysed it), which prepare()
    // then does not set again.
    CutTask(CutJob job, EngineLogRelay* relay, EngineHandle&& sourceSet)
        : job_(std::move(job)), relay_(relay), handle_(std::move(sourceSet)), sourceSet_(true) {}
    CutTask(const CutTask&) = delete;
    CutTask& operator=(const CutTask&) = delete;

    // Hands the engine the source, the output format (a copy in the source's format with its
    // audio attributes, or the preview WAV), the range and the output. The range ends where it
    // was asked, or with the source when it reaches beyond sourceDurationUs. False, and the
    // task Refused, when the engine refuses any of these.
    bool prepare(const std::string& source, const TAVAudioAttr& sourceAudio, bool wav,
                 int64_t sourceDurationUs);
    // Runs the conversion, then afterCut when it succeeded; afterCut may fail the task.
    void run();  // only once, and only after a successful prepare()
    void setAfterCut(std::function<void(CutTask&)> afterCut) { afterCut_ = std::move(afterCut); }
    // Ends a cut that was written as failed (for the thread that runs it).
    void fail(std::string reason) {
        result_ = CutResult::Failed;
        reason_ = std::move(reason);
    }
    void setDurationUs(int64_t us) { durationUs_ = us; }
    // Gives a task that does not run its result (Refused or NotRun) and the reason.
    void endUnrun(CutResult result, std::string reason) {
        result_ = result;
        reason_ = std::move(reason);
    }
    // Stops a running conversion, or keeps one from starting.
    void stop();
    int progress() const;

    const CutJob& job() const { return job_; }
    CutResult result() const { return result_; }
    const std::string& reason() const { return reason_; }
    // The output's duration: the range's samples at the source's rate, once Done.
    std::optional<int64_t> durationUs() const { return durationUs_; }

private:
    // The engine's reason for the handle's last failed call, else fallback.
    std::string engineReason(const char* fallback);

    CutJob job_;
    EngineLogRelay* relay_;
    EngineHandle handle_;
    bool sourceSet_ = false;
    std::function<void(CutTask&)> afterCut_;
    std::optional<int64_t> expectedUs_;
    std::atomic<bool> stopped_{false};
    CutResult result_ = CutResult::NotRun;
    std::string reason_;
    std::optional<int64_t> durationUs_;
};

}  // namespace varnek::cut
