// The editor page at 1280 x 800 with a 60-minute and a 1-minute source loaded
// through its Add button, measured against the parts it drives, in the same
// run:
//   - one ChangeFormSize (layout, waveform reload and fit, markers put back),
//     against the waveform view's own reload and fit of the same file;
//   - one drag step of the start marker (a mouse move on imgBegin, with the
//     selection and the waveform repainted), against one repaint of the view;
//   - from the Play click to the first samples handed to the audio device,
//     against the engine's own Play and Seek on the same file and device.
// The device is SDL's disk driver writing into a pipe that a thread of this
// program reads: the moment the first samples of the source arrive there is
// the moment the device was handed them.
//
//   editor-page-bench [--keep] [folder]
//
// The sources (16-bit stereo 44.1 kHz WAV: several tones over a noise floor)
// are written into `folder` (default: the system's temporary folder) and
// removed at the end unless --keep is given.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "common/CutState.h"
#include "editor/DateTime.h"
#include "editor/Step1.h"
#include "engines/GlobalPlayer.h"
#include "host/Plugin.h"
#include "host/PluginEntry.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/UniqueFd.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Paths.h"
#include "varnek/skin/SkinButton.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace vp = varnek::platform;

constexpr int kRate = 44100;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kResizeRuns = 20;
constexpr int kDragSteps = 400;
constexpr int kPlayRounds = 40;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median, p95, max;
};

Figures summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
    return {at(0.5), at(0.95), ms.back()};
}

void print(const char* what, const Figures& page, const Figures& reference, const char* refName,
           double limitMs) {
    std::printf(
        "  %s\n"
        "    page      median %7.2f  p95 %7.2f  max %7.2f ms   (limit %.0f ms)\n"
        "    reference median %7.2f  p95 %7.2f  max %7.2f ms   (%s)\n"
        "    ratio page/reference: median %.2f\n",
        what, page.median, page.p95, page.max, limitMs, reference.median, reference.p95,
        reference.max, refName, page.median / std::max(reference.median, 1e-3));
}

// Several voices over a noise floor, as a user's recording: three tones whose
// loudness drifts, and noise about 40 dB under them.
bool writeSource(const QString& path, int64_t seconds) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const int64_t frames = seconds * kRate;
    const auto dataBytes = static_cast<uint32_t>(frames * 4);
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << static_cast<uint32_t>(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << uint32_t(16) << uint16_t(1) << uint16_t(2) << uint32_t(kRate) << uint32_t(kRate * 4)
        << uint16_t(4) << uint16_t(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 120.0);
    std::vector<int16_t> block(static_cast<size_t>(kRate) * 2);
    const double voices[] = {196.0, 311.1, 523.3};
    for (int64_t s = 0; s < seconds; ++s) {
        for (int i = 0; i < kRate; ++i) {
            const double t = static_cast<double>(s * kRate + i) / kRate;
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += 3500.0 * (0.6 + 0.4 * std::sin(0.21 * (k + 1) * t)) *
                     std::sin(2 * std::numbers::pi * voices[k] * t);
            block[2 * i] = static_cast<int16_t>(std::clamp(v + noise(random), -32767.0, 32767.0));
            block[2 * i + 1] =
                static_cast<int16_t>(std::clamp(0.8 * v + noise(random), -32767.0, 32767.0));
        }
        out.writeRawData(reinterpret_cast<const char*>(block.data()),
                         static_cast<int>(block.size() * sizeof(int16_t)));
    }
    return out.status() == QDataStream::Ok;
}

// Reads the disk driver's pipe and stamps the first non-silent samples after arm().
class DeviceTap {
public:
    explicit DeviceTap(std::string fifo) : fifo_(std::move(fifo)) {
        thread_ = std::thread([this] { run(); });
    }
    ~DeviceTap() {
        stop_ = true;
        thread_.join();
    }
    DeviceTap(const DeviceTap&) = delete;
    DeviceTap& operator=(const DeviceTap&) = delete;

    void arm() {
        std::lock_guard lock(mutex_);
        stamp_.reset();
        armed_ = true;
    }
    // The moment of the first sound after arm(), or nothing after `timeout`.
    std::optional<Clock::time_point> wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, timeout, [this] { return stamp_.has_value(); });
        armed_ = false;
        return stamp_;
    }

private:
    // The pipe is opened without waiting for the writer, and every wait for
    // data ends after a while, so that the destructor's stop is seen.
    void run() {
        const varnek::UniqueFd fd(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) return;
        std::vector<float> buffer(4096);
        while (!stop_) {
            pollfd p{fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if ((p.revents & POLLIN) == 0) {
                // The writer has gone (the device was closed): wait for the next one.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size() * sizeof(float));
            if (got <= 0) continue;
            const auto n = static_cast<size_t>(got) / sizeof(float);
            const bool sound =
                std::any_of(buffer.begin(), buffer.begin() + n, [](float s) { return s != 0.0f; });
            std::lock_guard lock(mutex_);
            if (armed_ && sound && !stamp_) {
                stamp_ = Clock::now();
                done_.notify_all();
            }
        }
    }

    std::string fifo_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Clock::time_point> stamp_;
    bool armed_ = false;
};

class AnswerOpen : public vp::DialogService {
public:
    explicit AnswerOpen(QString path) : path_(std::move(path)) {}
    vp::MessageAnswer messageBox(QWidget*, const QString&, const QString& text, vp::MessageIcon,
                                 vp::MessageButtons) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return vp::MessageAnswer::Ok;
    }
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return path_;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }

private:
    QString path_;
};

void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

