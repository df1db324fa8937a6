// The cut by stream copy (format 65535, codec "copy"): the range's packets unchanged in the
// source's container, tags and cover art kept, timestamps from 0, and a file that states its
// own length truthfully (FLAC's STREAMINFO, Ogg Vorbis granules, MP3's Xing frame count).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "Conversion.h"
#include "EngineCalls.h"
#include "MediaTools.h"

namespace qoravtool::test {
namespace {

constexpr int64_t kStartMs = 2000;
constexpr int64_t kLengthMs = 3000;
constexpr int64_t kCdFramesPerSecond = 75;
constexpr int64_t kMp3FrameSamples = 1152;  // MPEG-1 layer III

std::vector<std::string> encoded(double seconds, const std::vector<std::string>& codec,
                                 int channels = 2, int rate = 44100) {
    std::vector<std::string> args = toneInput(seconds, channels, rate);
    args.insert(args.end(), {"-metadata", "title=Cut Me", "-metadata", "artist=Varnek Test"});
    args.insert(args.end(), codec.begin(), codec.end());
    return args;
}

// The source's samples of [startMs, startMs + lengthMs) as the ffmpeg command line decodes
// them, as 32-bit floats: from ceil(start * rate / 1000) up to ceil(end * rate / 1000).
std::string decodedFloats(const fs::path& media) {
    return runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", media.string(), "-f", "f32le",
                    "-c:a", "pcm_f32le", "-"})
        .out;
}

// The samples from first up to, not including, last (-1: to the end) of decoded floats.
std::string samplesOf(const std::string& floats, int channels, int64_t first, int64_t last) {
    const size_t frame = static_cast<size_t>(channels) * 4;
    const size_t from = std::min(floats.size(), static_cast<size_t>(first) * frame);
    const size_t to =
        last >= 0 ? std::min(floats.size(), static_cast<size_t>(last) * frame) : floats.size();
    return floats.substr(from, to - std::min(from, to));
}

std::string rangeOf(const std::string& floats, int channels, int rate, int64_t startMs,
                    int64_t lengthMs) {
    const auto sampleAt = [rate](int64_t ms) { return (ms * rate + 999) / 1000; };
    return samplesOf(floats, channels, sampleAt(startMs),
                     lengthMs > 0 ? sampleAt(startMs + lengthMs) : -1);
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
    int64_t preRollMs = 0;   // packets before the range that the cut copies as well
    int preRollPackets = 0;  // packets before the range that the cut copies as well
};

