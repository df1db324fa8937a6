// Conversion to WAV (format 40, "pcm_s16le", 2 channels, 44100 Hz): a correct header, the
// samples the ffmpeg command line gives, and the same bytes whether segments are decoded in
// parallel or one decoder runs from the beginning.
#include <gtest/gtest.h>

#include <cstring>

#include "Conversion.h"
#include "EngineCalls.h"
#include "MediaTools.h"

namespace qoravtool::test {
namespace {

// Builds ffmpeg arguments with the codec options after the input's. ffmpeg applies options to the
// next file named, so placed here they act on the encoded file and not on the generated tone.
std::vector<std::string> encoded(double seconds, int channels, int rate,
                                 const std::vector<std::string>& codec) {
    std::vector<std::string> args = toneInput(seconds, channels, rate);
    args.insert(args.end(), codec.begin(), codec.end());
    return args;
}

// Views the data chunk as interleaved 16-bit samples, so stereo gives left and right in turn. The
// copy keeps the host's byte order, which matches WAV only on a little-endian machine, and an odd
// last byte is dropped.
std::vector<int16_t> samplesOf(const WavFile& wav) {
    std::vector<int16_t> samples(wav.data.size() / 2);
    std::memcpy(samples.data(), wav.data.data(), samples.size() * 2);
    return samples;
}

struct CliCase {
    const char* name;
    int channels;
    int rate;
    std::vector<std::string> codec;
    int tolerance;  // in LSB: 0 where no resampling is involved
};

TEST(WavConversion, SamplesEqualTheCommandLineConversion) {
    TempFolder folder("wav-cli");
    // The mono and six-channel sources must still match exactly, since changing the channel count
    // involves no resampling. Only the 48000, 22050 and 96000 Hz sources may differ by one step.
    const std::vector<CliCase> cases{
        {"stereo.mp3", 2, 44100, {"-c:a", "libmp3lame", "-b:a", "128k"}, 0},
        // Without noise substitution, which parallel segments reproduce only in kind (see
        // PreviewSegmentsTest).
        {"stereo.m4a", 2, 44100, {"-c:a", "aac", "-aac_pns", "0"}, 0},
        {"stereo.flac", 2, 44100, {"-c:a", "flac"}, 0},
        {"stereo.ogg", 2, 44100, {"-c:a", "libvorbis"}, 0},
        {"mono.wav", 1, 44100, {"-c:a", "pcm_s16le"}, 0},
        {"surround.flac", 6, 44100, {"-c:a", "flac"}, 0},
        {"float.wav", 2, 44100, {"-c:a", "pcm_f32le"}, 0},
        {"speech.opus", 2, 48000, {"-c:a", "libopus"}, 1},
        {"low.mp3", 1, 22050, {"-c:a", "libmp3lame"}, 1},
        {"high.wav", 2, 96000, {"-c:a", "pcm_s24le"}, 1},
    };
    for (const CliCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        ASSERT_TRUE(makeMedia(source, encoded(4, c.channels, c.rate, c.codec)));
        const fs::path ours = folder / (std::string(c.name) + ".ours.wav");
        const fs::path theirs = folder / (std::string(c.name) + ".cli.wav");
        ASSERT_EQ(convertToWav(source, ours), 1);
        ASSERT_TRUE(makeMedia(
            theirs, {"-i", source.string(), "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le"}));

        const WavFile wav = readWav(ours);
        ASSERT_TRUE(wav.valid);
        // Format tag 1 is integer PCM; the float and 24-bit sources must come out this way too.
        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.sampleRate, 44100);
        EXPECT_EQ(wav.bits, 16);
        const std::vector<int16_t> a = samplesOf(wav);
        const std::vector<int16_t> b = samplesOf(readWav(theirs));
        // Has to stop the test on a mismatch, because the loop below indexes b by the size of a.
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        // Both operands are promoted to int, so even -32768 - 32767 = -65535 does not overflow.
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        EXPECT_LE(worst, c.tolerance);
        // Two samples make one stereo frame: four seconds give 352800 samples, 176400 frames and
        // 4.0 seconds.
        EXPECT_NEAR(probeNumber(ours, "format=duration", ""), a.size() / 2 / 44100.0, 1e-3);
    }
}

// The preview conversion of a range (lengthMs 0: to the end), on the core with options.
bool convertRange(const fs::path& source, const fs::path& target, int64_t startMs, int64_t lengthMs,
                  const EngineOptions& options) {
    Conversion c(options);
    if (!c.setInput(source.string())) return false;
    c.setFormat(AV_FORMAT_WAV);
    c.setAudio(audioAttr("pcm_s16le", 2, 44100, 16000));
    c.setCut(startMs, lengthMs);
    return c.setOutput(target.string()) && c.convert();
}

// Appends a chunk after the samples of a WAV file and counts it in the RIFF size.
void appendChunk(const fs::path& wav, const char* id, size_t bytes) {
    std::vector<uint8_t> data = readBytes(wav);
    data.insert(data.end(), id, id + 4);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(bytes >> (8 * i)));
    data.insert(data.end(), bytes + (bytes & 1), uint8_t{0x5A});
    const uint32_t riff = static_cast<uint32_t>(data.size() - 8);
    std::memcpy(&data[4], &riff, 4);
    writeBytes(wav, data);
}

