// Why a call failed, as the engine logs it: one line on stderr for each failing call when
// QORAVTOOL_LOG=debug, nothing for calls that succeed, and nothing at all without the variable.
// The same program runs twice, with and without it (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "EngineCalls.h"
#include "FailureLine.h"
#include "MediaTools.h"

namespace qoravtool::test {
namespace {

// Decides which of the two runs this is. The null check comes first because a string_view must not
// be built from a null pointer; a value other than exactly "debug" counts as not logging.
bool logging() {
    const char* value = std::getenv("QORAVTOOL_LOG");
    return value && std::string_view(value) == "debug";
}

// What call writes to stderr.
std::string stderrOf(const std::function<void()>& call) {
    // Captures at the level of the file descriptor, so text written by the engine's library is
    // caught as well. Captures cannot be nested, so call must not start another.
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
}

// One failing call and what its log line has to contain. The start and the reason are kept apart
// because the text between them may vary.
struct FailureCase {
    const char* name;
    std::function<int32_t()> call;
    std::string line;    // what the logged line starts with
    std::string reason;  // and a part of the reason that must follow
};

// Each case must return 0 in both runs; only the logged text depends on the variable.
TEST(FailureLog, EveryFailedCallSaysWhyOnceAndOnlyWhenAsked) {
    TempFolder folder("failure-log");
    const fs::path source = folder / "short.wav";
    ASSERT_TRUE(makeMedia(source, toneInput(1)));
    // A readable, regular file whose content is no media, so the failure comes from opening the
    // format and not from the file system.
    writeBytes(folder / "noise.bin", std::vector<uint8_t>(4096, 0x5A));
    // Shared by most cases, whose order matters: the attributes case needs a handle without a
    // source, which holds because every earlier attempt to set one fails.
    EngineHandle h;
    // The handle as it appears in the log, for example "(3)" for handle 3.
    const std::string id = "(" + std::to_string(h.get()) + ")";
    const std::vector<FailureCase> cases{
        {"a handle that is not open", [] { return AV_Convert(987654); },
         "QorAVTool: AV_Convert(987654) failed: ", "the handle is not open"},
        {"a missing source",
         [&] { return AV_SetInputpath(h.get(), (folder / "missing.wav").c_str()); },
         "QorAVTool: AV_SetInputpath" + id + " failed: ", "No such file or directory"},
        {"a folder as the source", [&] { return AV_SetInputpath(h.get(), folder.path().c_str()); },
         "QorAVTool: AV_SetInputpath" + id + " failed: ", "not a regular file"},
        {"bytes that are no media",
         [&] { return AV_SetInputpath(h.get(), (folder / "noise.bin").c_str()); },
         "QorAVTool: AV_SetInputpath" + id + " failed: ", "avformat_open_input: "},
        {"no source for the attributes",
         [&] { return AV_GetInputFileAttr(h.get(), nullptr, nullptr, nullptr); },
         "QorAVTool: AV_GetInputFileAttr" + id + " failed: ", "no source is set"},
        {"an unknown format", [&] { return AV_SetOutputFormatEx(h.get(), 41); },
         "QorAVTool: AV_SetOutputFormatEx" + id + " failed: ", "output format 41"},
        {"an output in a missing folder",
         [&] { return AV_SetOutputPath(h.get(), (folder / "none" / "x.wav").c_str()); },
         "QorAVTool: AV_SetOutputPath" + id + " failed: ", "No such file or directory"},
        {"a range after the end",
         [&] {
             // A handle of its own, since this case needs a valid source and must not give one to
             // h. Its number is not known outside, so the expected line stops at the opening
             // bracket.
             EngineHandle cut;
             AV_SetInputpath(cut.get(), source.c_str());
             AV_SetOutputFormatEx(cut.get(), AV_FORMAT_SAME_AS_SOURCE);
             AV_SetAudioAttr(cut.get(), audioAttr("copy"));
             // Starts at 5 s in a source of 1 s. The failure is expected from AV_Convert, whose
             // result is the one returned.
             AV_SetCutTime_Millisecond(cut.get(), 5000, 1000);
             AV_SetOutputPath(cut.get(), (folder / "cut.wav").c_str());
             return AV_Convert(cut.get());
         },
         "QorAVTool: AV_Convert(", "range outside the source"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1, so the check for 0 can pass only if the call really returned it.
        int32_t result = -1;
        const std::string logged = stderrOf([&] { result = c.call(); });
        EXPECT_EQ(result, 0);
        if (!logging()) {
            // The failure itself is the same without the variable, but nothing may be written.
            EXPECT_EQ(logged, "");
            continue;
        }
        EXPECT_TRUE(varnek::test::isOneFailureLine(logged, c.line, c.reason));
    }

    // Calls that succeed say nothing, neither does progress at 0.
    const std::string quiet = stderrOf([&] {
        // Uses the handle on which the earlier calls failed, so this also shows that a refused
        // call leaves it usable.
        EXPECT_EQ(AV_SetInputpath(h.get(), source.c_str()), 1);
        EXPECT_EQ(AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV), 1);
        EXPECT_EQ(AV_SetAudioAttr(h.get(), audioAttr("pcm_s16le", 2, 44100)), 1);
        EXPECT_EQ(AV_SetOutputPath(h.get(), (folder / "preview.wav").c_str()), 1);
        // Before the conversion 0 is the true progress and no failure, although the same value is
        // returned for a handle that is not open.
        EXPECT_EQ(AV_GetProgress(h.get()), 0);
        EXPECT_EQ(AV_Convert(h.get()), 1);
    });
    // Expected in both runs, with the variable and without.
    EXPECT_EQ(quiet, "");
}

}  // namespace
}  // namespace qoravtool::test
