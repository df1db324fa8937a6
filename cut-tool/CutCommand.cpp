#include "CutCommand.h"

#include <sched.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stop_token>
#include <thread>
#include <vector>

#include "TimeValue.h"
#include "cue/CueInput.h"
#include "cue/CueSheet.h"
#include "run/BatchRunner.h"
#include "run/CutTask.h"
#include "run/JsonReport.h"
#include "run/ProgressBar.h"
#include "split/ChapterList.h"
#include "split/OutputPattern.h"
#include "split/RangeList.h"
#include "split/SilenceScan.h"
#include "split/SplitPoints.h"
#include "varnek/UniqueFd.h"
#include "verify/SplitVerifier.h"

namespace varnek::cut {
namespace {

// A ranges file is text of a few lines a cut; anything this large is not one.
constexpr std::streamsize kMaxRangesBytes = 16 * 1024 * 1024;

using Tasks = std::vector<std::unique_ptr<CutTask>>;

// The source's attributes as the engine's analysis reports them.
struct MediaAttributes {
    TAVFileAttr file;
    TAVAudioAttr audio;
};

struct Source {
    std::string path;
    MediaAttributes attributes;
    int64_t durationUs = 0;  // 0 when the engine knows none
    // The handle that analysed the source, for its first cut: the source is set on it already.
    std::unique_ptr<EngineHandle> handle;
};

using Sources = std::vector<std::unique_ptr<Source>>;

// Counts the cores in the affinity mask, not those of the machine, so a process bound to cores 0
// to 3 gets 4. When the mask cannot be read, one cut runs at a time.
int defaultJobs() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return std::max(1, CPU_COUNT(&cores));
}

int threadsFor(const CutOptions& o) { return o.jobs > 0 ? o.jobs : defaultJobs(); }

// Why a path cannot be read as a file, from the file system; "" when it can be opened.
std::string fileProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "is a folder";
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    // stat does not tell whether this process may read the file, so it is opened once to find out.
    // The type is checked first because opening a FIFO for reading could block.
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

std::unique_ptr<Source> analyseSource(const std::string& path, EngineLogRelay& relay) {
    if (const std::string problem = fileProblem(path); !problem.empty()) {
        printMessage(path + ": " + problem);
        return nullptr;
    }
    auto source = std::make_unique<Source>();
    source->path = path;
    source->handle = std::make_unique<EngineHandle>();
    std::memset(&source->attributes, 0, sizeof source->attributes);
    const int32_t h = source->handle->get();
    if (!h || !AV_SetInputpath(h, path.c_str()) ||
        !AV_GetInputFileAttr(h, &source->attributes.file, &source->attributes.audio, nullptr)) {
        const std::string why = relay.reasonFor(h);
        printMessage(naming(
            path, why.empty() ? "the conversion engine finds no audio it can read in it" : why));
        return nullptr;
    }
    source->durationUs = std::max<int64_t>(source->attributes.file.DurationUs, 0);
    return source;
}

std::string pastTheEnd(const std::string& what, const Source& source) {
    return what + " is at or past the end of " + source.path + " (" +
           formatTime(source.durationUs) + ")";
}

bool startsInside(int64_t startUs, const Source& source) {
    return source.durationUs <= 0 || startUs < source.durationUs;
}

// The single output of --start/--end/--length, or the whole source; empty after a message.
std::optional<CutJob> singleJob(const CutOptions& o, const Source& source) {
    CutJob job;
    job.output = o.output;
    job.startUs = o.start ? o.start->us : 0;
    if (o.end) job.endUs = o.end->us;
    if (o.length) job.endUs = job.startUs + o.length->us;
    if (!startsInside(job.startUs, source)) {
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
    // The last block is usually short: read() then fails, yet gcount() still tells how many bytes
    // arrived, and they must be appended. The read after it gets nothing and ends the loop. The
    // size is checked per block, so endless standard input cannot fill the memory.
    while (stream->read(buffer, sizeof buffer) || stream->gcount() > 0) {
        text.append(buffer, static_cast<size_t>(stream->gcount()));
        if (static_cast<std::streamsize>(text.size()) > kMaxRangesBytes) {
            printMessage(file + ": too large for a ranges file");
            return std::nullopt;
        }
    }
    // The normal end of input sets failbit too, so only bad() tells a read error from it.
    if (stream->bad()) {
        printMessage(file + ": cannot be read");
        return std::nullopt;
    }
    return text;
}

// The pieces of a ranges file, each numbered by its line; empty after the messages of every bad
// line.
std::optional<std::vector<SplitPiece>> rangePieces(const CutOptions& o, int& width) {
    const std::optional<std::string> text = readRangesFile(o.rangesFile);
    if (!text) return std::nullopt;
    const RangeList list = parseRangeList(*text);
    for (const std::string& e : list.errors) printMessage(o.rangesFile + ": " + e);
    if (list.ranges.empty() && list.errors.empty()) printMessage(o.rangesFile + ": holds no range");
    if (!list.errors.empty() || list.ranges.empty()) return std::nullopt;
    std::vector<SplitPiece> pieces;
    for (const RangeLine& range : list.ranges) {
        SplitPiece piece;
        piece.number = range.line;
        piece.startUs = range.startUs;
        piece.endUs = range.endUs;
        piece.title = range.name;
        piece.startText = range.startText;
        pieces.push_back(std::move(piece));
    }
    width = static_cast<int>(std::to_string(list.lineCount).size());
    return pieces;
}

// A piece as its messages name it: its line in a ranges file, its track, or its number.
std::string pieceName(const CutOptions& o, const SplitPiece& piece) {
    const std::string n = std::to_string(piece.number);
    switch (o.split) {
        case SplitMode::Ranges:
            return "line " + n;
        case SplitMode::Cue:
            return "track " + n;
        default:
            return "piece " + n;
    }
}

// Where a piece's messages start.
std::string pieceLabel(const CutOptions& o, const SplitPiece& piece) {
    const std::string file = o.split == SplitMode::Ranges ? o.rangesFile + ": "
                             : o.split == SplitMode::Cue  ? o.cueFile + ": "
                                                          : std::string();
    return file + pieceName(o, piece) + ": ";
}

// The jobs of a split's pieces, their outputs from the pattern; empty after the messages of
// every piece that cannot be cut. sourceOf gets each job's source.
std::optional<std::vector<CutJob>> pieceJobs(const CutOptions& o, const Sources& sources,
                                             const std::vector<SplitPiece>& pieces, int width,
                                             const AlbumFields& album,
                                             std::vector<size_t>& sourceOf) {
    std::string error;
    const std::optional<OutputPattern> pattern = OutputPattern::parse(o.output, error);
    if (!pattern) {
        printMessage(error);
        return std::nullopt;
    }
    // Names from a sheet or a file's chapters go into file names as they can stand there; a
    // ranges file's names are the user's own, checked as it is read.
    const bool fromUser = o.split == SplitMode::Ranges;
    const auto field = [&](const std::string& text) {
        return fromUser ? text : safeFileName(text);
    };
    std::vector<std::string> errors;
    std::vector<CutJob> jobs;
    std::map<std::filesystem::path, std::string> ownerOfOutput;
    for (const SplitPiece& piece : pieces) {
        const Source& source = *sources.at(static_cast<size_t>(piece.file));
        const std::string at = pieceLabel(o, piece);
        if (fromUser && pattern->usesName() && piece.title.empty()) {
            errors.push_back(at + "the pattern uses %name, and the line names no range");
            continue;
        }
        if (!startsInside(piece.startUs, source)) {
            errors.push_back(
                at + pastTheEnd("the start " + (piece.startText.empty() ? formatTime(piece.startUs)
                                                                        : piece.startText),
                                source));
            continue;
        }
        if (piece.endUs && *piece.endUs <= piece.startUs) {
            errors.push_back(at + "it is empty: it ends where it starts");
            continue;
        }
        // A piece without a title is named by its number in file names (its tags stay empty).
        const std::string name = !piece.title.empty() || fromUser ? field(piece.title)
                                 : piece.number == 0              ? std::string("Hidden track")
                                                     : "Track " + std::to_string(piece.number);
        const std::string performer = field(piece.performer);
        const std::string albumTitle = field(album.title);
        CutJob job;
        job.output = pattern->expand({piece.number, width, name, performer, albumTitle});
        job.startUs = piece.startUs;
        job.endUs = piece.endUs;
        job.line = o.split == SplitMode::Ranges ? piece.number : 0;
        job.name = piece.title;
        if (o.split == SplitMode::Cue || o.split == SplitMode::Chapters) {
            const int tracks = static_cast<int>(std::count_if(
                pieces.begin(), pieces.end(), [](const SplitPiece& p) { return p.number > 0; }));
            job.tags = {{"TITLE", piece.title},
                        {"ARTIST", piece.performer},
                        {"ALBUM", album.title},
                        {"ALBUMARTIST", album.performer},
                        {"TRACKNUMBER", std::to_string(piece.number)},
                        {"TRACKTOTAL", std::to_string(tracks)},
                        {"ISRC", piece.isrc},
                        {"DATE", album.date},
                        {"GENRE", album.genre}};
        }
        const std::string wanted = o.wav ? std::string("wav") : extensionOf(source.path);
        if (extensionOf(job.output) != wanted) {
            errors.push_back(at + "the output " + job.output +
                             (wanted.empty() ? std::string(" must have no extension, as ")
                                             : " must end in ." + wanted + " as ") +
                             (o.wav ? std::string("a --wav output") : source.path) + " does");
            continue;
        }
        std::error_code ignored;
        const auto key = std::filesystem::weakly_canonical(job.output, ignored).lexically_normal();
        if (const auto [it, added] = ownerOfOutput.emplace(key, pieceName(o, piece)); !added) {
            errors.push_back(at + "its output " + job.output + " is also the output of " +
                             it->second);
            continue;
        }
        jobs.push_back(std::move(job));
        sourceOf.push_back(static_cast<size_t>(piece.file));
    }
    for (const std::string& e : errors) printMessage(e);
    if (!errors.empty()) return std::nullopt;
    return jobs;
}

// The pieces of the split the options ask for; empty after a message. width gets the digits of
// %n, album the fields every piece shares.
std::optional<std::vector<SplitPiece>> splitPieces(const CutOptions& o, const Sources& sources,
                                                   const std::optional<CueInput>& cue, int& width,
                                                   AlbumFields& album) {
    const Source& first = *sources.front();
    std::vector<SplitPiece> pieces;
    switch (o.split) {
        case SplitMode::None:
            return std::nullopt;
        case SplitMode::Ranges:
            return rangePieces(o, width);
        case SplitMode::Cue: {
            const PregapPolicy pregap = o.pregap == "prepend" ? PregapPolicy::Prepend
                                        : o.pregap == "drop"  ? PregapPolicy::Drop
                                                              : PregapPolicy::Append;
            std::vector<int64_t> rates;
            for (const auto& source : sources) rates.push_back(source->attributes.audio.SampleRate);
            pieces = cuePieces(cue->sheet, pregap, o.htoa, rates);
            album = {cue->sheet.title, cue->sheet.performer, cue->sheet.genre, cue->sheet.date,
                     cue->sheet.catalog};
            break;
        }
        case SplitMode::Every:
        case SplitMode::Parts:
        case SplitMode::Silence: {
            if (first.durationUs <= 0) {
                printMessage(first.path + ": the conversion engine knows no duration to split");
                return std::nullopt;
            }
            std::optional<LevelProfile> levels;
            if (o.split == SplitMode::Silence || o.snap) {
                std::string error;
                levels = scanLevels(first.path, first.durationUs / 1000, threadsFor(o), error);
                if (!levels) {
                    printMessage(naming(first.path, error));
                    return std::nullopt;
                }
            }
            if (o.split == SplitMode::Silence) {
                const SilenceOptions silence{o.thresholdDb, o.minSilenceMs, o.minLengthMs,
                                             o.maxLengthMs};
                std::vector<int64_t> points;
                for (const int64_t ms : silencePoints(*levels, silence, first.durationUs / 1000))
                    points.push_back(ms * 1000);
                pieces = piecesBetween(points);
                break;
            }
            pieces = o.split == SplitMode::Every ? everyPieces(first.durationUs, o.every->us)
                                                 : equalParts(first.durationUs, o.parts);
            if (o.snap) {
                // The level profile's points are whole milliseconds.
                std::vector<int64_t> points;
                for (const SplitPiece& p : pieces)
                    if (p.endUs)
                        points.push_back(quietestNear(*levels, *p.endUs / 1000, o.snap->us / 1000) *
                                         1000);
                pieces = piecesBetween(points);
            }
            break;
        }
        case SplitMode::Chapters: {
            std::string error;
            std::optional<std::vector<SplitPiece>> chapters = chapterPieces(first.path, error);
            if (!chapters) {
                printMessage(naming(first.path, error));
                return std::nullopt;
            }
            pieces = std::move(*chapters);
            break;
        }
    }
    int largest = 0;
    for (const SplitPiece& p : pieces) largest = std::max(largest, p.number);
    width = std::max<int>(2, static_cast<int>(std::to_string(largest).size()));
    return pieces;
}

// The line is flushed at once, so a program reading through a pipe gets each object as its cut
// ends.
void printJson(const CutTask& task) {
    const std::string line = jsonReport(task) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Hands every task to the engine and checks every output before anything is written, on up to
// jobs threads (each source's first task has it set already, the others set it again); false after
// a message for every output that is refused, in the order of the outputs.
bool prepareAll(const Tasks& tasks, const CutOptions& o, const Sources& sources,
                const std::vector<size_t>& sourceOf, int jobs) {
    BatchRunner::forEach(tasks.size(), jobs, [&](size_t i) {
        CutTask& task = *tasks[i];
        const Source& source = *sources[sourceOf[i]];
        struct stat info {};
        if (task.prepare(source.path, source.attributes.audio, o.wav, source.durationUs) &&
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

// Writes the cue sheet of the pieces; false after a message.
bool exportCueSheet(const CutOptions& o, const Sources& sources,
                    const std::vector<SplitPiece>& pieces, const AlbumFields& album) {
    if (sources.size() > 1) {
        printMessage("--export-cue writes the sheet of one source");
        return false;
    }
    const auto tracks = std::count_if(pieces.begin(), pieces.end(),
                                      [](const SplitPiece& p) { return p.number > 0; });
    if (tracks > 99) {
        printMessage("--export-cue: a cue sheet holds 99 tracks at most, and the split has " +
                     std::to_string(tracks));
        return false;
    }
    const std::string& path = sources.front()->path;
    const auto slash = path.find_last_of('/');
    const int64_t rate = sources.front()->attributes.audio.SampleRate;
    const std::string text =
        cueSheetText(pieces, slash == std::string::npos ? path : path.substr(slash + 1), album,
                     rate > 0 ? rate : 44100);
    std::ofstream out(o.exportCue, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
        printMessage(o.exportCue + ": cannot be written");
        return false;
    }
    return true;
}

std::string stoppedText(int signal, size_t written, size_t outputs) {
    return std::string("stopped by SIG") + sigabbrev_np(signal) + ": " + std::to_string(written) +
           " of " + std::to_string(outputs) + " outputs written, no partial output left";
}

// Runs check on a thread of its own while waiting for a stop signal: a signal stops the check,
// and is returned once the check has ended (0 when none came).
int runStoppably(StopSignals& signals, const std::function<void(std::stop_token)>& check) {
    const varnek::UniqueFd done(::eventfd(0, EFD_CLOEXEC));
    if (!done) {
        check({});
        return signals.take();
    }
    std::stop_source stop;
    int signal = 0;
    {
        std::jthread checker([&] {
            check(stop.get_token());
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(done.get(), &one, sizeof one);
        });
        signal = signals.waitFor(done.get());
        if (signal) stop.request_stop();
    }
    return signal;
}

// Checks every output that was cut against its source and prints the checks; good becomes
// false when any falls outside its format's promise or could not be checked. A stop signal
// ends the checks: the outputs not checked are reported without a check, and the signal's
// number is returned (else 0).
int verifyAll(const CutOptions& o, const Tasks& tasks, const Sources& sources,
              const std::vector<size_t>& sourceOf, int jobs, StopSignals& signals, bool& good) {
    std::vector<std::optional<PieceCheck>> checks(tasks.size());
    good = true;
    for (size_t s = 0; s < sources.size(); ++s) {
        const Source& source = *sources[s];
        const int64_t rate = source.attributes.audio.SampleRate;
        std::vector<PieceRange> ranges;
        std::vector<size_t> taskOf;
        for (size_t i = 0; i < tasks.size(); ++i) {
            const CutJob& job = tasks[i]->job();
            if (sourceOf[i] != s || tasks[i]->result() != CutResult::Done) continue;
            PieceRange range{job.output, sampleAt(job.startUs, rate), std::nullopt};
            if (!runsToTheEnd(job, source.durationUs)) range.last = sampleAt(*job.endUs, rate);
            ranges.push_back(std::move(range));
            taskOf.push_back(i);
        }
        std::vector<PieceCheck> found;
        const int signal = ranges.empty() ? 0 : runStoppably(signals, [&](std::stop_token stop) {
            found = verifyPieces(source.path, ranges, jobs, std::move(stop));
        });
        if (signal) {
            for (size_t i = 0; i < tasks.size() && o.json; ++i)
                if (sourceOf[i] >= s) printJson(*tasks[i]);
            return signal;
        }
        for (size_t k = 0; k < found.size(); ++k) {
            const size_t i = taskOf[k];
            checks[i] = found[k];
            tasks[i]->setDurationUs(found[k].samples * 1000000 / std::max<int64_t>(rate, 1));
            if (!found[k].checked || !found[k].withinPromise) good = false;
        }
        for (size_t i = 0; i < tasks.size(); ++i) {
            if (sourceOf[i] != s) continue;
            if (o.json) {
                const std::string line =
                    jsonReport(*tasks[i], checks[i] ? &*checks[i] : nullptr) + "\n";
                std::fwrite(line.data(), 1, line.size(), stdout);
            } else if (checks[i]) {
                const std::string line =
                    tasks[i]->job().output + ": " + checkText(*checks[i]) + "\n";
                std::fwrite(line.data(), 1, line.size(), stdout);
            }
        }
        if (o.split != SplitMode::None && !ranges.empty()) {
            const RejoinCheck rejoin = checkRejoin(ranges, found);
            const std::string line =
                (o.json ? jsonRejoin(rejoin) : "rejoin: " + rejoin.text) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        std::fflush(stdout);
    }
    if (!good) printMessage("a piece falls outside what its format's cut promises");
    return 0;
}

}  // namespace

int runCutCommand(const CutOptions& o, StopSignals& signals, EngineLogRelay& relay) {
    std::optional<CueInput> cue;
    std::vector<std::string> paths{o.source};
    if (o.split == SplitMode::Cue) {
        cue = readCueInput(o.cueFile, o.source, o.cueCharset);
        if (!cue) return kExitUsage;
        paths = cue->sources;
    }
    Sources sources;
    for (const std::string& path : paths) {
        std::unique_ptr<Source> source = analyseSource(path, relay);
        if (!source) return kExitFailed;
        sources.push_back(std::move(source));
    }

    std::vector<CutJob> jobs;
    std::vector<size_t> sourceOf;
    if (o.split == SplitMode::None) {
        std::optional<CutJob> job = singleJob(o, *sources.front());
        if (!job) return kExitUsage;
        jobs.push_back(std::move(*job));
        sourceOf.push_back(0);
    } else {
        int width = 1;
        AlbumFields album;
        const std::optional<std::vector<SplitPiece>> pieces =
            splitPieces(o, sources, cue, width, album);
        if (!pieces) return kExitUsage;
        if (o.list) {
            // One ranges file a source; a sheet of several files heads each with a comment.
            std::string text;
            for (size_t i = 0; i < sources.size(); ++i) {
                std::vector<SplitPiece> own;
                for (const SplitPiece& p : *pieces)
                    if (static_cast<size_t>(p.file) == i) own.push_back(p);
                if (sources.size() > 1) text += "# " + sources[i]->path + "\n";
                text += rangesText(own, sources[i]->durationUs);
            }
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        if (!o.exportCue.empty() && !exportCueSheet(o, sources, *pieces, album)) return kExitFailed;
        if (o.list) return kExitDone;
        std::optional<std::vector<CutJob>> planned =
            pieceJobs(o, sources, *pieces, width, album, sourceOf);
        if (!planned) return kExitUsage;
        jobs = std::move(*planned);
    }

    Tasks tasks;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // The tags of a piece in a container that the engine tags as it writes it.
        if (!jobs[i].tags.empty() && !o.wav && tagsWhileCut(jobs[i].output))
            jobs[i].engineTags = cutTags(jobs[i].output, jobs[i].tags);
        // Each source's first cut goes on with the handle that analysed it.
        Source& source = *sources[sourceOf[i]];
        if (source.handle)
            tasks.push_back(
                std::make_unique<CutTask>(std::move(jobs[i]), &relay, std::move(*source.handle)));
        else
            tasks.push_back(std::make_unique<CutTask>(std::move(jobs[i]), &relay));
        source.handle.reset();
        // A piece of a split gets its own tags, over the whole source's that the cut copied.
        if (!tasks.back()->job().tags.empty() && takesTags(tasks.back()->job().output)) {
            tasks.back()->setAfterCut([](CutTask& task) {
                const std::string error = writePieceTags(task.job().output, task.job().tags);
                if (error.empty()) return;
                std::remove(task.job().output.c_str());
                task.fail(error);
            });
        }
    }

    const int threads = o.jobs > 0 ? o.jobs : defaultJobs();
    if (!prepareAll(tasks, o, sources, sourceOf, threads)) {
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
        // With --verify, the report of a cut waits for its check.
        if (o.json && !o.verify) printJson(task);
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
            } else if (o.json && o.verify) {
                printJson(*task);  // its report waited for a check that does not come
            }
        }
        printMessage(stoppedText(signal, written, tasks.size()));
        return kExitStopped;
    }
    bool verified = true;
    if (o.verify) {
        // The outputs are all finished and valid, and are kept.
        if (const int stopped =
                verifyAll(o, tasks, sources, sourceOf, threads, signals, verified)) {
            const auto written = std::count_if(tasks.begin(), tasks.end(), [](const auto& task) {
                return task->result() == CutResult::Done;
            });
            printMessage(stoppedText(stopped, static_cast<size_t>(written), tasks.size()) +
                         ", the check not finished");
            return kExitStopped;
        }
    }
    if (failed > 0) {
        printMessage(std::to_string(failed) + " of " + std::to_string(tasks.size()) +
                     " cuts failed");
        return kExitFailed;
    }
    return verified ? kExitDone : kExitFailed;
}

}  // namespace varnek::cut
