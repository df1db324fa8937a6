// Source analysis: which inputs the engine accepts and what it reports about them, checked
// against ffprobe; and the inputs it must refuse without writing anything.
//
// The engine's header comes first here, so the plug-in's header asserts its layout against the
// engine's records; EngineApiTest.cpp includes them the other way round.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

#include "EngineCalls.h"
#include "GlobalAVC.h"
#include "MediaTools.h"
#include "qoravtool/QorAVTool.h"

namespace qoravtool::test {
namespace {

// One row of the table in sourceCases(). Rows are brace-initialised by position, so a field
// inserted in the middle would silently shift the values after it; add new ones at the end, with a
// default.
struct SourceCase {
    const char* name;  // file name; its extension picks the container
    std::vector<std::string> encode;
    // Channels and rate shape the generated tone and are also what the engine must report, so a
    // row needs values its encoder keeps. The Opus rows use 48000 because Opus has no 44100 mode.
    int channels = 2;
    int rate = 44100;
    bool withVideo = false;
    bool trimmed = false;  // the container's length includes samples a decoder drops
};

// Takes `input` by value, so the caller's list is unchanged. The extra arguments go last because
// ffmpeg applies options to the next file named, here the output.
std::vector<std::string> withArgs(std::vector<std::string> input,
                                  const std::vector<std::string>& more) {
    input.insert(input.end(), more.begin(), more.end());
    return input;
}

const std::vector<SourceCase>& sourceCases() {
    static const std::vector<SourceCase> cases{
        {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 2, 44100, false, true},
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4"}, 2, 44100, false, true},
        {"id3.mp3",
         {"-c:a", "libmp3lame", "-id3v2_version", "3", "-write_id3v1", "1", "-metadata",
          "title=Tag"},
         2,
         44100,
         false,
         true},
        {"mpeg2.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 1, 22050, false, true},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "96k"}},
        {"lossless.flac", {"-c:a", "flac"}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"speech.opus", {"-c:a", "libopus"}, 2, 48000, false, true},
        {"s16.wav", {"-c:a", "pcm_s16le"}},
        {"u8.wav", {"-c:a", "pcm_u8"}, 1, 8000},
        {"s24.wav", {"-c:a", "pcm_s24le"}, 2, 96000},
        {"s32.wav", {"-c:a", "pcm_s32le"}},
        {"float.wav", {"-c:a", "pcm_f32le"}},
        {"mulaw.wav", {"-c:a", "pcm_mulaw"}, 1, 8000},
        {"alaw.wav", {"-c:a", "pcm_alaw"}, 1, 8000},
        {"msadpcm.wav", {"-c:a", "adpcm_ms"}},
        {"imaadpcm.wav", {"-c:a", "adpcm_ima_wav"}},
        {"extensible.wav", {"-c:a", "pcm_s16le"}, 6, 48000},
        {"plain.aiff", {"-c:a", "pcm_s16be"}},
        {"compressed.aifc", {"-c:a", "pcm_s16le", "-f", "aiff"}},
        {"windows.wma", {"-c:a", "wmav2", "-b:a", "128k"}},
        {"movie.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}, 2, 44100, true},
        {"movie.mkv", {"-c:v", "mpeg4", "-c:a", "libvorbis"}, 2, 44100, true},
        {"movie.webm",
         {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus"},
         2,
         48000,
         true},
        {"movie.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, 2, 44100, true},
    };
    return cases;
}

// Encodes a test tone of `seconds` with the row's arguments; for a movie row it adds a generated
// picture stream of the same length.
bool makeSource(const fs::path& path, const SourceCase& source, double seconds) {
    std::vector<std::string> args = toneInput(seconds, source.channels, source.rate);
    if (source.withVideo) {
        // The video stream comes first, so the engine has to look for the audio stream.
        std::vector<std::string> video{"-f", "lavfi", "-i",
                                       "testsrc=size=64x48:rate=10:d=" + std::to_string(seconds)};
        // Inserting at the front makes the picture input 0 and the tone input 1, the numbers the
        // -map options below refer to.
        args.insert(args.begin(), video.begin(), video.end());
        // The order of the maps sets the order in the output: video becomes stream 0 and audio
        // stream 1, which the test later expects as AudioStream.
        args.insert(args.end(), {"-map", "0:v", "-map", "1:a"});
    }
    return makeMedia(path, withArgs(args, source.encode));
}

// GoogleTest builds a new fixture object for each test, so each one has its own `folder_` object.
class AnalysisTest : public ::testing::Test {
protected:
    TempFolder folder_{"analysis"};
};

TEST_F(AnalysisTest, ReportsWhatFfprobeReports) {
    for (const SourceCase& source : sourceCases()) {
        SCOPED_TRACE(source.name);
        const fs::path path = folder_ / source.name;
        ASSERT_TRUE(makeSource(path, source, 1.5));
        EngineHandle h;
        ASSERT_EQ(AV_SetInputpath(h.get(), path.c_str()), 1);
        TAVFileAttr file;
        TAVAudioAttr audio;
        // Zeroed first, so that a field the engine leaves alone compares as 0 or an empty string
        // and not as stack garbage.
        std::memset(&file, 0, sizeof file);
        std::memset(&audio, 0, sizeof audio);
        ASSERT_EQ(AV_GetInputFileAttr(h.get(), &file, &audio, nullptr), 1);

        auto probed =
            probeFlat(path, "stream=codec_name,bit_rate,duration:format=bit_rate,duration");
        // Turns a missing value into 0, which the code below reads as "not stated". The check
        // comes before std::stod because that throws on both an empty string and "N/A".
        auto number = [&](const std::string& key) {
            const std::string& value = probed[key];
            return value.empty() || value == "N/A" ? 0.0 : std::stod(value);
        };
        // Index 0 in the key has to mean the audio stream for the movie rows too, although in the
        // file itself the audio is stream 1.
        EXPECT_EQ(std::string(audio.Codec), probed["streams.stream.0.codec_name"]);
        EXPECT_EQ(audio.Channels, source.channels);
        EXPECT_EQ(audio.SampleRate, source.rate);
        const double streamRate = number("streams.stream.0.bit_rate");
        const double containerRate = number("format.bit_rate");
        // Some containers state no rate per stream; the engine is then expected to report the rate
        // of the whole file. The cast drops any fraction.
        EXPECT_EQ(audio.BitRate, static_cast<int32_t>(streamRate > 0 ? streamRate : containerRate));
        double duration = number("streams.stream.0.duration");
        if (duration <= 0) duration = number("format.duration");
        if (source.trimmed) {
            // The container counts the delay or pre-skip that the decoder drops.
            EXPECT_LT(file.DurationUs / 1e6, duration - 0.001);
            // For trimmed rows ffprobe's figure is only an upper bound, so the exact check is made
            // against what a decoder really puts out.
            EXPECT_NEAR(file.DurationUs / 1e6, decodedSeconds(path), 0.001);
        } else {
            EXPECT_NEAR(file.DurationUs / 1e6, duration, 0.001);
        }
        // An independent check on the tone's known length: if the engine and ffprobe agreed on the
        // same wrong value, this would still fail outside 1.4 to 1.6 s.
        EXPECT_NEAR(file.DurationUs / 1e6, 1.5, 0.1);
        EXPECT_EQ(file.AudioStream, source.withVideo ? 1 : 0);
    }
}

// Analyses the file with a fresh engine handle and converts microseconds to seconds. A refusal
// gives -1, which passes any "less than" check, so callers also need a lower bound.
double analysedSeconds(const fs::path& path) {
    EngineHandle h;
    TAVFileAttr file;
    TAVAudioAttr audio;
    std::memset(&file, 0, sizeof file);
    std::memset(&audio, 0, sizeof audio);
    if (AV_SetInputpath(h.get(), path.c_str()) != 1 ||
        AV_GetInputFileAttr(h.get(), &file, &audio, nullptr) != 1)
        return -1.0;
    return static_cast<double>(file.DurationUs) / 1e6;
}

// The length oggdec, the reference Vorbis decoder, plays.
double oggdecSeconds(const fs::path& path, int channels, int rate) {
    // Raw output on stdout carries no header, so its size alone gives the length.
    const ToolResult r = runTool({"oggdec", "-Q", "-R", "-o", "-", path.string()});
    if (r.status != 0) return -1.0;
    // A frame is 2 bytes per channel: 176400 bytes of stereo are 44100 frames, which at 44100 Hz
    // is 1.0 s.
    return static_cast<double>(r.out.size() / (2 * static_cast<size_t>(channels))) / rate;
}

// Chooses which decoder sets the expected length in expectPlayedLength(), and how far the engine
// may differ from FFmpeg.
enum class Reference {
    kFfmpeg,
    // FFmpeg's AAC decoder plays the last frame whole, past the end the edit list states.
    kFfmpegWholeLastFrame,
    // FFmpeg plays up to a long block past the last granule of a Vorbis stream that starts
    // inside its first page, as a cut does; oggdec ends on it.
    kOggdec,
};

// Also filled by position, but here the rate comes before the channels, the reverse of SourceCase:
// a mono row ends in 44100, 1.
struct LengthCase {
    const char* name;
    std::vector<std::string> encode;
    int rate = 44100;
    int channels = 2;
    Reference reference = Reference::kFfmpeg;
};

// Compares the engine's length with the decoded one. A failed ASSERT here leaves only this helper,
// so the calling test goes on with its next file.
void expectPlayedLength(const fs::path& path, const LengthCase& c) {
    SCOPED_TRACE(path.filename().string());
    const double analysed = analysedSeconds(path);
    const double decoded = decodedSeconds(path);
    ASSERT_GT(decoded, 0);
    switch (c.reference) {
        case Reference::kFfmpeg:
            EXPECT_NEAR(analysed, decoded, 0.001);
            break;
        case Reference::kFfmpegWholeLastFrame:
            // One AAC frame is 1024 samples, 23.2 ms at 44100 Hz. The engine may report up to that
            // much less than FFmpeg plays, but no more than 1 ms over it.
            EXPECT_GE(analysed, decoded - 1024.0 / c.rate - 0.001);
            EXPECT_LE(analysed, decoded + 0.001);
            break;
        case Reference::kOggdec:
            EXPECT_NEAR(analysed, oggdecSeconds(path, c.channels, c.rate), 0.001);
            // Allows 2048 samples, 46.4 ms at 44100 Hz, below FFmpeg's length. This also catches
            // the case where the engine and oggdec both fail: -1 matches -1 above, but not a
            // positive decoded length.
            EXPECT_GE(analysed, decoded - 2048.0 / c.rate - 0.001);
            EXPECT_LE(analysed, decoded + 0.001);
            break;
    }
}

// Every format the engine cuts exactly: the source and two of its cuts (one inside, one to the
// end) are reported at the length the decoder plays, without the encoder's delay, padding or
// pre-skip that the container counts.
TEST_F(AnalysisTest, ReportsTheLengthADecoderPlays) {
    const std::vector<LengthCase> cases{
        {"pcm.wav", {"-c:a", "pcm_s16le"}},
        {"msadpcm.wav", {"-c:a", "adpcm_ms"}},
        {"imaadpcm.wav", {"-c:a", "adpcm_ima_wav"}},
        {"pcm.aiff", {"-c:a", "pcm_s16be"}},
        {"cbr32.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}},
        {"cbr320.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}},
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
        {"mono.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 44100, 1},
        {"lsf16k.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, 16000},
        {"untagged.mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "128k"}, 44100, 2, Reference::kFfmpegWholeLastFrame},
        {"vorbis.ogg", {"-c:a", "libvorbis"}, 44100, 2, Reference::kOggdec},
        {"celt.opus", {"-c:a", "libopus", "-b:a", "128k"}, 48000},
        {"hybrid.opus", {"-c:a", "libopus", "-b:a", "24k"}, 48000},
        {"flac.flac", {"-c:a", "flac"}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder_ / c.name;
        ASSERT_TRUE(makeMedia(source, withArgs(toneInput(6.3, c.channels, c.rate), c.encode)));
        // The name goes in front so that the extension, and with it the container, stays the same.
        const fs::path inside = folder_ / (std::string("inside-") + c.name);
        const fs::path toEnd = folder_ / (std::string("to-end-") + c.name);
        // The numbers are a start and a length in milliseconds. 1234 ms is sample 54419.4 at 44100
        // Hz, or 47.2 MP3 frames, so the cut does not fall on a frame border.
        ASSERT_EQ(cutFile(source, inside, 1234, 2500), 1);
        // A length of 0 means up to the end, here about 3.08 of the 6.3 seconds.
        ASSERT_EQ(cutFile(source, toEnd, 3217, 0), 1);
        expectPlayedLength(source, c);
        expectPlayedLength(inside, c);
        expectPlayedLength(toEnd, c);
    }
}

// A file cut off after its headers were written: the length is what its bytes hold, not what
// the headers state.
TEST_F(AnalysisTest, AHeaderDoesNotClaimMoreThanTheFileHolds) {
    // The M4A row needs +faststart: with its index at the end, the cut would remove it and the
    // file would be refused. Vorbis keeps the FFmpeg reference because this file still begins at
    // its own start, unlike a cut.
    const std::vector<LengthCase> cases{
        {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"vbr.mp3",
         {"-c:a", "libmp3lame", "-q:a", "2", "-id3v2_version", "3", "-write_id3v1", "1",
          "-metadata", "title=Tag"}},
        {"lsf.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, 22050, 1},
        {"flac.flac", {"-c:a", "flac"}},
        {"front.m4a",
         {"-c:a", "aac", "-movflags", "+faststart"},
         44100,
         2,
         Reference::kFfmpegWholeLastFrame},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"opus.opus", {"-c:a", "libopus"}, 48000},
        {"pcm.wav", {"-c:a", "pcm_s16le"}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path whole = folder_ / (std::string("whole-") + c.name);
        ASSERT_TRUE(makeMedia(whole, withArgs(toneInput(20, c.channels, c.rate), c.encode)));
        // The first 3 of 20 seconds.
        const std::vector<uint8_t> bytes = readBytes(whole);
        const fs::path cutOff = folder_ / c.name;
        // Multiplies before dividing, since 3 / 20 alone would be 0 in integers. With a variable
        // bit rate 15% of the bytes is only roughly 3 seconds.
        writeBytes(cutOff, {bytes.begin(), bytes.begin() + bytes.size() * 3 / 20});
        // The limit is loose but far below the 20 seconds the headers were written for. A refused
        // file would pass with -1; the next line catches that.
        EXPECT_LT(analysedSeconds(cutOff), 6.0);
        expectPlayedLength(cutOff, c);
    }
}

// Takes away the calling thread's power to read files it has no permission for (the tests
// may run as root), and gives it back.
class NoReadOverride {
public:
    NoReadOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        // Version 3 of the interface fills two 32-bit records per set, hence the arrays of two.
        // The header's zero pid means the calling thread.
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!ok_) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Only the effective set is lowered. The permitted set keeps both capabilities, which is
        // what lets the destructor raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    // Restores only after a successful change; if either call in the constructor failed, there is
    // nothing to undo.
    ~NoReadOverride() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    // A copy would restore the saved state a second time, possibly while another object still
    // relies on the lowered one.
    NoReadOverride(const NoReadOverride&) = delete;
    NoReadOverride& operator=(const NoReadOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

TEST_F(AnalysisTest, RefusesWhatIsNotAudioAndWritesNothing) {
    ASSERT_TRUE(makeMedia(folder_ / "good.m4a", withArgs(toneInput(2), {"-c:a", "aac"})));
    ASSERT_TRUE(makeMedia(folder_ / "good.wav", withArgs(toneInput(1), {"-c:a", "pcm_s16le"})));
    const std::vector<uint8_t> m4a = readBytes(folder_ / "good.m4a");
    const std::vector<uint8_t> wav = readBytes(folder_ / "good.wav");
    writeBytes(folder_ / "empty.mp3", {});
    // An MP4 whose index (at its end) is cut off, and a WAV cut inside its header.
    writeBytes(folder_ / "truncated.m4a", {m4a.begin(), m4a.begin() + m4a.size() / 2});
    // 30 bytes hold the 12-byte RIFF header, the 8-byte chunk header and 10 bytes of the format
    // fields, so no audio data is reached.
    writeBytes(folder_ / "truncated.wav", {wav.begin(), wav.begin() + 30});
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<uint8_t> noise(64 * 1024);
    for (auto& byte : noise) byte = static_cast<uint8_t>(random());
    writeBytes(folder_ / "random.mp3", noise);
    writeBytes(folder_ / "random.wav", noise);
    // A valid movie with a picture stream only, so the refusal has to come from the lack of audio.
    ASSERT_TRUE(
        makeMedia(folder_ / "silent.mp4",
                  {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:d=1", "-c:v", "mpeg4"}));
    ASSERT_TRUE(makeMedia(folder_ / "picture.png",
                          {"-f", "lavfi", "-i", "color=red:size=8x8", "-frames:v", "1"}));
    fs::create_directory(folder_ / "folder.mp3");
    // The content is a good WAV, so only the permissions can be the reason for refusing it.
    fs::copy_file(folder_ / "good.wav", folder_ / "locked.wav");
    fs::permissions(folder_ / "locked.wav", fs::perms::none);

    // Taken after all the inputs exist and before the engine's first call, so any file added later
    // is one that a call below left behind.
    const std::vector<std::string> before = folder_.names();
    for (const char* name :
         {"empty.mp3", "truncated.m4a", "truncated.wav", "random.mp3", "random.wav", "silent.mp4",
          "picture.png", "folder.mp3", "missing.mp3", "locked.wav"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder_ / name;
        // Lives for one pass of the loop, so the capabilities come back at the end of each pass,
        // also when the skip below returns early.
        NoReadOverride unprivileged;
        // Where the file opens despite its permissions, the refusal cannot be tested. This name is
        // last in the list, so the skip loses none of the other checks.
        if (std::string(name) == "locked.wav") {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd >= 0) {
                ::close(fd);
                GTEST_SKIP() << "cannot make a file unreadable here";
            }
        }
        EngineHandle h;
        EXPECT_EQ(AV_SetInputpath(h.get(), path.c_str()), 0);
        TAVFileAttr file;
        TAVAudioAttr audio;
        EXPECT_EQ(AV_GetInputFileAttr(h.get(), &file, &audio, nullptr), 0);
        // Goes on after the refused input on purpose: a caller that ignores the result must get a
        // failure from AV_Convert as well, and no output file.
        AV_SetOutputFormatEx(h.get(), AV_FORMAT_SAME_AS_SOURCE);
        AV_SetAudioAttr(h.get(), audioAttr("copy"));
        AV_SetOutputPath(h.get(), (folder_ / "out.wav").c_str());
        EXPECT_EQ(AV_Convert(h.get()), 0);
        EXPECT_EQ(cutFile(path, folder_ / "cut.wav", 0, 0), 0);
        EXPECT_EQ(convertToWav(path, folder_ / "preview.wav"), 0);
        // Compared inside the loop so that the trace names the input that left a file. It covers
        // out.wav, cut.wav and preview.wav as well as any temporary file.
        EXPECT_EQ(folder_.names(), before);
    }
}

TEST_F(AnalysisTest, PathsWithSpacesAndNonAsciiCharactersWork) {
    // Both the folder and the file names mix spaces with several scripts, so the whole path is
    // tested for input and output.
    const fs::path inner = folder_ / "Música für alle 音乐";
    fs::create_directory(inner);
    const fs::path source = inner / "Ünïcødé 名前 song.mp3";
    ASSERT_TRUE(makeMedia(source, withArgs(toneInput(3), {"-c:a", "libmp3lame"})));
    EngineHandle h;
    ASSERT_EQ(AV_SetInputpath(h.get(), source.c_str()), 1);
    ASSERT_EQ(cutFile(source, inner / "Ünïcødé 名前 song cut.mp3", 500, 1000), 1);
    ASSERT_EQ(convertToWav(source, inner / "предпросмотр ☺.wav"), 1);
    EXPECT_TRUE(readWav(inner / "предпросмотр ☺.wav").valid);
    // The cut decodes to exactly one second.
    const ToolResult decoded =
        runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i",
                 (inner / "Ünïcødé 名前 song cut.mp3").string(), "-f", "s16le", "-"});
    ASSERT_EQ(decoded.status, 0);
    // One second is 44100 frames of 2 channels and 2 bytes, 176400 bytes. That is 38.28 MP3 frames
    // of 1152 samples, so the size matches only if the surplus samples at the edges are dropped in
    // decoding.
    EXPECT_EQ(decoded.out.size(), 44100u * 2 * 2);
}

}  // namespace
}  // namespace qoravtool::test
