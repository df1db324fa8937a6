/*
 * Cuts a FLAC file at the level of its frames, on one or more threads. The calling thread searches
 * for the range's first frame, walks on from there, groups whole frames into runs whose output
 * offsets are fixed in advance, and hashes the decoded samples in order. Pool threads renumber and
 * decode the runs, and a writer task stores them in order. Partial frames at the ends are decoded
 * and stored again by the calling thread, the first before any run, the last once the runs are
 * hashed. Runs pass between threads through their done flag, under the RunWriter's mutex.
 */
#include "FlacDirectCut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FileAvio.h"
#include "FlacCut.h"
#include "FlacFrameIndex.h"
#include "FlacFrameNumber.h"
#include "FlacFrameScanner.h"
#include "FlacVerbatimFrame.h"
#include "InputMedia.h"
#include "Md5.h"
#include "RunControl.h"
#include "ThreadPool.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {
namespace {

constexpr int kStreamInfoBytes = 34;
// The inner frames go to the decoding threads in runs of about this many samples.
constexpr int64_t kRunSamples = 1 << 16;
// How close to the range's start, in bytes, the search for its first frame comes before the
// frames are scanned one after another.
constexpr int64_t kSearchCloseBytes = int64_t{2} << 20;
constexpr int kSearchSteps = 48;
constexpr int kStretchesAhead = 4;

struct StreamInfo {
    int minBlock = 0;
    int maxBlock = 0;
    int minFrame = 0;
    int maxFrame = 0;
    int rate = 0;
    int channels = 0;
    int bits = 0;
    int64_t total = 0;  // 0: unknown
};

// The fields are big-endian and not all aligned to bytes. For 44100 Hz, stereo and 16 bits, bytes
// 10 to 13 are 0A C4 42 F0: the rate is 0xA000 | 0xC40 | 4 = 44100, the channels (0x21 & 7) + 1 =
// 2 and the bits (0 | 15) + 1 = 16. The low four bits of byte 13 are the top of the 36-bit sample
// count.
std::optional<StreamInfo> parseStreamInfo(const uint8_t* p, int size) {
    if (!p || size < kStreamInfoBytes) return std::nullopt;
    StreamInfo info;
    info.minBlock = p[0] << 8 | p[1];
    info.maxBlock = p[2] << 8 | p[3];
    info.minFrame = p[4] << 16 | p[5] << 8 | p[6];
    info.maxFrame = p[7] << 16 | p[8] << 8 | p[9];
    info.rate = p[10] << 12 | p[11] << 4 | p[12] >> 4;
    info.channels = ((p[12] >> 1) & 7) + 1;
    info.bits = ((p[12] & 1) << 4 | p[13] >> 4) + 1;
    info.total =
        int64_t{p[13] & 0x0F} << 32 | int64_t{p[14]} << 24 | p[15] << 16 | p[16] << 8 | p[17];
    return info;
}

// Reads exactly size bytes, going on after short reads and interrupts. Reaching the file's end
// before that counts as a failure.
bool readAt(int fd, uint8_t* to, size_t size, int64_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, to + got, size - got, offset + static_cast<int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool writeAt(int fd, const uint8_t* from, size_t size, int64_t offset) {
    size_t put = 0;
    while (put < size) {
        const ssize_t n = ::pwrite(fd, from + put, size - put, offset + static_cast<int64_t>(put));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        put += static_cast<size_t>(n);
    }
    return true;
}

// Where the frames start: after an ID3v2 tag, if any, "fLaC" and the metadata blocks; -1 when
// the file is not laid out so.
int64_t framesOffset(int fd, int64_t fileSize) {
    int64_t at = 0;
    uint8_t head[10];
    if (!readAt(fd, head, sizeof head, 0)) return -1;
    if (std::memcmp(head, "ID3", 3) == 0) {
        // Each size byte carries seven bits, so a set top bit means this is not a valid tag. Size
        // bytes 00 00 02 01 give 2 * 128 + 1 = 257, and the metadata starts at 10 + 257 = 267, or
        // at 277 when the flag for a footer is set.
        if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return -1;
        at = 10 + (int64_t{head[6]} << 21 | head[7] << 14 | head[8] << 7 | head[9]) +
             ((head[5] & 0x10) ? 10 : 0);
        if (!readAt(fd, head, 4, at)) return -1;
    }
    if (std::memcmp(head, "fLaC", 4) != 0) return -1;
    at += 4;
    // at grows by at least 4 each turn and may not pass fileSize, so a damaged chain of blocks
    // ends too.
    for (bool last = false; !last;) {
        uint8_t block[4];
        if (!readAt(fd, block, sizeof block, at)) return -1;
        last = block[0] & 0x80;
        at += 4 + (block[1] << 16 | block[2] << 8 | block[3]);
        if (at > fileSize) return -1;
    }
    return at;
}

// Decoders for the threads, each used by one thread at a time.
class Decoders {
public:
    explicit Decoders(const AVStream* stream) : stream_(stream) {}
    // Opens a new decoder outside the lock when none is free, so that threads starting together do
    // not wait for each other. Callers have to check for null. They give a decoder back after a
    // success; one that failed is dropped, so its state does not reach another run.
    CodecContextPtr take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                CodecContextPtr decoder = std::move(free_.back());
                free_.pop_back();
                return decoder;
            }
        }
        EngineError why;
        return InputMedia::openDecoder(stream_->codecpar, stream_->time_base, &why);
    }
    void give(CodecContextPtr decoder) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(decoder));
    }

