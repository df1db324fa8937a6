// The engine's C interface: the plug-in's declarations agree with the engine's, handles are
// independent and released, and only the AV_ functions are exported.
//
// The plug-in's header comes first here, so the engine's header asserts its layout against the
// plug-in's records; AnalysisTest.cpp includes them the other way round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

#include "Conversion.h"
#include "EngineCalls.h"
#include "GlobalAVC.h"
#include "MediaTools.h"
#include "qoravtool/QorAVTool.h"

namespace qoravtool::test {
namespace {

// Both headers declare the same functions: a redeclaration with another type would not compile.
static_assert(std::is_same_v<decltype(&AV_SetAudioAttr), int32_t (*)(int32_t, TAVAudioAttr)>);
// The record travels by value, so its size and layout are part of the call itself and both sides
// must agree on them exactly.
static_assert(std::is_same_v<decltype(&AV_GetInputFileAttr),
                             int32_t (*)(int32_t, TAVFileAttr*, TAVAudioAttr*, void*)>);
// The two cut setters have the same type, so the compiler cannot notice one used for the other;
// only the unit of the two numbers differs.
static_assert(
    std::is_same_v<decltype(&AV_SetCutTime_Millisecond), int32_t (*)(int32_t, int64_t, int64_t)>);
static_assert(
    std::is_same_v<decltype(&AV_SetCutTime_Microsecond), int32_t (*)(int32_t, int64_t, int64_t)>);

class EngineApiTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test's body, so each test can rely on
    // tiny.wav being there. It holds 0.2 s of 16-bit stereo at 8000 Hz, which is 1600 sample
    // frames or 6400 bytes of samples.
    void SetUp() override {
        // Tiny, so that a thousand cycles stay quick under the sanitizers too.
        ASSERT_TRUE(makeMedia(folder_ / "tiny.wav", [] {
            auto args = toneInput(0.2, 2, 8000);
            args.insert(args.end(), {"-c:a", "pcm_s16le"});
            return args;
        }()));
    }
    // The framework builds a new fixture for each test, so every test starts with a folder of its
    // own. That lets tests compare the folder's complete listing.
    TempFolder folder_{"api"};
};

// Reads the duration from raw bytes at a fixed offset and not through the member's name, so a
// shifted field shows even where both headers spell the record alike.
TEST_F(EngineApiTest, DurationLandsAtItsByteOffset) {
    EngineHandle h;
    ASSERT_TRUE(AV_SetInputpath(h.get(), (folder_ / "tiny.wav").c_str()));
    unsigned char raw[sizeof(TAVFileAttr)];
    // Zeroed first, so a field the engine leaves unwritten fails the comparisons below and cannot
    // pass on leftover stack bytes.
    std::memset(raw, 0, sizeof raw);
    TAVAudioAttr audio;
    std::memset(&audio, 0, sizeof audio);
    ASSERT_TRUE(AV_GetInputFileAttr(h.get(), reinterpret_cast<TAVFileAttr*>(raw), &audio, nullptr));
    int64_t duration = 0;
    std::memcpy(&duration, raw + 2592, sizeof duration);
    // Durations are in microseconds: 0.2 s gives 200000.
    EXPECT_EQ(duration, 200000);
    EXPECT_STREQ(audio.Codec, "pcm_s16le");
    EXPECT_EQ(audio.Channels, 2);
    EXPECT_EQ(audio.SampleRate, 8000);
    // In bits per second: 8000 samples x 2 channels x 16 bits = 256000.
    EXPECT_EQ(audio.BitRate, 256000);
}

// Every function that takes a handle must return 0 for one that is not open, and leave the folder
// as it was.
TEST_F(EngineApiTest, HandleThatIsNotOpenDoesNothing) {
    const int32_t closed = AV_Open();
    ASSERT_GT(closed, 0);
    ASSERT_EQ(AV_Close(closed), 1);
    const std::string source = (folder_ / "tiny.wav").string();
    const std::string target = (folder_ / "out.wav").string();
    // Zero, a negative number, a handle that was open once, and a number far beyond those given
    // out so far.
    for (const int32_t h : {0, -1, closed, closed + 100000}) {
        SCOPED_TRACE(h);
        TAVFileAttr file;
        TAVAudioAttr audio;
        EXPECT_EQ(AV_SetInputpath(h, source.c_str()), 0);
        EXPECT_EQ(AV_GetInputFileAttr(h, &file, &audio, nullptr), 0);
        EXPECT_EQ(AV_SetOutputFormatEx(h, AV_FORMAT_WAV), 0);
        EXPECT_EQ(AV_SetAudioAttr(h, audioAttr("pcm_s16le", 2, 44100)), 0);
        EXPECT_EQ(AV_SetCutTime_Millisecond(h, 0, 100), 0);
        EXPECT_EQ(AV_SetCutTime_Microsecond(h, 0, 100), 0);
        EXPECT_EQ(AV_SetOutputPath(h, target.c_str()), 0);
        EXPECT_EQ(AV_SetOutputTag(h, "title", "x"), 0);
        EXPECT_EQ(AV_Convert(h), 0);
        EXPECT_EQ(AV_GetProgress(h), 0);
        EXPECT_EQ(AV_Stop(h), 0);
        // The first close of this handle returned 1 above; closing it again is refused like any
        // other call.
        EXPECT_EQ(AV_Close(h), 0);
    }
    // The source is valid and the target writable, so an out.wav here would mean that a call had
    // worked without an open handle.
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"tiny.wav"});
}

