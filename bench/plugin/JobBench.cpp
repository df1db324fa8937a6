// The cut job driven through the pages as a user drives it (Add with the open
// dialog answered, the range written into the time editors, Start with the save
// dialog answered, OK on the result dialog, Return), in one process:
//   - soak: 100 jobs in a row, each cutting 3 of the 5 minutes of an MP3;
//     resident memory after the 10th and the 100th job;
//   - speed: from the Start click to the result dialog for 30 of the 60 minutes
//     of an MP3, against the engine's own time for the same cut (AV_Convert
//     alone, measured in this run) plus the page's fixed delays: the 200 ms
//     start timer, the 1000 ms wait after the engine's return, and 100 ms.
// Sources are two voices over a noise floor (the source generator), encoded with libmp3lame's
// defaults, made once in the folder and kept.
//
//   plugin-job-bench [folder]    (default: /tmp/plugin-job-bench)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/CutState.h"
#include "common/LangText.h"
#include "editor/DateTime.h"
#include "editor/Step1.h"
#include "engines/EngineRun.h"
#include "engines/GlobalAVC.h"
#include "host/Plugin.h"
#include "host/PluginEntry.h"
#include "job/ConvertResultFrm.h"
#include "job/Step2.h"
#include "varnek/MediaGen.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Paths.h"
#include "varnek/skin/SkinButton.h"

namespace vp = varnek::platform;

namespace {

constexpr int kSoakJobs = 100;
constexpr int kEngineRuns = 3;

// Answers the open and save dialogs with the paths set here, every question with Yes.
class BenchDialogs : public vp::DialogService {
public:
    QString open;
    QString save;
    vp::MessageAnswer messageBox(QWidget*, const QString&, const QString& text, vp::MessageIcon,
                                 vp::MessageButtons) override {
        std::fprintf(stderr, "  (message box: %s)\n", qPrintable(text));
        return vp::MessageAnswer::Yes;
    }
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return open;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return save;
    }
};

// Notes when the result dialog is shown and answers it with OK from the event loop.
class ResultWatch : public QObject {
public:
    std::chrono::steady_clock::time_point shownAt;
    int shown = 0;
    QString text;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show) return false;
        auto* d = qobject_cast<TfrmConvertResult*>(o);
        if (d == nullptr) return false;
        shownAt = std::chrono::steady_clock::now();
        ++shown;
        text = d->lblInfo->caption();
        QTimer::singleShot(0, d, [d] { d->btnOk->click(); });
        return false;
    }
};

// `seconds` of two voices over noise, as an MP3 at LAME's defaults, made once.
bool MakeSource(const QString& path, int seconds) {
    varnek::mediagen::SourceSpec spec;
    spec.seconds = seconds;
    return varnek::mediagen::makeSourceOnce(vp::toEnginePath(path).toStdString(), spec);
}

long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