private:
    const AVStream* stream_;
    std::mutex mutex_;
    std::vector<CodecContextPtr> free_;
};

// Decodes one frame of bytes and appends its samples [from, to) to signature, and, when pcm
// is given, leaves them there as values.
bool decodeFrame(AVCodecContext* decoder, AVPacket* packet, AVFrame* frame, const uint8_t* bytes,
                 const FlacFrame& flac, int from, int to, int channels, int bits,
                 std::vector<uint8_t>& signature, std::vector<int32_t>* pcm) {
    // The packet borrows bytes without owning them; the decoder copies data that has no reference
    // count, so the pointers can be cleared right after sending.
    packet->data = const_cast<uint8_t*>(bytes);
    packet->size = flac.bytes;
    const bool sent = avcodec_send_packet(decoder, packet) >= 0;
    packet->data = nullptr;
    packet->size = 0;
    if (!sent || avcodec_receive_frame(decoder, frame) < 0) return false;
    const bool ok = frame->nb_samples == flac.samples &&
                    FlacCut::signatureOf(frame, from, to, channels, bits, signature, pcm);
    av_frame_unref(frame);
    return ok;
}

// Byte buffers used again by the next run: fresh ones would be zeroed and faulted in anew.
class Buffers {
public:
    std::vector<uint8_t> take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        std::vector<uint8_t> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }
    void give(std::vector<uint8_t> buffer) {
        buffer.clear();
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> free_;
};

// A run of whole frames that one thread renumbers and decodes; the writer writes it.
struct Run {
    // The calling thread fills frames, numbers, outOffset and outBytes before it submits the run;
    // after that they are just read. The decoding thread makes out and signature, which are then
    // taken separately: out by the writer, signature by the calling thread.
    std::vector<FlacFrame> frames;
    std::vector<int64_t> numbers;  // each frame's first sample in the cut
    int64_t outOffset = 0;         // where its first frame goes in the output
    size_t outBytes = 0;
    std::vector<uint8_t> out;
    std::vector<uint8_t> signature;
    // Set and read under the RunWriter's mutex, which makes the run's results visible to the
    // thread that sees it true.
    bool done = false;
    ErrorCode error = ErrorCode::kNone;
    int errnoValue = 0;
};