TEST_F(EngineApiTest, RefusesNullArgumentsAndUnknownSettings) {
    EngineHandle h;
    EXPECT_EQ(AV_SetInputpath(h.get(), nullptr), 0);
    EXPECT_EQ(AV_SetOutputPath(h.get(), nullptr), 0);
    EXPECT_EQ(AV_SetOutputFormatEx(h.get(), 41), 0);
    TAVAudioAttr unterminated = audioAttr("copy");
    // Fills the whole array and so removes its terminating zero. The setter has to refuse such a
    // name, since reading it as a C string would run past the field.
    std::memset(unterminated.Codec, 'x', sizeof unterminated.Codec);
    EXPECT_EQ(AV_SetAudioAttr(h.get(), unterminated), 0);
    EXPECT_EQ(AV_SetAudioAttr(h.get(), audioAttr("pcm_s16le", -2, 44100)), 0);
    // A tag's name is what every container can store as one: printable, without '='.
    for (const std::string& key :
         std::vector<std::string>{"", "a=b", "new\nline", "space d", std::string(256, 'k')})
        EXPECT_EQ(AV_SetOutputTag(h.get(), key.c_str(), "v"), 0) << key;
    // The name is acceptable here, so the refusal is for the value: 1048577 bytes, one more than 1
    // MiB.
    EXPECT_EQ(AV_SetOutputTag(h.get(), "title", std::string((1 << 20) + 1, 'v').c_str()), 0);
    // A codec the chosen format cannot write makes the conversion fail without output, for
    // that reason.
    Conversion c{EngineOptions{}};
    // Uses the core directly because the C interface only returns 0, while lastError() also tells
    // which reason applied.
    ASSERT_TRUE(c.setInput((folder_ / "tiny.wav").string()));
    ASSERT_TRUE(c.setFormat(AV_FORMAT_WAV));
    // Format and codec are each accepted on their own. Only convert() refuses the pair, which is
    // why these steps are asserted to succeed.
    ASSERT_TRUE(c.setAudio("copy", 0, 0));
    ASSERT_TRUE(c.setOutput((folder_ / "out.wav").string()));
    EXPECT_FALSE(c.convert());
    EXPECT_EQ(c.lastError().code(), ErrorCode::kBadArgument);
    EXPECT_NE(c.lastError().text().find("codec \"copy\""), std::string::npos)
        << c.lastError().text();
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"tiny.wav"});
}

