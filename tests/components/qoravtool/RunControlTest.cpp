// A running conversion seen from other threads: progress, stopping, and the safety of the
// target file (written under a temporary name, renamed only on success, never the source).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Conversion.h"
#include "EngineCalls.h"
#include "MediaTools.h"

namespace qoravtool::test {
namespace {

using namespace std::chrono_literals;

class RunControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder("run-control");
        // Half an hour of FLAC: quick to make, and long enough to convert on every core (about a
        // second) that a stop lands while it runs, even on a busy machine.
        ASSERT_TRUE(makeMedia(*folder_ / "long.flac", {"-f", "lavfi", "-i", "sine=f=440:d=1800",
                                                       "-ac", "2", "-c:a", "flac"}));
        ASSERT_TRUE(makeMedia(*folder_ / "short.wav", {"-f", "lavfi", "-i", "sine=f=440:d=3", "-ac",
                                                       "2", "-c:a", "pcm_s16le"}));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path path(const std::string& name) { return *folder_ / name; }

    // Prepares a preview conversion of the long source into target.
    static void prepare(const EngineHandle& h, const fs::path& target) {
        ASSERT_TRUE(AV_SetInputpath(h.get(), path("long.flac").c_str()));
        ASSERT_TRUE(AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV));
        ASSERT_TRUE(AV_SetAudioAttr(h.get(), audioAttr("pcm_s16le", 2, 44100, 16000)));
        ASSERT_TRUE(AV_SetOutputPath(h.get(), target.c_str()));
    }

    static TempFolder* folder_;
};
TempFolder* RunControlTest::folder_ = nullptr;

TEST_F(RunControlTest, ProgressRisesAndReaches100OnlyWhenComplete) {
    TempFolder out("progress");
    EngineHandle h;
    prepare(h, out / "preview.wav");
    std::atomic<bool> done{false};
    int32_t result = 0;
    std::jthread worker([&] {
        result = AV_Convert(h.get());
        done = true;
    });
    // The target is in place before the progress reaches 100, so a 100 seen while it is not
    // came too early.
    std::vector<int> seen;
    bool earlyHundred = false;
    while (!done) {
        const int progress = AV_GetProgress(h.get());
        if (progress == 100 && !fs::exists(out / "preview.wav")) earlyHundred = true;
        seen.push_back(progress);
        std::this_thread::sleep_for(1ms);
    }
    worker.join();
    ASSERT_EQ(result, 1);
    EXPECT_EQ(AV_GetProgress(h.get()), 100);
    EXPECT_FALSE(earlyHundred) << "100 before the output was complete";
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }))
        << "no progress was reported while the conversion ran";
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 0);
        EXPECT_LE(seen[i], 100);
        if (i > 0) {
            EXPECT_GE(seen[i], seen[i - 1]);
        }
    }
    EXPECT_TRUE(readWav(out / "preview.wav").valid);
}

TEST_F(RunControlTest, StopEndsTheConversionAndKeepsTheTarget) {
    for (const int threads : {1, 0}) {  // one decoder, then every core
        SCOPED_TRACE(threads);
        EngineOptions options;
        options.threads = threads;
        // The stop is given once the run has checked its source and begun.
        std::atomic<bool> started{false};
        options.runStarted = [&started](const std::string&) {
            started = true;
            started.notify_all();
        };
        TempFolder out("stop");
        const fs::path target = out / "preview.wav";
        writeBytes(target, {'k', 'e', 'e', 'p'});
        Conversion c(options);
        ASSERT_TRUE(c.setInput(path("long.flac").string()));
        ASSERT_TRUE(c.setFormat(AV_FORMAT_WAV));
        ASSERT_TRUE(c.setAudio("pcm_s16le", 2, 44100));
        ASSERT_TRUE(c.setOutput(target.string()));
        bool result = true;
        std::jthread worker([&] {
            result = c.convert();
            started = true;  // a run that ended before it began is not waited for
            started.notify_all();
        });
        started.wait(false);
        c.stop();
        worker.join();
        // How soon the stop lands is measured by qoravtool-stop-bench.
        ASSERT_FALSE(result) << "the conversion ended before it could be stopped";
        EXPECT_EQ(c.lastError().code(), ErrorCode::kStopped);
        EXPECT_LT(c.progress(), 100);
        EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(out.names(), std::vector<std::string>{"preview.wav"});
        // The stop stays in force.
        EXPECT_FALSE(c.convert());
    }
}

TEST_F(RunControlTest, StopThroughTheHandleStaysInForce) {
    TempFolder out("stop-handle");
    EngineHandle h;
    prepare(h, out / "preview.wav");
    ASSERT_EQ(AV_Stop(h.get()), 1);
    EXPECT_EQ(AV_Convert(h.get()), 0);
    EXPECT_EQ(AV_GetProgress(h.get()), 0);
    EXPECT_TRUE(out.names().empty());
}

TEST_F(RunControlTest, FailedRunLeavesTargetAndSucceededRunReplacesIt) {
    TempFolder out("replace");
    const fs::path target = out / "cut.wav";
    writeBytes(target, {'o', 'l', 'd'});
    EXPECT_EQ(cutFile(path("short.wav"), target, 10000, 1000), 0);  // starts beyond the end
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(out.names(), std::vector<std::string>{"cut.wav"});
    ::chmod(target.c_str(), 0600);
    EXPECT_EQ(cutFile(path("short.wav"), target, 1000, 1000), 1);
    const WavFile wav = readWav(target);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.data.size(), 44100u * 4);
    EXPECT_EQ(out.names(), std::vector<std::string>{"cut.wav"});
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(fs::status(target).permissions(),
              static_cast<fs::perms>(0666 & ~mask));  // a new file, not the old one's mode
}

TEST_F(RunControlTest, OutputPathThatIsTheSourceOrNoFileIsRefused) {
    TempFolder out("paths");
    const fs::path source = out / "source.wav";
    fs::copy_file(path("short.wav"), source);
    fs::create_hard_link(source, out / "hard.wav");
    fs::create_symlink(source, out / "soft.wav");
    fs::create_directory(out / "real");
    fs::create_directory_symlink(out.path(), out / "alias");
    fs::create_directory(out / "sub");

    EngineHandle h;
    ASSERT_TRUE(AV_SetInputpath(h.get(), source.c_str()));
    for (const std::string& refused :
         {source.string(), (out / "hard.wav").string(), (out / "soft.wav").string(),
          (out / "alias" / "source.wav").string(), (out / "sub" / ".." / "source.wav").string(),
          (out / "real").string(), (out / "missing" / "x.wav").string(), std::string(),
          (out / "new.wav").string() + "/"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(AV_SetOutputPath(h.get(), refused.c_str()), 0);
    }
    EXPECT_EQ(AV_SetOutputPath(h.get(), (out / "new.wav").c_str()), 1);
    EXPECT_EQ(AV_SetOutputPath(h.get(), (out / "real" / "new.wav").c_str()), 1);

    // The source chosen after the output: the conversion checks again and refuses.
    EngineHandle late;
    ASSERT_TRUE(AV_SetOutputFormatEx(late.get(), AV_FORMAT_SAME_AS_SOURCE));
    ASSERT_TRUE(AV_SetAudioAttr(late.get(), audioAttr("copy")));
    ASSERT_TRUE(AV_SetOutputPath(late.get(), source.c_str()));
    ASSERT_TRUE(AV_SetInputpath(late.get(), source.c_str()));
    EXPECT_EQ(AV_Convert(late.get()), 0);
    EXPECT_EQ(readBytes(source), readBytes(path("short.wav")));
}

}  // namespace
}  // namespace qoravtool::test
