#include "SplitVerifier.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

#include "BatchRunner.h"
#include "PcmDecoder.h"

namespace varnek::cut {
namespace {

// How far from the range's start the piece's first sample is looked for, and how many of its
// samples are matched there.
constexpr int64_t kSearch = 4096;
constexpr int64_t kMatch = 2048;
// A piece's samples are matched from the first one above this level, within this many samples.
constexpr float kAudible = 1e-4f;
constexpr int64_t kMaxLeadingSilence = 30 * 48000;
// Decoded and dropped before a source's range after a seek, so that the decoder has settled.
constexpr int64_t kPreRollSeconds = 1;

struct Md5Freer {
    void operator()(AVMD5* m) const { av_free(m); }
};

class Md5 {
public:
    Md5() : md5_(av_md5_alloc()) {
        if (md5_) av_md5_init(md5_.get());
    }
    void add(const float* samples, size_t count) {
        if (md5_ && count > 0)
            av_md5_update(md5_.get(), reinterpret_cast<const uint8_t*>(samples),
                          count * sizeof(float));
    }
    std::string hex() {
        if (!md5_) return {};
        uint8_t digest[16];
        av_md5_final(md5_.get(), digest);
        char text[33];
        for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
        return text;
    }

private:
    std::unique_ptr<AVMD5, Md5Freer> md5_;
};

// A decoder's samples from `start` on, read as they are needed and dropped once used.
class SampleStream {
public:
    explicit SampleStream(PcmDecoder& decoder) : decoder_(decoder) {}
    int channels() const { return decoder_.channels(); }
    int64_t start() const { return start_; }
    int64_t end() const { return start_ + static_cast<int64_t>(buffer_.size()) / channels(); }
    bool ended() const { return ended_; }