bool measureSource(const QString& path, const char* title, DeviceTap& tap) {
    std::printf("%s source, page %d x %d\n", title, kWidth, kHeight);
    vp::setDialogService(std::make_unique<AnswerOpen>(path));
    TfrmStep1& p = *frmStep1;
    p.btnAddFile->click();
    if (CutState.PlayerHandle == 0) {
        std::fprintf(stderr, "the source was not added\n");
        return false;
    }
    vp::processMessages();

    // One ChangeFormSize, alternating between two widths, against the view's own reload and fit.
    std::vector<double> resize, reload;
    for (int i = 0; i < kResizeRuns; ++i) {
        const int w = i % 2 == 0 ? kWidth - 16 : kWidth;
        const auto start = Clock::now();
        varnek::plugin::ChangeFormSize(w, kHeight);
        vp::processMessages();
        resize.push_back(msSince(start));
    }
    for (int i = 0; i < kResizeRuns; ++i) {
        const auto start = Clock::now();
        p.MMWaveEditX->OpenWaveFile(CutState.PreviewWavPath);
        p.AdjustWidth();
        p.MMWaveEditX->ControlWindow()->repaint();
        reload.push_back(msSince(start));
    }
    p.SetSelectedRect(p.panel_start->x(), p.panel_end->x());
    print("ChangeFormSize", summarise(resize), summarise(reload), "the view's reload and fit", 30);

    // Drag steps of the start marker, to and fro, against one repaint of the view.
    std::vector<double> drag, repaint;
    QWidget* marker = p.imgBegin;
    const QPoint grab = marker->rect().center();
    sendMouse(marker, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    for (int i = 0; i < kDragSteps; ++i) {
        const int dx = (i / 40) % 2 == 0 ? 3 : -3;
        const auto start = Clock::now();
        sendMouse(marker, QEvent::MouseMove, grab + QPoint(dx, 0), Qt::LeftButton);
        vp::processMessages();
        drag.push_back(msSince(start));
    }
    sendMouse(marker, QEvent::MouseButtonRelease, grab, Qt::NoButton);
    for (int i = 0; i < kDragSteps; ++i) {
        const auto start = Clock::now();
        p.MMWaveEditX->ControlWindow()->repaint();
        repaint.push_back(msSince(start));
    }
    print("start marker drag step", summarise(drag), summarise(repaint), "one repaint of the view",
          4);

    // Play click to the first samples at the device, against the engine's own Play and Seek.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> pause(1, 30);
    std::vector<double> play, engine;
    for (int i = 0; i < kPlayRounds; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        tap.arm();
        const auto start = Clock::now();
        p.btnPlay->click();
        const auto heard = tap.wait(std::chrono::milliseconds(2000));
        if (heard)
            play.push_back(std::chrono::duration<double, std::milli>(*heard - start).count());
        p.btnStop->click();

        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const int32_t h = CutState.PlayerHandle;
        tap.arm();
        const auto engineStart = Clock::now();
        VideoPlayer_Play_InMillisecond(h, CutState.CutStartMs, CutState.SourceDurationMs, 0, 0);
        VideoPlayer_Seek_InMillisecond(h, CutState.CutStartMs, 0);
        const auto engineHeard = tap.wait(std::chrono::milliseconds(2000));
        if (engineHeard)
            engine.push_back(
                std::chrono::duration<double, std::milli>(*engineHeard - engineStart).count());
        VideoPlayer_Stop(h);
    }
    if (play.empty() || engine.empty()) {
        std::fprintf(stderr, "no samples reached the device\n");
        return false;
    }
    print("Play click to the first samples at the device", summarise(play), summarise(engine),
          "the engine's Play and Seek", 50);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool keep = false;
    QString folder = QDir::tempPath();
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--keep")
            keep = true;
        else
            folder = QString::fromLocal8Bit(argv[i]);
    }
    QTemporaryDir work(folder + QStringLiteral("/editor-page-bench-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(folder));
        return 1;
    }
    work.setAutoRemove(!keep);
    // Before anything opens the audio device.
    const std::string fifo = QFile::encodeName(work.filePath("device.f32")).toStdString();
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        std::perror("mkfifo");
        return 1;
    }
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);
    ::setenv("VARNEK_REGISTRY", QFile::encodeName(work.filePath("registry.json")).constData(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString hostFolder = QStringLiteral(VARNEK_HOST_DIR "/");
    QString error;
    if (!vp::registerComponentFile(hostFolder + QStringLiteral("MMWaveEditX.ocx"), false, &error)) {
        std::fprintf(stderr, "cannot register the waveform view: %s\n", qPrintable(error));
        return 1;
    }
    vp::overrideHostExeFolder(hostFolder);
    const QString longSource = work.filePath("sixty-minutes.wav");
    const QString shortSource = work.filePath("one-minute.wav");
    std::printf("writing the sources into %s\n", qPrintable(work.path()));
    if (!writeSource(longSource, 3600) || !writeSource(shortSource, 60)) {
        std::fprintf(stderr, "cannot write the sources\n");
        return 1;
    }
    std::printf("%u cores\n", std::thread::hardware_concurrency());

    DeviceTap tap(fifo);
    QWidget parent;
    parent.resize(kWidth, kHeight);
    parent.show();
    int32_t cell = 0;
    varnek::plugin::TotalSteps(nullptr, &cell);
    if (!varnek::plugin::LoadForm(&parent, &parent, kWidth, kHeight)) {
        std::fprintf(stderr, "LoadForm failed\n");
        return 1;
    }
    const bool ok =
        measureSource(longSource, "60-minute", tap) && measureSource(shortSource, "1-minute", tap);
    varnek::plugin::FreeForm();
    vp::setDialogService(nullptr);
    return ok ? 0 : 1;
}
