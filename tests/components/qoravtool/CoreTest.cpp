// The engine's parts that need no media file, as tables: MPEG frame headers, the ranges of the
// direct cuts, the exact MP3 cut's pre-roll and Info tag, how a source is cut into segments
// for parallel decoding, and how FLAC frames are found in made-up streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/crc.h>
}

#include "MediaTools.h"
#include "copy/DirectCut.h"
#include "core/BoundedTasks.h"
#include "core/EngineError.h"
#include "core/FfmpegPtr.h"
#include "core/PipelinedCopy.h"
#include "core/ThreadPool.h"
#include "formats/flac/FlacFrameIndex.h"
#include "formats/flac/FlacFrameScanner.h"
#include "formats/flac/FlacVerbatimFrame.h"
#include "formats/mp3/Mp3CutPlan.h"
#include "formats/mp3/Mp3InfoTag.h"
#include "formats/mp3/MpegFrameHeader.h"
#include "preview/SegmentPipeline.h"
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

// Only a failed allocation is out of memory; any other exception is a fault of its own kind,
// with what it says.
TEST(EngineError, AnExceptionIsOutOfMemoryOnlyWhenItIsBadAlloc) {
    const auto caught = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return EngineError::fromCurrentException();
        }
        return EngineError();
    };
    const EngineError memory = caught([] { throw std::bad_alloc(); });
    EXPECT_EQ(memory.code(), ErrorCode::kOutOfMemory);
    const EngineError logic = caught([] { throw std::out_of_range("map::at"); });
    EXPECT_EQ(logic.code(), ErrorCode::kInternal);
    EXPECT_EQ(logic.text(), "internal error: map::at");
    const EngineError other = caught([] { throw 42; });
    EXPECT_EQ(other.code(), ErrorCode::kInternal);
}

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

struct Mp3PlanCase {
    const char* name;
    int samplesPerFrame = 1152;
    int preRoll = 1;
    int phase = 1;
    int payload = 400;  // of every frame
    int reservoir = 0;  // main_data_begin of every frame
    int64_t skip = 0;   // what a gapless decoder skips at the source's start
    int64_t from, to;   // the range in the source's samples
    int first = -1;     // the first frame copied; -1: no plan
    bool carrier = false;
    int silent = 0;
    int delay = 0;
};

TEST(Mp3CutPlan, PreRollCoversTheFilterBanksAndTheReservoirWithinTheDelay) {
    constexpr int kFrames = 100;
    const std::vector<Mp3PlanCase> cases{
        {"the first frame needs nothing before it", 1152, 1, 1, 400, 0, 1105, 0, 5000, 0, false, 0,
         576},
        {"too early for the decoder's delay: a silent frame", 1152, 1, 1, 400, 0, 0, 0, 5000, 0,
         false, 1, 623},
        {"one frame before, no reservoir", 1152, 1, 1, 400, 0, 0, 11620, 20000, 9, false, 0, 723},
        {"the reservoir reaches two frames back", 1152, 1, 1, 400, 500, 0, 11620, 20000, 7, false,
         0, 3027},
        {"a reservoir past the delay: the carrier", 1152, 1, 1, 100, 500, 0, 11620, 20000, 9, true,
         0, 1875},
        {"one granule a frame: two frames before", 576, 2, 1, 200, 0, 0, 5860, 9000, 8, false, 0,
         723},
        {"out of phase: a silent frame", 1152, 1, 2, 400, 0, 0, 11620, 20000, 9, false, 1, 1875},
        {"a few samples inside the first frame: it starts the cut, the second follows", 1152, 1, 1,
         400, 0, 1105, 1, 8, 0, false, 0, 577},
        {"a few samples inside a later frame: no plan gives them", 1152, 1, 1, 400, 0, 1105, 100003,
         100010},
        {"the same from the frame's start", 1152, 1, 1, 400, 0, 1105, 9263, 9270, 8, false, 0, 623},
        {"the same up to the frame's end", 1152, 1, 1, 400, 0, 1105, 9256, 9263, 7, false, 0, 1768},
        {"a few samples across two frames", 1152, 1, 1, 400, 0, 1105, 9259, 9267, 7, false, 0,
         1771},
        {"past the last frame", 1152, 1, 1, 400, 0, 0, 100000, 115201},
        {"an empty range", 1152, 1, 1, 400, 0, 0, 5000, 5000},
    };
    for (const Mp3PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Mp3CutPlan::Frame> frames(kFrames, {c.reservoir, c.payload});
        const std::optional<Mp3CutPlan> plan =
            Mp3CutPlan::make(frames, c.samplesPerFrame, c.preRoll, c.phase, c.skip, c.from, c.to);
        if (c.first < 0) {
            EXPECT_FALSE(plan);
            continue;
        }
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->first, static_cast<size_t>(c.first));
        EXPECT_EQ(plan->carrier, c.carrier);
        EXPECT_EQ(plan->silentFrames, c.silent);
        EXPECT_EQ(plan->delay, c.delay);
        if (c.carrier) {
            EXPECT_EQ(plan->carrierBytes, c.reservoir);
        }
        // What a gapless decoder keeps is exactly the range.
        const int64_t copied = static_cast<int64_t>(plan->end - plan->first) +
                               (plan->carrier ? 1 : 0) + plan->silentFrames;
        EXPECT_EQ(copied * c.samplesPerFrame - plan->delay - plan->padding, c.to - c.from);
        EXPECT_GE(plan->padding, Mp3InfoTag::kDecoderDelay);
        EXPECT_LE(plan->padding, Mp3InfoTag::kMaxDelay);
        EXPECT_GE(copied, 2);
        // The delay ends in the frame in which the padding starts only when it is the first.
        const int64_t paddingAt =
            copied * c.samplesPerFrame - plan->padding + Mp3InfoTag::kDecoderDelay;
        const int64_t paddingFrame = paddingAt / c.samplesPerFrame;
        if (paddingAt % c.samplesPerFrame != 0 && paddingFrame > 0) {
            EXPECT_LE(plan->delay + Mp3InfoTag::kDecoderDelay, paddingFrame * c.samplesPerFrame);
        }
        // The first sample of the range is the first one kept.
        const int64_t sourceFrameOfFirst =
            static_cast<int64_t>(plan->first) - (plan->carrier ? 1 : 0) - plan->silentFrames;
        EXPECT_EQ(sourceFrameOfFirst * c.samplesPerFrame + plan->delay + Mp3InfoTag::kDecoderDelay,
                  c.from + c.skip);
    }
}

