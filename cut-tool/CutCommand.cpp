#include "CutCommand.h"

#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "BatchRunner.h"
#include "CutTask.h"
#include "JsonReport.h"
#include "MediaAnalysis.h"
#include "OutputPattern.h"
#include "ProgressBar.h"
#include "RangeList.h"
#include "TimeValue.h"

namespace varnek::cut {
namespace {

// A ranges file is text of a few lines a cut; anything this large is not one.
constexpr std::streamsize kMaxRangesBytes = 16 * 1024 * 1024;

using Tasks = std::vector<std::unique_ptr<CutTask>>;

struct Source {
    std::string path;
    MediaAttributes attributes;
    int64_t durationMs = 0;  // 0 when the engine knows none
};

int defaultJobs() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return std::max(1, CPU_COUNT(&cores));
}

// Why a path cannot be read as a file, from the file system; "" when it can be opened.
std::string fileProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "is a folder";
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return {};
    }
    return std::strerror(errno);
}

// "file: reason", or the reason alone when it names the file already.
std::string naming(const std::string& file, const std::string& reason) {
    return reason.find(file) != std::string::npos ? reason : file + ": " + reason;
}

std::optional<Source> analyseSource(const std::string& path, EngineLogRelay& relay) {
    if (const std::string problem = fileProblem(path); !problem.empty()) {
        printMessage(path + ": " + problem);
        return std::nullopt;
    }
    std::string why;
    const std::optional<MediaAttributes> attributes = analyse(path, &relay, &why);
    if (!attributes) {
        printMessage(naming(
            path, why.empty() ? "the conversion engine finds no audio it can read in it" : why));
        return std::nullopt;
    }
    Source source{path, *attributes, std::max<int64_t>(attributes->file.DurationUs, 0) / 1000};
    return source;
}

std::string pastTheEnd(const std::string& what, const Source& source) {
    return what + " is at or past the end of " + source.path + " (" +
           formatTime(source.durationMs) + ")";
}

bool startsInside(int64_t startMs, const Source& source) {
    return source.durationMs <= 0 || startMs < source.durationMs;
}

// The single output of --start/--end/--length, or the whole source; empty after a message.
std::optional<CutJob> singleJob(const CutOptions& o, const Source& source) {
    CutJob job;
    job.output = o.output;
    job.startMs = o.start ? o.start->ms : 0;
    if (o.end) job.endMs = o.end->ms;
    if (o.length) job.endMs = job.startMs + o.length->ms;
    if (!startsInside(job.startMs, source)) {
        printMessage(pastTheEnd("--start " + o.start->text, source));
        return std::nullopt;
    }
    return job;
}

std::optional<std::string> readRangesFile(const std::string& file) {
    std::ifstream in;
    std::istream* stream = &std::cin;
    if (file != "-") {
        if (const std::string problem = fileProblem(file); !problem.empty()) {
            printMessage(file + ": " + problem);
            return std::nullopt;
        }
        in.open(file, std::ios::binary);
        stream = &in;
    }
    std::string text;
    char buffer[65536];
    while (stream->read(buffer, sizeof buffer) || stream->gcount() > 0) {
        text.append(buffer, static_cast<size_t>(stream->gcount()));
        if (static_cast<std::streamsize>(text.size()) > kMaxRangesBytes) {
            printMessage(file + ": too large for a ranges file");
            return std::nullopt;
        }
    }
    if (stream->bad()) {
        printMessage(file + ": cannot be read");
        return std::nullopt;
    }
    return text;
}

