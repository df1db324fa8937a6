// The preview conversion's parallel decoding: how segments join (exactly, or for AAC within its
// substituted noise), that a misaligned join is caught, that a failed join decodes on from the
// previous segment's decoder, the pool the decoding threads come from, and tiny sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "EngineHandle.h"
#include "EngineOptions.h"
#include "InputMedia.h"
#include "MediaTools.h"
#include "RunControl.h"
#include "SegmentDecoder.h"
#include "SegmentJoin.h"
#include "ThreadPool.h"

namespace qoravtool::test {
namespace {

// A plucked melody and a low tone over a noise floor whose level breathes: the AAC encoder
// substitutes noise in part of it.
std::vector<std::string> musicInput(double seconds) {
    const std::string voices =
        "aevalsrc=exprs="
        "0.25*exp(-4*mod(t\\,0.5))*sin(2*PI*220*pow(2\\,floor(mod(t*2\\,8))/12)*t)+"
        "0.12*sin(2*PI*(110+20*sin(t/7))*t)+0.02*(1+sin(t))*(2*random(0)-1)|"
        "0.25*exp(-4*mod(t\\,0.5))*sin(2*PI*330*pow(2\\,floor(mod(t*2\\,5))/12)*t)+"
        "0.12*sin(2*PI*165*t+sin(t))+0.02*(1+sin(t))*(2*random(1)-1)"
        ":s=44100:d=" +
        std::to_string(seconds);
    return {"-f", "lavfi", "-i", voices};
}

std::vector<std::string> withCodec(std::vector<std::string> input,
                                   const std::vector<std::string>& codec) {
    input.insert(input.end(), codec.begin(), codec.end());
    return input;
}

// Every audio packet of a source, as the segment reader keeps them.
struct SourcePackets {
    std::unique_ptr<InputMedia> input;
    std::vector<uint8_t> data;
    std::vector<SegmentPacket> packets;
};

SourcePackets readPackets(const fs::path& path) {
    SourcePackets source;
    source.input = InputMedia::open(path.string(), nullptr, nullptr, nullptr);
    if (!source.input) return source;
    PacketPtr packet = makePacket();
    while (av_read_frame(source.input->format(), packet.get()) >= 0) {
        if (packet->stream_index == source.input->audioIndex())
            source.packets.push_back(SegmentPacket::of(packet.get(), source.data));
        av_packet_unref(packet.get());
    }
    return source;
}

// The segment of packets [first, stop) whose own packets are [ownBegin, ownEnd), all indices
// into the source's packets.
Segment segmentOf(const SourcePackets& source, size_t first, size_t ownBegin, size_t ownEnd,
                  size_t stop, size_t check) {
    Segment segment;
    stop = std::min(stop, source.packets.size());
    const size_t from = source.packets[first].offset;
    const SegmentPacket& final = source.packets[stop - 1];
    segment.data.assign(source.data.begin() + from,
                        source.data.begin() + final.offset + final.size);
    for (size_t i = first; i < stop; ++i) {
        segment.packets.push_back(source.packets[i]);
        segment.packets.back().offset -= from;
    }
    segment.ownBegin = ownBegin - first;
    segment.ownEnd = ownEnd - first;
    segment.checkPackets = check;
    segment.last = stop == source.packets.size() && ownEnd == stop;
    return segment;
}

SegmentDecoder stereoDecoder(const SourcePackets& source) {
    const ChannelLayout stereo(2);
    return SegmentDecoder(source.input->audio()->codecpar, source.input->audio()->time_base,
                          stereo.get(), 44100, true);
}

struct JoinCase {
    const char* name;
    std::vector<std::string> codec;
    bool noisy;  // the decoder substitutes noise from a generator that carries on
};

TEST(PreviewSegments, JoinsHoldExactlyOrWithinTheNoiseAndAMisalignedJoinIsCaught) {
    TempFolder folder("preview-joins");
    const std::vector<JoinCase> cases{
        {"music.m4a", {"-c:a", "aac"}, true},
        {"music.mp3", {"-c:a", "libmp3lame"}, false},
        {"music.ogg", {"-c:a", "libvorbis"}, false},
    };
    constexpr size_t kPreroll = 24;
    constexpr size_t kCheck = 11;
    constexpr size_t kOwn = 43;
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        ASSERT_TRUE(makeMedia(path, withCodec(musicInput(30), c.codec)));
        const SourcePackets source = readPackets(path);
        ASSERT_TRUE(source.input);
        ASSERT_GT(source.packets.size(), 4 * kOwn);
        const SegmentDecoder decoder = stereoDecoder(source);
        RunControl control;
        EXPECT_EQ(SegmentJoin::drawsNoise(source.input->audio()->codecpar), c.noisy);

        int exact = 0;
        int withinNoise = 0;
        for (size_t join = kPreroll + kOwn; join + kOwn + kCheck + 1 < source.packets.size();
             join += kOwn) {
            SCOPED_TRACE(join);
            const SegmentResult previous = decoder.decode(
                segmentOf(source, join - kOwn - kPreroll, join - kOwn, join, join + kCheck, kCheck),
                control);
            const Segment segment =
                segmentOf(source, join - kPreroll, join, join + kOwn, join + kOwn + kCheck, kCheck);
            const SegmentResult current = decoder.decode(segment, control);
            ASSERT_TRUE(previous.ok && current.ok);
            ASSERT_EQ(previous.tail.bytes.size(), current.head.bytes.size());
            if (SegmentJoin::exact(previous.tail, current.head)) {
                ++exact;
            } else {
                ASSERT_TRUE(c.noisy) << "a deterministic decoder's join differs";
                EXPECT_TRUE(SegmentJoin::onlyNoiseDiffers(previous.tail, current.head,
                                                          decoder.decodeHeadAgain(segment)));
                ++withinNoise;
            }

            // The same segment one packet late: its first own samples are a frame after the
            // previous segment's tail.
            const Segment late = segmentOf(source, join - kPreroll + 1, join + 1, join + kOwn + 1,
                                           join + kOwn + kCheck + 1, kCheck);
            const SegmentResult misaligned = decoder.decode(late, control);
            ASSERT_TRUE(misaligned.ok);
            EXPECT_FALSE(SegmentJoin::exact(previous.tail, misaligned.head));
            EXPECT_FALSE(SegmentJoin::onlyNoiseDiffers(previous.tail, misaligned.head,
                                                       decoder.decodeHeadAgain(late)));
        }
        EXPECT_GT(exact, 0);
        if (c.noisy) {
            EXPECT_GT(withinNoise, 0) << "no join of the source met substituted noise";
        }
    }
}

TEST(PreviewSegments, AFailedJoinDecodesOnFromThePreviousSegmentsDecoder) {
    TempFolder folder("preview-continue");
    const fs::path path = folder / "music.mp3";
    ASSERT_TRUE(makeMedia(path, withCodec(musicInput(12), {"-c:a", "libmp3lame"})));
    const SourcePackets source = readPackets(path);
    ASSERT_TRUE(source.input);
    const SegmentDecoder decoder = stereoDecoder(source);
    RunControl control;
    const size_t count = source.packets.size();
    const size_t join = count / 2;
    constexpr size_t kCheck = 8;

    // One decoder from the first packet to the last.
    const SegmentResult whole =
        decoder.decode(segmentOf(source, 0, 0, count, count, kCheck), control);
    ASSERT_TRUE(whole.ok);

    SegmentResult first =
        decoder.decode(segmentOf(source, 0, 0, join, join + kCheck, kCheck), control);
    // No pre-roll: MP3's bit reservoir reaches into the packets before, so the join fails.
    const Segment second = segmentOf(source, join, join, count, count, kCheck);
    const SegmentResult unsettled = decoder.decode(second, control);
    ASSERT_TRUE(first.ok && unsettled.ok);
    EXPECT_FALSE(SegmentJoin::exact(first.tail, unsettled.head));

    std::vector<uint8_t> joined = first.pcm;
    const SegmentResult continued = decoder.continueFrom(std::move(first), second, control);
    ASSERT_TRUE(continued.ok);
    joined.insert(joined.end(), continued.pcm.begin(), continued.pcm.end());
    EXPECT_TRUE(joined == whole.pcm) << "the continued decode differs from one decoder's";
}

double snrDb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        int16_t x;
        int16_t y;
        std::memcpy(&x, &a[i], 2);
        std::memcpy(&y, &b[i], 2);
        signal += static_cast<double>(x) * x;
        noise += static_cast<double>(x - y) * (x - y);
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

TEST(PreviewSegments, AacWithNoiseSubstitutionKeepsOneDecodersLengthAndDiffersOnlyInNoise) {
    TempFolder folder("preview-aac");
    const fs::path source = folder / "music.m4a";
    ASSERT_TRUE(makeMedia(source, withCodec(musicInput(40), {"-c:a", "aac"})));
    std::vector<uint8_t> one;
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        const fs::path target = folder / ("out" + std::to_string(threads) + ".wav");
        EngineOptions options;
        options.threads = threads;
        ASSERT_EQ(convertToWav(source, target, options), 1);
        const WavFile wav = readWav(target);
        ASSERT_TRUE(wav.valid);
        if (threads == 1) {
            one = wav.data;
            continue;
        }
        ASSERT_EQ(wav.data.size(), one.size());
        // Joins within the noise were taken (decoding on after a failed join gives one
        // decoder's bytes), and the noise is far below the music.
        EXPECT_FALSE(wav.data == one);
        EXPECT_GT(snrDb(one, wav.data), 30.0);
    }
}