    // Reads until the buffer reaches sample (or the end); whether it does.
    bool fill(int64_t sample) {
        while (end() < sample && !ended_) {
            std::vector<float> chunk;
            if (!decoder_.read(chunk, 16384)) {
                ended_ = true;
                break;
            }
            // The first samples' position is known once they are decoded (after a seek, from
            // their time stamp).
            if (!started_) {
                start_ = decoder_.position() - static_cast<int64_t>(chunk.size()) / channels();
                started_ = true;
            }
            buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
        }
        return end() >= sample;
    }
    // Forgets the samples before sample.
    void drop(int64_t sample) {
        if (sample <= start_) return;
        const int64_t n = std::min(sample, end()) - start_;
        buffer_.erase(buffer_.begin(), buffer_.begin() + n * channels());
        start_ += n;
    }
    const float* at(int64_t sample) const {
        return buffer_.data() + (sample - start_) * channels();
    }

private:
    PcmDecoder& decoder_;
    int64_t start_ = 0;
    bool started_ = false;
    bool ended_ = false;
    std::vector<float> buffer_;
};

// Whether a seek in the format lands where its time stamps (or, for MP3, its frame map) say, to
// the sample; where it does not, the source is decoded from its start.
bool seeksExactly(const std::string& codec) {
    return codec == "flac" || codec.starts_with("pcm_") || codec == "vorbis" || codec == "opus" ||
           codec == "aac" || codec.starts_with("adpcm_") || codec.starts_with("mp3");
}

// The containers whose cuts the engine makes exact; in others (Matroska, WebM, ...) it copies
// whole packets.
bool exactContainer(const std::string& container) {
    return container == "wav" || container == "aiff" || container == "flac" || container == "mp3" ||
           container == "ogg" || container.starts_with("mov,");
}

// What a format's cut promises when FFmpeg decodes it; sets check.withinPromise.
void judge(const std::string& container, const std::string& codec, PieceCheck& c) {
    const bool lengthExact = c.startOffset == 0 && c.endOffset == 0;
    if (!exactContainer(container)) {
        c.promise = "none known for " + codec + " in " + container + ": reported only";
        c.withinPromise = true;
        c.samplesPromised = false;
    } else if (codec == "flac" || codec.starts_with("mp3") || codec.starts_with("pcm_")) {
        c.promise = "the range's samples, exactly";
        c.withinPromise = c.exact;
    } else if (codec == "opus") {
        c.promise = "the range's samples, within 1e-5 (hybrid mode's last bits)";
        c.withinPromise = lengthExact && c.largestDifference <= 1e-5;
    } else if (codec == "vorbis") {
        c.promise = "the range's samples, after at most 2048 of the packet before it";
        c.withinPromise = c.startOffset <= 0 && c.startOffset >= -2048 && c.endOffset == 0 &&
                          c.largestDifference == 0;
    } else if (codec == "aac") {
        c.promise =
            "starts at the range's first sample and holds at most 1023 samples more "
            "(samples not compared: noise substitution decodes to other noise)";
        c.withinPromise = c.startOffset == 0 && c.endOffset >= 0 && c.endOffset < 1024;
        c.samplesPromised = false;
    } else if (codec.starts_with("adpcm_")) {
        c.promise = "the samples from the block holding the start to the range's end";
        c.withinPromise = c.startOffset <= 0 && c.startOffset > -2048 && c.endOffset >= 0 &&
                          c.endOffset < 8 && c.largestDifference == 0;
    } else {
        c.promise = "none known for " + codec + ": reported only";
        c.withinPromise = true;
        c.samplesPromised = false;
    }
}

PieceCheck checkPiece(const std::string& sourcePath, const PieceRange& range) {
    PieceCheck c;
    PcmDecoder source(sourcePath);
    PcmDecoder piece(range.output);
    if (!source.valid() || !piece.valid()) {
        c.reason = (source.valid() ? range.output : sourcePath) + ": " +
                   (source.valid() ? piece.error() : source.error());
        return c;
    }
    if (source.channels() != piece.channels() || source.sampleRate() != piece.sampleRate()) {
        c.reason = "its channels or sample rate differ from the source's";
        return c;
    }
    const std::string codec = piece.codecName();
    const int channels = piece.channels();
    const int64_t from = std::max<int64_t>(0, range.first - kSearch);
    const int64_t seekTo = from - kPreRollSeconds * source.sampleRate();
    if (seekTo > 0 && seeksExactly(source.codecName())) source.seekBefore(seekTo);
    SampleStream src(source);
    SampleStream out(piece);
    // The source may have ended before the seek point, or stamps may be missing; what lies
    // before the window is dropped as it comes.
    while (src.end() < from && src.fill(src.end() + 16384)) src.drop(std::min(src.end(), from));
    if (src.start() > from) {
        c.reason = "the source's decode does not reach back to the range";
        return c;
    }
    src.drop(from);
    // The piece's first sample: the offset whose samples match best, the nearest to 0 first,
    // matched where the piece is first audible (silence matches anywhere).
    int64_t audible = 0;
    while (out.fill(audible + kMatch) && audible < kMaxLeadingSilence) {
        const float* a = out.at(audible);
        int64_t i = 0;
        while (i < kMatch * channels && std::fabs(a[i]) < kAudible) ++i;
        if (i < kMatch * channels) {
            audible += i / channels;
            break;
        }
        audible += kMatch;
    }
    audible = std::clamp<int64_t>(audible, 0, std::max<int64_t>(0, out.end() - kMatch));
    src.fill(range.first + kSearch + audible + kMatch);
    const int64_t match = std::min<int64_t>(kMatch, out.end() - audible);
    double best = INFINITY;
    int64_t offset = 0;
    for (int64_t step = 0; step <= 2 * kSearch && best > 0; ++step) {
        const int64_t o = step % 2 ? (step + 1) / 2 : -step / 2;
        const int64_t at = range.first + o + audible;
        if (range.first + o < src.start() || at + match > src.end()) continue;
        double cost = 0;
        const float* a = out.at(audible);
        const float* b = src.at(at);
        for (int64_t i = 0; i < match * channels && cost < best; ++i)
            cost += std::fabs(a[i] - b[i]);
        if (cost < best) {
            best = cost;
            offset = o;
        }
    }
    // Every sample of the piece against the source's, aligned there.
    Md5 pieceMd5;
    Md5 sourceMd5;
    double largest = 0;
    int64_t n = 0;
    int64_t hashedTo = range.first;  // the source's samples of the range hashed so far
    const int64_t rangeEnd = range.last.value_or(INT64_MAX);
    for (;;) {
        if (!out.fill(n + 1)) break;
        const int64_t count = out.end() - n;
        const int64_t at = range.first + offset + n;
        src.fill(at + count);
        const int64_t paired = std::clamp<int64_t>(src.end() - at, 0, count);
        const float* a = out.at(n);
        for (int64_t i = 0; i < paired * channels; ++i)
            largest = std::max<double>(largest, std::fabs(a[i] - src.at(at)[i]));
        pieceMd5.add(a, static_cast<size_t>(count * channels));
        if (paired < count) largest = std::max(largest, 1.0);  // past the source's end
        const int64_t hashEnd = std::min(rangeEnd, src.end());
        if (hashEnd > hashedTo) {
            sourceMd5.add(src.at(hashedTo), static_cast<size_t>((hashEnd - hashedTo) * channels));
            hashedTo = hashEnd;
        }
        n += count;
        out.drop(n);
        src.drop(std::min(at + count, hashedTo));
    }
    // The rest of the range, when the piece is short, and the source's end for a last piece.
    while (hashedTo < rangeEnd && src.fill(hashedTo + 16384)) {
        const int64_t hashEnd = std::min(rangeEnd, src.end());
        sourceMd5.add(src.at(hashedTo), static_cast<size_t>((hashEnd - hashedTo) * channels));
        hashedTo = hashEnd;
        src.drop(hashedTo);
    }
    if (hashedTo < rangeEnd) {
        src.fill(hashedTo + 1);
        hashedTo = std::min(rangeEnd, src.end());
    }
    c.checked = true;
    c.reachesEnd = src.ended() && hashedTo >= src.end();
    c.last = range.last ? std::min(*range.last, hashedTo) : hashedTo;
    c.samples = n;
    c.expected = c.last - range.first;
    c.startOffset = offset;
    c.endOffset = range.first + offset + n - c.last;
    c.largestDifference = largest;
    c.md5 = pieceMd5.hex();
    c.sourceMd5 = sourceMd5.hex();
    c.exact = offset == 0 && n == c.expected && largest == 0;
    judge(piece.containerName(), codec, c);
    return c;
}

}  // namespace

std::vector<PieceCheck> verifyPieces(const std::string& source,
                                     const std::vector<PieceRange>& pieces, int jobs) {
    std::vector<PieceCheck> checks(pieces.size());
    BatchRunner::forEach(pieces.size(), jobs,
                         [&](size_t i) { checks[i] = checkPiece(source, pieces[i]); });
    return checks;
}

RejoinCheck checkRejoin(const std::vector<PieceRange>& pieces,
                        const std::vector<PieceCheck>& checks) {
    std::vector<size_t> order(pieces.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return pieces[a].first < pieces[b].first; });
    int64_t reached = 0;
    bool allExact = true;
    bool samplesCompared = true;
    for (size_t i : order) {
        const PieceCheck& c = checks[i];
        if (!c.checked) return {false, pieces[i].output + " was not checked"};
        if (pieces[i].first != reached)
            return {false, pieces[i].first > reached
                               ? "the samples " + std::to_string(reached) + " to " +
                                     std::to_string(pieces[i].first) + " are in no piece"
                               : pieces[i].output + " overlaps the piece before it"};
        // What a piece plays beyond its range (Vorbis's first packet, AAC's last frame) is the
        // source's own samples there, which a player of the container leaves out.
        if (!c.withinPromise || (c.samplesPromised && c.largestDifference != 0))
            return {false, pieces[i].output + " differs from the source's samples"};
        if (!c.samplesPromised && (c.startOffset != 0 || c.endOffset < 0))
            return {false, pieces[i].output +
                               " does not start at its range's first sample or "
                               "ends before its range's end"};
        allExact = allExact && c.exact;
        samplesCompared = samplesCompared && c.samplesPromised;
        reached = c.last;
        if (c.reachesEnd) {
            const std::string samples = std::to_string(reached) + " samples";
            if (allExact)
                return {true, "the pieces' decodes, one after another, are the source's decode: " +
                                  samples};
            if (!samplesCompared)
                return {true,
                        "the pieces start where the one before ends and reach the "
                        "source's end, " +
                            samples + " (lengths and alignment only)"};
            return {true, "the pieces hold the source's " + samples +
                              " one after another; FFmpeg also plays the source's samples "
                              "next to some ranges, which their containers mark as outside"};
        }
    }
    return {false, "the last piece ends at sample " + std::to_string(reached) +
                       ", before the source's end"};
}

}  // namespace varnek::cut
