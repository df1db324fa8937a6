// The cut by stream copy (format 65535, codec "copy"): the range's packets unchanged in the
// source's container, tags and cover art kept, timestamps from 0, and a file that states its
// own length truthfully (FLAC's STREAMINFO, Ogg Vorbis granules, MP3's Xing frame count).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "EngineHandle.h"
#include "MediaTools.h"

namespace qoravtool::test {
namespace {

constexpr int64_t kStartMs = 2000;
constexpr int64_t kLengthMs = 3000;

std::vector<std::string> encoded(double seconds, const std::vector<std::string>& codec,
                                 int channels = 2, int rate = 44100) {
    std::vector<std::string> args = toneInput(seconds, channels, rate);
    args.insert(args.end(), {"-metadata", "title=Cut Me", "-metadata", "artist=Varnek Test"});
    args.insert(args.end(), codec.begin(), codec.end());
    return args;
}

// The index of the first packet that ends after t and one past the last that starts before end
// (seconds from the stream's start).
std::pair<size_t, size_t> packetRange(const std::vector<PacketTime>& times, double start, double t,
                                      double end) {
    size_t first = 0;
    while (first < times.size() && times[first].pts + times[first].duration <= start + t + 1e-9)
        ++first;
    size_t last = first;
    while (last < times.size() && times[last].pts < start + end - 1e-9) ++last;
    return {first, last};
}

struct CopyCase {
    const char* name;
    std::vector<std::string> codec;
    int rate = 44100;
};

TEST(StreamCopy, KeepsThePacketsOfTheRangeUnchanged) {
    TempFolder folder("copy-packets");
    const std::vector<CopyCase> cases{
        {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "3"}},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "128k"}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"speech.opus", {"-c:a", "libopus"}, 48000},
        {"windows.wma", {"-c:a", "wmav2"}},
        {"matroska.mka", {"-c:a", "libvorbis"}},
        {"dolby.ac3", {"-c:a", "ac3"}, 48000},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        const fs::path cut = folder / (std::string("cut-") + c.name);
        ASSERT_TRUE(makeMedia(source, encoded(8, c.codec, 2, c.rate)));
        ASSERT_EQ(cutFile(source, cut, kStartMs, kLengthMs), 1);

        const std::vector<std::string> all = packetHashes(source);
        const std::vector<std::string> kept = packetHashes(cut);
        const double start = std::max(0.0, probeNumber(source, "stream=start_time"));
        const auto [first, last] =
            packetRange(packetTimes(source), start, kStartMs / 1e3, (kStartMs + kLengthMs) / 1e3);
        ASSERT_LT(first, last);
        EXPECT_EQ(kept, std::vector<std::string>(all.begin() + first, all.begin() + last));

        const auto probed =
            probeFlat(cut, "format=start_time,duration:format_tags=title:stream_tags=title");
        EXPECT_NEAR(std::stod(probed.at("format.start_time")), 0.0, 0.015);
        const std::vector<PacketTime> times = packetTimes(cut);
        double stated = 0;
        for (const PacketTime& time : times) stated += time.duration;
        EXPECT_NEAR(std::stod(probed.at("format.duration")), stated, 0.03);
        const auto sourceTags = probeFlat(source, "format_tags=title:stream_tags=title");
        const bool sourceTagged = sourceTags.count("format.tags.title") ||
                                  sourceTags.count("streams.stream.0.tags.title");
        const bool tagged =
            !sourceTagged ||
            (probed.count("format.tags.title") && probed.at("format.tags.title") == "Cut Me") ||
            (probed.count("streams.stream.0.tags.title") &&
             probed.at("streams.stream.0.tags.title") == "Cut Me");
        EXPECT_TRUE(tagged);
    }
}

