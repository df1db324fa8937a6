// Opens a 60-minute 16-bit stereo 44.1 kHz WAV in MMWaveEditX.ocx as the editor page does
// (OpenWaveFile, then the fit) and compares it with a plain min/max scan of the same bytes on
// every core, measured in the same run; then re-opens the unchanged file, and reports the
// overview's size against the PCM size.
//
//   mmwaveeditx-bench [--minutes N] [--keep] [folder]
//
// The file is written into `folder` (default: the system's temporary folder) and removed at
// the end unless --keep is given.

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "PageFit.h"
#include "PeakOverview.h"
#include "RiffLayout.h"
#include "WavReader.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/SndFilePtr.h"
#include "varnek/platform/Component.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
// Two 16-bit channels make a frame of 4 bytes. The printed source line spells out stereo and 44100
// Hz as plain text, so it has to change along with kRate and kChannels.
constexpr int kChannels = 2;
constexpr int kRuns = 3;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns false when the file cannot be created or a write comes up short. One second of samples
// is computed once and written over and over, so a longer source costs disk time but hardly any
// arithmetic.
bool writeSource(const QString& path, int64_t frames) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const varnek::SndFilePtr file(sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info));
    if (!file) return false;
    // A tone under noise: one second of it, repeated.
    std::vector<int16_t> second(static_cast<size_t>(kRate * kChannels));
    // Fixed seed: runs built against the same standard library get the same samples. The sum stays
    // within int16_t, as 12000 from the tone and 2000 of noise make 14000 at most. The tone has
    // 220 whole cycles in the second, so it joins up where the block repeats, and adding c shifts
    // the second channel by one radian.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> noise(-2000, 2000);
    for (int f = 0; f < kRate; ++f)
        for (int c = 0; c < kChannels; ++c)
            second[static_cast<size_t>(f * kChannels + c)] = static_cast<int16_t>(
                12000 * std::sin(2 * std::numbers::pi * 220 * f / kRate + c) + noise(random));
    for (int64_t done = 0; done < frames;) {
        // The last block is cut to the frames left. main asks for whole minutes, so there it comes
        // out full: 60 minutes are 158,760,000 frames, or 3600 blocks of 44100.
        const int64_t n = std::min<int64_t>(kRate, frames - done);
        if (sf_writef_short(file.get(), second.data(), n) != n) return false;
        done += n;
    }
    return true;
}