// Reads the run's frames in one piece, writes each one renumbered to out and decodes the source's
// bytes for the signature. Each way out goes through finish, which sets error; the caller must
// then mark the run done in the RunWriter, or hashRun and the writer would wait for it for good.
void processRun(Run& run, int source, Decoders& decoders, Buffers& buffers, int channels,
                int bits) {
    const FlacFrame& first = run.frames.front();
    const FlacFrame& last = run.frames.back();
    std::vector<uint8_t> in = buffers.take();
    in.resize(static_cast<size_t>(last.offset + last.bytes - first.offset));
    run.out = buffers.take();
    run.out.resize(run.outBytes + 8);
    run.signature = buffers.take();
    const bool read = readAt(source, in.data(), in.size(), first.offset);
    const auto finish = [&](ErrorCode error) {
        run.error = error;
        buffers.give(std::move(in));
    };
    if (!read) {
        run.errnoValue = errno;
        return finish(ErrorCode::kRead);
    }
    CodecContextPtr decoder = decoders.take();
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    if (!decoder || !packet || !frame) return finish(ErrorCode::kOutOfMemory);
    size_t written = 0;
    for (size_t i = 0; i < run.frames.size(); ++i) {
        const FlacFrame& flac = run.frames[i];
        const uint8_t* bytes = in.data() + (flac.offset - first.offset);
        const size_t size = FlacFrameNumber::renumberBySample(
            bytes, static_cast<size_t>(flac.bytes), static_cast<uint64_t>(run.numbers[i]),
            run.out.data() + written);
        if (size == 0 || written + size > run.outBytes ||
            !decodeFrame(decoder.get(), packet.get(), frame.get(), bytes, flac, 0, flac.samples,
                         channels, bits, run.signature, nullptr))
            return finish(ErrorCode::kDecode);
        written += size;
    }
    decoders.give(std::move(decoder));
    run.out.resize(written);
    // The next run's offset was fixed from outBytes before this run was processed, so a different
    // length would leave a gap or an overlap in the output and is an error.
    finish(written == run.outBytes ? ErrorCode::kNone : ErrorCode::kDecode);
}

// Writes the runs in their order, on a thread of its own, as they are decoded.
class RunWriter {
public:
    RunWriter(int fd, Buffers& buffers) : fd_(fd), buffers_(buffers) {}

    void add(std::shared_ptr<Run> run) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(run));
        changed_.notify_all();
    }
    // A run is decoded: the writer may take it.
    void finish(Run& run) {
        std::lock_guard lock(mutex_);
        run.done = true;
        changed_.notify_all();
    }
    // Whether run is decoded, once it is when wait is set.
    bool decoded(const Run& run, bool wait) {
        std::unique_lock lock(mutex_);
        if (wait) changed_.wait(lock, [&] { return run.done; });
        return run.done;
    }
    // Waits while more than most runs wait to be written.
    void waitBelow(size_t most) {
        // Holds the calling thread back when writing is slower than decoding, which bounds the
        // memory held in decoded runs. closing_ ends the wait too, as nothing more is added then.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() <= most || closing_; });
    }
    // No run is added any more; the writer ends once it has written those it has.
    void close() {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    void waitDone() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
    }
    // Runs on its own thread until closed; or, when inline, writes what is done and returns.
    void work(bool once) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Without a writer thread this stops at the first run not yet decoded instead of
            // waiting. finished_ then stays unset, so waitDone must not be called in that mode.
            if (once && (queue_.empty() || !queue_.front()->done)) return;
            // The front run must be done before it is taken, even if later ones already are, which
            // keeps the writes in order. After closing, the runs still queued are taken before the
            // loop ends.
            changed_.wait(lock, [&] {
                return (!queue_.empty() && queue_.front()->done) || (closing_ && queue_.empty());
            });
            if (queue_.empty()) break;
            std::shared_ptr<Run> run = std::move(queue_.front());
            queue_.pop_front();
            // Runs that failed, or that come after a failed write or an abort, are still taken off
            // the queue and their buffers given back, so that waiting threads move on.
            const bool write = run->error == ErrorCode::kNone && error_ == 0 && !closing_abort_;
            lock.unlock();
            const bool ok =
                !write || writeAt(fd_, run->out.data(), run->out.size(), run->outOffset);
            const int failure = ok ? 0 : errno;
            buffers_.give(std::move(run->out));
            lock.lock();
            if (!ok && error_ == 0) error_ = failure;
            changed_.notify_all();
        }
        finished_ = true;
        changed_.notify_all();
    }
    // Drops what is not written yet.
    void abort() {
        // Both flags are needed: closing_ lets work end once the queue is empty, and
        // closing_abort_ makes it skip the writes on the way there.
        std::lock_guard lock(mutex_);
        closing_abort_ = true;
        closing_ = true;
        changed_.notify_all();
    }
    // The errno of the first write that failed, 0 while none did.
    int error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    int fd_;
    Buffers& buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Run>> queue_;
    bool closing_ = false;
    bool closing_abort_ = false;
    bool finished_ = false;
    int error_ = 0;
};

