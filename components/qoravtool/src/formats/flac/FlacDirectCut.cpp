#include "formats/flac/FlacDirectCut.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "analysis/InputMedia.h"
#include "core/FileAvio.h"
#include "core/FileIo.h"
#include "core/Md5.h"
#include "core/RunControl.h"
#include "core/ThreadPool.h"
#include "formats/flac/FlacCut.h"
#include "formats/flac/FlacFile.h"
#include "formats/flac/FlacFrameIndex.h"
#include "formats/flac/FlacFrameNumber.h"
#include "formats/flac/FlacFrameScanner.h"
#include "formats/flac/FlacVerbatimFrame.h"

namespace qoravtool {
namespace {

// The inner frames go to the decoding threads in runs of about this many samples.
constexpr int64_t kRunSamples = 1 << 16;
constexpr int kStretchesAhead = 4;

// Decoders for the threads, each used by one thread at a time.
class Decoders {
public:
    explicit Decoders(const AVStream* stream) : stream_(stream) {}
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
    std::vector<FlacFrame> frames;
    std::vector<int64_t> numbers;  // each frame's first sample in the cut
    int64_t outOffset = 0;         // where its first frame goes in the output
    size_t outBytes = 0;
    std::vector<uint8_t> out;
    std::vector<uint8_t> signature;
    std::atomic<bool> done{false};
    ErrorCode error = ErrorCode::kNone;
    int errnoValue = 0;
};

void processRun(Run& run, int source, Decoders& decoders, Buffers& buffers, int channels,
                int bits) {
    const FlacFrame& first = run.frames.front();
    const FlacFrame& last = run.frames.back();
    std::vector<uint8_t> in = buffers.take();
    in.resize(static_cast<size_t>(last.offset + last.bytes - first.offset));
    run.out = buffers.take();
    run.out.resize(run.outBytes + 8);
    run.signature = buffers.take();
    const bool read = readAll(source, in.data(), in.size(), first.offset);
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
    finish(written == run.outBytes ? ErrorCode::kNone : ErrorCode::kDecode);
}

// Runs taken in their order, as they are decoded, by a thread of its own (or, inline, by the
// caller): the writer writes them, the hasher adds their samples to the MD5.
class RunQueue {
public:
    // take: what is done with each run; false stops the queue, with the errno or the run's
    // error as failure().
    explicit RunQueue(std::function<bool(Run&)> take) : take_(std::move(take)) {}

    void add(std::shared_ptr<Run> run) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(run));
        changed_.notify_all();
    }
    // Some run is decoded.
    void wake() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    // Waits while more than most runs wait to be taken.
    void waitBelow(size_t most) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() <= most || closing_; });
    }
    // No run is added any more; once those there are taken, the queue's thread ends.
    void close() {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    // The same, dropping what is not taken yet.
    void abort() {
        std::lock_guard lock(mutex_);
        dropping_ = true;
        closing_ = true;
        changed_.notify_all();
    }
    void waitDone() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
    }
    // On the queue's thread: takes runs until closed. once: takes the decoded runs at the
    // front, then returns.
    void work(bool once) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (once && (queue_.empty() || !queue_.front()->done)) return;
            changed_.wait(lock, [&] {
                return (!queue_.empty() && queue_.front()->done) || (closing_ && queue_.empty());
            });
            if (queue_.empty()) break;
            std::shared_ptr<Run> run = std::move(queue_.front());
            queue_.pop_front();
            const bool take = !failed_ && !dropping_;
            lock.unlock();
            errno = 0;
            const bool ok = !take || take_(*run);
            const int failure = ok ? 0 : (errno != 0 ? errno : EIO);
            run.reset();
            lock.lock();
            if (!ok && !failed_) {
                failed_ = true;
                errno_ = failure;
            }
            changed_.notify_all();
        }
        finished_ = true;
        changed_.notify_all();
    }
    // Whether a run was not taken, and the errno then.
    bool failed(int* error) {
        std::lock_guard lock(mutex_);
        *error = errno_;
        return failed_;
    }

private:
    std::function<bool(Run&)> take_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Run>> queue_;
    bool closing_ = false;
    bool dropping_ = false;
    bool finished_ = false;
    bool failed_ = false;
    int errno_ = 0;
};

// What STREAMINFO states of the frames written, in their order.
class FrameTally {
public:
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
    const std::unique_ptr<FlacFile> file = FlacFile::open(path_, par);
    if (!file || input_.startPts() != 0 ||
        av_cmp_q(audio->time_base, AVRational{1, par->sample_rate}) != 0)
        return Result::kUnsuitable;
    const FlacFrameScanner& scanner = file->scanner();
    const int channels = scanner.stream().channels;
    const int bits = scanner.stream().bitsPerSample;
    const int64_t fileSize = file->size();
    // The last frame at or before the range's start.
    const FlacFile::Position start = file->frameBefore(startSample);
    const int64_t from = start.offset;
    const int64_t fromSample = start.sample;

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
    const int64_t rangeSamples = endSample != INT64_MAX
                                     ? endSample - startSample
                                     : std::max<int64_t>(file->totalSamples() - startSample, 1);
    int64_t origin = -1;  // the source's sample that is the cut's first

    // A frame at an end: decoded here, and stored verbatim holding [from, to).
    const auto edgeFrame = [&](const FlacFrame& flac, int frameFrom, int frameTo, EdgeFrame* edge) {
        std::vector<uint8_t> bytes(static_cast<size_t>(flac.bytes));
        if (!readAll(file->fd(), bytes.data(), bytes.size(), flac.offset))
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
        if (!writeFully(outFd, edge.bytes.data(), edge.bytes.size(), outAt))
            return control_.failErrno(ErrorCode::kWrite, "writing a frame");
        outAt += static_cast<int64_t>(edge.bytes.size());
        md5.update(edge.signature.data(), edge.signature.size());
        tally.add(samples, edge.bytes.size());
        return true;
    };

