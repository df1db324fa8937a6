// The peak chunk of the WAV files the engine writes: after the data chunk, the signed lowest and
// highest sample of every channel in every 512-frame block, bound to the file's size and
// modification time, and a file that other readers still take as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "EngineCalls.h"
#include "MediaTools.h"
#include "varnek/PeakChunk.h"

namespace qoravtool::test {
namespace {

namespace pc = varnek::peakchunk;

uint64_t get(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
    return v;
}

struct Case {
    const char* name;
    std::vector<std::string> source;  // ffmpeg arguments
    int channels;                     // asked of the engine
    int64_t startMs = 0;
    int64_t lengthMs = 0;  // 0: to the end
};

TEST(PeakChunk, HoldsTheLowestAndHighestSampleOfEveryBlock) {
    TempFolder folder("peak-chunk");
    const auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<Case> cases{
        {"stereo.mp3", with(toneInput(1.3), {"-c:a", "libmp3lame"}), 2},
        // Mono, always above zero: no block reaches down to it.
        {"offset.wav",
         {"-f", "lavfi", "-i", "aevalsrc=0.4+0.3*sin(2*PI*220*t):s=44100:d=0.7", "-c:a",
          "pcm_s16le"},
         1},
        // Six channels: a count the lanes do not divide, in an extensible header.
        {"surround.flac",
         {"-f", "lavfi", "-i", "sine=frequency=300:duration=0.9", "-af",
          "aformat=channel_layouts=5.1", "-c:a", "flac"},
         6},
        // A range: its first sample is no block's first in the source.
        {"range.mp3", with(toneInput(3), {"-c:a", "libmp3lame"}), 2, 333, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        const fs::path target = folder / (std::string(c.name) + ".wav");
        ASSERT_TRUE(makeMedia(source, c.source));
        {
            EngineHandle h;
            ASSERT_TRUE(AV_SetInputpath(h.get(), source.c_str()));
            ASSERT_TRUE(AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV));
            ASSERT_TRUE(AV_SetAudioAttr(h.get(), audioAttr("pcm_s16le", c.channels, 44100)));
            if (c.lengthMs > 0) AV_SetCutTime_Millisecond(h.get(), c.startMs, c.lengthMs);
            ASSERT_TRUE(AV_SetOutputPath(h.get(), target.c_str()));
            ASSERT_EQ(AV_Convert(h.get()), 1);
        }

        // Every chunk size adds up to the RIFF size and the file's.
        const WavFile wav = readWav(target);
        ASSERT_TRUE(wav.valid);
        ASSERT_EQ(wav.channels, c.channels);
        ASSERT_TRUE(wav.peaksAfterData);
        const std::vector<uint8_t>& p = wav.peaks;
        ASSERT_GE(p.size(), pc::kHeaderBytes);
        const uint64_t frames = wav.data.size() / 2 / static_cast<size_t>(c.channels);
        const uint64_t blocks = (frames + 511) / 512;
        ASSERT_GT(frames % 512, 0u) << "the last block should be partial";
        EXPECT_EQ(get(p, 0, 4), 1u);    // version
        EXPECT_EQ(get(p, 4, 4), 512u);  // frames per block
        EXPECT_EQ(get(p, 8, 4), static_cast<uint64_t>(c.channels));
        EXPECT_EQ(get(p, 16, 8), frames);
        EXPECT_EQ(get(p, 24, 8), fs::file_size(target));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(get(p, 32, 8), static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                                     static_cast<uint64_t>(st.st_mtim.tv_nsec));
        ASSERT_EQ(p.size(), 40 + blocks * static_cast<uint64_t>(c.channels) * 4);

        std::vector<int16_t> samples(wav.data.size() / 2);
        std::memcpy(samples.data(), wav.data.data(), wav.data.size());
        bool belowZero = false;
        for (uint64_t b = 0; b < blocks; ++b) {
            for (int ch = 0; ch < c.channels; ++ch) {
                int16_t lo = 32767, hi = -32768;
                for (uint64_t f = b * 512; f < std::min(frames, b * 512 + 512); ++f) {
                    const int16_t s = samples[f * static_cast<size_t>(c.channels) + ch];
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                }
                const size_t at = 40 + (b * static_cast<size_t>(c.channels) + ch) * 4;
                ASSERT_EQ(static_cast<int16_t>(get(p, at, 2)), lo) << b << "/" << ch;
                ASSERT_EQ(static_cast<int16_t>(get(p, at + 2, 2)), hi) << b << "/" << ch;
                belowZero = belowZero || lo < 0;
            }
        }
        EXPECT_EQ(belowZero, std::strcmp(c.name, "offset.wav") != 0);

        // FFmpeg reads the samples of the data chunk alone.
        EXPECT_EQ(probeNumber(target, "stream=duration_ts"), static_cast<double>(frames));
        EXPECT_EQ(probeNumber(target, "stream=channels"), c.channels);
    }
}

}  // namespace
}  // namespace qoravtool::test