TEST(StreamCopy, FlacCutDescribesItsOwnFrames) {
    TempFolder folder("copy-flac");
    const fs::path source = folder / "source.flac";
    const fs::path cut = folder / "cut.flac";
    ASSERT_TRUE(makeMedia(source, encoded(8, {"-c:a", "flac"})));
    ASSERT_EQ(cutFile(source, cut, kStartMs, kLengthMs), 1);

    EXPECT_EQ(runTool({"flac", "-t", "-s", cut.string()}).status, 0);
    // STREAMINFO's total sample count is the number of samples the file decodes to.
    const WavFile decoded = [&] {
        makeMedia(folder / "decoded.wav", {"-i", cut.string(), "-c:a", "pcm_s16le"});
        return readWav(folder / "decoded.wav");
    }();
    ASSERT_TRUE(decoded.valid);
    const std::vector<uint8_t> bytes = readBytes(cut);
    ASSERT_GE(bytes.size(), 42u);
    const uint64_t total = (uint64_t{bytes[8 + 13] & 0x0Fu} << 32) | uint64_t{bytes[8 + 14]} << 24 |
                           uint64_t{bytes[8 + 15]} << 16 | uint64_t{bytes[8 + 16]} << 8 |
                           bytes[8 + 17];
    EXPECT_EQ(total, decoded.data.size() / 4);
    EXPECT_NEAR(probeNumber(cut, "format=start_time", ""), 0.0, 1e-6);
    // The frames' audio is the source's: each decodes to the same samples.
    const std::vector<std::string> all = decodedHashes(source);
    const std::vector<std::string> kept = decodedHashes(cut);
    const auto [first, last] =
        packetRange(packetTimes(source), 0, kStartMs / 1e3, (kStartMs + kLengthMs) / 1e3);
    EXPECT_EQ(kept, std::vector<std::string>(all.begin() + first, all.begin() + last));
}

TEST(StreamCopy, OggVorbisCutDecodesToItsStatedLength) {
    TempFolder folder("copy-vorbis");
    const fs::path source = folder / "source.ogg";
    const fs::path cut = folder / "cut.ogg";
    ASSERT_TRUE(makeMedia(source, encoded(8, {"-c:a", "libvorbis"})));
    for (const int64_t start : {0, 1000, 2345}) {
        SCOPED_TRACE(start);
        ASSERT_EQ(cutFile(source, cut, start, kLengthMs), 1);
        const ToolResult decoded = runTool({"oggdec", "-Q", "-R", "-o", "-", cut.string()});
        ASSERT_EQ(decoded.status, 0);
        const double decodedSeconds = decoded.out.size() / 4 / 44100.0;
        EXPECT_NEAR(probeNumber(cut, "format=duration", ""), decodedSeconds, 1.0 / 44100);
        EXPECT_NEAR(decodedSeconds, kLengthMs / 1e3, 0.06);
    }
}

uint32_t xingFrameCount(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    if (bytes.size() > 10 && std::memcmp(bytes.data(), "ID3", 3) == 0)
        at = 10 + (bytes[6] << 21 | bytes[7] << 14 | bytes[8] << 7 | bytes[9]);
    for (size_t i = at; i + 16 < std::min(bytes.size(), at + 200); ++i) {
        if (std::memcmp(&bytes[i], "Xing", 4) == 0 || std::memcmp(&bytes[i], "Info", 4) == 0) {
            if (!(bytes[i + 7] & 1)) return 0;
            return uint32_t{bytes[i + 8]} << 24 | bytes[i + 9] << 16 | bytes[i + 10] << 8 |
                   bytes[i + 11];
        }
    }
    return 0;
}

TEST(StreamCopy, Mp3XingCountsTheFramesInTheFile) {
    TempFolder folder("copy-xing");
    for (const char* quality : {"0", "6"}) {
        SCOPED_TRACE(quality);
        const fs::path source = folder / "vbr.mp3";
        const fs::path cut = folder / "cut.mp3";
        ASSERT_TRUE(makeMedia(source, encoded(8, {"-c:a", "libmp3lame", "-q:a", quality})));
        ASSERT_GT(xingFrameCount(readBytes(source)), 0u);
        ASSERT_EQ(cutFile(source, cut, 1500, 4000), 1);
        const double frames = probeNumber(cut, "stream=nb_read_packets", "a:0");
        ASSERT_EQ(frames, -1.0);  // nb_read_packets needs -count_packets
        const std::string counted =
            runTool({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0",
                     "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", cut.string()})
                .out;
        EXPECT_EQ(xingFrameCount(readBytes(cut)), static_cast<uint32_t>(std::stoul(counted)));
    }
}

