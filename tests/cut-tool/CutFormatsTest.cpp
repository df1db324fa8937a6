// Cuts of MP3, FLAC and WAV sources and the preview conversion, as ffprobe reads the outputs, and
// the progress bar, drawn on a terminal and nowhere else.
#include <gtest/gtest.h>

#include <cstring>

#include "CutFixtures.h"
#include "CutProcess.h"

namespace varnek::cut::test {
namespace {

using qoravtool::test::probeFlat;
using qoravtool::test::readWav;

struct FormatCase {
    const char* source;
    std::vector<std::string> codec;
    const char* codecName;
    double tolerance;  // seconds: the cut may reach out to the frames around each end
};

TEST(CutFormats, CutKeepsTheFormatAndTheRange) {
    TempFolder folder("cut-formats");
    const std::vector<FormatCase> cases{
        {"tones.mp3", {"-c:a", "libmp3lame"}, "mp3", 0.06},
        {"tones.flac", {"-c:a", "flac"}, "flac", 2 * 4608 / 44100.0},
        {"tones.wav", {"-c:a", "pcm_s16le"}, "pcm_s16le", 1.0 / 44100},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.source);
        makeToneSource(folder / c.source, 10, c.codec);
        const std::string ext = fs::path(c.source).extension();
        const std::string output = "cut" + ext;
        const CutRun run =
            runCut({c.source, "--start", "0:02.500", "--end", "6.0", "-o", output, "--json"},
                   folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        const auto probed = probeFlat(folder / output, "stream=codec_name,sample_rate,channels");
        EXPECT_EQ(probed.at("streams.stream.0.codec_name"), c.codecName);
        EXPECT_EQ(probed.at("streams.stream.0.sample_rate"), "44100");
        EXPECT_EQ(probed.at("streams.stream.0.channels"), "2");
        EXPECT_NEAR(qoravtool::test::decodedSeconds(folder / output), 3.5, c.tolerance);

        const std::vector<QJsonObject> report = jsonLines(run.out);
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0]["path"].toString().toStdString(), output);
        EXPECT_EQ(report[0]["start_ms"].toInteger(), 2500);
        EXPECT_EQ(report[0]["end_ms"].toInteger(), 6000);
        EXPECT_EQ(report[0]["result"].toString(), QStringLiteral("done"));
        EXPECT_NEAR(report[0]["duration_us"].toDouble() / 1e6,
                    qoravtool::test::decodedSeconds(folder / output), 1.0 / 44100);
        EXPECT_FALSE(report[0].contains(QStringLiteral("line")));
        EXPECT_FALSE(report[0].contains(QStringLiteral("reason")));
    }
    // The WAV cut holds exactly the source's samples of the range.
    const auto source = readWav(folder / "tones.wav");
    const auto cut = readWav(folder / "cut.wav");
    ASSERT_TRUE(source.valid && cut.valid);
    const size_t first = 2500 * 441 / 10 * 4;
    const size_t bytes = 3500 * 441 / 10 * 4;
    ASSERT_EQ(cut.data.size(), bytes);
    EXPECT_EQ(std::memcmp(cut.data.data(), source.data.data() + first, bytes), 0);
}

// Both sources write to the same preview.wav, so the second run needs --force to replace the first
// result.
TEST(CutFormats, PreviewIsStereo16Bit44100WavOfTheWholeSource) {
    TempFolder folder("cut-preview");
    // A mono 22.05 kHz FLAC, so the conversion has to change both.
    std::vector<std::string> args = qoravtool::test::toneInput(4, 1, 22050);
    args.insert(args.end(), {"-c:a", "flac"});
    ASSERT_TRUE(qoravtool::test::makeMedia(folder / "mono.flac", args));
    makeToneSource(folder / "tones.mp3", 4, {"-c:a", "libmp3lame"});
    for (const char* source : {"mono.flac", "tones.mp3"}) {
        SCOPED_TRACE(source);
        const CutRun run = runCut({source, "--wav", "-o", "preview.wav", "--force"}, folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const auto wav = readWav(folder / "preview.wav");
        ASSERT_TRUE(wav.valid);
        // Format 1 in a WAV header is integer PCM.
        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.sampleRate, 44100);
        EXPECT_EQ(wav.bits, 16);
        // Four bytes per sample pair and 44100 pairs per second turn the data size into seconds.
        EXPECT_NEAR(wav.data.size() / 4 / 44100.0, 4.0, 0.03);
    }
}

TEST(CutFormats, ProgressBarOnATerminalOnly) {
    TempFolder folder("cut-progress");
    makeToneSource(folder / "tones.flac", 30, {"-c:a", "flac"});
    {
        CutProcess onTerminal({"tones.flac", "-s", "1.0", "-o", "a.flac"}, folder.path(), true);
        // Without a pseudo-terminal (no /dev/ptmx, or none left) there is no terminal to draw on.
        if (!onTerminal.started() && onTerminal.startError().starts_with("openpty"))
            GTEST_SKIP() << "no terminal to run on: " << onTerminal.startError();
        ASSERT_TRUE(onTerminal.started()) << onTerminal.startError();
        const CutRun run = onTerminal.finish();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("\r["), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("/1 done"), std::string::npos) << run.err;
        // The bar is gone at the end: the last thing drawn clears the line.
        EXPECT_TRUE(run.err.ends_with("\r\x1b[K")) << run.err;
    }
    const CutRun piped = runCut({"tones.flac", "-s", "1.0", "-o", "b.flac"}, folder.path());
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace varnek::cut::test
