#pragma once
// SourceLoad: the analysis dialog's engine run for one source. The analysis and the preview
// conversion of that source share it, so the engine probes the source once: the dialog gives it
// the source, reads the attributes, and, when the source needs a preview, configures the
// conversion on the same handle and runs it on a worker while the user-interface thread keeps
// dispatching events. The handle is closed when the dialog drops the load. UI thread, except
// the worker's routine.

#include <QString>
#include <functional>

#include "engines/EngineRun.h"

class SourceLoad : public EngineRun {
public:
    explicit SourceLoad(QString source) : source_(std::move(source)) {}

    const QString& source() const { return source_; }
    // Whether the engine took the source as its input.
    bool inputAccepted() const { return inputAccepted_; }
    // Gives the engine the source (`path` in the engine's encoding); false when it refused it.
    bool open(const QByteArray& path);

    // Runs `routine` on a worker thread; the user-interface thread dispatches events, sleeping
    // while none is pending, until the worker has ended. Answers the routine's result.
    int runDispatching(std::function<int()> routine);

private:
    QString source_;
    bool inputAccepted_ = false;
};