// The outputs of a ranges file; empty after the messages of every bad line.
std::optional<std::vector<CutJob>> rangeJobs(const CutOptions& o, const Source& source) {
    std::string error;
    const std::optional<OutputPattern> pattern = OutputPattern::parse(o.output, error);
    if (!pattern) {
        printMessage(error);
        return std::nullopt;
    }
    const std::optional<std::string> text = readRangesFile(o.rangesFile);
    if (!text) return std::nullopt;
    const RangeList list = parseRangeList(*text);
    std::vector<std::string> errors;
    for (const std::string& e : list.errors) errors.push_back(o.rangesFile + ": " + e);

    std::vector<CutJob> jobs;
    std::map<std::filesystem::path, int> lineOfOutput;
    for (const RangeLine& range : list.ranges) {
        const std::string at = o.rangesFile + ": line " + std::to_string(range.line) + ": ";
        if (pattern->usesName() && range.name.empty()) {
            errors.push_back(at + "the pattern uses %name, and the line names no range");
            continue;
        }
        if (!startsInside(range.startMs, source)) {
            errors.push_back(at + pastTheEnd("the start " + range.startText, source));
            continue;
        }
        CutJob job;
        job.output = pattern->expand(range.line, list.lineCount, range.name);
        job.startMs = range.startMs;
        job.endMs = range.endMs;
        job.line = range.line;
        job.name = range.name;
        if (extensionOf(job.output) != extensionOf(o.output)) {
            errors.push_back(at + "the output " + job.output + " does not end in ." +
                             extensionOf(o.output) + " as the pattern does");
            continue;
        }
        std::error_code ignored;
        const auto key = std::filesystem::weakly_canonical(job.output, ignored).lexically_normal();
        if (const auto [it, added] = lineOfOutput.emplace(key, range.line); !added) {
            errors.push_back(at + "its output " + job.output + " is also the output of line " +
                             std::to_string(it->second));
            continue;
        }
        jobs.push_back(std::move(job));
    }
    if (list.ranges.empty() && list.errors.empty())
        errors.push_back(o.rangesFile + ": holds no range");
    for (const std::string& e : errors) printMessage(e);
    if (!errors.empty()) return std::nullopt;
    return jobs;
}

void printJson(const CutTask& task) {
    const std::string line = jsonReport(task) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Hands every task to the engine and checks every output before anything is written, on up to
// jobs threads (each check analyses the source again); false after a message for every output
// that is refused, in the order of the outputs.
bool prepareAll(const Tasks& tasks, const CutOptions& o, const Source& source, int jobs) {
    BatchRunner::forEach(tasks.size(), jobs, [&](size_t i) {
        CutTask& task = *tasks[i];
        struct stat info {};
        if (task.prepare(source.path, source.attributes.audio, o.wav, source.durationMs) &&
            !o.force && ::lstat(task.job().output.c_str(), &info) == 0)
            task.endUnrun(CutResult::Refused, "it exists; --force replaces it");
    });
    bool good = true;
    for (const auto& task : tasks) {
        if (task->result() != CutResult::Refused) continue;
        printMessage(naming(task->job().output, task->reason()));
        good = false;
    }
    return good;
}

}  // namespace

int runCutCommand(const CutOptions& o, StopSignals& signals, EngineLogRelay& relay) {
    const std::optional<Source> source = analyseSource(o.source, relay);
    if (!source) return kExitFailed;

    std::vector<CutJob> jobs;
    if (o.rangesFile.empty()) {
        std::optional<CutJob> job = singleJob(o, *source);
        if (!job) return kExitUsage;
        jobs.push_back(std::move(*job));
    } else {
        std::optional<std::vector<CutJob>> planned = rangeJobs(o, *source);
        if (!planned) return kExitUsage;
        jobs = std::move(*planned);
    }

    Tasks tasks;
    for (CutJob& job : jobs) tasks.push_back(std::make_unique<CutTask>(std::move(job), &relay));

    const int threads = o.jobs > 0 ? o.jobs : defaultJobs();
    if (!prepareAll(tasks, o, *source, threads)) {
        if (o.json) {
            for (const auto& task : tasks) {
                if (task->result() == CutResult::NotRun)
                    task->endUnrun(CutResult::NotRun, "not cut: another output was refused");
                printJson(*task);
            }
        }
        printMessage("nothing was cut");
        return kExitFailed;
    }

    ProgressBar bar(relay.fd());
    size_t failed = 0;
    BatchRunner runner(tasks, threads, [&](const CutTask& task) {
        if (task.result() == CutResult::Failed) {
            ++failed;
            printMessage(naming(task.job().output, task.reason()));
        }
        if (o.json) printJson(task);
    });
    // A signal that came while the outputs were checked stops the run before its first cut.
    int signal = signals.take();
    if (!signal) signal = runner.run(signals, bar);

    if (signal) {
        size_t written = 0;
        for (const auto& task : tasks) {
            if (task->result() == CutResult::Done) ++written;
            if (task->result() == CutResult::NotRun) {
                task->endUnrun(CutResult::NotRun, "stopped before it started");
                if (o.json) printJson(*task);
            }
        }
        printMessage(std::string("stopped by SIG") + sigabbrev_np(signal) + ": " +
                     std::to_string(written) + " of " + std::to_string(tasks.size()) +
                     " outputs written, no partial output left");
        return kExitStopped;
    }
    if (failed > 0) {
        printMessage(std::to_string(failed) + " of " + std::to_string(tasks.size()) +
                     " cuts failed");
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace varnek::cut
