#include "analysis/PlayedLength.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "analysis/InputMedia.h"
#include "core/FileIo.h"
#include "formats/flac/FlacFile.h"
#include "formats/mp3/Mp3InfoTag.h"
#include "formats/mp3/MpegFrameHeader.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {
namespace {

constexpr AVRational kMicroseconds{1, 1000000};
// The largest layer III frame (MPEG-1, 320 kbit/s at 32 kHz, padded) is 1441 bytes.
constexpr int64_t kInfoFrameWindow = 2048;
constexpr int kId3v1Bytes = 128;

int64_t samplesToUs(int64_t samples, int rate) {
    return av_rescale_q(samples, AVRational{1, rate}, kMicroseconds);
}

// The Info frame that ends where the first audio frame starts, with its header.
struct InfoFrame {
    Mp3InfoTag tag;
    MpegFrameHeader header;
    int64_t offset = 0;
};

std::optional<InfoFrame> readInfoFrame(int fd, int64_t firstAudioPos) {
    const int64_t from = std::max<int64_t>(0, firstAudioPos - kInfoFrameWindow);
    std::vector<uint8_t> bytes(static_cast<size_t>(firstAudioPos - from));
    if (bytes.size() < 4 || !readAll(fd, bytes.data(), bytes.size(), from)) return std::nullopt;
    const size_t end = bytes.size();
    for (size_t at = end - 4;; --at) {
        MpegFrameHeader header;
        if (MpegFrameHeader::parse(&bytes[at], &header) && header.layer == 3 &&
            at + static_cast<size_t>(header.size) == end) {
            if (std::optional<Mp3InfoTag> tag = Mp3InfoTag::parse(&bytes[at], end - at))
                return InfoFrame{*tag, header, from + static_cast<int64_t>(at)};
        }
        if (at == 0) return std::nullopt;
    }
}

// The frames of the stream whose first audio frame is at from, in the file's first end bytes:
// each header leads to the next. A frame whose end is missing counts, as the decoder plays it.
// Only a file cut off short of its tag's byte count is walked so, once.
int64_t framesBefore(int fd, int64_t from, int64_t end, const MpegFrameHeader& model) {
    constexpr size_t kBlockBytes = size_t{1} << 20;
    std::vector<uint8_t> block(kBlockBytes);
    int64_t blockStart = 0;
    int64_t blockBytes = 0;
    int64_t frames = 0;
    for (int64_t at = from; at + 4 <= end;) {
        if (at + 4 > blockStart + blockBytes) {
            blockStart = at;
            blockBytes = readFully(fd, block.data(), block.size(), at);
            if (blockBytes < 4) break;
        }
        MpegFrameHeader header;
        if (!MpegFrameHeader::parse(&block[static_cast<size_t>(at - blockStart)], &header) ||
            header.kind != model.kind || header.sampleRate != model.sampleRate)
            break;
        ++frames;
        at += header.size;
    }
    return frames;
}

// An MP3 stream with an Info tag: its frame count, less the delay and padding that a gapless
// decoder (FFmpeg's, mpg123) takes off. The decoder starts delay + 529 samples in and stops
// padding - 529 samples before the end of the last frame, or at that end. A byte count larger
// than the file holds means the file was cut off: its frames are counted, and its end, which
// lost the padding, is played to its last frame.
std::optional<int64_t> mp3Samples(const std::string& path, int64_t fileSize,
                                  int64_t firstAudioPos) {
    if (firstAudioPos <= 0) return std::nullopt;
    varnek::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    const std::optional<InfoFrame> info = readInfoFrame(fd.get(), firstAudioPos);
    if (!info || info->tag.frames == 0) return std::nullopt;
    const Mp3InfoTag& tag = info->tag;
    const int64_t spf = info->header.samples;
    const int64_t skip = tag.gapless ? tag.delay + Mp3InfoTag::kDecoderDelay : 0;
    const int64_t trim =
        tag.gapless ? std::max(tag.padding, Mp3InfoTag::kDecoderDelay) - Mp3InfoTag::kDecoderDelay
                    : 0;

    int64_t audioEnd = fileSize;
    uint8_t id3v1[3];
    if (fileSize - kId3v1Bytes > firstAudioPos &&
        readAll(fd.get(), id3v1, sizeof id3v1, fileSize - kId3v1Bytes) &&
        std::memcmp(id3v1, "TAG", 3) == 0)
        audioEnd -= kId3v1Bytes;
    const int64_t statedBytes = int64_t{tag.bytes} - info->header.size;
    const int64_t presentBytes = audioEnd - firstAudioPos;
    if (tag.bytes > 0 && statedBytes > 0 && presentBytes < statedBytes) {
        const int64_t frames = framesBefore(fd.get(), firstAudioPos, audioEnd, info->header);
        return std::max<int64_t>(0, std::min<int64_t>(frames, tag.frames) * spf - skip);
    }
    return std::max<int64_t>(0, int64_t{tag.frames} * spf - skip - trim);
}

// A FLAC stream: STREAMINFO's total, unless the frames at the file's end stop earlier (a file
// cut off) or STREAMINFO states none.
std::optional<int64_t> flacSamples(const std::string& path, const AVCodecParameters* parameters) {
    const std::unique_ptr<FlacFile> file = FlacFile::open(path, parameters);
    if (!file) return std::nullopt;
    const FlacFrameScanner& scanner = file->scanner();
    const int64_t framesEnd = file->size();
    const int64_t tailBytes = std::min<int64_t>(static_cast<int64_t>(scanner.overlap()) * 3,
                                                framesEnd - file->framesOffset());
    if (tailBytes <= 0) return std::nullopt;
    std::vector<uint8_t> tail(static_cast<size_t>(tailBytes));
    const int64_t base = framesEnd - tailBytes;
    if (!readAll(file->fd(), tail.data(), tail.size(), base)) return std::nullopt;
    const FlacFrameScanner::Result found =
        scanner.scan(tail.data(), tail.size(), base, tail.size(), true, -1);
    if (found.frames.empty()) return std::nullopt;
    const FlacFrame& last = found.frames.back();
    const int64_t present = last.firstSample + last.samples;
    const int64_t stated = file->totalSamples();
    return stated > 0 ? std::min(stated, present) : present;
}

// An MP4 source: the stream's length after its edit list, up to the first sample whose bytes
// lie beyond the file's end.
int64_t mp4PresentUs(AVStream* stream, int64_t fileSize, int64_t startPts, int64_t us) {
    const int entries = avformat_index_get_entries_count(stream);
    int64_t firstMissing = INT64_MAX;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && entry->pos + entry->size > fileSize)
            firstMissing = std::min(firstMissing, entry->timestamp);
    }
    if (firstMissing == INT64_MAX) return us;
    return std::clamp<int64_t>(
        av_rescale_q(firstMissing - startPts, stream->time_base, kMicroseconds), 0, us);
}

}  // namespace