// What STREAMINFO states of the frames written, in their order.
class FrameTally {
public:
    // Folds in the previous frame's block before storing its own, so that the last one stays out
    // of the minimum. Blocks of 4096, 4096 and 1000 leave minBlock_ at 4096 with 1000 in
    // lastBlock_; a single frame leaves minBlock_ at 0, and fill then states lastBlock_.
    void add(int samples, size_t bytes) {
        const int size = static_cast<int>(bytes);
        if (samples_ > 0) {
            minBlock_ = minBlock_ ? std::min(minBlock_, lastBlock_) : lastBlock_;
            maxBlock_ = std::max(maxBlock_, lastBlock_);
        }
        lastBlock_ = samples;
        maxBlock_ = std::max(maxBlock_, samples);
        minFrame_ = minFrame_ ? std::min(minFrame_, size) : size;
        maxFrame_ = std::max(maxFrame_, size);
        samples_ += samples;
    }
    int64_t samples() const { return samples_; }
    void fill(FlacStreamInfo::Fields* info) const {
        info->totalSamples = samples_;
        // The last frame's block, which may be shorter, is not the stream's least.
        info->minBlock = minBlock_ ? minBlock_ : lastBlock_;
        info->maxBlock = maxBlock_;
        info->minFrameBytes = minFrame_;
        info->maxFrameBytes = maxFrame_;
    }

private:
    int64_t samples_ = 0;
    int minBlock_ = 0;
    int maxBlock_ = 0;
    int minFrame_ = 0;
    int maxFrame_ = 0;
    int lastBlock_ = 0;
};

// A frame that holds the range's samples of the source's frame, from from to to.
struct EdgeFrame {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> signature;
};

}  // namespace

// A count below 1 becomes 1, which makes copy decode and write each run on the calling thread.
FlacDirectCut::FlacDirectCut(InputMedia& input, const std::string& path, RunControl& control,
                             DirectCut::Output output, int threads)
    : input_(input),
      path_(path),
      control_(control),
      output_(std::move(output)),
      threads_(std::max(threads, 1)) {}