void Wait(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

class Bench {
public:
    Bench(QWidget* parent, BenchDialogs* dialogs, ResultWatch* watch)
        : parent_(parent), dialogs_(dialogs), watch_(watch) {}

    bool AddSource(const QString& path) {
        dialogs_->open = path;
        frmStep1->btnAddFile->click();
        return frmStep1->btnStart->isEnabled() && CutState.SourceDurationMs > 0;
    }

    // Writes the range into the two time editors with their change reports on,
    // as the page itself does after a load.
    void TypeRange(int64_t startMs, int64_t endMs) {
        CutState.EndTimeEditor->SetValue(endMs);
        CutState.StartTimeEditor->SetValue(startMs);
    }

    // One job from the Start click to Return; the seconds from the click to the dialog.
    std::optional<double> Job(const QString& outputBase) {
        dialogs_->save = outputBase;
        const int before = watch_->shown;
        const auto clicked = std::chrono::steady_clock::now();
        frmStep1->btnStart->click();
        Wait([&] { return watch_->shown > before && frmStep2->btnReturn->isVisible(); });
        const double seconds = std::chrono::duration<double>(watch_->shownAt - clicked).count();
        frmStep2->btnReturn->click();
        if (watch_->text !=
            LangText(QStringLiteral("Information"), QStringLiteral("strCutSuccess")))
            return std::nullopt;
        return seconds;
    }

private:
    QWidget* parent_;
    BenchDialogs* dialogs_;
    ResultWatch* watch_;
};

// The engine alone: the same cut through AV_Convert, the median of kEngineRuns, in seconds.
double EngineCut(const QString& source, const QString& output, int64_t startMs, int64_t lengthMs) {
    std::vector<double> times;
    for (int i = 0; i < kEngineRuns; ++i) {
        QFile::remove(output);
        EngineRun run;
        if (!run.setInput(QFile::encodeName(source)) ||
            !run.setOutputFormat(AV_FORMAT_SAME_AS_SOURCE) ||
            !run.setAudio("copy", CutState.SourceInfo.Channels, CutState.SourceInfo.SampleRate,
                          CutState.SourceInfo.BitRate) ||
            !run.setCutTime(startMs, lengthMs) || !run.setOutput(QFile::encodeName(output)))
            return -1;
        const auto begin = std::chrono::steady_clock::now();
        const int32_t r = run.convert();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (r == 0) return -1;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/plugin-job-bench");
    QDir().mkpath(folder);
    QTemporaryDir scratch(folder + QStringLiteral("/run-XXXXXX"));
    qputenv("VARNEK_REGISTRY", (scratch.path() + QStringLiteral("/registry.json")).toLocal8Bit());
    qputenv("TMPDIR", scratch.path().toLocal8Bit());
    QApplication app(argc, argv);

    const QString hostFolder = QStringLiteral(VARNEK_HOST_DIR);
    QString error;
    if (!vp::registerComponentFile(hostFolder + QStringLiteral("MMWaveEditX.ocx"), false, &error)) {
        std::fprintf(stderr, "cannot register the waveform component: %s\n", qPrintable(error));
        return 1;
    }
    vp::overrideHostExeFolder(hostFolder);

    std::printf("making the sources in %s ...\n", qPrintable(folder));
    std::fflush(stdout);
    const QString shortSource = folder + QStringLiteral("/voices-5min.mp3");
    const QString longSource = folder + QStringLiteral("/voices-60min.mp3");
    if (!MakeSource(shortSource, 5 * 60) || !MakeSource(longSource, 60 * 60)) {
        std::fprintf(stderr, "the sources could not be made\n");
        return 1;
    }

    auto* dialogs = new BenchDialogs;
    vp::setDialogService(std::unique_ptr<vp::DialogService>(dialogs));
    ResultWatch watch;
    app.installEventFilter(&watch);
    int32_t cell = 0;
    QWidget parent;
    parent.resize(720, 550);
    parent.show();
    varnek::plugin::TotalSteps(nullptr, &cell);
    if (!varnek::plugin::LoadForm(&parent, &parent, 720, 550)) {
        std::fprintf(stderr, "LoadForm failed\n");
        return 1;
    }
    Bench bench(&parent, dialogs, &watch);
    int status = 0;

    // Soak.
    if (!bench.AddSource(shortSource)) {
        std::fprintf(stderr, "the 5-minute source could not be added\n");
        return 1;
    }
    bench.TypeRange(60 * 1000, 4 * 60 * 1000);
    const QString soakOut = scratch.path() + QStringLiteral("/soak");
    long rss10 = 0, rss100 = 0;
    for (int i = 1; i <= kSoakJobs; ++i) {
        QFile::remove(soakOut + QStringLiteral(".mp3"));
        if (!bench.Job(soakOut)) {
            std::fprintf(stderr, "job %d failed\n", i);
            return 1;
        }
        if (i == 10) rss10 = ResidentKb();
        if (i == kSoakJobs) rss100 = ResidentKb();
    }
    const double growthMb = (rss100 - rss10) / 1024.0;
    std::printf("soak: %d jobs of a 3-minute cut of a 5-minute MP3\n", kSoakJobs);
    std::printf(
        "  resident memory after job 10: %.1f MB, after job %d: %.1f MB, growth %.2f MB "
        "(bound 5 MB): %s\n",
        rss10 / 1024.0, kSoakJobs, rss100 / 1024.0, growthMb, growthMb < 5.0 ? "within" : "OVER");
    if (growthMb >= 5.0) status = 2;

    // Speed.
    if (!bench.AddSource(longSource)) {
        std::fprintf(stderr, "the 60-minute source could not be added\n");
        return 1;
    }
    const int64_t start = 15 * 60 * 1000, length = 30 * 60 * 1000;
    bench.TypeRange(start, start + length);
    const QString speedOut = scratch.path() + QStringLiteral("/speed");
    std::vector<double> pageTimes;
    for (int i = 0; i < kEngineRuns; ++i) {
        QFile::remove(speedOut + QStringLiteral(".mp3"));
        const std::optional<double> t = bench.Job(speedOut);
        if (!t) {
            std::fprintf(stderr, "the 30-minute cut failed\n");
            return 1;
        }
        pageTimes.push_back(*t);
    }
    std::sort(pageTimes.begin(), pageTimes.end());
    const double page = pageTimes[pageTimes.size() / 2];
    const double engine =
        EngineCut(longSource, scratch.path() + QStringLiteral("/engine.mp3"), start, length);
    if (engine < 0) {
        std::fprintf(stderr, "the engine's own cut failed\n");
        return 1;
    }
    const double bound = engine + 0.200 + 1.000 + 0.100;
    std::printf("speed: 30 of 60 minutes of an MP3, median of %d\n", kEngineRuns);
    std::printf(
        "  Start click to result dialog: %.3f s; engine alone %.3f s; bound (engine + "
        "0.2 + 1.0 + 0.1 s) %.3f s; page / bound %.3f: %s\n",
        page, engine, bound, page / bound, page <= bound ? "within" : "OVER");
    std::printf("  the page's own overhead beyond the engine and its fixed delays: %.0f ms\n",
                (page - engine - 1.2) * 1000);
    if (page > bound) status = 2;

    varnek::plugin::FreeForm();
    vp::setDialogService(nullptr);
    return status;
}
