/*
 * Opens a FLAC file for direct reading and narrows down where in it a given sample lies. Opening
 * takes the stream's properties from the codec parameters' extradata, steps over the metadata to
 * the first frame and gives null for a layout it does not accept. The searches then probe the file
 * at guessed offsets with the scanner built from those properties, tightening a pair of byte
 * bounds around the sample. Their results are starting and stopping points for a frame-by-frame
 * scan, not exact neighbours of the sample.
 */
#include "formats/flac/FlacFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/codec_par.h>
}

#include "core/FileIo.h"
#include "formats/flac/FlacFrameIndex.h"

namespace qoravtool {
namespace {

constexpr int kStreamInfoBytes = 34;
// How close to the sample, in bytes, the search comes before the frames are scanned one after
// another.
constexpr int64_t kSearchCloseBytes = int64_t{256} << 10;
// Reaching this cap is no error: the bounds found so far are returned, only wider.
constexpr int kSearchSteps = 48;

// Where the frames start: after an ID3v2 tag, if any, "fLaC" and the metadata blocks; -1 when
// the file is not laid out so.
int64_t framesStart(int fd, int64_t fileSize) {
    int64_t at = 0;
    uint8_t head[10];
    if (!readAll(fd, head, sizeof head, 0)) return -1;
    if (std::memcmp(head, "ID3", 3) == 0) {
        if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return -1;
        // The tag's size has 7 bits per byte, so a set top bit is refused above. Size bytes 0, 0,
        // 2, 1 give 2 * 128 + 1 = 257, and with the 10-byte header the tag ends at 267, or 277
        // when the flag announces a footer.
        at = 10 + (int64_t{head[6]} << 21 | head[7] << 14 | head[8] << 7 | head[9]) +
             ((head[5] & 0x10) ? 10 : 0);
        if (!readAll(fd, head, 4, at)) return -1;
    }
    if (std::memcmp(head, "fLaC", 4) != 0) return -1;
    at += 4;
    // Each block adds at least its 4-byte header, so the check against the file's size ends the
    // walk even if no block is marked last.
    for (bool last = false; !last;) {
        uint8_t block[4];
        if (!readAll(fd, block, sizeof block, at)) return -1;
        last = block[0] & 0x80;
        at += 4 + (block[1] << 16 | block[2] << 8 | block[3]);
        if (at > fileSize) return -1;
    }
    return at;
}

}  // namespace

std::unique_ptr<FlacFile> FlacFile::open(const std::string& path,
                                         const AVCodecParameters* parameters) {
    const uint8_t* p = parameters->extradata;
    if (parameters->codec_id != AV_CODEC_ID_FLAC || !p ||
        parameters->extradata_size < kStreamInfoBytes)
        return nullptr;
    const int minBlock = p[0] << 8 | p[1];
    const int maxBlock = p[2] << 8 | p[3];
    FlacFrameScanner::Stream stream;
    stream.maxFrameBytes = p[7] << 16 | p[8] << 8 | p[9];
    // The fields cross byte borders: 20 bits of rate, 3 of channels less one, 5 of sample size
    // less one. Bytes 0A C4 42 F0 give 40960 + 3136 + 4 = 44100 Hz, 2 channels and 16 bits.
    stream.sampleRate = p[10] << 12 | p[11] << 4 | p[12] >> 4;
    stream.channels = ((p[12] >> 1) & 7) + 1;
    stream.bitsPerSample = ((p[12] & 1) << 4 | p[13] >> 4) + 1;
    const int64_t total =
        int64_t{p[13] & 0x0F} << 32 | int64_t{p[14]} << 24 | p[15] << 16 | p[16] << 8 | p[17];
    if (maxBlock == 0 || stream.channels != parameters->ch_layout.nb_channels ||
        stream.sampleRate != parameters->sample_rate || stream.bitsPerSample < 4)
        return nullptr;

    varnek::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return nullptr;
    const int64_t size = status.st_size;
    const int64_t framesOffset = framesStart(fd.get(), size);
    if (framesOffset < 0 || framesOffset >= size) return nullptr;

    // The first frame says how the stream numbers its frames.
    uint8_t head[16] = {};
    // A file that ends within 16 bytes of its first frame leaves the rest of head zero.
    if (!readAll(fd.get(), head, std::min<size_t>(sizeof head, size - framesOffset), framesOffset))
        return nullptr;
    stream.variable = head[1] & 1;
    stream.blockSize = maxBlock;
    stream.maxBlockSize = maxBlock;
    const std::optional<FlacFrameScanner::Header> first =
        FlacFrameScanner(stream).header(head, sizeof head);
    // A stream of fixed block size is numbered by frames of STREAMINFO's one block size.
    if (!first || first->number != 0 || (!stream.variable && minBlock != maxBlock)) return nullptr;
    return std::unique_ptr<FlacFile>(
        new FlacFile(std::move(fd), size, framesOffset, stream, total));
}

FlacFile::Position FlacFile::frameBefore(int64_t sample) const { return around(sample).before; }

int64_t FlacFile::frameAfter(int64_t sample) const { return around(sample).after; }

// Throughout, from is the first frame or a probed one starting at or before the sample. high may
// be a mere guess, so after is kept apart and only takes offsets of found frames, or the file's
// size.
FlacFile::Bounds FlacFile::around(int64_t sample) const {
    Position from{framesOffset_, 0};
    int64_t high = size_;
    int64_t after = size_;  // high where a frame was found there
    if (sample <= 0) return {from, after};
    // A total of 0 means unknown; -1 then forces halving until a frame past the sample is found.
    int64_t highSample = totalSamples_ > 0 ? totalSamples_ : -1;
    const size_t window = 2 * scanner_.overlap();
    for (int step = 0; step < kSearchSteps && high - from.offset > kSearchCloseBytes; ++step) {
        const int64_t span = high - from.offset;
        int64_t guess = from.offset + span / 2;
        if (highSample > from.sample && step % 4 != 3) {
            // Interpolated, a little early; every fourth step halves instead.
            guess = from.offset +
                    static_cast<int64_t>(static_cast<double>(sample - from.sample) /
                                         static_cast<double>(highSample - from.sample) *
                                         static_cast<double>(span)) -
                    static_cast<int64_t>(window);
            // Keeps the guess inside the bounds, even for a sample past the stated total: with a
            // span of 64 MiB, at least 1 MiB from either end.
            guess = std::clamp(guess, from.offset + span / 64, high - span / 64);
        }
        bool failed = false;
        const FlacFrameScanner::Result probe =
            FlacFrameIndex::scanAt(fd_.get(), size_, scanner_, guess, window, false, &failed);
        // A failed read is not reported; the bounds reached so far still hold.
        if (failed) break;
        if (probe.frames.empty()) {
            high = guess;
            continue;
        }
        const FlacFrame& found = probe.frames.front();
        if (found.firstSample <= sample) {
            from = Position{found.offset, found.firstSample};
            // The sample is inside this frame: one starting at 8192 with 4096 samples holds up to
            // 12287.
            if (sample < found.firstSample + found.samples) break;
        } else {
            high = found.offset;
            highSample = found.firstSample;
            after = found.offset;
        }
    }
    return {from, after};
}

}  // namespace qoravtool