TEST(StreamCopy, KeepsThePacketsOfTheRangeUnchanged) {
    TempFolder folder("copy-packets");
    const std::vector<CopyCase> cases{
        {"aac.m4a", {"-c:a", "aac", "-b:a", "128k"}, 44100, 0, 1},
        {"vorbis.ogg", {"-c:a", "libvorbis"}, 44100, 0, 1},
        {"speech.opus", {"-c:a", "libopus"}, 48000, 1000},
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
            packetRange(packetTimes(source), start, (kStartMs - c.preRollMs) / 1e3,
                        (kStartMs + kLengthMs) / 1e3);
        ASSERT_LT(first, last);
        ASSERT_GE(first, static_cast<size_t>(c.preRollPackets));
        EXPECT_EQ(kept, std::vector<std::string>(all.begin() + (first - c.preRollPackets),
                                                 all.begin() + last));

        const auto probed =
            probeFlat(cut, "format=start_time,duration:format_tags=title:stream_tags=title");
        EXPECT_NEAR(std::stod(probed.at("format.start_time")), 0.0, 0.015);
        const std::vector<PacketTime> times = packetTimes(cut);
        double stated = 0;
        for (const PacketTime& time : times) stated += time.duration;
        // FFmpeg counts the samples of a pre-roll packet that the stated length leaves out; a
        // Vorbis packet holds at most 2048, an AAC frame 1024.
        EXPECT_NEAR(std::stod(probed.at("format.duration")), stated,
                    0.03 + c.preRollPackets * 2048.0 / c.rate);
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

uint64_t bitsAt(const std::vector<uint8_t>& bytes, size_t bit, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i, ++bit)
        value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    return value;
}

TEST(StreamCopy, FlacCutHoldsExactlyTheRangeAndStatesIt) {
    TempFolder folder("copy-flac");
    const fs::path source = folder / "source.flac";
    const fs::path cut = folder / "cut.flac";
    ASSERT_TRUE(makeMedia(source, encoded(8, {"-c:a", "flac", "-sample_fmt", "s16"})));
    const std::string all = decodedFloats(source);
    // Inside frames, inside one frame, from the start to inside a frame, to the end.
    const std::vector<std::pair<int64_t, int64_t>> ranges{
        {2001, 3001}, {1000, 20}, {0, 1234}, {6543, 0}};
    for (const auto& [start, length] : ranges) {
        SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
        ASSERT_EQ(cutFile(source, cut, start, length), 1);
        const std::string kept = decodedFloats(cut);
        const std::string expected = rangeOf(all, 2, 44100, start, length);
        ASSERT_EQ(kept.size(), expected.size());
        EXPECT_TRUE(kept == expected) << "samples differ";
        // libFLAC checks the MD5 signature, which must be set.
        const ToolResult tested = runTool({"flac", "-t", "-s", "-w", cut.string()});
        EXPECT_EQ(tested.status, 0);
        const std::vector<uint8_t> bytes = readBytes(cut);
        ASSERT_GE(bytes.size(), 42u);
        const size_t info = 8 * 8;                                  // STREAMINFO's first bit
        EXPECT_EQ(bitsAt(bytes, info + 108, 36), kept.size() / 8);  // total samples
        EXPECT_NE(std::vector<uint8_t>(bytes.begin() + 26, bytes.begin() + 42),
                  std::vector<uint8_t>(16, 0));
        EXPECT_LE(bitsAt(bytes, info, 16), bitsAt(bytes, info + 16, 16));  // block sizes
        EXPECT_GT(bitsAt(bytes, info + 32, 24), 0u);                       // frame sizes
        // The first frame, after the metadata blocks, is one of a variable block size that
        // starts at sample 0.
        size_t at = 4;
        for (bool last = false; !last && at + 4 <= bytes.size();) {
            last = bytes[at] & 0x80;
            at += 4 + (bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
        }
        ASSERT_LT(at + 5, bytes.size());
        EXPECT_EQ(bytes[at], 0xFF);
        EXPECT_EQ(bytes[at + 1], 0xF9);
        EXPECT_EQ(bytes[at + 4], 0);
    }
    // The inner frames are the source's: one of them is found unchanged but for its header.
    const std::vector<std::string> inner = decodedHashes(cut);
    const std::vector<std::string> source_frames = decodedHashes(source);
    ASSERT_GE(inner.size(), 3u);
    EXPECT_NE(std::find(source_frames.begin(), source_frames.end(), inner[1]), source_frames.end());
}

TEST(StreamCopy, FlacCutFromTheFileGivesTheBytesOfThePacketLoop) {
    TempFolder folder("copy-flac-direct");
    struct Source {
        const char* name;
        std::vector<std::string> codec;
    };
    const std::vector<Source> sources{
        {"s16.flac", {"-c:a", "flac", "-sample_fmt", "s16"}},
        {"s24.flac", {"-c:a", "flac", "-sample_fmt", "s32"}},
        {"mono-small-frames.flac", {"-ac", "1", "-c:a", "flac", "-frame_size", "1000"}},
    };
    const std::vector<std::pair<int64_t, int64_t>> ranges{{2001, 3001}, {1000, 20}, {0, 1234},
                                                          {6543, 0},    {0, 0},     {7600, 500}};
    EngineOptions packetLoop;
    packetLoop.directCuts = false;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const fs::path source = folder / s.name;
        ASSERT_TRUE(makeMedia(source, encoded(8, s.codec)));
        // A cut of a cut numbers its frames by sample and holds frames of several sizes.
        const fs::path cutOfCut = folder / (std::string("cut-") + s.name);
        ASSERT_EQ(cutFile(source, cutOfCut, 301, 7698), 1);
        for (const fs::path& from : {source, cutOfCut}) {
            for (const auto& [start, length] : ranges) {
                SCOPED_TRACE(from.filename().string() + " " + std::to_string(start) + "+" +
                             std::to_string(length));
                const fs::path direct = folder / "direct.flac";
                const fs::path packets = folder / "packets.flac";
                std::string made;
                EngineOptions options;
                options.directCutMade = [&made](const std::string& how) { made = how; };
                ASSERT_EQ(cutFile(from, direct, start, length, options), 1);
                EXPECT_EQ(made, "flac");
                ASSERT_EQ(cutFile(from, packets, start, length, packetLoop), 1);
                EXPECT_TRUE(readBytes(direct) == readBytes(packets)) << "the cuts differ";
            }
        }
    }
}

// Sources of several MB, so that the frames are scanned and decoded in several pieces at once:
// ranges that start and end inside frames far apart, one to the end, in 16 and 24 bits, and
// from a cut, whose frames are numbered by sample.
TEST(StreamCopy, LongFlacCutFromTheFileGivesTheBytesOfThePacketLoop) {
    TempFolder folder("copy-flac-long");
    const std::string noise =
        "aevalsrc=exprs=0.3*(2*random(0)-1)|0.25*(2*random(1)-1)+0.1*sin(2*PI*440*t):d=25:s=44100";
    const std::vector<std::pair<int64_t, int64_t>> ranges{{1501, 19003}, {9000, 0}};
    EngineOptions packetLoop;
    packetLoop.directCuts = false;
    for (const char* format : {"s16", "s32"}) {
        SCOPED_TRACE(format);
        const fs::path source = folder / (std::string(format) + ".flac");
        ASSERT_TRUE(
            makeMedia(source, {"-f", "lavfi", "-i", noise, "-c:a", "flac", "-sample_fmt", format}));
        ASSERT_GT(fs::file_size(source), size_t{3} << 20);
        const fs::path cutOfCut = folder / (std::string("cut-") + format + ".flac");
        ASSERT_EQ(cutFile(source, cutOfCut, 301, 24000), 1);
        for (const fs::path& from : {source, cutOfCut}) {
            for (const auto& [start, length] : ranges) {
                SCOPED_TRACE(from.filename().string() + " " + std::to_string(start) + "+" +
                             std::to_string(length));
                const fs::path direct = folder / "direct.flac";
                const fs::path packets = folder / "packets.flac";
                std::string made;
                EngineOptions options;
                options.directCutMade = [&made](const std::string& how) { made = how; };
                ASSERT_EQ(cutFile(from, direct, start, length, options), 1);
                EXPECT_EQ(made, "flac");
                ASSERT_EQ(cutFile(from, packets, start, length, packetLoop), 1);
                EXPECT_TRUE(readBytes(direct) == readBytes(packets)) << "the cuts differ";
            }
        }
    }
}

// The granule position of an Ogg file's last page, which has the end-of-stream flag.
int64_t finalGranule(const std::vector<uint8_t>& bytes) {
    int64_t granule = -1;
    for (size_t i = 0; i + 27 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "OggS", 4) == 0 && (bytes[i + 5] & 4)) {
            granule = 0;
            for (int b = 7; b >= 0; --b) granule = granule << 8 | bytes[i + 6 + b];
        }
    }
    return granule;
}