TEST(Mp3InfoTag, WritesWhatItReadsWithTheTagCrcOverItsOwnBytes) {
    // MPEG-1 stereo, MPEG-1 mono, MPEG-2 stereo (the tag CRC covers 190, 175 and 175 bytes).
    const std::vector<std::array<uint8_t, 4>> models{
        {0xFF, 0xFB, 0x90, 0x64}, {0xFF, 0xFB, 0x20, 0xC0}, {0xFF, 0xF3, 0x14, 0x00}};
    for (const auto& model : models) {
        SCOPED_TRACE(static_cast<int>(model[3]));
        Mp3InfoTag tag;
        tag.variableBitRate = true;
        tag.frames = 1234;
        tag.bytes = 567890;
        for (size_t i = 0; i < tag.toc.size(); ++i) tag.toc[i] = static_cast<uint8_t>(2 * i);
        tag.delay = 4095;
        tag.padding = 529;
        tag.musicLength = 567890;
        tag.musicCrc = 0xBEEF;
        const std::vector<uint8_t> frame = tag.frame(model.data());
        ASSERT_FALSE(frame.empty());
        MpegFrameHeader header;
        ASSERT_TRUE(MpegFrameHeader::parse(frame.data(), &header));
        EXPECT_EQ(static_cast<size_t>(header.size), frame.size());
        EXPECT_FALSE(header.crc);
        const std::optional<Mp3InfoTag> read = Mp3InfoTag::parse(frame.data(), frame.size());
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->tagCrcValid);
        EXPECT_TRUE(read->gapless);
        EXPECT_TRUE(read->variableBitRate);
        EXPECT_EQ(read->frames, tag.frames);
        EXPECT_EQ(read->bytes, tag.bytes);
        EXPECT_EQ(read->toc, tag.toc);
        EXPECT_EQ(read->delay, tag.delay);
        EXPECT_EQ(read->padding, tag.padding);
        EXPECT_EQ(read->musicLength, tag.musicLength);
        EXPECT_EQ(read->musicCrc, tag.musicCrc);
        const size_t crcAt = 4 + static_cast<size_t>(header.sideInfoBytes()) + 154;
        EXPECT_EQ(frame[crcAt] << 8 | frame[crcAt + 1], Mp3InfoTag::crc16(0, frame.data(), crcAt));
    }
    Mp3InfoTag outOfRange;
    outOfRange.delay = 4096;
    const std::array<uint8_t, 4> model{0xFF, 0xFB, 0x90, 0x64};
    EXPECT_TRUE(outOfRange.frame(model.data()).empty());
}

struct PlanCase {
    double sourceSeconds;
    int threads;
    double packetSeconds;
    double segmentSeconds;
    size_t preroll, check;
    double prerollSeconds = 0.5;
};