DirectCut::Result FlacDirectCut::copy(int64_t startSample, int64_t endSample,
                                      FlacStreamInfo::Fields* info) {
    using Result = DirectCut::Result;
    const AVStream* audio = input_.audio();
    const AVCodecParameters* par = audio->codecpar;
    const std::optional<StreamInfo> streamInfo =
        parseStreamInfo(par->extradata, par->extradata_size);
    // Timestamps have to be sample numbers of the source, hence the start at 0 and the time base
    // of one sample: startSample and endSample are compared directly with the frames' first
    // samples.
    if (!streamInfo || input_.startPts() != 0 || streamInfo->maxBlock == 0 ||
        streamInfo->channels != par->ch_layout.nb_channels || streamInfo->bits < 4 ||
        av_cmp_q(audio->time_base, AVRational{1, par->sample_rate}) != 0)
        return Result::kUnsuitable;
    const int channels = streamInfo->channels;
    const int bits = streamInfo->bits;
    varnek::UniqueFd source(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!source.valid() || ::fstat(source.get(), &status) != 0) return Result::kUnsuitable;
    const int64_t fileSize = status.st_size;
    const int64_t framesAt = framesOffset(source.get(), fileSize);
    if (framesAt < 0) return Result::kUnsuitable;

    // The first frame says how the stream numbers its frames.
    uint8_t head[16] = {};
    if (!readAt(source.get(), head, std::min<size_t>(sizeof head, fileSize - framesAt), framesAt))
        return Result::kUnsuitable;
    FlacFrameScanner::Stream stream;
    stream.channels = channels;
    stream.bitsPerSample = bits;
    stream.sampleRate = streamInfo->rate;
    stream.variable = head[1] & 1;
    stream.blockSize = streamInfo->maxBlock;
    stream.maxBlockSize = streamInfo->maxBlock;
    stream.maxFrameBytes = streamInfo->maxFrame;
    const FlacFrameScanner scanner(stream);
    const std::optional<FlacFrameScanner::Header> firstHeader = scanner.header(head, sizeof head);
    // A stream numbered by frame gives a frame's position as its number times the block size,
    // which needs one block size throughout. A first number other than 0 would offset the
    // positions.
    if (!firstHeader || firstHeader->number != 0 ||
        (!stream.variable && streamInfo->minBlock != streamInfo->maxBlock))
        return Result::kUnsuitable;

    // The last frame at or before the range's start, found by probing the file where the
    // samples' share of its length puts it.
    int64_t from = framesAt;
    int64_t fromSample = 0;
    // from stays at a frame that starts at or before startSample, so a search that stops early
    // costs more scanning but loses no frames. high is the file's end, or where a probe found a
    // later frame or none at all.
    if (startSample > 0) {
        int64_t high = fileSize;
        int64_t highSample = streamInfo->total > 0 ? streamInfo->total : -1;
        const size_t window = 2 * scanner.overlap();
        for (int step = 0; step < kSearchSteps && high - from > kSearchCloseBytes; ++step) {
            int64_t guess = from + (high - from) / 2;
            // With 64 MiB between from and high, samples 0 to 10,000,000 and startSample
            // 2,500,000, the guess is 16 MiB less the window, kept between 1 MiB and 63 MiB.
            // Without a known total, highSample is -1 and the span is halved until a probe lands
            // past the start.
            if (highSample > fromSample && step % 4 != 3) {
                // Interpolated, a little early; every fourth step halves instead.
                guess = from +
                        static_cast<int64_t>(static_cast<double>(startSample - fromSample) /
                                             static_cast<double>(highSample - fromSample) *
                                             static_cast<double>(high - from)) -
                        static_cast<int64_t>(window);
                guess = std::clamp(guess, from + (high - from) / 64, high - (high - from) / 64);
            }
            bool failed = false;
            const FlacFrameScanner::Result probe = FlacFrameIndex::scanAt(
                source.get(), fileSize, scanner, guess, window, false, &failed);
            if (failed) return Result::kUnsuitable;
            if (probe.frames.empty()) {
                high = guess;
                continue;
            }
            const FlacFrame& found = probe.frames.front();
            if (found.firstSample <= startSample) {
                from = found.offset;
                fromSample = found.firstSample;
                if (startSample < found.firstSample + found.samples) break;
            } else {
                high = found.offset;
                highSample = found.firstSample;
            }
        }
    }

    // The frames are written after the muxer's header.
    if (const int flushed = av_interleaved_write_frame(output_.format, nullptr); flushed < 0) {
        control_.fail(ErrorCode::kWrite, "flushing the muxer", flushed);
        return Result::kFailed;
    }
    AVIOContext* pb = output_.format->pb;
    avio_flush(pb);
    if (output_.avio->failed() || pb->error < 0) {
        control_.fail(ErrorCode::kWrite, "writing the header", pb->error);
        return Result::kFailed;
    }
    const int outFd = output_.fd;
    int64_t outAt = avio_tell(pb);

    Decoders decoders(audio);
    Md5 md5;
    FrameTally tally;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    if (!md5.valid() || !packet || !frame) {
        control_.fail(ErrorCode::kOutOfMemory, "decoding the frames");
        return Result::kFailed;
    }
    // Just the scale for progress reports. When the range is open-ended and the total unknown, the
    // subtraction gives 0 or less, and 1 is used.
    const int64_t rangeSamples = endSample != INT64_MAX
                                     ? endSample - startSample
                                     : std::max<int64_t>(streamInfo->total - startSample, 1);
    int64_t origin = -1;  // the source's sample that is the cut's first

    // A frame at an end: decoded here, and stored verbatim holding [from, to).
    const auto edgeFrame = [&](const FlacFrame& flac, int frameFrom, int frameTo, EdgeFrame* edge) {
        // For frames of 4096 samples and a start at 10000, the frame at 8192 is cut to [1808,
        // 4096): 2288 samples with the number 8192 + 1808 - 10000 = 0. The next whole frame, at
        // 12288, then gets the number 2288.
        std::vector<uint8_t> bytes(static_cast<size_t>(flac.bytes));
        if (!readAt(source.get(), bytes.data(), bytes.size(), flac.offset))
            return control_.failErrno(ErrorCode::kRead, "reading a frame");
        CodecContextPtr decoder = decoders.take();
        std::vector<int32_t> pcm;
        if (!decoder || !decodeFrame(decoder.get(), packet.get(), frame.get(), bytes.data(), flac,
                                     frameFrom, frameTo, channels, bits, edge->signature, &pcm))
            return control_.fail(ErrorCode::kDecode, "a FLAC frame that does not decode");
        decoders.give(std::move(decoder));
        edge->bytes = FlacVerbatimFrame::encode(
            pcm.data(), frameTo - frameFrom, channels, bits, par->sample_rate,
            static_cast<uint64_t>(flac.firstSample + frameFrom - origin));
        if (edge->bytes.empty()) return control_.fail(ErrorCode::kDecode, "storing a frame");
        return true;
    };
    const auto writeEdge = [&](const EdgeFrame& edge, int samples) {
        // Hashes on the spot, so every sample of the cut before this frame must have been hashed
        // already.
        if (!writeAt(outFd, edge.bytes.data(), edge.bytes.size(), outAt))
            return control_.failErrno(ErrorCode::kWrite, "writing a frame");
        outAt += static_cast<int64_t>(edge.bytes.size());
        md5.update(edge.signature.data(), edge.signature.size());
        tally.add(samples, edge.bytes.size());
        return true;
    };

    std::deque<std::shared_ptr<Run>> runs;  // in order, not yet hashed
    std::shared_ptr<Run> building;
    std::optional<FlacFrame> lastEdge;
    int lastFrom = 0;
    int lastTo = 0;
    const size_t inFlight = static_cast<size_t>(threads_) + 4;
    const bool threaded = threads_ > 1;
    Buffers buffers;
    RunWriter writer(outFd, buffers);
    ThreadPool& pool = ThreadPool::decoding();
    // Declared after what the tasks use, so that it waits for them before those go.
    TaskGroup tasks(pool);
    // Ends the writer's thread on every way out; after a failure without writing on.
    struct Closer {
        RunWriter& writer;
        bool completed = false;
        // Runs before the destructor of tasks, which is declared earlier, so the writer is told to
        // end before the TaskGroup waits for it.
        ~Closer() {
            if (!completed) writer.abort();
        }
    } closer{writer};
    if (threaded && !tasks.run([&writer] { writer.work(false); })) {
        control_.fail(ErrorCode::kOutOfMemory, "a thread for writing");
        return Result::kFailed;
    }
    FlacFrameIndex index(source.get(), fileSize, scanner, from, fromSample, pool,
                         threaded ? kStretchesAhead : 0);

    // Hashes the run at the front once it is decoded; with wait, waits for it.
    const auto hashRun = [&](bool wait) {
        // MD5 takes the samples in order, so just the front run is looked at, even if later ones
        // are decoded.
        if (runs.empty()) return true;
        std::shared_ptr<Run> run = runs.front();
        if (!writer.decoded(*run, wait)) return true;
        runs.pop_front();
        if (run->error != ErrorCode::kNone) {
            if (run->error == ErrorCode::kRead) {
                errno = run->errnoValue;
                return control_.failErrno(run->error, "reading the frames");
            }
            return control_.fail(run->error, "a FLAC frame that does not decode");
        }
        md5.update(run->signature.data(), run->signature.size());
        buffers.give(std::move(run->signature));
        control_.report(run->numbers.back(), rangeSamples);
        if (const int error = writer.error(); error != 0) {
            errno = error;
            return control_.failErrno(ErrorCode::kWrite, "writing the frames");
        }
        return true;
    };
    const auto submit = [&] {
        if (!building) return true;
        std::shared_ptr<Run> run = std::move(building);
        building.reset();
        // Queued in both places before the task starts, so the output and the hash keep the
        // source's order, whatever order the runs finish in.
        runs.push_back(run);
        writer.add(run);
        auto task = [run, &decoders, &buffers, &writer, sourceFd = source.get(), channels, bits] {
            processRun(*run, sourceFd, decoders, buffers, channels, bits);
            writer.finish(*run);
        };
        // When the pool does not take the task, the run is decoded here; the writer's thread, if
        // there is one, still writes it.
        if (!threaded || !tasks.run(task)) {
            task();
            if (!threaded) writer.work(true);
        }
        // One run is hashed for each one added, so that the threads always have runs to decode
        // while this thread hashes.
        while (runs.size() >= inFlight)
            if (!hashRun(true)) return false;
        // Hashing does not wait for writing, so the writer's queue needs its own bound. With 4
        // threads inFlight is 8: hashing leaves at most 7 runs in runs, and up to 8 may wait for
        // the writer.
        writer.waitBelow(inFlight);
        return true;
    };

    std::vector<FlacFrame> frames;
    bool ended = false;
    while (!ended) {
        if (control_.stopRequested()) {
            control_.fail(ErrorCode::kStopped, "");
            return Result::kFailed;
        }
        const FlacFrameIndex::Status next = index.next(frames);
        if (next == FlacFrameIndex::Status::kRead) {
            control_.failErrno(ErrorCode::kRead, "reading the frames");
            return Result::kFailed;
        }
        // Frames that stop following each other before the range's end: the packet loop
        // reads such a file as FFmpeg does.
        if (next == FlacFrameIndex::Status::kBroken) return Result::kUnsuitable;
        if (next == FlacFrameIndex::Status::kEnd) break;
        for (const FlacFrame& flac : frames) {
            const int64_t frameFrom =
                std::clamp<int64_t>(startSample - flac.firstSample, 0, flac.samples);
            const int64_t frameTo =
                std::clamp<int64_t>(endSample - flac.firstSample, 0, flac.samples);
            // Frames before the range, met because the search stops short of its start, are passed
            // over; the first frame at or past endSample ends the loop.
            if (frameTo <= frameFrom) {
                if (flac.firstSample >= endSample) ended = true;
                if (ended) break;
                continue;
            }
            if (origin < 0) origin = flac.firstSample + frameFrom;
            const bool whole = frameFrom == 0 && frameTo == flac.samples;
            // Nothing of the cut comes before this frame, so it can be written and hashed at once.
            // A range inside one frame ends up here too: [9000, 10000) in the frame at 8192
            // becomes [808, 1808), a single frame of 1000 samples.
            if (!whole && tally.samples() == 0 && !building && runs.empty()) {
                // The frame at the start: its samples come first in the signature.
                EdgeFrame edge;
                if (!edgeFrame(flac, static_cast<int>(frameFrom), static_cast<int>(frameTo),
                               &edge) ||
                    !writeEdge(edge, static_cast<int>(frameTo - frameFrom)))
                    return Result::kFailed;
            } else if (!whole) {
                // Kept until the runs are done, as its samples come last in the signature and must
                // be hashed after theirs.
                lastEdge = flac;
                lastFrom = static_cast<int>(frameFrom);
                lastTo = static_cast<int>(frameTo);
            } else {
                if (!building) {
                    building = std::make_shared<Run>();
                    building->outOffset = outAt;
                }
                const int64_t number = flac.firstSample - origin;
                // The size is known without encoding, as just the coded number changes length.
                // Going from frame number 3, one byte, to sample number 2288, three bytes, makes
                // the frame 2 bytes longer. outAt can thus move on before the run is decoded.
                const size_t size = static_cast<size_t>(flac.bytes - flac.numberBytes) +
                                    FlacVerbatimFrame::codedNumber(number).size();
                building->frames.push_back(flac);
                building->numbers.push_back(number);
                building->outBytes += size;
                outAt += static_cast<int64_t>(size);
                tally.add(flac.samples, size);
                // At 4096 samples a frame, a run is handed over with its 16th frame, at 65536
                // samples.
                if (number + flac.samples - building->numbers.front() >= kRunSamples && !submit())
                    return Result::kFailed;
            }
            if (flac.firstSample + frameTo >= endSample) {
                ended = true;
                break;
            }
        }
    }
    if (!submit()) return Result::kFailed;
    while (!runs.empty())
        if (!hashRun(true)) return Result::kFailed;
    writer.close();
    if (threaded) writer.waitDone();
    closer.completed = true;
    // A write can fail after the last run was hashed, so the error is asked for again now that the
    // writer has ended.
    if (const int error = writer.error(); error != 0) {
        errno = error;
        control_.failErrno(ErrorCode::kWrite, "writing the frames");
        return Result::kFailed;
    }
    if (origin < 0) {
        control_.fail(ErrorCode::kBadRange, "the range holds no packet of the source");
        return Result::kFailed;
    }
    if (lastEdge) {
        EdgeFrame edge;
        if (!edgeFrame(*lastEdge, lastFrom, lastTo, &edge) || !writeEdge(edge, lastTo - lastFrom))
            return Result::kFailed;
    }
    // pb still stands at the header's end, as the frames were written past it; without the seek,
    // the muxer's next write would land on them.
    if (const int64_t moved = avio_seek(pb, outAt, SEEK_SET); moved != outAt) {
        control_.fail(ErrorCode::kWrite, "seeking past the frames",
                      moved < 0 ? static_cast<int>(moved) : 0);
        return Result::kFailed;
    }
    tally.fill(info);
    info->md5 = md5.finish();
    if (!md5.valid()) {
        control_.fail(ErrorCode::kOutOfMemory, "the MD5 signature");
        return Result::kFailed;
    }
    return Result::kDone;
}

}  // namespace qoravtool