TEST(StreamCopy, OggVorbisCutDecodesToExactlyTheRange) {
    TempFolder folder("copy-vorbis");
    const fs::path source = folder / "source.ogg";
    const fs::path cut = folder / "cut.ogg";
    ASSERT_TRUE(makeMedia(source, encoded(8, {"-c:a", "libvorbis"})));
    const auto oggdec = [](const fs::path& media) {
        return runTool({"oggdec", "-Q", "-R", "-o", "-", media.string()});
    };
    const ToolResult whole = oggdec(source);
    ASSERT_EQ(whole.status, 0);
    const std::string sourceFloats = decodedFloats(source);
    const std::vector<std::pair<int64_t, int64_t>> ranges{{2345, 3210}, {0, 1234}, {6543, 0}};
    for (const auto& [start, length] : ranges) {
        SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
        ASSERT_EQ(cutFile(source, cut, start, length), 1);
        // libvorbisfile drops what the first page's granule says lies before the range.
        const ToolResult decoded = oggdec(cut);
        ASSERT_EQ(decoded.status, 0);
        const size_t frame = 4;  // two 16-bit channels
        const auto sampleAt = [](int64_t ms) {
            return static_cast<size_t>((ms * 44100 + 999) / 1000);
        };
        const size_t from = sampleAt(start) * frame;
        const size_t to = length > 0 ? sampleAt(start + length) * frame : whole.out.size();
        ASSERT_EQ(decoded.out.size(), to - from);
        EXPECT_TRUE(decoded.out == whole.out.substr(from, to - from)) << "samples differ";
        EXPECT_EQ(finalGranule(readBytes(cut)), static_cast<int64_t>((to - from) / frame));
        EXPECT_NEAR(probeNumber(cut, "format=duration", ""), (to - from) / frame / 44100.0,
                    1.0 / 44100);
        // FFmpeg plays the start's packet whole: a few samples before the range, then the range.
        const std::string ffmpegKept = decodedFloats(cut);
        const std::string expected = rangeOf(sourceFloats, 2, 44100, start, length);
        ASSERT_GE(ffmpegKept.size(), expected.size());
        const size_t early = ffmpegKept.size() - expected.size();
        EXPECT_LT(early, 2048u * 8);
        if (start == 0) {
            EXPECT_EQ(early, 0u);
        }
        EXPECT_TRUE(ffmpegKept.compare(early, std::string::npos, expected) == 0)
            << "samples differ";
    }
}

// libvorbis switches to short blocks at transients; FFmpeg's demuxer mis-times a short block
// after a long one at a page's start. Cuts that start or end anywhere, such packets included,
// decode to exactly the range (libvorbisfile), and FFmpeg ends them exactly at the range's end.
// The ranges are longer than a packet: a range inside one packet lies on one page, whose
// granule a decoder takes as the end's alone.
TEST(StreamCopy, OggVorbisCutsAcrossBlockSwitchesAreExact) {
    TempFolder folder("copy-vorbis-blocks");
    const fs::path clicks = folder / "clicks.wav";
    const fs::path source = folder / "source.ogg";
    ASSERT_TRUE(makeMedia(
        clicks, {"-f", "lavfi", "-i",
                 "aevalsrc=exprs=0.05*random(0)+0.8*lt(mod(t\\,0.37)\\,0.002)*sin(2*PI*3000*t)|"
                 "0.05*random(1)+0.8*lt(mod(t+0.1\\,0.53)\\,0.002):d=10:s=44100",
                 "-c:a", "pcm_s16le"}));
    ASSERT_EQ(runTool({"oggenc", "-Q", "-o", source.string(), clicks.string()}).status, 0);
    // The fixture has what the cut must handle: packets that FFmpeg times after a gap.
    const std::vector<PacketTime> times = packetTimes(source);
    size_t misTimed = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i].pts > times[i - 1].pts + times[i - 1].duration + 1e-7) ++misTimed;
    }
    ASSERT_GT(misTimed, 10u) << "no short blocks that FFmpeg mis-times";

    const auto oggdec = [](const fs::path& media) {
        return runTool({"oggdec", "-Q", "-R", "-o", "-", media.string()});
    };
    const ToolResult whole = oggdec(source);
    ASSERT_EQ(whole.status, 0);
    const std::string sourceFloats = decodedFloats(source);
    std::mt19937 random(24);
    const fs::path cut = folder / "cut.ogg";
    for (int i = 0; i < 40; ++i) {
        const int64_t start = std::uniform_int_distribution<int64_t>(0, 9000)(random);
        const int64_t length = std::uniform_int_distribution<int64_t>(50, 900)(random);
        SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
        ASSERT_EQ(cutFile(source, cut, start, length), 1);
        const ToolResult decoded = oggdec(cut);
        ASSERT_EQ(decoded.status, 0);
        const size_t from = static_cast<size_t>((start * 44100 + 999) / 1000) * 4;
        const size_t to = static_cast<size_t>(((start + length) * 44100 + 999) / 1000) * 4;
        ASSERT_EQ(decoded.out.size(), to - from);
        EXPECT_TRUE(decoded.out == whole.out.substr(from, to - from)) << "samples differ";
        // FFmpeg plays the start's packet whole, then the range to its last sample.
        const std::string ffmpegKept = decodedFloats(cut);
        const std::string expected = rangeOf(sourceFloats, 2, 44100, start, length);
        ASSERT_GE(ffmpegKept.size(), expected.size());
        const size_t early = ffmpegKept.size() - expected.size();
        EXPECT_LT(early, 2048u * 8);
        EXPECT_TRUE(ffmpegKept.compare(early, std::string::npos, expected) == 0)
            << "samples differ";
    }
}