// A source already in the preview's layout (16-bit stereo at 44.1 kHz) is copied, not decoded,
// and the file is the decoder's to the byte, for the whole source and for ranges.
TEST(WavConversion, PcmInThePreviewsLayoutIsCopiedAsADecoderWritesIt) {
    TempFolder folder("wav-pcm-copy");
    struct Source {
        const char* name;
        std::vector<std::string> codec;
        bool copied;  // whether the samples are copied rather than decoded
    };
    const std::vector<Source> sources{
        {"chunks.wav",
         {"-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "title=Chunks"},
         true},
        {"big-endian.aiff", {"-c:a", "pcm_s16be"}, true},
        {"little-endian.aifc", {"-c:a", "pcm_s16le", "-f", "aiff"}, true},
        {"trailing-chunk.wav", {"-c:a", "pcm_s16le"}, true},
        {"cut-off.wav", {"-c:a", "pcm_s16le"}, true},
        {"cut-off.aiff", {"-c:a", "pcm_s16be"}, true},
        // Decoded: other samples, channels or rate.
        {"s24.wav", {"-c:a", "pcm_s24le"}, false},
        {"mono.aiff", {"-c:a", "pcm_s16be", "-ac", "1"}, false},
        {"48k.wav", {"-c:a", "pcm_s16le", "-ar", "48000"}, false},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const fs::path source = folder / s.name;
        // More than one piece of the copy, and an odd number of frames.
        ASSERT_TRUE(makeMedia(source, encoded(31.3, 2, 44100, s.codec)));
        const std::string name = s.name;
        if (name == "trailing-chunk.wav") appendChunk(source, "LIST", 77);
        if (name.rfind("cut-off", 0) == 0) {
            // Inside a frame, while the header states the whole length.
            std::vector<uint8_t> bytes = readBytes(source);
            bytes.resize(bytes.size() * 2 / 3 + 1);
            writeBytes(source, bytes);
        }
        const std::vector<std::pair<int64_t, int64_t>> ranges{
            {0, 0}, {1234, 2000}, {12345, 0}, {0, 40000}, {25000, 0}};
        for (const auto& [startMs, lengthMs] : ranges) {
            SCOPED_TRACE(std::to_string(startMs) + " +" + std::to_string(lengthMs));
            const fs::path ours = folder / (name + ".ours.wav");
            const fs::path decoded = folder / (name + ".decoded.wav");
            std::string way;
            EngineOptions options;
            options.directCutMade = [&](const std::string& made) { way = made; };
            EngineOptions decoder;
            decoder.directCuts = false;
            decoder.threads = 1;
            const bool converted = convertRange(source, ours, startMs, lengthMs, options);
            ASSERT_EQ(convertRange(source, decoded, startMs, lengthMs, decoder), converted);
            if (!converted) continue;  // a range past the end of a file cut off
            EXPECT_EQ(way, s.copied ? "pcm" : "");
            const WavFile wav = readWav(ours);
            ASSERT_TRUE(wav.valid);
            EXPECT_FALSE(wav.peaks.empty());
            EXPECT_TRUE(wavContent(ours) == wavContent(decoded)) << "output differs";
        }
    }
}

TEST(WavConversion, ParallelSegmentsGiveTheBytesOfOneDecoder) {
    TempFolder folder("wav-parallel");
    const std::vector<std::pair<const char*, std::vector<std::string>>> sources{
        {"long.mp3", {"-c:a", "libmp3lame", "-b:a", "96k"}},
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
        {"long.m4a", {"-c:a", "aac", "-b:a", "96k", "-aac_pns", "0"}},
        {"long.opus", {"-c:a", "libopus"}},
        {"long.ogg", {"-c:a", "libvorbis"}},
        {"long.flac", {"-c:a", "flac"}},
        {"resampled.mp3", {"-c:a", "libmp3lame", "-ar", "32000"}},
        // PCM that is converted: resampled, mixed, or of another sample format.
        {"resampled.wav", {"-c:a", "pcm_s24le", "-ar", "48000"}},
        {"mono.aiff", {"-c:a", "pcm_s16be", "-ac", "1"}},
        {"float.wav", {"-c:a", "pcm_f32le"}},
    };
    for (const auto& [name, codec] : sources) {
        SCOPED_TRACE(name);
        const fs::path source = folder / name;
        // Twelve seconds: one-second segments, so several threads share the work.
        ASSERT_TRUE(makeMedia(source, encoded(12, 2, 44100, codec)));
        std::vector<uint8_t> sequential;
        for (const int threads : {1, 2, 5, 16}) {
            SCOPED_TRACE(threads);
            const fs::path target = folder / (std::string(name) + std::to_string(threads) + ".wav");
            EngineOptions options;
            options.threads = threads;
            ASSERT_EQ(convertToWav(source, target, options), 1);
            if (threads == 1) {
                sequential = wavContent(target);
                ASSERT_TRUE(readWav(target).valid);
            } else {
                EXPECT_TRUE(wavContent(target) == sequential) << "output differs";
            }
        }
    }
}

TEST(WavConversion, ADamagedFlacFrameGivesTheBytesOfOneDecoder) {
    // The frames found by the parallel scan stop at the damaged one; from there on the demuxer
    // reads, as one decoder does throughout.
    TempFolder folder("wav-flac-damaged");
    const fs::path source = folder / "damaged.flac";
    ASSERT_TRUE(makeMedia(source, encoded(12, 2, 44100, {"-c:a", "flac", "-sample_fmt", "s16"})));
    std::vector<uint8_t> bytes = readBytes(source);
    // Overwrites 300 bytes from 60% of the file, for example 600000 to 600299 of 1000000. The
    // length is unchanged, so later frames keep their offsets. The file needs at least 750 bytes
    // for the range to fit.
    std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(bytes.size() * 6 / 10), 300, uint8_t{0});
    writeBytes(source, bytes);
    std::vector<uint8_t> sequential;
    for (const int threads : {1, 5}) {
        SCOPED_TRACE(threads);
        const fs::path target = folder / (std::to_string(threads) + ".wav");
        EngineOptions options;
        options.threads = threads;
        ASSERT_EQ(convertToWav(source, target, options), 1);
        if (threads == 1) {
            sequential = wavContent(target);
            // The damaged frame is left out, the rest is there.
            const WavFile wav = readWav(target);
            ASSERT_TRUE(wav.valid);
            // A stereo frame takes 4 bytes, so the size must lie strictly between 1940400 and
            // 2116800. The upper bound also proves that the zeros hit audio: with nothing lost,
            // the size would equal 2116800 and fail.
            EXPECT_GT(wav.data.size(), size_t{11 * 44100 * 4});
            EXPECT_LT(wav.data.size(), size_t{12 * 44100 * 4});
        } else {
            EXPECT_TRUE(wavContent(target) == sequential) << "output differs";
        }
    }
}