int64_t PlayedLength::durationUs(const InputMedia& media, const std::string& path, int64_t fileSize,
                                 int64_t firstAudioPos) {
    const int64_t stated = media.durationUs();
    AVStream* stream = media.audio();
    const AVCodecParameters* par = stream->codecpar;
    const std::string_view demuxer = media.format()->iformat->name;
    const int rate = par->sample_rate;

    if (par->codec_id == AV_CODEC_ID_MP3 && demuxer == "mp3") {
        if (const std::optional<int64_t> samples = mp3Samples(path, fileSize, firstAudioPos))
            return samplesToUs(*samples, rate);
        return stated;
    }
    if (par->codec_id == AV_CODEC_ID_FLAC && demuxer == "flac") {
        if (const std::optional<int64_t> samples = flacSamples(path, par))
            return samplesToUs(*samples, rate);
        return stated;
    }
    if (par->codec_id == AV_CODEC_ID_OPUS && demuxer == "ogg") {
        // The demuxer's length runs from the first granule to the last page's; the decoder
        // drops the pre-skip from the front.
        const int64_t preSkip = samplesToUs(par->initial_padding, 48000);
        return std::max<int64_t>(0, stated - preSkip);
    }
    if (demuxer.substr(0, 4) == "mov,")
        return mp4PresentUs(stream, fileSize, media.startPts(), stated);
    return stated;
}

}  // namespace qoravtool