    std::shared_ptr<Run> building;
    std::optional<FlacFrame> lastEdge;
    int lastFrom = 0;
    int lastTo = 0;
    bool started = false;  // a run went out
    const size_t inFlight = static_cast<size_t>(threads_) + 4;
    const bool threaded = threads_ > 1;
    Buffers buffers;
    // The first run that failed to decode or read, as the hasher found it.
    ErrorCode runError = ErrorCode::kNone;
    int runErrno = 0;
    RunQueue writer([&buffers, outFd](Run& run) {
        if (run.error != ErrorCode::kNone) return true;  // the hasher reports it
        const bool ok = writeFully(outFd, run.out.data(), run.out.size(), run.outOffset);
        buffers.give(std::move(run.out));
        return ok;
    });
    // One thread only hashes, in order, while the others decode and write.
    RunQueue hasher([&, rangeSamples](Run& run) {
        if (run.error != ErrorCode::kNone) {
            runError = run.error;
            runErrno = run.errnoValue;
            return false;
        }
        md5.update(run.signature.data(), run.signature.size());
        buffers.give(std::move(run.signature));
        control_.report(run.numbers.back(), rangeSamples);
        return true;
    });
    ThreadPool& pool = ThreadPool::decoding();
    // Declared after what the tasks use, so that it waits for them before those go.
    TaskGroup tasks(pool);
    // Ends the queues' threads on every way out; after a failure without taking more runs.
    struct Closer {
        RunQueue& writer;
        RunQueue& hasher;
        bool completed = false;
        ~Closer() {
            if (!completed) {
                writer.abort();
                hasher.abort();
            }
        }
    } closer{writer, hasher};
    if (threaded && (!tasks.run([&writer] { writer.work(false); }) ||
                     !tasks.run([&hasher] { hasher.work(false); }))) {
        control_.fail(ErrorCode::kOutOfMemory, "a thread for the frames");
        return Result::kFailed;
    }
    FlacFrameIndex index(file->fd(), fileSize, scanner, from, fromSample, pool,
                         threaded ? kStretchesAhead : 0);

    // Why the queues stopped, once one did.
    const auto queuesFailed = [&] {
        int error = 0;
        if (hasher.failed(&error)) {
            if (runError == ErrorCode::kRead) {
                errno = runErrno;
                return !control_.failErrno(runError, "reading the frames");
            }
            return !control_.fail(runError, "a FLAC frame that does not decode");
        }
        if (writer.failed(&error)) {
            errno = error;
            return !control_.failErrno(ErrorCode::kWrite, "writing the frames");
        }
        return false;
    };
    const auto submit = [&] {
        if (!building) return true;
        std::shared_ptr<Run> run = std::move(building);
        building.reset();
        started = true;
        writer.add(run);
        hasher.add(run);
        auto task = [run, &decoders, &buffers, &writer, &hasher, sourceFd = file->fd(), channels,
                     bits] {
            processRun(*run, sourceFd, decoders, buffers, channels, bits);
            run->done = true;
            writer.wake();
            hasher.wake();
        };
        if (!threaded || !tasks.run(task)) {
            task();
            if (!threaded) {
                writer.work(true);
                hasher.work(true);
            }
        }
        // The threads keep enough runs decoded ahead of the hasher.
        writer.waitBelow(inFlight);
        hasher.waitBelow(inFlight);
        return !queuesFailed();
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
            if (frameTo <= frameFrom) {
                if (flac.firstSample >= endSample) ended = true;
                if (ended) break;
                continue;
            }
            if (origin < 0) origin = flac.firstSample + frameFrom;
            const bool whole = frameFrom == 0 && frameTo == flac.samples;
            if (!whole && tally.samples() == 0 && !building && !started) {
                // The frame at the start: its samples come first in the signature.
                EdgeFrame edge;
                if (!edgeFrame(flac, static_cast<int>(frameFrom), static_cast<int>(frameTo),
                               &edge) ||
                    !writeEdge(edge, static_cast<int>(frameTo - frameFrom)))
                    return Result::kFailed;
            } else if (!whole) {
                lastEdge = flac;
                lastFrom = static_cast<int>(frameFrom);
                lastTo = static_cast<int>(frameTo);
            } else {
                if (!building) {
                    building = std::make_shared<Run>();
                    building->outOffset = outAt;
                }
                const int64_t number = flac.firstSample - origin;
                const size_t size = static_cast<size_t>(flac.bytes - flac.numberBytes) +
                                    FlacFrameNumber::coded(number).size();
                building->frames.push_back(flac);
                building->numbers.push_back(number);
                building->outBytes += size;
                outAt += static_cast<int64_t>(size);
                tally.add(flac.samples, size);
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
    writer.close();
    hasher.close();
    if (threaded) {
        writer.waitDone();
        hasher.waitDone();
    }
    closer.completed = true;
    if (queuesFailed()) return Result::kFailed;
    if (origin < 0) {
        control_.fail(ErrorCode::kBadRange, "the range holds no packet of the source");
        return Result::kFailed;
    }
    if (lastEdge) {
        EdgeFrame edge;
        if (!edgeFrame(*lastEdge, lastFrom, lastTo, &edge) || !writeEdge(edge, lastTo - lastFrom))
            return Result::kFailed;
    }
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