// The pre-skip of an Ogg Opus file's OpusHead and the granule of its final page.
std::pair<int, int64_t> opusPreSkipAndFinalGranule(const std::vector<uint8_t>& bytes) {
    int preSkip = -1;
    for (size_t i = 0; preSkip < 0 && i + 19 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "OpusHead", 8) == 0)
            preSkip = bytes[i + 10] | bytes[i + 11] << 8;
    }
    return {preSkip, finalGranule(bytes)};
}

// The largest difference between two runs of 32-bit float samples of the same length.
float largestDifference(const std::string& a, const std::string& b) {
    float largest = 0;
    for (size_t at = 0; at + 4 <= std::min(a.size(), b.size()); at += 4) {
        float x = 0;
        float y = 0;
        std::memcpy(&x, a.data() + at, 4);
        std::memcpy(&y, b.data() + at, 4);
        largest = std::max(largest, std::fabs(x - y));
    }
    return largest;
}

TEST(StreamCopy, OpusCutDecodesToExactlyTheRange) {
    TempFolder folder("copy-opus");
    // CELT at 128 kbit/s, hybrid (SILK and CELT) at 24 kbit/s.
    for (const char* bitRate : {"128k", "24k"}) {
        SCOPED_TRACE(bitRate);
        const fs::path source = folder / (std::string(bitRate) + ".opus");
        const fs::path cut = folder / (std::string("cut-") + bitRate + ".opus");
        ASSERT_TRUE(makeMedia(source, encoded(8, {"-c:a", "libopus", "-b:a", bitRate}, 2, 48000)));
        const std::string all = decodedFloats(source);
        const auto [sourcePreSkip, sourceGranule] = opusPreSkipAndFinalGranule(readBytes(source));
        ASSERT_GT(sourcePreSkip, 0);
        // Inside the stream, from its start, to its end.
        const std::vector<std::pair<int64_t, int64_t>> ranges{{2345, 3210}, {0, 1234}, {6543, 0}};
        for (const auto& [start, length] : ranges) {
            SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
            ASSERT_EQ(cutFile(source, cut, start, length), 1);
            const std::string kept = decodedFloats(cut);
            const std::string expected = rangeOf(all, 2, 48000, start, length);
            ASSERT_EQ(kept.size(), expected.size());
            // CELT decodes bit for bit after a second of pre-roll; hybrid mode's SILK part comes
            // within the last bits of a float sample on some ranges.
            if (std::string(bitRate) == "128k") {
                EXPECT_TRUE(kept == expected) << "samples differ";
            } else {
                EXPECT_LT(largestDifference(kept, expected), 1e-5f);
            }
            // The pre-skip hides the pre-roll of about a second; the final granule counts it and
            // the range.
            const auto [preSkip, granule] = opusPreSkipAndFinalGranule(readBytes(cut));
            if (start == 0) {
                EXPECT_EQ(preSkip, sourcePreSkip);
            } else {
                EXPECT_GE(preSkip, 48000);
            }
            EXPECT_LT(preSkip, 48000 + sourcePreSkip + 960 * 3);
            EXPECT_EQ(granule, preSkip + static_cast<int64_t>(kept.size() / 8));
            if (length == 0) {
                EXPECT_EQ(granule - preSkip, sourceGranule - sourcePreSkip - start * 48);
            }
        }
    }
}

