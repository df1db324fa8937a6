// The copy of 16-bit PCM into a preview of the same layout: pieces of the output taken by two
// threads, steps of whole peak blocks, blocks that cross from one piece into the next, frames
// that do not divide a piece, samples that start at an odd offset of the source. Each is
// checked against what one decoder writes, to the byte, peak chunk included; and a stop.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Conversion.h"
#include "MediaTools.h"
#include "analysis/InputMedia.h"
#include "core/RunControl.h"
#include "preview/PcmCopy.h"
#include "preview/PcmSink.h"
#include "qoravtool/QorAVTool.h"
#include "varnek/UniqueFd.h"

namespace qoravtool::test {
namespace {

// A preview of the whole source with `channels` at 44.1 kHz, on the core with options.
bool preview(const fs::path& source, const fs::path& target, int channels,
             const EngineOptions& options) {
    Conversion c(options);
    if (!c.setInput(source.string())) return false;
    c.setFormat(AV_FORMAT_WAV);
    c.setAudio("pcm_s16le", channels, 44100);
    return c.setOutput(target.string()) && c.convert();
}

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void putBe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The AIFF file with `skip` bytes between its SSND chunk's fields and its samples, as the
// chunk's offset field states (with the pad byte an odd chunk size asks for).
std::vector<uint8_t> withSoundOffset(const std::vector<uint8_t>& aiff, uint32_t skip) {
    for (size_t at = 12; at + 16 <= aiff.size();) {
        const uint32_t size = be32(&aiff[at + 4]);
        if (std::memcmp(&aiff[at], "SSND", 4) != 0) {
            at += 8 + size + (size & 1);
            continue;
        }
        std::vector<uint8_t> out(aiff.begin(), aiff.begin() + static_cast<std::ptrdiff_t>(at));
        out.insert(out.end(), &aiff[at], &aiff[at + 16]);
        putBe32(out, at + 4, size + skip);
        putBe32(out, at + 8, skip);
        out.insert(out.end(), skip, uint8_t{0xA5});
        out.insert(out.end(), aiff.begin() + static_cast<std::ptrdiff_t>(at + 16),
                   aiff.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        if ((size + skip) & 1) out.push_back(0);
        putBe32(out, 4, static_cast<uint32_t>(out.size() - 8));
        return out;
    }
    return {};
}

TEST(PcmCopy, EveryLayoutGivesTheBytesOfOneDecoder) {
    TempFolder folder("pcm-copy");
    struct Case {
        const char* name;
        int channels;
        double seconds;  // more than one piece of the output, an odd number of frames
        std::vector<std::string> codec;
        uint32_t soundOffset;  // AIFF only: bytes between the SSND fields and the samples
    };
    const std::vector<Case> cases{
        {"mono.wav", 1, 61.7, {"-c:a", "pcm_s16le"}, 0},
        {"mono.aiff", 1, 61.7, {"-c:a", "pcm_s16be"}, 0},
        // Frames of 12 bytes, which the pieces' bounds cut in two.
        {"six.wav", 6, 17.3, {"-c:a", "pcm_s16le"}, 0},
        {"six.aiff", 6, 17.3, {"-c:a", "pcm_s16be"}, 0},
        // The samples start at an odd offset of the file.
        {"offset.aiff", 2, 31.3, {"-c:a", "pcm_s16be"}, 3},
        {"offset-even.aiff", 2, 31.3, {"-c:a", "pcm_s16be"}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        std::vector<std::string> args = toneInput(c.seconds, c.channels);
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        ASSERT_TRUE(makeMedia(source, args));
        const fs::path plain = folder / (std::string(c.name) + ".plain.wav");
        EngineOptions decoder;
        decoder.directCuts = false;
        decoder.threads = 1;
        if (c.soundOffset > 0) {
            // The samples as they were before the offset was put in.
            ASSERT_TRUE(preview(source, plain, c.channels, decoder));
            const std::vector<uint8_t> moved = withSoundOffset(readBytes(source), c.soundOffset);
            ASSERT_FALSE(moved.empty());
            writeBytes(source, moved);
        }

        const fs::path ours = folder / (std::string(c.name) + ".ours.wav");
        const fs::path decoded = folder / (std::string(c.name) + ".decoded.wav");
        std::string way;
        EngineOptions copying;
        copying.directCutMade = [&](const std::string& made) { way = made; };
        ASSERT_TRUE(preview(source, ours, c.channels, copying));
        ASSERT_TRUE(preview(source, decoded, c.channels, decoder));
        EXPECT_EQ(way, "pcm");
        const WavFile wav = readWav(ours);
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_FALSE(wav.peaks.empty());
        EXPECT_TRUE(wavContent(ours) == wavContent(decoded)) << "output differs";
        if (c.soundOffset > 0) {
            EXPECT_TRUE(wav.data == readWav(plain).data);
        }
    }
}

// A stop requested while the copy is set up is seen by its threads before they store a piece:
// the copy fails as stopped, with nothing stored.
TEST(PcmCopy, AStopIsSeenBeforeAPieceIsStored) {
    TempFolder folder("pcm-copy-stop");
    for (const char* codec : {"pcm_s16le", "pcm_s16be"}) {
        SCOPED_TRACE(codec);
        const fs::path source = folder / (std::string(codec) == "pcm_s16le" ? "s.wav" : "s.aiff");
        std::vector<std::string> args = toneInput(40);
        args.insert(args.end(), {"-c:a", codec});
        ASSERT_TRUE(makeMedia(source, args));
        const std::unique_ptr<InputMedia> input =
            InputMedia::open(source.string(), nullptr, nullptr, nullptr);
        ASSERT_TRUE(input);
        ASSERT_TRUE(qoravtool::PcmCopy::suits(*input, 2, 44100));
        const auto samples =
            qoravtool::PcmCopy::locate(*input, static_cast<int64_t>(fs::file_size(source)));
        ASSERT_TRUE(samples);

        const fs::path target = folder / "preview.wav";
        const varnek::UniqueFd out(::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
        ASSERT_TRUE(out.valid());
        RunControl control;
        control.begin();
        PcmSink sink(out.get(), 2, 44100, 0, 0, -1, samples->frames, control);
        ASSERT_TRUE(sink.begin());
        control.requestStop();
        EXPECT_FALSE(qoravtool::PcmCopy::run(source.string(), *samples, 0, -1, sink, control));
        EXPECT_EQ(control.error().code(), ErrorCode::kStopped);
        EXPECT_EQ(control.progress(), 0);
    }
}

}  // namespace
}  // namespace qoravtool::test
