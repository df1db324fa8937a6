#include "verify/SplitVerifier.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <string_view>

#include "decode/DecodeAhead.h"
#include "decode/DecoderPool.h"
#include "decode/PcmDecoder.h"
#include "run/BatchRunner.h"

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
// A piece whose decode after a seek is the same as from its start is checked in parts of this
// many seconds, on several threads at once; each part after the first also decodes this many of
// the piece's samples before it, which must be the samples the part before ended with.
constexpr int64_t kPartSeconds = 15;
constexpr int64_t kJoin = 1024;
// A part's samples wait in memory until the parts before it are joined: at most this many
// values (all channels) a part, for many channels at high rates.
constexpr int64_t kPartValues = int64_t{1} << 22;

struct Md5Freer {
    void operator()(AVMD5* m) const { av_free(m); }
};

class Md5 {
public:
    Md5() : md5_(av_md5_alloc()) {
        if (md5_) av_md5_init(md5_.get());
    }
    // The digest so far, to go on apart.
    Md5(const Md5& other) : md5_(static_cast<AVMD5*>(av_malloc(av_md5_size))) {
        if (md5_ && other.md5_)
            std::memcpy(md5_.get(), other.md5_.get(), static_cast<size_t>(av_md5_size));
        else
            md5_.reset();
    }
    Md5& operator=(const Md5&) = delete;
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
    explicit SampleStream(DecodeAhead& decoder) : decoder_(decoder) {}
    int channels() const { return decoder_.channels(); }
    int64_t start() const { return start_; }
    int64_t end() const { return start_ + static_cast<int64_t>(buffer_.size()) / channels(); }
    bool ended() const { return ended_; }

