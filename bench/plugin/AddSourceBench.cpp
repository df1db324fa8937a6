// Times adding a source on the real editor page, from btnAddFileClick (the open dialog
// answered at once) to the waveform shown and the player ready, and compares it in the same
// run with the engine's preview conversion of the same file alone:
//   - a 60-minute stereo MP3 (converted into the preview) added first, into a window without a
//     preview, then a second 60-minute MP3 added over it, replacing its preview: each add's
//     flow against its conversion, and what the flow adds to it;
//   - a 60-minute stereo WAV (its own preview): the flow in milliseconds, the dialog's 100 ms
//     start delay included, against the conversion it saves;
//   - the page's resident memory after the MP3 is loaded, against before.
// The sources are two voices over a noise floor (the source generator), encoded with the
// encoders' defaults.
//
//   varnek-add-bench [folder]    (default: /tmp/varnek-add-bench; sources are kept for reuse)
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/CutState.h"
#include "editor/Step1.h"
#include "engines/EngineRun.h"
#include "engines/GlobalAVC.h"
#include "engines/GlobalPlayer.h"
#include "host/Plugin.h"
#include "host/PluginEntry.h"
#include "loading/LoadFiles.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/MediaGen.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Paths.h"

namespace vp = varnek::platform;

namespace {

constexpr int kRuns = 5;
constexpr int kMinutes = 60;

// Answers the open dialog with the file given last; every message box is counted and answered.
class AnsweringDialogs : public vp::DialogService {
public:
    QString file;
    int boxes = 0;
    vp::MessageAnswer messageBox(QWidget*, const QString&, const QString& text, vp::MessageIcon,
                                 vp::MessageButtons) override {
        ++boxes;
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return vp::MessageAnswer::Ok;
    }
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return file;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
};

// 60 minutes of two voices over noise, stereo 44.1 kHz, made once with `encoder` at its defaults
// (or at `bitRate`).
bool MakeSource(const QString& path, const char* encoder, int64_t bitRate = 0) {
    varnek::mediagen::SourceSpec spec;
    spec.seconds = kMinutes * 60;
    spec.encoder = encoder;
    spec.bitRate = bitRate;
    return varnek::mediagen::makeSourceOnce(vp::toEnginePath(path).toStdString(), spec);
}

double Seconds(const std::function<bool()>& action) {
    const auto begin = std::chrono::steady_clock::now();
    if (!action()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The engine's preview conversion alone, as the analysis dialog sets it up, into a fresh
// output (see TimedConversion).
bool ConvertAlone(const QString& source, const QString& target) {
    EngineRun run;
    return run.setInput(vp::toEnginePath(source)) && run.setOutputFormat(AV_FORMAT_WAV) &&
           run.setAudio("pcm_s16le", 2, 44100, 16000) && run.setOutput(vp::toEnginePath(target)) &&
           run.convert() != 0;
}

// The conversion alone, timed; the earlier output's removal (the kernel freeing an hour's
// pages) comes before the clock starts.
double TimedConversion(const QString& source, const QString& target) {
    QFile::remove(target);
    return Seconds([&] { return ConvertAlone(source, target); });
}

// CPU time the calling thread has used, in seconds.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/varnek-add-bench");
    if (!QDir().mkpath(folder)) return 1;
    // The preview and the registry live in the benchmark's folder.
    qputenv("TMPDIR", QFile::encodeName(folder));
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("VARNEK_REGISTRY", QFile::encodeName(folder + "/registry.json"));
    QApplication app(argc, argv);

    const QString mp3 = folder + "/voices-60min.mp3";
    const QString mp3Second = folder + "/voices-60min-192k.mp3";
    const QString wav = folder + "/voices-60min.wav";
    // The second source: another file of the same length, at another bit rate.
    if (!MakeSource(mp3, "libmp3lame") || !MakeSource(mp3Second, "libmp3lame", 192000) ||
        !MakeSource(wav, "pcm_s16le")) {
        std::fprintf(stderr, "cannot make the sources\n");
        return 1;
    }

    const QString host = QStringLiteral(VARNEK_HOST_DIR "/");
    vp::overrideHostExeFolder(host);
    QString error;
    if (!vp::registerComponentFile(host + "MMWaveEditX.ocx", false, &error)) {
        std::fprintf(stderr, "cannot register the waveform component: %s\n", qPrintable(error));
        return 1;
    }
    auto service = std::make_unique<AnsweringDialogs>();
    AnsweringDialogs& dialogs = *service;
    vp::setDialogService(std::move(service));

    int32_t cell = 0;
    varnek::plugin::TotalSteps(nullptr, &cell);
    QWidget parent;
    parent.resize(720, 550);
    parent.show();
    if (!varnek::plugin::LoadForm(&parent, &parent, 720, 550)) {
        std::fprintf(stderr, "the pages cannot be created\n");
        return 1;
    }
    TfrmStep1& page = *frmStep1;

    // One add through the page; true when the waveform is shown and the player has the preview.
    auto add = [&](const QString& file) {
        dialogs.file = file;
        const int before = dialogs.boxes;
        page.btnAddFileClick();
        return dialogs.boxes == before && page.MMWaveEditX->isVisible() &&
               CutState.PlayerHandle != 0;
    };

    std::printf("%u cores; %d-minute stereo 44.1 kHz sources; median of %d runs\n",
                std::thread::hardware_concurrency(), kMinutes, kRuns);

    const QString reference = folder + "/reference.wav";
    const long rssBefore = ResidentKb();
    // A window without a preview yet: the player and the view let go of the last one, which
    // is deleted, as in a new window.
    auto freshWindow = [&] {
        TfrmLoadFiles::ReleasePreview();
        TCutState::DeletePreviewFile(TCutState::TempPreviewName());
    };
    std::vector<double> firstFlow, firstConversion, secondFlow, secondConversion, uiCpu;
    long rssAfter = -1;
    for (int i = 0; i < kRuns; ++i) {
        freshWindow();
        firstFlow.push_back(Seconds([&] { return add(mp3); }));
        if (i == 0) rssAfter = ResidentKb();
        firstConversion.push_back(TimedConversion(mp3, reference));
        const double cpu = ThreadCpuSeconds();
        secondFlow.push_back(Seconds([&] { return add(mp3Second); }));
        uiCpu.push_back(ThreadCpuSeconds() - cpu);
        secondConversion.push_back(TimedConversion(mp3Second, reference));
    }

    // The stereo WAV: the first add makes the view's overview of the file; later adds of the
    // same unchanged file reuse it.
    const double wavFirst = Seconds([&] { return add(wav); });
    std::vector<double> wavFlow, wavConversion;
    for (int i = 0; i < kRuns; ++i) wavFlow.push_back(Seconds([&] { return add(wav); }));
    for (int i = 0; i < kRuns; ++i) wavConversion.push_back(TimedConversion(wav, reference));
    QFile::remove(reference);

    const auto fail = [](const std::vector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double s) { return s < 0; });
    };
    if (wavFirst < 0 || fail(wavFlow) || fail(wavConversion) || fail(firstFlow) ||
        fail(firstConversion) || fail(secondFlow) || fail(secondConversion)) {
        std::fprintf(stderr, "an add or a conversion failed\n");
        return 1;
    }
    const double wavF = Median(wavFlow), wavC = Median(wavConversion);
    // Each add is followed by its conversion alone, so their difference keeps little of the
    // machine's load: what the flow adds to the conversion.
    const auto report = [](const char* name, const std::vector<double>& flow,
                           const std::vector<double>& conversion) {
        std::vector<double> beyond;
        for (size_t i = 0; i < flow.size(); ++i) beyond.push_back(flow[i] - conversion[i]);
        const double f = Median(flow), c = Median(conversion);
        std::printf(
            "MP3, %s: add flow %.2f s, conversion alone %.2f s, ratio %.3f; the flow beyond its "
            "conversion %.0f ms (median of the %zu pairs; bound 130 ms: the 100 ms start delay "
            "and 30 ms)\n",
            name, f, c, f / c, Median(beyond) * 1000, flow.size());
    };
    report("first add (no preview before)", firstFlow, firstConversion);
    report("second add (replacing the first's preview)", secondFlow, secondConversion);
    std::printf("     the UI thread's own CPU time during the second add: %.2f s (%.0f%% of it)\n",
                Median(uiCpu), 100.0 * Median(uiCpu) / Median(secondFlow));
    std::printf(
        "WAV: first add %.0f ms, later adds %.0f ms (bound 250 ms, the 100 ms start delay "
        "included), conversion it saves %.2f s, ratio %.3f\n",
        wavFirst * 1000, wavF * 1000, wavC, wavFirst / wavC);
    std::printf(
        "memory: %.1f MB resident with the page loaded, %.1f MB after the MP3 is loaded, "
        "+%.1f MB (bound 150 MB)\n",
        rssBefore / 1024.0, rssAfter / 1024.0, (rssAfter - rssBefore) / 1024.0);
    varnek::plugin::FreeForm();
    vp::setDialogService(nullptr);
    return 0;
}
