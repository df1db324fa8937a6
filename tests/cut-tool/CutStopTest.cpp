// SIGINT and SIGTERM stop every running cut: exit 130, no partial output, every existing target
// as it was, and the outputs finished before the signal complete. During --verify they stop
// the checks, and the outputs, all finished, stay.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>

#include "CutFixtures.h"
#include "CutProcess.h"

namespace varnek::cut::test {
namespace {

using namespace std::chrono_literals;
using qoravtool::test::probeNumber;

// Decoding three minutes of MP3 into a WAV takes long enough to be caught running.
class CutStop : public SourceFolderTest {
protected:
    CutStop() : SourceFolderTest("cut-stop", "long.mp3", 180, Place::Link) {}
};

TEST_F(CutStop, SignalStopsTheRunningCutAndKeepsTheTarget) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        writeText(folder_ / "out/preview.wav", "the previous preview\n");
        // The watch starts before the program, so the creation cannot be missed.
        const varnek::UniqueFd watch(inotify_init1(IN_CLOEXEC));
        ASSERT_GE(inotify_add_watch(watch.get(), (folder_ / "out").c_str(), IN_CREATE), 0);
        CutProcess cut({"long.mp3", "--wav", "-o", "out/preview.wav", "--force", "--json"},
                       folder_.path());
        ASSERT_TRUE(cut.started());
        pollfd created{watch.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&created, 1, 30000), 1) << "the conversion never started";

        const auto signalled = std::chrono::steady_clock::now();
        cut.signal(signal);
        const CutRun run = cut.finish(30s);
        const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - signalled)
                                .count();
        std::printf("%s to exit: %lld ms\n", sigabbrev_np(signal), static_cast<long long>(stopMs));

        EXPECT_EQ(run.status, 130) << run.err;
        EXPECT_NE(run.err.find("stopped by SIG"), std::string::npos) << run.err;
        EXPECT_EQ(filesIn(folder_ / "out"), std::vector<std::string>{"preview.wav"});
        EXPECT_EQ(fileText(folder_ / "out/preview.wav"), "the previous preview\n");
        const std::vector<QJsonObject> report = jsonLines(run.out);
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0]["result"].toString(), QStringLiteral("stopped"));
        EXPECT_TRUE(report[0]["duration_us"].isNull());
    }
}

TEST_F(CutStop, SigintInTheMiddleOfALongBatch) {
    constexpr int kRanges = 40;
    std::string ranges;
    for (int i = 0; i < kRanges; ++i) ranges += "0 3:00 take" + std::to_string(i) + "\n";
    writeText(folder_ / "ranges.txt", ranges);
    // Half of the targets exist already; those not cut must keep their bytes.
    for (int i = 0; i < kRanges; i += 2)
        writeText(folder_ / ("out/take" + std::to_string(i) + ".wav"), "keep me\n");

    CutProcess cut({"long.mp3", "--wav", "-r", "ranges.txt", "-o", "out/%name.wav", "--jobs", "2",
                    "--force", "--json"},
                   folder_.path());
    ASSERT_TRUE(cut.started());
    const std::optional<std::string> first = cut.readLine(60s);
    ASSERT_TRUE(first) << "no cut finished";
    cut.signal(SIGINT);
    CutRun run = cut.finish(60s);
    // finish() returns only what readLine() has not taken, so the first line is put back before
    // the report is counted.
    run.out = *first + "\n" + run.out;
    EXPECT_EQ(run.status, 130) << run.err;

    const std::vector<QJsonObject> report = jsonLines(run.out);
    EXPECT_EQ(report.size(), static_cast<size_t>(kRanges));
    std::map<std::string, int> counts;
    for (const QJsonObject& o : report) {
        const std::string result = o["result"].toString().toStdString();
        const fs::path path = folder_ / o["path"].toString().toStdString();
        const int line = o["line"].toInt();
        SCOPED_TRACE(path.string() + ": " + result);
        ++counts[result];
        if (result == "done") {
            EXPECT_NEAR(qoravtool::test::decodedSeconds(path), 180.0, 0.1);
        } else {
            EXPECT_TRUE(result == "stopped" || result == "not run");
            if ((line - 1) % 2 == 0) {
                EXPECT_EQ(fileText(path), "keep me\n");
            } else {
                EXPECT_FALSE(fs::exists(path));
            }
        }
    }
    std::printf("done %d, stopped %d, not run %d\n", counts["done"], counts["stopped"],
                counts["not run"]);
    EXPECT_GE(counts["done"], 1);
    EXPECT_LT(counts["done"], kRanges);
    // Nothing but the outputs and the kept targets: no temporary file is left.
    for (const std::string& name : filesIn(folder_ / "out"))
        EXPECT_TRUE(name.starts_with("take") && name.ends_with(".wav")) << name;
}

// The names of the outputs (take*.mp3) opened in the watched folder: those reported within
// wait, or at least one once reported within 60 s.
std::set<std::string> opened(int watch, int waitMs) {
    std::set<std::string> names;
    alignas(inotify_event) char events[4096];
    pollfd ready{watch, POLLIN, 0};
    while (::poll(&ready, 1, names.empty() && waitMs > 0 ? 60000 : waitMs) == 1) {
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            const std::string name = event->len > 0 ? event->name : "";
            if (name.starts_with("take") && name.ends_with(".mp3")) names.insert(name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (!names.empty() && waitMs > 0) break;
    }
    return names;
}

TEST_F(CutStop, SignalDuringTheCheckKeepsTheOutputs) {
    constexpr int kRanges = 16;
    std::string ranges;
    for (int i = 0; i < kRanges; ++i) ranges += "0 3:00 take" + std::to_string(i) + "\n";
    writeText(folder_ / "ranges.txt", ranges);
    // The cuts write beside their targets under other names and rename them over the targets:
    // a target opened is one being checked.
    const varnek::UniqueFd watch(inotify_init1(IN_CLOEXEC));
    ASSERT_GE(inotify_add_watch(watch.get(), (folder_ / "out").c_str(), IN_OPEN), 0);
    CutProcess cut({"long.mp3", "-r", "ranges.txt", "-o", "out/%name.mp3", "--jobs", "1",
                    "--verify", "--json"},
                   folder_.path());
    ASSERT_TRUE(cut.started());
    std::set<std::string> checked = opened(watch.get(), 60000);
    ASSERT_FALSE(checked.empty()) << "no check started";
    cut.signal(SIGTERM);
    const CutRun run = cut.finish(60s);
    // The checks stopped before they had read every output.
    checked.merge(opened(watch.get(), 0));
    EXPECT_LT(checked.size(), static_cast<size_t>(kRanges));

    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("stopped by SIGTERM: 16 of 16 outputs written"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the check not finished"), std::string::npos) << run.err;
    const std::vector<QJsonObject> report = jsonLines(run.out);
    EXPECT_EQ(report.size(), static_cast<size_t>(kRanges));
    for (const QJsonObject& o : report) {
        SCOPED_TRACE(o["path"].toString().toStdString());
        EXPECT_EQ(o["result"].toString(), QStringLiteral("done"));
        EXPECT_FALSE(o.contains("verify"));
    }
    const std::vector<std::string> outputs = filesIn(folder_ / "out");
    EXPECT_EQ(outputs.size(), static_cast<size_t>(kRanges));
    for (const std::string& name : outputs)
        EXPECT_NEAR(qoravtool::test::decodedSeconds(folder_ / "out" / name), 180.0, 0.1) << name;
}

}  // namespace
}  // namespace varnek::cut::test