TEST(SegmentPipeline, PlanSizesSegmentsPrerollAndChecks) {
    const std::vector<PlanCase> cases{
        {3600, 16, 1152.0 / 44100, 10.0, 20, 10},  // an hour of MP3 on many threads
        // Fewer threads keep fewer segments in flight, which may then be longer.
        {3600, 4, 1152.0 / 44100, 160.0 / 6, 20, 10},
        {3600, 1, 1152.0 / 44100, 30.0, 20, 10},
        // Opus's long pre-roll: longer segments, so that it stays a tenth of them.
        {3600, 16, 960.0 / 48000, 15.0, 75, 13, 1.5},
        {100, 5, 0, 5.0, 32, 8},             // packets without a length
        {12, 4, 4096.0 / 44100, 1.0, 8, 4},  // FLAC: the shortest segments, fewest packets
        {10, 0, 0.5, 2.5, 8, 4},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceSeconds) + " s, " + std::to_string(c.threads));
        const SegmentPipeline::Plan plan =
            SegmentPipeline::plan(c.sourceSeconds, c.threads, c.packetSeconds, c.prerollSeconds);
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
        {AV_CODEC_ID_PCM_S24LE, 0, 10'000'000, 4, true},  // resampled or mixed on every core
        {AV_CODEC_ID_ADPCM_MS, 0, 10'000'000, 4, false},  // not decoded in segments
        {AV_CODEC_ID_OPUS, 0, 10'000'000, 4, true},       // its filters settle in a longer pre-roll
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

// A stream of verbatim FLAC frames of 16-bit stereo numbered by sample, each of frameSamples.
// Where a frame's samples are free, its left channel holds a copy of the next frame's header,
// with that frame's number and a valid CRC-8: a false sync code that only the CRC-16 tells.
struct MadeStream {
    std::vector<uint8_t> bytes;
    std::vector<FlacFrame> frames;
};

MadeStream makeStream(int frames, int frameSamples, bool falseSyncs) {
    constexpr int kChannels = 2;
    std::vector<std::vector<uint8_t>> encoded;
    std::vector<int32_t> samples(static_cast<size_t>(frameSamples) * kChannels);
    for (int f = frames - 1; f >= 0; --f) {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<int32_t>((i * 7919 + static_cast<size_t>(f) * 104729) % 60000) - 30000;
        if (falseSyncs && !encoded.empty()) {
            // The next frame's header, two bytes to a left sample from the fourth on.
            const std::vector<uint8_t>& next = encoded.front();
            const auto header = FlacFrameScanner::parse(next.data(), next.size(), nullptr);
            for (int b = 0; header && b + 1 < header->bytes + 1; b += 2) {
                const int value = next[static_cast<size_t>(b)] << 8 |
                                  (b + 1 < header->bytes ? next[static_cast<size_t>(b + 1)] : 0);
                samples[static_cast<size_t>(4 + b / 2) * kChannels] =
                    static_cast<int16_t>(static_cast<uint16_t>(value));
            }
        }
        encoded.insert(encoded.begin(),
                       FlacVerbatimFrame::encode(samples.data(), frameSamples, kChannels, 16, 44100,
                                                 static_cast<uint64_t>(f) * frameSamples));
    }
    MadeStream made;
    for (int f = 0; f < frames; ++f) {
        const std::vector<uint8_t>& frame = encoded[static_cast<size_t>(f)];
        const auto header = FlacFrameScanner::parse(frame.data(), frame.size(), nullptr);
        made.frames.push_back(
            FlacFrame{static_cast<int64_t>(made.bytes.size()), static_cast<int>(frame.size()),
                      static_cast<int64_t>(f) * frameSamples, frameSamples,
                      header ? header->bytes : 0, header ? header->numberBytes : 0});
        made.bytes.insert(made.bytes.end(), frame.begin(), frame.end());
    }
    return made;
}

FlacFrameScanner::Stream madeStreamFormat(int frameSamples) {
    FlacFrameScanner::Stream stream;
    stream.channels = 2;
    stream.bitsPerSample = 16;
    stream.sampleRate = 44100;
    stream.variable = true;
    stream.maxBlockSize = frameSamples;
    return stream;
}

bool sameFrames(const std::vector<FlacFrame>& a, const std::vector<FlacFrame>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const FlacFrame& x, const FlacFrame& y) {
               return x.offset == y.offset && x.bytes == y.bytes &&
                      x.firstSample == y.firstSample && x.samples == y.samples &&
                      x.headerBytes == y.headerBytes && x.numberBytes == y.numberBytes;
           });
}