// Under AddressSanitizer a leak in any of these calls fails the program at exit.
TEST_F(EngineApiTest, ThousandOpenConvertCloseCycles) {
    const fs::path source = folder_ / "tiny.wav";
    const fs::path target = folder_ / "cycle.wav";
    // Odd cycles convert to PCM in WAV, even ones copy in the source's format. With the three
    // start times this gives six combinations, repeated every six cycles.
    for (int i = 0; i < 1000; ++i) {
        const int32_t h = AV_Open();
        ASSERT_GT(h, 0);
        ASSERT_TRUE(AV_SetInputpath(h, source.c_str()));
        TAVFileAttr file;
        TAVAudioAttr audio;
        ASSERT_TRUE(AV_GetInputFileAttr(h, &file, &audio, nullptr));
        ASSERT_TRUE(AV_SetOutputFormatEx(h, i % 2 ? AV_FORMAT_WAV : AV_FORMAT_SAME_AS_SOURCE));
        ASSERT_TRUE(AV_SetAudioAttr(h, audioAttr(i % 2 ? "pcm_s16le" : "copy", 2, 44100)));
        // Starts at 0, 10 or 20 ms, so the 100 ms range ends at 120 ms at the latest, well inside
        // the 200 ms source.
        ASSERT_TRUE(AV_SetCutTime_Millisecond(h, i % 3 * 10, 100));
        // The target is the same in each cycle, so from the second one on the conversion has to
        // replace an existing file.
        ASSERT_TRUE(AV_SetOutputPath(h, target.c_str()));
        ASSERT_EQ(AV_Convert(h), 1) << "cycle " << i;
        // Progress must be read before the close, as a closed handle reports 0.
        ASSERT_EQ(AV_GetProgress(h), 100);
        ASSERT_EQ(AV_Close(h), 1);
    }
    // Exactly one output beside the source: no cycle may leave a temporary file behind. The names
    // come sorted, hence this order.
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"cycle.wav", "tiny.wav"}));
}

// Runs a decoding conversion and a packet copy side by side, and compares each with the same job
// done alone. State shared between handles would show as a difference in the output.
TEST_F(EngineApiTest, TwoHandlesConvertAtOnceOnTwoThreads) {
    ASSERT_TRUE(makeMedia(folder_ / "a.flac", [] {
        auto args = toneInput(6);
        args.insert(args.end(), {"-c:a", "flac"});
        return args;
    }()));
    ASSERT_TRUE(makeMedia(folder_ / "b.ogg", [] {
        auto args = toneInput(6, 1, 22050);
        args.insert(args.end(), {"-c:a", "libvorbis"});
        return args;
    }()));
    // Each result alone, then both at once.
    ASSERT_EQ(convertToWav(folder_ / "a.flac", folder_ / "a-alone.wav"), 1);
    // Takes 3 s starting at 1 s, from a source of 6 s.
    ASSERT_EQ(cutFile(folder_ / "b.ogg", folder_ / "b-alone.ogg", 1000, 3000), 1);
    // Each thread writes only its own result, and both are read after the threads have ended, so
    // no lock is needed.
    int32_t first = 0;
    int32_t second = 0;
    {
        // A jthread joins in its destructor, so the closing brace of this block waits for both
        // conversions. Without the block the checks below would race with them.
        std::jthread a([&] { first = convertToWav(folder_ / "a.flac", folder_ / "a-both.wav"); });
        std::jthread b(
            [&] { second = cutFile(folder_ / "b.ogg", folder_ / "b-both.ogg", 1000, 3000); });
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // The whole files cannot be compared, because the peak chunk states when each was written.
    EXPECT_EQ(wavContent(folder_ / "a-both.wav"), wavContent(folder_ / "a-alone.wav"));
    // Ogg streams get a random serial number; their packets must be the same.
    EXPECT_EQ(packetHashes(folder_ / "b-both.ogg"), packetHashes(folder_ / "b-alone.ogg"));
}

// Compares the library's dynamic symbols with the complete list, so a leaked internal symbol fails
// the test just as a missing function does.
TEST(EngineLibrary, ExportsOnlyTheEngineFunctions) {
    const char* host = std::getenv("VARNEK_HOST_DIR");
    ASSERT_NE(host, nullptr);
    const ToolResult symbols =
        runTool({"nm", "-D", "--defined-only", std::string(host) + "/libQorAVTool.so"});
    // Checked before parsing, so that a failed nm is reported as such and not as an empty list of
    // names.
    ASSERT_EQ(symbols.status, 0);
    std::istringstream lines(symbols.out);
    std::string address, kind, name;
    std::vector<std::string> names;
    while (lines >> address >> kind >> name) names.push_back(name);
    // Sorted to match the expected list, whatever order nm prints in.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "AV_Close", "AV_Convert", "AV_GetInputFileAttr", "AV_GetProgress",
                         "AV_Open", "AV_SetAudioAttr", "AV_SetCutTime_Microsecond",
                         "AV_SetCutTime_Millisecond", "AV_SetInputpath", "AV_SetOutputFormatEx",
                         "AV_SetOutputPath", "AV_SetOutputTag", "AV_Stop"}));
}

}  // namespace
}  // namespace qoravtool::test