struct TinyCase {
    const char* name;
    int rate;
    int channels;
    int frames;
    const char* codec;
};

TEST(PreviewSegments, TinySourcesGiveExactlyTheirSamples) {
    TempFolder folder("preview-tiny");
    const std::vector<TinyCase> cases{
        {"mulaw9.wav", 8000, 1, 9, "pcm_mulaw"},     {"s24-5.wav", 44100, 2, 5, "pcm_s24le"},
        {"s24-5-48k.wav", 48000, 2, 5, "pcm_s24le"}, {"one-96k.wav", 96000, 2, 1, "pcm_s24le"},
        {"u8-3-22k.wav", 22050, 1, 3, "pcm_u8"},
    };
    for (const TinyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        const std::string tone = "aevalsrc=exprs=0.5*cos(2*PI*100*t):s=" + std::to_string(c.rate) +
                                 ":c=" + (c.channels == 1 ? "mono" : "stereo");
        ASSERT_TRUE(
            makeMedia(source, {"-f", "lavfi", "-i", tone, "-af",
                               "atrim=end_sample=" + std::to_string(c.frames), "-c:a", c.codec}));
        const fs::path target = folder / (std::string(c.name) + ".preview.wav");
        ASSERT_EQ(convertToWav(source, target), 1);
        const WavFile wav = readWav(target);
        ASSERT_TRUE(wav.valid);
        // As many samples as the same length holds at 44.1 kHz, rounded up.
        const int64_t expected = (static_cast<int64_t>(c.frames) * 44100 + c.rate - 1) / c.rate;
        EXPECT_EQ(static_cast<int64_t>(wav.data.size()), expected * 4);
        int loudest = 0;
        for (size_t i = 0; i + 1 < wav.data.size(); i += 2) {
            int16_t s;
            std::memcpy(&s, &wav.data[i], 2);
            loudest = std::max(loudest, std::abs(static_cast<int>(s)));
        }
        EXPECT_GT(loudest, 1000) << "the samples are lost";
        if (c.rate == 44100 && c.channels == 2) {
            // Nothing to resample: the command line gives the same samples.
            const fs::path cli = folder / (std::string(c.name) + ".cli.wav");
            ASSERT_TRUE(makeMedia(cli, {"-i", source.string(), "-c:a", "pcm_s16le"}));
            EXPECT_TRUE(readWav(cli).data == wav.data);
        }
    }

    // A valid WAV without a sample has no preview.
    const fs::path empty = folder / "empty.wav";
    ASSERT_TRUE(makeMedia(empty, {"-f", "lavfi", "-i", "aevalsrc=exprs=0:s=44100:d=1", "-af",
                                  "atrim=end_sample=0", "-c:a", "pcm_s16le"}));
    EXPECT_EQ(convertToWav(empty, folder / "empty.preview.wav"), 0);
    EXPECT_FALSE(fs::exists(folder / "empty.preview.wav"));
}

