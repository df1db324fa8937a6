// The engine's parts that need no media file, as tables: MPEG frame headers, the ranges of the
// direct cuts and how a source is cut into segments for parallel decoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "DirectCut.h"
#include "FfmpegPtr.h"
#include "MediaTools.h"
#include "MpegFrameHeader.h"
#include "SegmentPipeline.h"
#include "varnek/UniqueFd.h"

namespace qoravtool::test {
namespace {

struct HeaderCase {
    const char* name;
    std::array<uint8_t, 4> bytes;
    bool valid;
    int size = 0;
    int samples = 0;
    int rate = 0;
    uint32_t kind = 0;
};

TEST(MpegFrameHeader, ParsesEveryVersionAndLayerAndRefusesReservedValues) {
    const std::vector<HeaderCase> cases{
        {"MPEG-1 layer III 128k 44.1k", {0xFF, 0xFB, 0x90, 0x00}, true, 417, 1152, 44100, 0xD},
        {"the same, padded", {0xFF, 0xFB, 0x92, 0x00}, true, 418, 1152, 44100, 0xD},
        {"MPEG-2 layer III 32k 22.05k", {0xFF, 0xF3, 0x40, 0x00}, true, 104, 576, 22050, 0x9},
        {"MPEG-2.5 layer III 16k 8k", {0xFF, 0xE3, 0x28, 0x00}, true, 144, 576, 8000, 0x1},
        {"MPEG-1 layer II 192k 48k", {0xFF, 0xFD, 0xA4, 0x00}, true, 576, 1152, 48000, 0xE},
        {"MPEG-1 layer I 32k 44.1k, padded", {0xFF, 0xFF, 0x12, 0x00}, true, 36, 384, 44100, 0xF},
        {"no sync word", {0xFF, 0x7B, 0x90, 0x00}, false},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, false},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, false},
        {"free format", {0xFF, 0xFB, 0x00, 0x00}, false},
        {"bit rate index 15", {0xFF, 0xFB, 0xF0, 0x00}, false},
        {"reserved rate", {0xFF, 0xFB, 0x9C, 0x00}, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        MpegFrameHeader header;
        ASSERT_EQ(MpegFrameHeader::parse(c.bytes.data(), &header), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(header.size, c.size);
        EXPECT_EQ(header.samples, c.samples);
        EXPECT_EQ(header.sampleRate, c.rate);
        EXPECT_EQ(header.kind, c.kind);
    }
}

struct WavPlanCase {
    int64_t start, end;
    std::optional<DirectCut::WavPlan> plan;
};

TEST(DirectCut, WavPlanCopiesTheSamplesBetweenTheFirstAndTheLast) {
    // 1000 samples of 4 bytes from byte 44 on.
    using Plan = DirectCut::WavPlan;
    const std::vector<WavPlanCase> cases{
        {0, INT64_MAX, Plan{0, 1000, 48, 998 * 4}},
        {100, 200, Plan{100, 200, 44 + 101 * 4, 98 * 4}},
        {997, 1500, Plan{997, 1000, 44 + 998 * 4, 4}},
        {10, 12, Plan{10, 12, 0, 0}},  // two samples: both through the muxer
        {999, 5000, Plan{999, 1000, 0, 0}},
        {1000, 2000, std::nullopt},
        {500, 500, std::nullopt},
    };
    for (const WavPlanCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        const std::optional<Plan> plan = DirectCut::planWav(44, 4, 1000, c.start, c.end);
        ASSERT_EQ(plan.has_value(), c.plan.has_value());
        if (!plan) continue;
        EXPECT_EQ(plan->first, c.plan->first);
        EXPECT_EQ(plan->end, c.plan->end);
        EXPECT_EQ(plan->middleOffset, c.plan->middleOffset);
        EXPECT_EQ(plan->middleBytes, c.plan->middleBytes);
    }
}

struct Mp3ScanCase {
    const char* name;
    int64_t startFrame, endFrame;  // the range, in frames
    int64_t startOffset = 0;       // ticks added to the start
    int firstFrame = -1;           // the frames expected; -1: none (the direct cut does not suit)
    int frameCount = 0;
};

TEST(DirectCut, Mp3ScanFindsTheRangesFramesAndKeepsClearOfTheEnd) {
    // 100 frames of 417 bytes after 100 bytes of something else, one broken header at frame 60
    // in the second file.
    constexpr int kFrames = 100;
    constexpr int kFrameBytes = 417;
    constexpr int64_t kFirst = 100;
    constexpr int64_t kTicks = 1152;
    const std::array<uint8_t, 4> header{0xFF, 0xFB, 0x90, 0x00};
    TempFolder folder("core-mp3-scan");
    std::vector<uint8_t> bytes(kFirst + kFrames * kFrameBytes, 0);
    for (int i = 0; i < kFrames; ++i)
        std::copy(header.begin(), header.end(), bytes.begin() + kFirst + i * kFrameBytes);
    writeBytes(folder / "whole.mp3", bytes);
    bytes[kFirst + 60 * kFrameBytes] = 0;
    writeBytes(folder / "broken.mp3", bytes);
    MpegFrameHeader first;
    ASSERT_TRUE(MpegFrameHeader::parse(header.data(), &first));

    const std::vector<std::pair<const char*, std::vector<Mp3ScanCase>>> files{
        {"whole.mp3",
         {
             {"inside", 10, 20, 0, 10, 10},
             {"starts inside a frame", 10, 20, 5, 10, 10},
             {"from the start", 0, 84, 0, 0, 84},
             {"up to 16 frames before the end", 20, 84, 0, 20, 64},
             {"too near the end", 20, 85, 0, -1},
             {"past the end", 90, 200, 0, -1},
         }},
        {"broken.mp3",
         {
             {"well before the broken frame", 10, 20, 0, 10, 10},
             {"too near the broken frame", 40, 45, 0, -1},
         }},
    };
    for (const auto& [name, cases] : files) {
        SCOPED_TRACE(name);
        varnek::UniqueFd fd(::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        for (const Mp3ScanCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<DirectCut::Mp3Frame> frames = DirectCut::scanMp3(
                fd.get(), static_cast<int64_t>(bytes.size()), kFirst, first, 0, kTicks,
                c.startFrame * kTicks + c.startOffset, c.endFrame * kTicks);
            if (c.firstFrame < 0) {
                EXPECT_TRUE(frames.empty());
                continue;
            }
            ASSERT_EQ(frames.size(), static_cast<size_t>(c.frameCount));
            for (size_t i = 0; i < frames.size(); ++i) {
                const int64_t index = c.firstFrame + static_cast<int64_t>(i);
                EXPECT_EQ(frames[i].offset, kFirst + index * kFrameBytes);
                EXPECT_EQ(frames[i].size, kFrameBytes);
                EXPECT_EQ(frames[i].time, index * kTicks);
            }
        }
    }
}

struct PlanCase {
    double sourceSeconds;
    int threads;
    double packetSeconds;
    double segmentSeconds;
    size_t preroll, check;
};

TEST(SegmentPipeline, PlanSizesSegmentsPrerollAndChecks) {
    const std::vector<PlanCase> cases{
        {3600, 16, 1152.0 / 44100, 20.0, 20, 10},  // an hour of MP3: the longest segments
        {100, 5, 0, 5.0, 32, 8},                   // packets without a length
        {12, 4, 4096.0 / 44100, 1.0, 8, 4},        // FLAC: the shortest segments, fewest packets
        {10, 0, 0.5, 2.5, 8, 4},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceSeconds) + " s, " + std::to_string(c.threads));
        const SegmentPipeline::Plan plan =
            SegmentPipeline::plan(c.sourceSeconds, c.threads, c.packetSeconds);
        EXPECT_DOUBLE_EQ(plan.segmentSeconds, c.segmentSeconds);
        EXPECT_EQ(plan.prerollPackets, c.preroll);
        EXPECT_EQ(plan.checkPackets, c.check);
    }
}

struct SuitsCase {
    AVCodecID codec;
    int profile;
    int64_t durationUs;
    int threads;
    bool suits;
};

TEST(SegmentPipeline, SuitsCodecsWithBoundedMemoryAndLongSources) {
    const std::vector<SuitsCase> cases{
        {AV_CODEC_ID_MP3, 0, 10'000'000, 4, true},
        {AV_CODEC_ID_FLAC, 0, 10'000'000, 2, true},
        {AV_CODEC_ID_AAC, FF_PROFILE_AAC_LOW, 10'000'000, 4, true},
        {AV_CODEC_ID_AAC, FF_PROFILE_AAC_MAIN, 10'000'000, 4, false},  // unbounded predictors
        {AV_CODEC_ID_MP3, 0, 10'000'000, 1, false},                    // one thread
        {AV_CODEC_ID_MP3, 0, 1'000'000, 4, false},                     // too short
        {AV_CODEC_ID_PCM_S16LE, 0, 10'000'000, 4, false},
        {AV_CODEC_ID_OPUS, 0, 10'000'000, 4, false},
    };
    for (const SuitsCase& c : cases) {
        SCOPED_TRACE(std::string(avcodec_get_name(c.codec)) + " " + std::to_string(c.threads));
        CodecParametersPtr parameters = makeCodecParameters();
        ASSERT_TRUE(parameters);
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = c.codec;
        parameters->profile = c.profile;
        EXPECT_EQ(SegmentPipeline::suits(parameters.get(), c.durationUs, c.threads), c.suits);
    }
}

}  // namespace
}  // namespace qoravtool::test