struct ScanCase {
    const char* name;
    size_t keep;         // bytes of the stream scanned, from its start (0: all)
    size_t trailing;     // bytes of junk after them
    ptrdiff_t first;     // where a frame is known to start, or -1
    bool atFalseSync;    // the scan starts at the false sync inside the first frame
    size_t framesFound;  // of the made stream, from the first one after skip
    FlacFrameScanner::End end;
};

TEST(FlacFrameScanner, FindsTheFramesPastFalseSyncCodesAndStopsAtCutOffData) {
    const MadeStream made = makeStream(6, 64, true);
    const FlacFrameScanner scanner(madeStreamFormat(64));
    const size_t lastStart = static_cast<size_t>(made.frames.back().offset);
    // The false sync in the first frame: after its header, the subframe's, and 4 samples.
    const size_t fake = static_cast<size_t>(made.frames[0].headerBytes) + 1 + 4 * 2;
    const std::vector<ScanCase> cases{
        {"the whole stream", 0, 0, 0, false, 6, FlacFrameScanner::End::kStream},
        {"from inside the first frame, at its false sync", 0, 0, -1, true, 5,
         FlacFrameScanner::End::kStream},
        {"the last frame cut short", lastStart + 40, 0, 0, false, 5,
         FlacFrameScanner::End::kBroken},
        {"junk after the last frame", 0, 3, 0, false, 5, FlacFrameScanner::End::kBroken},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(
            made.bytes.begin(),
            c.keep ? made.bytes.begin() + static_cast<ptrdiff_t>(c.keep) : made.bytes.end());
        bytes.insert(bytes.end(), c.trailing, 0x5A);
        // The false sync is really there: the next frame's header inside the first frame.
        const auto falseHeader = scanner.header(made.bytes.data() + fake, 16);
        ASSERT_TRUE(falseHeader);
        EXPECT_EQ(falseHeader->number, 64u);
        const size_t skip = c.atFalseSync ? fake : 0;
        const FlacFrameScanner::Result result =
            scanner.scan(bytes.data() + skip, bytes.size() - skip, static_cast<int64_t>(skip),
                         bytes.size() - skip, true, c.first);
        const size_t from = c.atFalseSync ? 1 : 0;
        const std::vector<FlacFrame> expected(
            made.frames.begin() + static_cast<ptrdiff_t>(from),
            made.frames.begin() + static_cast<ptrdiff_t>(from + c.framesFound));
        EXPECT_TRUE(sameFrames(result.frames, expected));
        EXPECT_EQ(result.end, c.end);
    }
}

TEST(FlacFrameIndex, GivesTheFramesOfOneScanFromStretchesScannedOnThreads) {
    // Stretches much shorter than the stream, most of them starting inside a frame.
    const MadeStream made = makeStream(400, 64, true);
    const FlacFrameScanner scanner(madeStreamFormat(64));
    TempFolder folder("flac-index");
    for (const bool truncated : {false, true}) {
        SCOPED_TRACE(truncated ? "truncated" : "whole");
        const fs::path path = folder / "made.flac";
        const size_t size = made.bytes.size() - (truncated ? 100 : 0);
        writeBytes(path, std::vector<uint8_t>(made.bytes.begin(),
                                              made.bytes.begin() + static_cast<ptrdiff_t>(size)));
        varnek::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        ThreadPool pool(4);
        FlacFrameIndex index(fd.get(), static_cast<int64_t>(size), scanner, 0, 0, pool, 4,
                             3 * scanner.overlap() + 17);
        std::vector<FlacFrame> all;
        std::vector<FlacFrame> frames;
        FlacFrameIndex::Status status;
        while ((status = index.next(frames)) == FlacFrameIndex::Status::kFrames)
            all.insert(all.end(), frames.begin(), frames.end());
        EXPECT_EQ(status,
                  truncated ? FlacFrameIndex::Status::kBroken : FlacFrameIndex::Status::kEnd);
        const std::vector<FlacFrame> expected(made.frames.begin(),
                                              made.frames.end() - (truncated ? 1 : 0));
        EXPECT_TRUE(sameFrames(all, expected)) << all.size() << " frames";
    }
}