TEST(StreamCopy, KeepsCoverArt) {
    TempFolder folder("copy-cover");
    ASSERT_TRUE(makeMedia(folder / "cover.png",
                          {"-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v", "1"}));
    for (const char* name : {"song.mp3", "song.flac", "song.m4a"}) {
        SCOPED_TRACE(name);
        const fs::path source = folder / name;
        std::vector<std::string> args = toneInput(4);
        args.insert(args.end(),
                    {"-i", (folder / "cover.png").string(), "-map", "0:a", "-map", "1:v", "-c:v",
                     "copy", "-disposition:v", "attached_pic", "-metadata", "title=Covered"});
        ASSERT_TRUE(makeMedia(source, args));
        const fs::path cut = folder / (std::string("cut-") + name);
        ASSERT_EQ(cutFile(source, cut, 1000, 2000), 1);
        auto picture = [](const fs::path& media) {
            return runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", media.string(),
                            "-map", "0:v", "-c", "copy", "-f", "md5", "-"})
                .out;
        };
        EXPECT_FALSE(picture(source).empty());
        EXPECT_EQ(picture(cut), picture(source));
        EXPECT_EQ(probe(cut, "stream_disposition=attached_pic", "v:0"), "1");
    }
}

struct PcmCase {
    const char* name;
    std::vector<std::string> codec;
    int rate;
};

TEST(StreamCopy, PcmCutIsSampleExact) {
    TempFolder folder("copy-pcm");
    const std::vector<PcmCase> cases{
        {"s16.wav", {"-c:a", "pcm_s16le"}, 44100},
        {"s24.wav", {"-c:a", "pcm_s24le"}, 48000},
        {"float.wav", {"-c:a", "pcm_f32le"}, 22050},
        {"big.aiff", {"-c:a", "pcm_s16be"}, 44100},
    };
    for (const PcmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        const fs::path cut = folder / (std::string("cut-") + c.name);
        ASSERT_TRUE(makeMedia(source, encoded(6, c.codec, 2, c.rate)));
        ASSERT_EQ(cutFile(source, cut, 1234, 2345), 1);
        // Decoded to raw samples by the command line, the cut is the source's samples from
        // 1.234 s to 3.579 s, to the sample.
        auto raw = [](const fs::path& media) {
            return runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", media.string(), "-f",
                            "f32le", "-c:a", "pcm_f32le", "-"})
                .out;
        };
        const std::string all = raw(source);
        const std::string kept = raw(cut);
        const size_t frame = 2 * 4;
        const size_t from = static_cast<size_t>(std::llround(1.234 * c.rate)) * frame;
        const size_t to = static_cast<size_t>(std::llround(3.579 * c.rate)) * frame;
        ASSERT_EQ(kept.size(), to - from);
        EXPECT_TRUE(kept == all.substr(from, to - from));
        EXPECT_NEAR(probeNumber(cut, "format=duration", ""), 2.345, 1.0 / c.rate);
    }
}

// Cuts source over each range (start, length in ms) by the direct path and by the packet loop,
// into folder's "direct" and "looped" files, and expects the same bytes.
void expectDirectCutsMatchThePacketLoop(const TempFolder& folder, const fs::path& source,
                                        const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    const std::string ext = source.extension().string();
    const fs::path direct = folder / ("direct" + ext);
    const fs::path looped = folder / ("looped" + ext);
    for (const auto& [start, length] : ranges) {
        SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
        ASSERT_EQ(cutFile(source, direct, start, length), 1);
        EngineOptions packetLoop;
        packetLoop.directCuts = false;
        ASSERT_EQ(cutFile(source, looped, start, length, packetLoop), 1);
        EXPECT_TRUE(readBytes(direct) == readBytes(looped)) << "output differs";
    }
}