// A big-endian number of count bytes.
int64_t bigEndian(const std::vector<uint8_t>& bytes, size_t at, int count) {
    int64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// The movie's time scale and the first entry of the audio track's edit list: its duration and
// the media time it starts at; -1 where the file has none.
struct EditList {
    int64_t movieTimescale = -1;
    int64_t duration = -1;
    int64_t mediaTime = -1;
};

EditList editList(const std::vector<uint8_t>& bytes) {
    EditList list;
    for (size_t i = 4; i + 24 <= bytes.size(); ++i) {
        if (list.movieTimescale < 0 && std::memcmp(&bytes[i], "mvhd", 4) == 0)
            list.movieTimescale = bigEndian(bytes, i + (bytes[i + 4] == 1 ? 24 : 16), 4);
        if (list.duration < 0 && std::memcmp(&bytes[i], "elst", 4) == 0) {
            const bool wide = bytes[i + 4] == 1;
            list.duration = bigEndian(bytes, i + 12, wide ? 8 : 4);
            list.mediaTime = bigEndian(bytes, i + 12 + (wide ? 8 : 4), wide ? 8 : 4);
        }
    }
    return list;
}

TEST(StreamCopy, AacCutStartsAtTheRangeAndItsEditListStatesIt) {
    TempFolder folder("copy-aac");
    // Substituted noise comes from a generator whose state runs across frames, so a stream
    // that uses it decodes to other noise after a cut: only its alignment is checked.
    for (const bool noise : {false, true}) {
        SCOPED_TRACE(noise ? "with noise substitution" : "without noise substitution");
        const fs::path source = folder / (noise ? "pns.m4a" : "plain.m4a");
        const fs::path cut = folder / "cut.m4a";
        ASSERT_TRUE(makeMedia(
            source, encoded(8, {"-c:a", "aac", "-b:a", "128k", "-aac_pns", noise ? "1" : "0"})));
        const std::string all = decodedFloats(source);
        const EditList sourceList = editList(readBytes(source));
        const std::vector<std::pair<int64_t, int64_t>> ranges{{2345, 3210}, {0, 1234}, {6543, 0}};
        for (const auto& [start, length] : ranges) {
            SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
            ASSERT_EQ(cutFile(source, cut, start, length), 1);
            // FFmpeg plays the range from its first sample, and the rest of the last frame.
            const std::string kept = decodedFloats(cut);
            const std::string expected = rangeOf(all, 2, 44100, start, length);
            ASSERT_GE(kept.size(), expected.size());
            EXPECT_LT(kept.size() - expected.size(), 1024u * 8);
            if (noise) {
                // A sample early or late differs by far more than the noise.
                EXPECT_LT(largestDifference(kept.substr(0, 8 * 4096), expected.substr(0, 8 * 4096)),
                          1e-3f);
            } else {
                EXPECT_TRUE(kept.compare(0, expected.size(), expected) == 0) << "samples differ";
            }
            // The edit list skips the pre-roll frame and lasts exactly the range.
            const EditList list = editList(readBytes(cut));
            EXPECT_EQ(list.movieTimescale, 44100);
            const int64_t first = (start * 44100 + 999) / 1000;
            EXPECT_EQ(list.duration, length > 0 ? ((start + length) * 44100 + 999) / 1000 - first
                                                : 8 * 44100 - first);
            if (start == 0) {
                EXPECT_EQ(list.mediaTime, sourceList.mediaTime);
            } else {
                EXPECT_GE(list.mediaTime, 1024);
                EXPECT_LT(list.mediaTime, 2048);
            }
        }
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

// A handle goes on reading an MP4 source as its analysis opened it. Cuts one after another
// on one handle (the first from that demuxer), after a cut that fails, and after the source
// was analysed again, give the bytes that cuts on new handles give.
TEST(StreamCopy, CutsOnOneHandleGiveTheBytesOfNewHandles) {
    TempFolder folder("copy-one-handle");
    const fs::path source = folder / "source.m4a";
    ASSERT_TRUE(makeMedia(source, encoded(8, {"-c:a", "aac"})));
    const std::vector<std::pair<int64_t, int64_t>> ranges{{2345, 3210}, {0, 1500}, {4000, 0}};
    std::vector<std::vector<uint8_t>> fresh;
    for (const auto& [start, length] : ranges) {
        const fs::path cut = folder / ("fresh-" + std::to_string(start) + ".m4a");
        ASSERT_EQ(cutFile(source, cut, start, length), 1);
        fresh.push_back(readBytes(cut));
    }
    EngineHandle h;
    ASSERT_TRUE(AV_SetOutputFormatEx(h.get(), AV_FORMAT_SAME_AS_SOURCE));
    ASSERT_TRUE(AV_SetAudioAttr(h.get(), audioAttr("copy")));
    const auto cutOnHandle = [&](int64_t start, int64_t length, const fs::path& cut) {
        return AV_SetCutTime_Millisecond(h.get(), start, length) &&
               AV_SetOutputPath(h.get(), cut.c_str()) && AV_Convert(h.get());
    };
    const std::vector<std::pair<const char*, bool>> passes{
        {"as analysed", true}, {"after a failed cut", false}, {"analysed again", true}};
    for (const auto& [name, analyse] : passes) {
        SCOPED_TRACE(name);
        if (analyse) {
            ASSERT_TRUE(AV_SetInputpath(h.get(), source.c_str()));
        } else {
            // Starts beyond the end: refused after the analysed source was taken.
            EXPECT_FALSE(cutOnHandle(60000, 1000, folder / "beyond.m4a"));
        }
        for (size_t i = 0; i < ranges.size(); ++i) {
            const fs::path cut = folder / ("handle-" + std::to_string(i) + ".m4a");
            ASSERT_TRUE(cutOnHandle(ranges[i].first, ranges[i].second, cut));
            EXPECT_TRUE(readBytes(cut) == fresh[i]) << "range " << i << " differs";
        }
    }
}

// An Opus cut whose range holds a page with a wrong checksum: the copy's own page reader
// refuses that page, and the cut is made again by the demuxer and the muxer, which drop it.
// The cut then holds a run of the packets that the demuxer reads from the source, from the
// range's start on (for a range from 0, the source's first packet).
TEST(StreamCopy, OggCutThroughADamagedPageHoldsTheDemuxersPackets) {
    TempFolder folder("copy-damaged-ogg");
    const fs::path source = folder / "source.opus";
    ASSERT_TRUE(makeMedia(source, encoded(60, {"-c:a", "libopus"})));
    std::vector<uint8_t> bytes = readBytes(source);
    size_t page = bytes.size() * 3 / 10;
    while (page > 0 && std::memcmp(&bytes[page], "OggS", 4) != 0) --page;
    ASSERT_GT(page, 0u);
    bytes[page + 27 + bytes[page + 26] + 10] ^= 0x5A;
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const std::vector<std::string> all = packetHashes(source);
    for (const int64_t start : {5000, 0}) {
        SCOPED_TRACE(start);
        const fs::path cut = folder / ("cut" + std::to_string(start) + ".opus");
        ASSERT_EQ(cutFile(source, cut, start, 20000), 1);
        const std::vector<std::string> kept = packetHashes(cut);
        // About 20 s of 20 ms packets (with up to a second of pre-roll), less the damaged
        // page's.
        ASSERT_GT(kept.size(), 900u);
        const auto at = std::search(all.begin(), all.end(), kept.begin(), kept.end());
        EXPECT_NE(at, all.end()) << "the cut's packets are not a run of the source's";
        if (start == 0) {
            EXPECT_TRUE(at == all.begin()) << "the cut does not start at the source's start";
        }
    }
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
        // Both ends fall between two samples at these rates: the cut holds the samples from
        // ceil(1.234 * rate) up to, but not including, ceil(3.579 * rate).
        ASSERT_EQ(cutFile(source, cut, 1234, 2345), 1);
        const std::string kept = decodedFloats(cut);
        const std::string expected = rangeOf(decodedFloats(source), 2, c.rate, 1234, 2345);
        const size_t frames =
            static_cast<size_t>((3579 * c.rate + 999) / 1000 - (1234 * c.rate + 999) / 1000);
        ASSERT_EQ(expected.size(), frames * 8);
        ASSERT_EQ(kept.size(), expected.size());
        EXPECT_TRUE(kept == expected);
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

TEST(StreamCopy, DirectPcmCutGivesTheBytesOfThePacketLoop) {
    TempFolder folder("copy-direct-wav");
    const std::vector<PcmCase> formats{
        {"s16.wav", {"-c:a", "pcm_s16le"}, 44100},
        {"u8.wav", {"-c:a", "pcm_u8"}, 8000},
        {"s24.wav", {"-c:a", "pcm_s24le"}, 48000},
        {"float.wav", {"-c:a", "pcm_f32le"}, 22050},
        {"surround.wav", {"-c:a", "pcm_s16le", "-ac", "6"}, 44100},
        {"s16.aiff", {"-c:a", "pcm_s16be"}, 44100},
        // One byte a sample: an odd number of them pads the sound data chunk.
        {"s8-mono.aiff", {"-c:a", "pcm_s8", "-ac", "1"}, 8000},
        {"s24.aiff", {"-c:a", "pcm_s24be"}, 48000},
    };
    // start, length in ms: inside, from the start, to the end, past the end, a sample or two.
    const std::vector<std::pair<int64_t, int64_t>> ranges{{1234, 2345}, {0, 1000}, {2500, 0},
                                                          {3000, 9000}, {1000, 1}, {0, 0}};
    for (const PcmCase& c : formats) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        ASSERT_TRUE(makeMedia(source, encoded(4, c.codec, 2, c.rate)));
        expectDirectCutsMatchThePacketLoop(folder, source, ranges);
        if (source.extension() == ".wav") {
            ASSERT_TRUE(readWav(folder / "direct.wav").valid);
        }
    }
}

// The LAME extension of an MP3 file's Info or Xing frame: encoder delay and padding.
std::pair<int, int> lameDelayAndPadding(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    if (bytes.size() > 10 && std::memcmp(bytes.data(), "ID3", 3) == 0)
        at = 10 + (bytes[6] << 21 | bytes[7] << 14 | bytes[8] << 7 | bytes[9]);
    for (size_t i = at; i + 144 < std::min(bytes.size(), at + 200); ++i) {
        if (std::memcmp(&bytes[i], "Xing", 4) == 0 || std::memcmp(&bytes[i], "Info", 4) == 0) {
            const uint8_t* d = &bytes[i + 141];
            return {d[0] << 4 | d[1] >> 4, (d[1] & 0x0F) << 8 | d[2]};
        }
    }
    return {-1, -1};
}

TEST(StreamCopy, Mp3CutDecodesToExactlyTheRange) {
    TempFolder folder("copy-exact-mp3");
    ASSERT_TRUE(makeMedia(folder / "cover.png",
                          {"-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v", "1"}));
    std::vector<std::string> covered = toneInput(8);
    covered.insert(covered.end(),
                   {"-i", (folder / "cover.png").string(), "-map", "0:a", "-map", "1:v", "-c:v",
                    "copy", "-disposition:v", "attached_pic", "-c:a", "libmp3lame"});
    struct Mp3Source {
        const char* name;
        std::vector<std::string> arguments;
        int channels, rate, samplesPerFrame;
        bool mpg123;  // mpg123 decodes these cuts exactly too
    };
    const std::vector<Mp3Source> sources{
        {"cbr.mp3", encoded(8, {"-c:a", "libmp3lame", "-b:a", "128k"}), 2, 44100, 1152, true},
        {"vbr.mp3", encoded(8, {"-c:a", "libmp3lame", "-q:a", "2"}), 2, 44100, 1152, true},
        {"low.mp3", encoded(8, {"-c:a", "libmp3lame", "-b:a", "32k"}), 2, 44100, 1152, true},
        {"lsf.mp3", encoded(8, {"-c:a", "libmp3lame", "-b:a", "32k"}, 1, 22050), 1, 22050, 576,
         false},
        {"mpeg25.mp3", encoded(8, {"-c:a", "libmp3lame", "-b:a", "16k"}, 1, 8000), 1, 8000, 576,
         false},
        {"untagged.mp3", encoded(8, {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}), 2,
         44100, 1152, true},
        {"covered.mp3", covered, 2, 44100, 1152, false},
    };
    // start, length in ms: from the start, inside, across two frames, near and to the end, all.
    // (Ranges shorter than a frame are in MicrosecondCutsLandOnTheirSamples.)
    const std::vector<std::pair<int64_t, int64_t>> ranges{
        {0, 3000}, {1501, 4003}, {2345, 150}, {6000, 1999}, {3000, 0}, {0, 0}, {5, 100}};
    const fs::path cut = folder / "cut.mp3";
    for (const Mp3Source& source : sources) {
        SCOPED_TRACE(source.name);
        const fs::path path = folder / source.name;
        ASSERT_TRUE(makeMedia(path, source.arguments));
        const std::string all = decodedFloats(path);
        const std::string allMpg123 =
            source.mpg123 ? runTool({"mpg123", "-q", "-e", "f32", "-s", path.string()}).out : "";
        for (const auto& [start, length] : ranges) {
            SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
            ASSERT_EQ(cutFile(path, cut, start, length), 1);
            const std::string expected = rangeOf(all, source.channels, source.rate, start, length);
            const std::string kept = decodedFloats(cut);
            ASSERT_EQ(kept.size(), expected.size());
            EXPECT_TRUE(kept == expected) << "samples differ";
            if (source.mpg123) {
                const std::string mpg123 =
                    runTool({"mpg123", "-q", "-e", "f32", "-s", cut.string()}).out;
                EXPECT_TRUE(mpg123 ==
                            rangeOf(allMpg123, source.channels, source.rate, start, length))
                    << "mpg123's samples differ";
            }
            // The Info frame's delay and padding leave exactly the range of the frames.
            const auto [delay, padding] = lameDelayAndPadding(readBytes(cut));
            ASSERT_GE(delay, 0);
            EXPECT_GE(padding, 529);
            const std::string frames =
                runTool({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0",
                         "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", cut.string()})
                    .out;
            EXPECT_EQ(std::stoll(frames) * source.samplesPerFrame - delay - padding,
                      static_cast<long long>(kept.size() / 4 / source.channels));
        }
    }
}

struct AdpcmCase {
    const char* name;
    std::vector<std::string> codec;
    int channels;
    int granularity;  // of the end, in samples
};

TEST(StreamCopy, AdpcmCutStartsAtABlockAndEndsAtTheRange) {
    TempFolder folder("copy-adpcm");
    const std::vector<AdpcmCase> cases{
        {"ms.wav", {"-c:a", "adpcm_ms"}, 2, 1},
        {"ms-mono.wav", {"-c:a", "adpcm_ms"}, 1, 2},
        {"ima.wav", {"-c:a", "adpcm_ima_wav"}, 2, 8},
    };
    for (const AdpcmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        const fs::path cut = folder / (std::string("cut-") + c.name);
        ASSERT_TRUE(makeMedia(source, encoded(8, c.codec, c.channels)));
        const std::string all = decodedFloats(source);
        // FFmpeg's encoders write blocks of at most 2048 samples at 44.1 kHz.
        constexpr int blockSamples = 2048;
        ASSERT_EQ(cutFile(source, cut, 2000, 4000), 1);
        const std::string kept = decodedFloats(cut);
        // The cut is the source's samples from a block boundary at or before the start...
        const size_t frame = static_cast<size_t>(c.channels) * 4;
        const size_t from = all.find(kept.substr(0, 64 * frame));
        ASSERT_NE(from, std::string::npos);
        ASSERT_EQ(from % frame, 0u);
        const int64_t start = static_cast<int64_t>(from / frame);
        EXPECT_LE(start, 2 * 44100);
        EXPECT_GT(start, 2 * 44100 - blockSamples);
        EXPECT_TRUE(kept == all.substr(from, kept.size()));
        // ... up to the range's end, to the codec's granularity.
        const int64_t end = start + static_cast<int64_t>(kept.size() / frame);
        EXPECT_GE(end, 6 * 44100);
        EXPECT_LT(end, 6 * 44100 + c.granularity);
        // The fact chunk states the samples the file holds.
        const std::vector<uint8_t> bytes = readBytes(cut);
        const auto fact = std::search(bytes.begin(), bytes.end(), "fact", "fact" + 4);
        ASSERT_NE(fact, bytes.end());
        const uint8_t* n = &*fact + 8;
        EXPECT_EQ(uint32_t{n[0]} | n[1] << 8 | n[2] << 16 | uint32_t{n[3]} << 24,
                  kept.size() / frame);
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

// A start past the end, however far past, is refused as one, by the cut and by the
// conversion to WAV, and leaves no file.
TEST(StreamCopy, StartsFarPastTheEndAreRefusedAsPastTheEnd) {
    TempFolder folder("copy-far-starts");
    const fs::path source = folder / "source.mp3";
    ASSERT_TRUE(makeMedia(source, encoded(3, {"-c:a", "libmp3lame"})));
    for (const bool wav : {false, true}) {
        for (const int64_t start : {int64_t{1000000000000}, int64_t{9300000000000000}, INT64_MAX}) {
            SCOPED_TRACE(std::to_string(wav) + " " + std::to_string(start));
            const fs::path target = folder / (wav ? "far.wav" : "far.mp3");
            Conversion c;
            ASSERT_TRUE(c.setInput(source.string()));
            ASSERT_TRUE(c.setFormat(wav ? AV_FORMAT_WAV : AV_FORMAT_SAME_AS_SOURCE));
            ASSERT_TRUE(wav ? c.setAudio("pcm_s16le", 2, 44100) : c.setAudio("copy", 0, 0));
            ASSERT_TRUE(c.setCut(start, 1000));
            ASSERT_TRUE(c.setOutput(target.string()));
            EXPECT_FALSE(c.convert());
            EXPECT_EQ(c.lastError().code(), ErrorCode::kBadRange);
            EXPECT_NE(c.lastError().text().find("starts at or after the end"), std::string::npos)
                << c.lastError().text();
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

// A cut whose packets give a decoder no samples is refused and leaves no file: one Vorbis
// packet, which a decoder only takes as the overlap for the next. One Opus packet gives
// samples, and is cut.
TEST(StreamCopy, ACutThatHoldsNoAudioIsRefused) {
    TempFolder folder("copy-no-audio");
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        bool holdsAudio;
    };
    const std::vector<Case> cases{
        {"vorbis.webm", {"-c:a", "libvorbis"}, false},
        {"vorbis.mka", {"-c:a", "libvorbis"}, false},
        {"opus.webm", {"-c:a", "libopus"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        ASSERT_TRUE(makeMedia(source, encoded(3, c.codec, 2, 48000)));
        const fs::path target = folder / (std::string("cut-") + c.name);
        Conversion conversion;
        ASSERT_TRUE(conversion.setInput(source.string()));
        ASSERT_TRUE(conversion.setFormat(AV_FORMAT_SAME_AS_SOURCE));
        ASSERT_TRUE(conversion.setAudio("copy", 0, 0));
        ASSERT_TRUE(conversion.setCut(1500, 1));
        ASSERT_TRUE(conversion.setOutput(target.string()));
        EXPECT_EQ(conversion.convert(), c.holdsAudio) << conversion.lastError().text();
        if (c.holdsAudio) {
            EXPECT_GE(decodedFloats(target).size(), 48u * 2 * 4);
        } else {
            EXPECT_EQ(conversion.lastError().code(), ErrorCode::kBadRange);
            EXPECT_EQ(conversion.lastError().text(),
                      "range outside the source: the range holds no packet that gives audio");
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

// A range in microseconds lands on the sample it stands for: the time floor(s * 1000000 / rate)
// is sample s, which no time in ms reaches for most s (a CD frame is 588 samples at 44.1 kHz,
// 13.333 ms).
TEST(StreamCopy, MicrosecondCutsLandOnTheirSamples) {
    TempFolder folder("copy-microseconds");
    struct Source {
        const char* name;
        std::vector<std::string> codec;
        int rate;
    };
    const std::vector<Source> sources{
        {"cd.wav", {"-c:a", "pcm_s16le"}, 44100},  {"dat.wav", {"-c:a", "pcm_s24le"}, 48000},
        {"cd.flac", {"-c:a", "flac"}, 44100},      {"dat.flac", {"-c:a", "flac"}, 48000},
        {"cd.mp3", {"-c:a", "libmp3lame"}, 44100}, {"dat.mp3", {"-c:a", "libmp3lame"}, 48000},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const fs::path path = folder / source.name;
        ASSERT_TRUE(makeMedia(path, encoded(5, source.codec, 2, source.rate)));
        const std::string all = decodedFloats(path);
        const int64_t cdFrame = source.rate / kCdFramesPerSecond;
        // first and last sample (-1: to the end): the first sample after 0, odd CD frames, a
        // frame and a few samples, and a range of 900 samples; ranges shorter than a FLAC block
        // may be, 7 samples inside one block and 8 across two, and 7 from the second sample.
        std::vector<std::pair<int64_t, int64_t>> ranges{{1, 151 * cdFrame},
                                                        {151 * cdFrame, 233 * cdFrame + 5},
                                                        {233 * cdFrame, -1},
                                                        {100003, 100903},
                                                        {100003, 100010},
                                                        {9212, 9220},
                                                        {1, 8}};
        const bool mp3 = std::string_view(source.name).ends_with(".mp3");
        // An MP3 frame's decoded samples start after the delay its Info frame states: a few
        // samples across two frames, from one's start and up to one's end.
        const int delay = mp3 ? lameDelayAndPadding(readBytes(path)).first : 0;
        ASSERT_GE(delay, 0);
        const int64_t skip = mp3 ? delay + 529 : 0;
        const int64_t edge = 9 * kMp3FrameSamples - skip;
        if (mp3)
            ranges.insert(ranges.end(), {{edge - 4, edge + 4}, {edge, edge + 7}, {edge - 7, edge}});
        const fs::path cut = folder / (std::string("cut-") + source.name);
        for (const auto& [first, last] : ranges) {
            SCOPED_TRACE(std::to_string(first) + "-" + std::to_string(last));
            const auto timeOf = [&](int64_t sample) { return sample * 1000000 / source.rate; };
            const int64_t length = last >= 0 ? timeOf(last) - timeOf(first) : 0;
            // A range inside one MP3 frame after the first that reaches neither of its ends is
            // refused: decoders drop samples from both ends only of the first frame they decode.
            const int64_t begin = first + skip;
            const int64_t end = last + skip;
            if (mp3 && last >= 0 && begin / kMp3FrameSamples == (end - 1) / kMp3FrameSamples &&
                begin >= kMp3FrameSamples && begin % kMp3FrameSamples != 0 &&
                end % kMp3FrameSamples != 0) {
                fs::remove(cut);
                Conversion conversion;
                ASSERT_TRUE(conversion.setInput(path.string()));
                ASSERT_TRUE(conversion.setFormat(AV_FORMAT_SAME_AS_SOURCE));
                ASSERT_TRUE(conversion.setAudio("copy", 0, 0));
                ASSERT_TRUE(conversion.setCutUs(timeOf(first), length));
                ASSERT_TRUE(conversion.setOutput(cut.string()));
                EXPECT_FALSE(conversion.convert());
                EXPECT_EQ(conversion.lastError().code(), ErrorCode::kInexactRange);
                EXPECT_NE(
                    conversion.lastError().text().find("its " + std::to_string(last - first) +
                                                       " samples lie inside one MP3 frame of " +
                                                       std::to_string(kMp3FrameSamples)),
                    std::string::npos)
                    << conversion.lastError().text();
                EXPECT_FALSE(fs::exists(cut));
                continue;
            }
            ASSERT_EQ(cutFileUs(path, cut, timeOf(first), length), 1);
            const std::string expected = samplesOf(all, 2, first, last);
            const int64_t total = static_cast<int64_t>(all.size() / 8);
            ASSERT_EQ(static_cast<int64_t>(expected.size() / 8),
                      (last >= 0 ? last : total) - first);
            const std::string kept = decodedFloats(cut);
            ASSERT_EQ(kept.size(), expected.size());
            EXPECT_TRUE(kept == expected) << "samples differ";
        }
    }
}

}  // namespace
}  // namespace qoravtool::test