// Tasks given from two runs at once, each held until the test lets them go: as many as the
// width run at once, on as many of the pool's threads, and the others wait in the queue
// without a thread of their own; once let go, every task runs.
TEST(BoundedTasks, RunsAtMostWidthTasksAtOnceOnAsManyThreads) {
    constexpr size_t kWidth = 3;
    constexpr int kPerRun = 10;
    ThreadPool pool(1);
    BoundedTasks bounded(pool, kWidth);
    std::mutex mutex;
    std::condition_variable changed;
    size_t running = 0;
    size_t peak = 0;
    int given = 0;
    int done = 0;
    bool released = false;
    const auto task = [&] {
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++running);
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        --running;
        ++done;
    };
    const auto give = [&](TaskGroup& group) {
        for (int i = 0; i < kPerRun; ++i) {
            EXPECT_TRUE(group.run(task));
            std::lock_guard lock(mutex);
            ++given;
            changed.notify_all();
        }
    };
    {
        TaskGroup group(bounded);
        std::thread other([&] {
            TaskGroup own(bounded);
            give(own);
        });
        give(group);
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return given == 2 * kPerRun && running == kWidth; }));
        EXPECT_EQ(pool.threadCount(), kWidth);
        released = true;
        changed.notify_all();
        lock.unlock();
        other.join();
    }
    EXPECT_EQ(done, 2 * kPerRun);
    EXPECT_EQ(peak, kWidth);
}

// The MP3 Info frame's CRC-16 (0xA001, reflected), taken eight bytes at a time, against
// FFmpeg's table-driven one, on lengths around the eight-byte steps and from a running value.
TEST(Mp3InfoTag, Crc16IsFfmpegsCrc16) {
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + (i >> 5));
    const AVCRC* table = av_crc_get_table(AV_CRC_16_ANSI_LE);
    for (const size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 190, 4999}) {
        for (const uint16_t from : {uint16_t{0}, uint16_t{0xBEEF}}) {
            SCOPED_TRACE(std::to_string(size) + " from " + std::to_string(from));
            EXPECT_EQ(Mp3InfoTag::crc16(from, bytes.data() + 1, size),
                      static_cast<uint16_t>(av_crc(table, from, bytes.data() + 1, size)));
        }
    }
}

// The overlapped copy: the bytes of a stretch land at the target's offset across several
// pieces and a short last one; a source that ends early, a stop, and failed reads and writes
// are told apart, and every way out has ended the reading thread (ASan/TSan see the rest).
TEST(PipelinedCopy, CopiesAStretchAndTellsHowItEnded) {
    TempFolder folder("pipelined-copy");
    std::vector<uint8_t> bytes((size_t{5} << 20) + 12345);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 13));
    writeBytes(folder / "from", bytes);
    varnek::UniqueFd from(::open((folder / "from").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(from.valid());
    using Status = PipelinedCopy::Status;
    const int64_t skip = 1001, at = 77;
    struct Case {
        const char* name;
        int64_t bytes;
        int stopAfter;  // pieces; -1: never
        bool readOnlyTarget;
        bool closedSource;
        Status status;
    };
    const int64_t all = static_cast<int64_t>(bytes.size()) - skip;
    for (const Case& c : {
             Case{"whole", all, -1, false, false, Status::kDone},
             Case{"one piece and a bit", (int64_t{1} << 20) + 3, -1, false, false, Status::kDone},
             Case{"past the source's end", all + 5000, -1, false, false, Status::kSourceEnded},
             Case{"stopped", all, 2, false, false, Status::kStopped},
             Case{"target not writable", all, -1, true, false, Status::kWriteFailed},
             Case{"source not readable", all, -1, false, true, Status::kReadFailed},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder / "to";
        fs::remove(target);
        varnek::UniqueFd to(::open(
            target.c_str(), (c.readOnlyTarget ? O_RDONLY : O_WRONLY) | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(to.valid());
        int calls = 0;
        int64_t last = 0;
        const PipelinedCopy::Result result = PipelinedCopy::run(
            c.closedSource ? -1 : from.get(), skip, to.get(), at, c.bytes, [&](int64_t done) {
                EXPECT_GT(done, last);
                last = done;
                return ++calls != c.stopAfter;
            });
        EXPECT_EQ(result.status, c.status);
        if (c.status == Status::kDone) {
            EXPECT_EQ(last, c.bytes);
            const std::vector<uint8_t> copied = readBytes(target);
            ASSERT_EQ(copied.size(), static_cast<size_t>(at + c.bytes));
            EXPECT_TRUE(std::equal(copied.begin() + at, copied.end(), bytes.begin() + skip));
        }
        if (c.status == Status::kSourceEnded) {
            EXPECT_EQ(readBytes(target).size(), static_cast<size_t>(at + all));
        }
        if (c.status == Status::kStopped) {
            EXPECT_EQ(calls, 2);
        }
        if (c.status == Status::kWriteFailed || c.status == Status::kReadFailed) {
            EXPECT_EQ(result.error, EBADF);
        }
    }
}

}  // namespace
}  // namespace qoravtool::test