TEST(ThreadPool, RunsTasksThatWaitForEachOtherAndKeepsIdleThreadsForTheNextRun) {
    constexpr size_t kKeep = 3;
    ThreadPool pool(kKeep);
    // More tasks than the pool keeps threads, each waiting until all have started: a pool that
    // made a task wait for a free thread would never finish.
    constexpr int kTasks = 12;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    {
        TaskGroup group(pool);
        for (int i = 0; i < kTasks; ++i) {
            ASSERT_TRUE(group.run([&] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                changed.wait(lock, [&] { return started == kTasks; });
            }));
        }
    }
    EXPECT_EQ(started, kTasks);

    // Runs one after the other are served by the kept threads: a pool that made new threads
    // every time would show a new thread for every task.
    constexpr int kRuns = 20;
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    for (int run = 0; run < kRuns; ++run) {
        TaskGroup group(pool);
        for (size_t i = 0; i < kKeep; ++i) {
            ASSERT_TRUE(group.run([&] {
                std::lock_guard lock(idsMutex);
                ids.insert(std::this_thread::get_id());
            }));
        }
    }
    EXPECT_LT(ids.size(), kRuns * kKeep / 2);
    EXPECT_LE(pool.threadCount(), static_cast<size_t>(kTasks));
}

}  // namespace
}  // namespace qoravtool::test