TEST(StreamCopy, DirectWavCutGivesTheBytesOfThePacketLoop) {
    TempFolder folder("copy-direct-wav");
    const std::vector<PcmCase> formats{
        {"s16.wav", {"-c:a", "pcm_s16le"}, 44100},
        {"u8.wav", {"-c:a", "pcm_u8"}, 8000},
        {"s24.wav", {"-c:a", "pcm_s24le"}, 48000},
        {"float.wav", {"-c:a", "pcm_f32le"}, 22050},
        {"surround.wav", {"-c:a", "pcm_s16le", "-ac", "6"}, 44100},
    };
    // start, length in ms: inside, from the start, to the end, past the end, a sample or two.
    const std::vector<std::pair<int64_t, int64_t>> ranges{{1234, 2345}, {0, 1000}, {2500, 0},
                                                          {3000, 9000}, {1000, 1}, {0, 0}};
    for (const PcmCase& c : formats) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        ASSERT_TRUE(makeMedia(source, encoded(4, c.codec, 2, c.rate)));
        expectDirectCutsMatchThePacketLoop(folder, source, ranges);
        ASSERT_TRUE(readWav(folder / "direct.wav").valid);
    }
}

TEST(StreamCopy, DirectMp3CutGivesTheBytesOfThePacketLoop) {
    TempFolder folder("copy-direct-mp3");
    ASSERT_TRUE(makeMedia(folder / "cover.png",
                          {"-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v", "1"}));
    std::vector<std::string> covered = toneInput(8);
    covered.insert(covered.end(),
                   {"-i", (folder / "cover.png").string(), "-map", "0:a", "-map", "1:v", "-c:v",
                    "copy", "-disposition:v", "attached_pic", "-c:a", "libmp3lame"});
    const std::vector<std::pair<const char*, std::vector<std::string>>> sources{
        {"cbr.mp3", encoded(8, {"-c:a", "libmp3lame", "-b:a", "128k"})},
        {"vbr.mp3", encoded(8, {"-c:a", "libmp3lame", "-q:a", "2"})},
        {"lsf.mp3", encoded(8, {"-c:a", "libmp3lame", "-b:a", "32k"}, 1, 22050)},
        {"mpeg25.mp3", encoded(8, {"-c:a", "libmp3lame", "-b:a", "16k"}, 1, 8000)},
        {"covered.mp3", covered},
    };
    // start, length in ms: from the start, inside, up to the last frames, to the end, all.
    const std::vector<std::pair<int64_t, int64_t>> ranges{{0, 3000},    {1500, 4000}, {2345, 10},
                                                          {6000, 1500}, {3000, 0},    {0, 0}};
    for (const auto& [name, arguments] : sources) {
        SCOPED_TRACE(name);
        const fs::path source = folder / name;
        ASSERT_TRUE(makeMedia(source, arguments));
        expectDirectCutsMatchThePacketLoop(folder, source, ranges);
    }
}

TEST(StreamCopy, RangeEdges) {
    TempFolder folder("copy-edges");
    const fs::path source = folder / "source.wav";
    ASSERT_TRUE(makeMedia(source, encoded(5, {"-c:a", "pcm_s16le"}, 1, 8000)));
    const size_t sourceSamples = readWav(source).data.size() / 2;
    auto samples = [&](int64_t start, int64_t length) -> long {
        const fs::path cut = folder / "cut.wav";
        fs::remove(cut);
        if (cutFile(source, cut, start, length) != 1) return -1;
        return static_cast<long>(readWav(cut).data.size() / 2);
    };
    EXPECT_EQ(samples(0, 0), static_cast<long>(sourceSamples));  // 0: the whole source
    EXPECT_EQ(samples(1000, 0), 4 * 8000);                       // 0: to the end
    EXPECT_EQ(samples(1000, -7), 4 * 8000);                      // negative: to the end
    EXPECT_EQ(samples(4000, 60000), 8000);                       // cut at the end
    EXPECT_EQ(samples(-500, 1000), 8000);                        // a negative start is 0
    EXPECT_EQ(samples(0, INT64_MAX), static_cast<long>(sourceSamples));
    EXPECT_EQ(samples(5000, 1000), -1);  // starts at the end
    EXPECT_EQ(samples(9000, 1000), -1);  // starts beyond it
    EXPECT_FALSE(fs::exists(folder / "cut.wav"));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"source.wav"});
}

}  // namespace
}  // namespace qoravtool::test