    // Reads until the buffer reaches sample (or the end); whether it does.
    bool fill(int64_t sample) {
        while (end() < sample && !ended_) {
            int64_t after = 0;
            if (!decoder_.next(chunk_, after)) {
                ended_ = true;
                break;
            }
            // The first samples' position is known once they are decoded (after a seek, from
            // their time stamp).
            if (!started_) {
                start_ = after - static_cast<int64_t>(chunk_.size()) / channels();
                started_ = true;
            }
            if (buffer_.empty())
                std::swap(buffer_, chunk_);
            else
                buffer_.insert(buffer_.end(), chunk_.begin(), chunk_.end());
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
    DecodeAhead& decoder_;
    int64_t start_ = 0;
    bool started_ = false;
    bool ended_ = false;
    std::vector<float> buffer_;
    std::vector<float> chunk_;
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

// The decoders of a piece and its source cannot be compared: why, else empty.
std::string mismatch(const std::string& sourcePath, const PcmDecoder& source,
                     const PieceRange& range, const PcmDecoder& piece) {
    if (!source.valid() || !piece.valid())
        return (source.valid() ? range.output : sourcePath) + ": " +
               (source.valid() ? piece.error() : source.error());
    if (source.channels() != piece.channels() || source.sampleRate() != piece.sampleRate())
        return "its channels or sample rate differ from the source's";
    return {};
}

// Moves a decoder to a point before sample from which its decode gives sample as a decode from
// its start does, where its format seeks exactly: FLAC's frames and PCM decode on their own,
// other decoders settle first. Whether it moved it (else it is where it was).
bool seekSettled(PcmDecoder& source, int64_t sample, const PcmDecoder* frames) {
    if (frames) source.takeFrameMap(*frames);
    const std::string_view codec = source.codecName();
    const bool independent = codec == "flac" || codec.starts_with("pcm_");
    const int64_t seekTo = sample - (independent ? 0 : kPreRollSeconds * source.sampleRate());
    return seekTo > 0 && seeksExactly(source.codecName()) && source.seekBefore(seekTo);
}

// Drops a decode's samples before from; false when it does not reach back to there.
bool skipTo(SampleStream& src, int64_t from) {
    // The decode may have ended before the point, or stamps may be missing; what lies before it
    // is dropped as it comes.
    while (src.end() < from && src.fill(src.end() + 16384)) src.drop(std::min(src.end(), from));
    if (src.start() > from) return false;
    src.drop(from);
    return true;
}

// The offset of the piece's first sample against the range's: the offset whose samples match
// best, the nearest to 0 first, matched where the piece is first audible (silence matches
// anywhere). src holds the source from kSearch samples before the range on.
int64_t alignment(SampleStream& src, SampleStream& out, int64_t first) {
    const int channels = out.channels();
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
    src.fill(first + kSearch + audible + kMatch);
    const int64_t match = std::min<int64_t>(kMatch, out.end() - audible);
    double best = INFINITY;
    int64_t offset = 0;
    for (int64_t step = 0; step <= 2 * kSearch && best > 0; ++step) {
        const int64_t o = step % 2 ? (step + 1) / 2 : -step / 2;
        const int64_t at = first + o + audible;
        if (first + o < src.start() || at + match > src.end()) continue;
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
    return offset;
}

// Where a piece's first sample is looked for in the source: from kSearch samples before the
// range's first.
int64_t searchFrom(const PieceRange& range) { return std::max<int64_t>(0, range.first - kSearch); }

// The source from where the piece's first sample is looked for (sought there before) and the
// piece from its start, read ahead side by side, and where the piece's first sample lies.
struct Aligned {
    Aligned(PcmDecoder& source, PcmDecoder& piece, const PieceRange& range,
            const std::stop_token& stop)
        : sourceAhead(source, stop), pieceAhead(piece, stop), src(sourceAhead), out(pieceAhead) {
        reached = skipTo(src, searchFrom(range));
        if (reached) offset = alignment(src, out, range.first);
    }
    DecodeAhead sourceAhead;
    DecodeAhead pieceAhead;
    SampleStream src;
    SampleStream out;
    bool reached = false;  // the source's decode reaches back to there
    int64_t offset = 0;
};

// What the comparison of a piece's samples with the source's found.
struct Differences {
    bool bytesEqual = true;  // every sample the same bytes as the source's it is paired with
    double largest = 0;
    int64_t first = -1;  // the piece's first sample that differs

    // Frames of the piece from its sample at against the source's paired with them.
    void add(const float* piece, const float* source, int64_t frames, int channels, int64_t at) {
        const auto count = static_cast<size_t>(frames * channels);
        if (std::memcmp(piece, source, count * sizeof(float)) == 0) return;
        bytesEqual = false;
        for (size_t i = 0; i < count; ++i) {
            const double d = std::fabs(piece[i] - source[i]);
            if (d != 0 && first < 0) first = at + static_cast<int64_t>(i) / channels;
            largest = std::max(largest, d);
        }
    }
    // The piece's samples from at on have no source sample to be paired with.
    void unpaired(int64_t at) {
        bytesEqual = false;
        largest = std::max(largest, 1.0);
        if (first < 0) first = at;
    }
    // Those of the piece's samples after the ones already added.
    void join(const Differences& after) {
        bytesEqual = bytesEqual && after.bytesEqual;
        largest = std::max(largest, after.largest);
        if (first < 0) first = after.first;
    }
};

// The check's figures from the comparison; reached: where the source's samples of the range
// were found to end.
void conclude(PieceCheck& c, const PieceRange& range, int64_t offset, int64_t samples,
              int64_t reached, const Differences& d) {
    c.checked = true;
    c.last = range.last ? std::min(*range.last, reached) : reached;
    c.samples = samples;
    c.expected = c.last - range.first;
    c.startOffset = offset;
    c.endOffset = range.first + offset + samples - c.last;
    c.largestDifference = d.largest;
    c.firstDifference = d.first;
    c.exact = offset == 0 && samples == c.expected && d.largest == 0;
}

const char* const kStopped = "the check was stopped";

template <typename Check>
Check stopped() {
    Check c;
    c.reason = kStopped;
    return c;
}

// A piece decoded from its start, and the source's range alongside, each on a thread of its own.
PieceCheck checkWhole(const std::string& sourcePath, const PcmDecoder* sourceFrames,
                      const PieceRange& range, const std::stop_token& stop) {
    PieceCheck c;
    PcmDecoder source(sourcePath);
    PcmDecoder piece(range.output);
    c.reason = mismatch(sourcePath, source, range, piece);
    if (!c.reason.empty()) return c;
    const int channels = piece.channels();
    seekSettled(source, searchFrom(range), sourceFrames);
    Aligned aligned(source, piece, range, stop);
    if (!aligned.reached) {
        c.reason = "the source's decode does not reach back to the range";
        return c;
    }
    SampleStream& src = aligned.src;
    SampleStream& out = aligned.out;
    const int64_t offset = aligned.offset;
    // Every sample of the piece against the source's, aligned there. While the piece's samples
    // are the same bytes as the range's from its first one on, the piece's digest is also the
    // range's; the range's own is taken from where they part.
    Md5 pieceMd5;
    std::unique_ptr<Md5> sourceMd5;
    if (offset != 0) sourceMd5 = std::make_unique<Md5>();
    Differences d;
    int64_t n = 0;
    int64_t hashedTo = range.first;  // the source's samples of the range hashed so far
    const int64_t rangeEnd = range.last.value_or(INT64_MAX);
    const auto hashSource = [&] {
        const int64_t hashEnd = std::min(rangeEnd, src.end());
        if (hashEnd <= hashedTo) return false;
        sourceMd5->add(src.at(hashedTo), static_cast<size_t>((hashEnd - hashedTo) * channels));
        hashedTo = hashEnd;
        return true;
    };
    for (;;) {
        if (stop.stop_requested()) return stopped<PieceCheck>();
        if (!out.fill(n + 1)) break;
        const int64_t count = out.end() - n;
        const int64_t at = range.first + offset + n;
        src.fill(at + count);
        const int64_t paired = std::clamp<int64_t>(src.end() - at, 0, count);
        if (paired > 0) d.add(out.at(n), src.at(at), paired, channels, n);
        if (paired < count) d.unpaired(n + paired);  // past the source's end
        if (!sourceMd5 && !(d.bytesEqual && at + count <= rangeEnd))
            sourceMd5 = std::make_unique<Md5>(pieceMd5);
        pieceMd5.add(out.at(n), static_cast<size_t>(count * channels));
        if (sourceMd5)
            hashSource();
        else
            hashedTo = at + count;
        n += count;
        out.drop(n);
        src.drop(std::min(at + count, hashedTo));
    }
    // The rest of the range, when the piece is short, and the source's end for a last piece.
    src.fill(hashedTo + 1);
    if (!sourceMd5 && src.end() > hashedTo && hashedTo < rangeEnd)
        sourceMd5 = std::make_unique<Md5>(pieceMd5);
    while (sourceMd5 && hashedTo < rangeEnd) {
        if (stop.stop_requested()) return stopped<PieceCheck>();
        src.fill(hashedTo + 16384);
        if (!hashSource()) break;
        src.drop(hashedTo);
    }
    conclude(c, range, offset, n, hashedTo, d);
    c.reachesEnd = src.ended() && hashedTo >= src.end();
    c.md5 = pieceMd5.hex();
    c.sourceMd5 = sourceMd5 ? sourceMd5->hex() : c.md5;
    judge(piece.containerName(), piece.codecName(), c);
    return c;
}

// The digest of the source's samples [from, to).
std::string sourceDigest(const std::string& sourcePath, const PcmDecoder* sourceFrames,
                         int64_t from, int64_t to, const std::stop_token& stop) {
    PcmDecoder source(sourcePath);
    if (!source.valid()) return {};
    seekSettled(source, from, sourceFrames);
    DecodeAhead ahead(source, stop);
    SampleStream src(ahead);
    if (!skipTo(src, from)) return {};
    Md5 md5;
    for (int64_t at = from; at < to && !stop.stop_requested();) {
        src.fill(std::min(to, at + 16384));
        const int64_t end = std::min(to, src.end());
        if (end <= at) break;
        md5.add(src.at(at), static_cast<size_t>((end - at) * src.channels()));
        at = end;
        src.drop(at);
    }
    return md5.hex();
}

// A part of a piece, checked on its own: the piece's samples [begin, end).
struct Part {
    size_t piece = 0;
    size_t index = 0;
    int64_t begin = 0;
    std::optional<int64_t> end;  // empty: to the piece's end
};

struct PartResult {
    std::string reason;   // the part could not be checked
    bool unsure = false;  // the piece's decode did not start where it was sought
    int channels = 0;
    int64_t samples = 0;
    Differences differences;
    std::vector<float> pcm;   // the piece's samples, for its digest
    std::vector<float> lead;  // the kJoin samples before the part, as the part's decode gave them
    int64_t reached = 0;      // the last part: where the source's samples of the range end
    bool sourceEnded = false;
};

// The decoders of the source and of a piece that made their frame maps (MP3), for the others.
struct FrameMaps {
    const PcmDecoder* source = nullptr;
    const PcmDecoder* piece = nullptr;
};

PartResult checkPart(const std::string& sourcePath, const PieceRange& range, int64_t offset,
                     const Part& part, const FrameMaps& maps, DecoderPool& pool,
                     const std::stop_token& stop) {
    PartResult r;
    DecoderPool::Lease source = pool.take(sourcePath);
    DecoderPool::Lease piece = pool.take(range.output);
    r.reason = mismatch(sourcePath, *source, range, *piece);
    if (!r.reason.empty()) return r;
    const int channels = piece->channels();
    r.channels = channels;
    // A decoder used before is moved by a seek, else opened anew.
    const int64_t leadFrom = part.begin - kJoin;
    if ((part.begin == 0 || !seekSettled(*piece, leadFrom, maps.piece)) && piece.reused())
        piece.renew();
    const int64_t sourceFrom = range.first + offset + part.begin;
    if (!seekSettled(*source, sourceFrom, maps.source) && source.reused()) source.renew();
    // Each read no further than the part needs.
    const int64_t partEnd = part.end.value_or(INT64_MAX);
    DecodeAhead pieceAhead(*piece, stop, partEnd);
    DecodeAhead sourceAhead(*source, stop, part.end ? range.first + offset + partEnd : INT64_MAX);
    SampleStream out(pieceAhead);
    SampleStream src(sourceAhead);
    if (part.begin > 0) {
        if (skipTo(out, leadFrom)) {
            out.fill(part.begin);
            const int64_t frames = std::min(out.end(), part.begin) - leadFrom;
            r.lead.assign(out.at(leadFrom), out.at(leadFrom) + frames * channels);
        }
        out.drop(part.begin);
        if (out.start() > part.begin) {
            r.unsure = true;
            return r;
        }
    }
    if (!skipTo(src, sourceFrom)) {
        r.reason = "the source's decode does not reach back to the range";
        return r;
    }
    int64_t n = part.begin;
    if (part.end) r.pcm.reserve(static_cast<size_t>((partEnd - n) * channels));
    while (n < partEnd) {
        if (stop.stop_requested()) return stopped<PartResult>();
        if (!out.fill(n + 1)) break;
        const int64_t count = std::min(out.end(), partEnd) - n;
        const int64_t at = range.first + offset + n;
        src.fill(at + count);
        const int64_t paired = std::clamp<int64_t>(src.end() - at, 0, count);
        if (paired > 0) r.differences.add(out.at(n), src.at(at), paired, channels, n);
        if (paired < count) r.differences.unpaired(n + paired);  // past the source's end
        r.pcm.insert(r.pcm.end(), out.at(n), out.at(n) + count * channels);
        n += count;
        out.drop(n);
        src.drop(at + count);
    }
    r.samples = n - part.begin;
    if (!part.end) {
        // The source's end for a last piece, where the range runs to it.
        const int64_t rangeEnd = range.last.value_or(INT64_MAX);
        while (src.end() < rangeEnd && !src.ended()) {
            if (stop.stop_requested()) return stopped<PartResult>();
            src.fill(src.end() + 16384);
            src.drop(src.end());
        }
        r.reached = std::max(range.first, std::min(rangeEnd, src.end()));
        r.sourceEnded = src.ended() && r.reached >= src.end();
    }
    return r;
}

// The parts of one piece, joined in order as their results come: the piece's digest is taken
// over them one after another, and each part's lead must be the samples the part before ended
// with (else the seek is not trusted and the piece is checked whole).
class PartedCheck {
public:
    PartedCheck(const PieceRange& range, int64_t offset, size_t parts, int64_t partLength,
                std::string container, std::string codec)
        : range_(range),
          offset_(offset),
          partLength_(partLength),
          container_(std::move(container)),
          codec_(std::move(codec)),
          results_(parts) {}

    // Takes a part's result; true for the one call that joined the last part.
    bool add(size_t index, PartResult result) {
        std::unique_lock lock(mutex_);
        results_[index] = std::move(result);
        if (joining_) return false;
        joining_ = true;
        while (joined_ < results_.size() && results_[joined_]) {
            PartResult& r = *results_[joined_];
            lock.unlock();
            join(r);
            r = PartResult{};
            lock.lock();
            ++joined_;
        }
        joining_ = false;
        return joined_ == results_.size();
    }

    // Once every part is joined.
    PieceCheck result(const std::string& sourcePath, const PcmDecoder* sourceFrames,
                      const std::stop_token& stop) {
        if (unsure_) return checkWhole(sourcePath, sourceFrames, range_, stop);
        PieceCheck c;
        if (!reason_.empty()) {
            c.reason = reason_;
            return c;
        }
        conclude(c, range_, offset_, samples_, reached_, differences_);
        c.reachesEnd = sourceEnded_;
        c.md5 = md5_.hex();
        // Equal bytes have equal digests.
        const bool same = differences_.bytesEqual && c.startOffset == 0 && c.samples == c.expected;
        c.sourceMd5 =
            same ? c.md5 : sourceDigest(sourcePath, sourceFrames, range_.first, c.last, stop);
        if (stop.stop_requested()) return stopped<PieceCheck>();
        judge(container_, codec_, c);
        return c;
    }

private:
    void join(const PartResult& r) {
        if (!reason_.empty() || unsure_) return;
        if (!r.reason.empty()) {
            reason_ = r.reason;
            return;
        }
        const auto joinValues = static_cast<size_t>(kJoin * r.channels);
        if (r.unsure ||
            (previous_ == partLength_ && (r.lead.size() != joinValues || r.lead != tail_)) ||
            (previous_ >= 0 && previous_ < partLength_ && r.samples > 0)) {
            unsure_ = true;
            return;
        }
        md5_.add(r.pcm.data(), r.pcm.size());
        if (r.pcm.size() >= joinValues)
            tail_.assign(r.pcm.end() - static_cast<long>(joinValues), r.pcm.end());
        differences_.join(r.differences);
        samples_ += r.samples;
        previous_ = r.samples;
        reached_ = r.reached;
        sourceEnded_ = r.sourceEnded;
    }

    const PieceRange& range_;
    const int64_t offset_;
    const int64_t partLength_;
    const std::string container_;
    const std::string codec_;
    std::mutex mutex_;  // guards results_, joined_ and joining_
    std::vector<std::optional<PartResult>> results_;
    size_t joined_ = 0;
    bool joining_ = false;
    // Used by the joining thread only.
    Md5 md5_;
    std::vector<float> tail_;
    int64_t previous_ = -1;  // the samples of the part before
    int64_t samples_ = 0;
    Differences differences_;
    std::string reason_;
    bool unsure_ = false;
    int64_t reached_ = 0;
    bool sourceEnded_ = false;
};

// Whether a piece decodes after a seek to the same samples as from its start, at the positions
// its stamps (or frame map) give, so that its parts can be checked apart.
bool decodesAlikeAfterSeek(const PcmDecoder& piece) {
    const std::string_view codec = piece.codecName();
    const std::string_view container = piece.containerName();
    return (codec == "flac" && container == "flac") ||
           (codec.starts_with("pcm_") && (container == "wav" || container == "aiff")) ||
           (codec.starts_with("mp3") && container == "mp3");
}

// How a piece is checked: whole, or in parts with its offset found first.
struct Plan {
    std::unique_ptr<PcmDecoder> frames;  // MP3: the piece's frame map
    int64_t partLength = 0;
    size_t parts = 1;
    int64_t offset = 0;
    std::unique_ptr<PartedCheck> parted;
};

Plan planPiece(const std::string& sourcePath, const PcmDecoder* sourceFrames,
               const PieceRange& range, const std::stop_token& stop) {
    Plan plan;
    PcmDecoder piece(range.output);
    if (!piece.valid() || !decodesAlikeAfterSeek(piece)) return plan;
    plan.partLength = std::min(kPartSeconds * piece.sampleRate(), kPartValues / piece.channels());
    const int64_t parts = piece.lengthEstimate() / plan.partLength;
    if (parts < 2) return plan;
    PcmDecoder source(sourcePath);
    if (!mismatch(sourcePath, source, range, piece).empty()) return plan;  // reported whole
    seekSettled(source, searchFrom(range), sourceFrames);
    {
        const Aligned aligned(source, piece, range, stop);
        if (!aligned.reached) return plan;
        plan.offset = aligned.offset;
    }
    if (auto frames = std::make_unique<PcmDecoder>(range.output); frames->mapFrames())
        plan.frames = std::move(frames);
    plan.parts = static_cast<size_t>(parts);
    plan.parted = std::make_unique<PartedCheck>(range, plan.offset, plan.parts, plan.partLength,
                                                piece.containerName(), piece.codecName());
    return plan;
}

}  // namespace

std::vector<PieceCheck> verifyPieces(const std::string& source,
                                     const std::vector<PieceRange>& pieces, int jobs,
                                     std::stop_token stop) {
    std::vector<PieceCheck> checks(pieces.size());
    // An MP3 source's frames are mapped once, for every seek into it.
    PcmDecoder mapped(source);
    const PcmDecoder* sourceFrames = mapped.mapFrames() ? &mapped : nullptr;
    std::vector<Plan> plans(pieces.size());
    BatchRunner::forEach(pieces.size(), jobs, [&](size_t i) {
        if (!stop.stop_requested()) plans[i] = planPiece(source, sourceFrames, pieces[i], stop);
    });
    // The pieces checked whole first, as they take the longest, then the parts: the first of
    // every piece, then the second, and so on, so that each piece's parts end in order, near
    // one another, and the pieces' digests are taken at once.
    std::vector<Part> work;
    for (size_t i = 0; i < pieces.size(); ++i)
        if (!plans[i].parted) work.push_back({i, 0, 0, std::nullopt});
    for (size_t k = 0, more = 1; more; ++k) {
        more = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Plan& plan = plans[i];
            if (!plan.parted || k >= plan.parts) continue;
            const auto begin = static_cast<int64_t>(k) * plan.partLength;
            const bool last = k + 1 == plan.parts;
            work.push_back(
                {i, k, begin, last ? std::nullopt : std::optional(begin + plan.partLength)});
            more = 1;
        }
    }
    DecoderPool pool;
    BatchRunner::forEach(work.size(), jobs, [&](size_t w) {
        const Part& part = work[w];
        const PieceRange& range = pieces[part.piece];
        Plan& plan = plans[part.piece];
        if (stop.stop_requested()) return;
        if (!plan.parted) {
            checks[part.piece] = checkWhole(source, sourceFrames, range, stop);
        } else if (plan.parted->add(part.index,
                                    checkPart(source, range, plan.offset, part,
                                              {sourceFrames, plan.frames.get()}, pool, stop))) {
            checks[part.piece] = plan.parted->result(source, sourceFrames, stop);
        }
    });
    for (PieceCheck& c : checks)
        if (!c.checked && c.reason.empty()) c.reason = kStopped;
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
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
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
            // A piece after the one that reaches the end holds samples that one holds already.
            if (k + 1 < order.size())
                return {false, pieces[order[k + 1]].output + " overlaps the piece before it"};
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
