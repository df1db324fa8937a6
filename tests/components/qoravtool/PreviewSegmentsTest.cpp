// The preview conversion's parallel decoding: how segments join (exactly, or for AAC within its
// substituted noise), that a misaligned join is caught, that a failed join decodes on from the
// previous segment's decoder, the pool the decoding threads come from, and tiny sources.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "EngineCalls.h"
#include "MediaTools.h"
#include "analysis/InputMedia.h"
#include "core/EngineOptions.h"
#include "core/RunControl.h"
#include "core/ThreadPool.h"
#include "preview/PcmSink.h"
#include "preview/SampleConverter.h"
#include "preview/SegmentConverter.h"
#include "preview/SegmentDecoder.h"
#include "preview/SegmentJoin.h"
#include "preview/SegmentPipeline.h"
#include "varnek/MediaGen.h"

namespace qoravtool::test {
namespace {

// A plucked melody and a low tone over a noise floor whose level breathes: the AAC encoder
// substitutes noise in part of it.
std::vector<std::string> musicInput(double seconds) {
    return varnek::mediagen::voicesOverNoiseLavfi(seconds);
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

// Frames of a music-like signal (two tones and a noise floor) at rate, frameSamples each.
std::vector<FramePtr> musicFrames(int rate, AVSampleFormat format, int frameSamples, int count) {
    std::vector<FramePtr> frames;
    uint32_t noise = 12345;
    int64_t n = 0;
    for (int f = 0; f < count; ++f) {
        FramePtr frame = makeFrame();
        frame->format = format;
        frame->sample_rate = rate;
        frame->nb_samples = frameSamples;
        av_channel_layout_default(&frame->ch_layout, 2);
        EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
        for (int i = 0; i < frameSamples; ++i, ++n) {
            for (int c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double t = static_cast<double>(n) / rate;
                const double v = 0.3 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
                                 0.2 * std::sin(2 * M_PI * 3150.5 * t) +
                                 0.05 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
                if (format == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(frame->extended_data[c])[i] = static_cast<float>(v);
                else
                    reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] =
                        static_cast<int16_t>(v * 32767);
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

struct RateCase {
    int inRate;
    AVSampleFormat format;
    int frameSamples;
};

// Each segment's converter, started in phase in its lead, gives exactly the outputs of one
// converter that ran from the start; a segment decoded on from the previous one's converter
// too. Started one sample off, or with too short a lead, it does not.
TEST(PreviewSegments, SegmentConvertersGiveTheOutputsOfOneConverter) {
    const std::vector<RateCase> cases{
        {48000, AV_SAMPLE_FMT_FLTP, 960}, {32000, AV_SAMPLE_FMT_FLTP, 1152},
        {22050, AV_SAMPLE_FMT_S16, 1152}, {96000, AV_SAMPLE_FMT_FLTP, 4096},
        {8000, AV_SAMPLE_FMT_FLTP, 160},  {44100, AV_SAMPLE_FMT_S16, 1024},
    };
    const ChannelLayout stereo(2);
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.inRate);
        constexpr int kFrames = 120;
        const std::vector<FramePtr> frames =
            musicFrames(c.inRate, c.format, c.frameSamples, kFrames);
        std::vector<uint8_t> one;
        SampleConverter reference(stereo.get(), 44100);
        for (const FramePtr& frame : frames) ASSERT_TRUE(reference.convert(frame.get(), one));
        ASSERT_TRUE(reference.flush(one));

        const int64_t lead = SegmentConverter::leadSamples(c.inRate, 44100);
        ASSERT_GE(lead, 0);
        const int leadFrames = static_cast<int>((lead + c.frameSamples - 1) / c.frameSamples);
        // Segments of frames [cut[k], cut[k+1]); the third one is decoded on from the second.
        const std::vector<int> cuts{0, 17, 40, 71, kFrames};
        constexpr int kCheckFrames = 4;
        std::vector<uint8_t> joined;
        std::unique_ptr<SegmentConverter> previous;
        int64_t expectedFirst = 0;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            SCOPED_TRACE(k);
            const int from = cuts[k];
            const int to = cuts[k + 1];
            const bool last = to == kFrames;
            std::vector<uint8_t> out;
            std::unique_ptr<SegmentConverter> converter;
            int firstOwn = from;
            if (k == 2) {
                converter = std::move(previous);
                converter->continueInto(out);
                firstOwn = from + kCheckFrames;  // the previous one took those
            } else {
                converter = std::make_unique<SegmentConverter>(stereo.get(), 44100, c.inRate);
                std::vector<FramePtr> leadCopy;
                for (int f = std::max(0, from - leadFrames); f < from; ++f)
                    leadCopy.emplace_back(av_frame_clone(frames[f].get()));
                const int64_t first = static_cast<int64_t>(from) * c.frameSamples;
                ASSERT_TRUE(converter->begin(first, leadCopy, out));
                // One sample off: where the phase repeats less often than every input sample,
                // the phase is wrong, and the outputs are not one's (the writer also sees
                // that the segment does not start where the previous one's samples ended).
                if (from > 0 && c.inRate / std::gcd(c.inRate, 44100) > 1) {
                    SegmentConverter late(stereo.get(), 44100, c.inRate);
                    std::vector<uint8_t> lateOut;
                    ASSERT_TRUE(late.begin(first + 1, leadCopy, lateOut));
                    for (int f = from; f < to; ++f)
                        ASSERT_TRUE(late.convert(frames[f].get(), lateOut));
                    const size_t at = joined.size();
                    ASSERT_GE(one.size(), at + lateOut.size());
                    EXPECT_FALSE(std::equal(lateOut.begin(), lateOut.end(), one.begin() + at));
                }
                if (from > 0 && lead > 0) {
                    // A lead shorter than the filter's reach cannot start in phase.
                    std::vector<FramePtr> none;
                    std::vector<uint8_t> unused;
                    SegmentConverter unled(stereo.get(), 44100, c.inRate);
                    EXPECT_FALSE(unled.begin(first, none, unused));
                }
            }
            EXPECT_EQ(converter->first(), expectedFirst);
            for (int f = firstOwn; f < to; ++f)
                ASSERT_TRUE(converter->convert(frames[f].get(), out));
            if (last) {
                ASSERT_TRUE(converter->flush(out));
            } else {
                converter->endOwn(out);
                for (int f = to; f < to + kCheckFrames; ++f)
                    ASSERT_TRUE(converter->convert(frames[f].get(), out));
                EXPECT_TRUE(converter->complete());
            }
            EXPECT_EQ(converter->ownSamples(), static_cast<int64_t>(to - from) * c.frameSamples);
            expectedFirst = converter->first() + converter->ownSamples();
            joined.insert(joined.end(), out.begin(), out.end());
            previous = std::move(converter);
        }
        EXPECT_EQ(joined.size(), one.size());
        EXPECT_TRUE(joined == one) << "the segments' outputs differ from one converter's";
    }
}

// A whole run of resampled sources (Opus at 48 kHz, MP3 at 32 kHz) converts in the decoding
// threads with every join taken, and gives one decoder's bytes.
TEST(PreviewSegments, ResampledSourcesJoinEverySegmentAndGiveOneDecodersBytes) {
    TempFolder folder("preview-resampled");
    const std::vector<std::pair<const char*, std::vector<std::string>>> sources{
        {"music.opus", {"-c:a", "libopus"}},
        {"music.mp3", {"-c:a", "libmp3lame", "-ar", "32000"}},
    };
    for (const auto& [name, codec] : sources) {
        SCOPED_TRACE(name);
        const fs::path source = folder / name;
        ASSERT_TRUE(makeMedia(source, withCodec(musicInput(20), codec)));
        EngineOptions one;
        one.threads = 1;
        ASSERT_EQ(convertToWav(source, folder / "one.wav", one), 1);

        std::unique_ptr<InputMedia> input =
            InputMedia::open(source.string(), nullptr, nullptr, nullptr);
        ASSERT_TRUE(input);
        const fs::path target = folder / "parallel.wav";
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        RunControl control;
        const int64_t expected = av_rescale(input->durationUs(), 44100, 1000000);
        PcmSink sink(fd, 2, 44100, AV_CH_LAYOUT_STEREO, 0, -1, expected, control);
        ASSERT_TRUE(sink.begin());
        SegmentPipeline pipeline(*input, sink, control, 6);
        const ChannelLayout stereo(2);
        EXPECT_EQ(pipeline.run(stereo.get(), 44100), SegmentPipeline::Outcome::kDone);
        EXPECT_TRUE(sink.finish());
        ::close(fd);
        EXPECT_EQ(pipeline.continuedSegments(), 0);
        EXPECT_TRUE(wavContent(target) == wavContent(folder / "one.wav")) << "output differs";
    }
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
    // At 48 kHz the segments are also resampled, their resamplers started in the noisy lead.
    for (const char* rate : {"44100", "48000"}) {
        SCOPED_TRACE(rate);
        const fs::path source = folder / (std::string("music") + rate + ".m4a");
        ASSERT_TRUE(makeMedia(source, withCodec(musicInput(40), {"-c:a", "aac", "-ar", rate})));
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