TEST(WavConversion, KeepsChannelsAndRateWhenAskedForZero) {
    TempFolder folder("wav-keep");
    const fs::path source = folder / "mono.ogg";
    // Mono at 32000 Hz differs from the 2 channels and 44100 Hz used elsewhere, so a fallback to
    // those values would show.
    ASSERT_TRUE(makeMedia(source, encoded(2, 1, 32000, {"-c:a", "libvorbis"})));
    EngineHandle h;
    ASSERT_TRUE(AV_SetInputpath(h.get(), source.c_str()));
    ASSERT_TRUE(AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV));
    ASSERT_TRUE(AV_SetAudioAttr(h.get(), audioAttr("pcm_s16le", 0, 0)));
    ASSERT_TRUE(AV_SetOutputPath(h.get(), (folder / "out.wav").c_str()));
    ASSERT_EQ(AV_Convert(h.get()), 1);
    const WavFile wav = readWav(folder / "out.wav");
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 32000);
    // With one channel, each 2-byte sample is a whole frame: 128000 bytes / 2 / 32000 = 2.0
    // seconds. The margin of 0.01 allows 320 samples.
    EXPECT_NEAR(wav.data.size() / 2 / 32000.0, 2.0, 0.01);
}

}  // namespace
}  // namespace qoravtool::test