// The reference: the data chunk's bytes split among every core, each thread reading its share
// with pread and keeping the min and max of each channel.
std::vector<int16_t> plainScan(const QString& path, uint64_t offset, uint64_t bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t frameBytes = kChannels * sizeof(int16_t);
    const uint64_t frames = bytes / frameBytes;
    // One entry per thread, holding min and max of the first channel, then min and max of the
    // second. A thread writes only its own entry, so no lock is needed.
    std::vector<std::array<int16_t, 2 * kChannels>> results(threads);
    {
        // The jthreads join when this block ends. Closing fd and merging the results must stay
        // after it, or threads would still be reading the file and filling in their entries.
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                std::array<int16_t, 2 * kChannels> r;
                // Starting from the opposite limits lets the first sample replace both, and a
                // thread whose share is empty changes nothing in the merge.
                for (int c = 0; c < kChannels; ++c) {
                    r[2 * c] = std::numeric_limits<int16_t>::max();
                    r[2 * c + 1] = std::numeric_limits<int16_t>::min();
                }
                std::vector<int16_t> buffer(1 << 18);
                // Multiplying by frameBytes last keeps the borders on whole frames, and one
                // share's end is the next one's start. With 10 frames and 4 threads the borders
                // are frames 0, 2, 5, 7 and 10, so none is skipped or counted twice.
                uint64_t at = frames * t / threads * frameBytes;
                const uint64_t end = frames * (t + 1) / threads * frameBytes;
                while (at < end) {
                    // The buffer's size counts samples, hence the factor 2 for bytes. The last
                    // read is shortened so that it does not run into the next thread's share.
                    const size_t want = std::min<uint64_t>(buffer.size() * 2, end - at);
                    const ssize_t got =
                        ::pread(fd, buffer.data(), want, static_cast<off_t>(offset + at));
                    if (got <= 0) break;
                    const size_t samples = static_cast<size_t>(got) / 2;
                    for (size_t i = 0; i < samples; i += kChannels)
                        for (int c = 0; c < kChannels; ++c) {
                            r[2 * c] = std::min(r[2 * c], buffer[i + c]);
                            r[2 * c + 1] = std::max(r[2 * c + 1], buffer[i + c]);
                        }
                    at += static_cast<uint64_t>(got);
                }
                results[t] = r;
            });
    }
    ::close(fd);
    std::vector<int16_t> total(results[0].begin(), results[0].end());
    for (const auto& r : results)
        for (int c = 0; c < kChannels; ++c) {
            total[2 * c] = std::min(total[2 * c], r[2 * c]);
            total[2 * c + 1] = std::max(total[2 * c + 1], r[2 * c + 1]);
        }
    return total;
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value; with three
// runs it picks index 1, the middle one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int minutes = 60;
    bool keep = false;
    QString folder = QDir::tempPath();
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--minutes" && i + 1 < argc)
            minutes = std::max(1, atoi(argv[++i]));
        else if (a == "--keep")
            keep = true;
        else
            folder = a;
    }
    // Qt replaces XXXXXX with random letters and deletes the folder with its contents when dir is
    // destroyed, so the WAV and the registry file also go on the early returns below.
    QTemporaryDir dir(folder + "/mmwaveeditx-bench-XXXXXX");
    dir.setAutoRemove(!keep);
    const QString registry = dir.path() + "/registry.json";
    qputenv("VARNEK_REGISTRY", QFile::encodeName(registry));
    QString error;
    if (!varnek::platform::registerComponentFile(QStringLiteral(VARNEK_HOST_DIR "/MMWaveEditX.ocx"),
                                                 false, &error)) {
        std::fprintf(stderr, "cannot register MMWaveEditX.ocx: %s\n", qPrintable(error));
        return 1;
    }

    const QString path = dir.path() + "/source.wav";
    const int64_t frames = int64_t(minutes) * 60 * kRate;
    auto start = Clock::now();
    if (!writeSource(path, frames)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::string why;
    const QByteArray name = QFile::encodeName(path);
    // Where the reference finds the samples.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) return 1;
    const auto layout = mmwaveeditx::RiffLayout::scan(
        [&](uint64_t offset, uint8_t* out, size_t size) -> size_t {
            // A failed seek, a read error (-1) and the end of the file all reach the scan as 0
            // bytes.
            if (!source.seek(static_cast<qint64>(offset))) return 0;
            const qint64 n = source.read(reinterpret_cast<char*>(out), static_cast<qint64>(size));
            return n > 0 ? static_cast<size_t>(n) : 0;
        },
        static_cast<uint64_t>(source.size()), &why);
    // The layout must show exactly the PCM that was written, 635,040,000 bytes for 60 minutes.
    // Otherwise the reference would scan other bytes than intended and the ratio would mean
    // nothing.
    const uint64_t dataBytes = uint64_t(frames) * kChannels * 2;
    if (!layout || layout->dataSize != dataBytes) {
        std::fprintf(stderr, "unexpected layout of %s\n", qPrintable(path));
        return 1;
    }
    std::printf("source: %d min, 16-bit stereo 44100 Hz, %.1f MB PCM, written in %.0f ms\n",
                minutes, dataBytes / 1e6, msSince(start));
    std::printf("cores: %u\n", std::thread::hardware_concurrency());

    std::vector<double> reference, open, reopen;
    std::vector<int16_t> peaks;
    for (int run = 0; run < kRuns; ++run) {
        start = Clock::now();
        peaks = plainScan(path, layout->dataOffset, dataBytes);
        reference.push_back(msSince(start));

        QORMMWAVEEDITXLib_TLB::TQORMMWaveEditX view(nullptr);  // a fresh control: nothing kept
        view.resize(476, 188);
        // The clock starts after the control is made and sized, so only the open and the fit are
        // counted.
        start = Clock::now();
        view.OpenWaveFile(path);
        mmwaveeditx::test::AdjustWidth(view);
        open.push_back(msSince(start));

        view.resize(470, 188);  // the page re-opens the preview at a size change
        start = Clock::now();
        view.OpenWaveFile(path);
        mmwaveeditx::test::AdjustWidth(view);
        reopen.push_back(msSince(start));
    }
    // Four values are expected, a min and a max per channel; plainScan returns none when it cannot
    // open the file.
    if (peaks.size() != 2 * kChannels) {
        std::fprintf(stderr, "the reference scan failed\n");
        return 1;
    }

    // The overview is built once more, outside the timings, to read its size from the object
    // itself. If the reader does not open, build is not called and the pointer stays null, so one
    // test covers both failures.
    auto reader = mmwaveeditx::WavReader::open(name.toStdString(), &why);
    const auto overview = reader ? mmwaveeditx::PeakOverview::build(*reader, {}, &why) : nullptr;
    if (!overview) {
        std::fprintf(stderr, "cannot build the overview: %s\n", why.c_str());
        return 1;
    }
    const double refMs = median(reference), openMs = median(open), reopenMs = median(reopen);
    std::printf("plain all-core min/max scan:    %8.1f ms (median of %d)\n", refMs, kRuns);
    std::printf("OpenWaveFile + fit:             %8.1f ms (median of %d), ratio %.2f (goal <= 2)\n",
                openMs, kRuns, openMs / refMs);
    std::printf("re-open of the unchanged file:  %8.2f ms (median of %d) (goal <= 20 ms)\n",
                reopenMs, kRuns);
    std::printf("overview memory:                %8.0f KB = %.3f%% of the PCM size (goal <= 1%%)\n",
                overview->memoryBytes() / 1024.0, 100.0 * overview->memoryBytes() / dataBytes);
    // The goals are only printed: missing one leaves the exit code at 0, while a failed step above
    // returns 1.
    return 0;
}
