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
#include "core/BoundedTasks.h"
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
// The stretches the frames are scanned in, which the runs then decode from: short, so that a
// cut holds little of the file at a time.
constexpr size_t kStretchBytes = size_t{1} << 20;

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

// Decodes the frame flac of the scan's bytes into frame; false when it does not decode to its
// samples of channels. The packet shares the scan's buffer.
bool decodeOnly(AVCodecContext* decoder, AVPacket* packet, AVFrame* frame, const FileBytes& scanned,
                const FlacFrame& flac, int channels) {
    const uint8_t* bytes = scanned.frame(flac);
    if (!bytes) return false;
    packet->buf = av_buffer_ref(scanned.buffer.get());
    if (!packet->buf) return false;
    packet->data = const_cast<uint8_t*>(bytes);
    packet->size = flac.bytes;
    const bool sent = avcodec_send_packet(decoder, packet) >= 0;
    av_packet_unref(packet);
    if (!sent || avcodec_receive_frame(decoder, frame) < 0) return false;
    if (frame->nb_samples == flac.samples && frame->ch_layout.nb_channels == channels) return true;
    av_frame_unref(frame);
    return false;
}

// The same, then appends its samples [from, to) to signature, and, when pcm is given, leaves
// them there as values.
bool decodeFrame(AVCodecContext* decoder, AVPacket* packet, AVFrame* frame,
                 const FileBytes& scanned, const FlacFrame& flac, int from, int to, int channels,
                 int bits, std::vector<uint8_t>& signature, std::vector<int32_t>* pcm) {
    if (!decodeOnly(decoder, packet, frame, scanned, flac, channels)) return false;
    const bool ok = FlacCut::signatureOf(frame, from, to, channels, bits, signature, pcm);
    av_frame_unref(frame);
    return ok;
}

// Whether a decoded frame's bytes are, as they stand, what the signature covers: interleaved
// 16-bit samples of a 16-bit stream, on this little-endian machine.
bool signedAsDecoded(const AVFrame* frame, int bits) {
    return bits == 16 && frame->format == AV_SAMPLE_FMT_S16;
}

// Byte buffers used again by the next run: fresh ones would be zeroed and faulted in anew. They
// come back as they were left, so that a buffer resized to about its former size is not
// zeroed again.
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
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> free_;
};

// A run of whole frames that one thread renumbers and decodes; the writer writes it.
struct Run {
    std::shared_ptr<const FileBytes> bytes;  // as the scan read them, holding the frames
    std::vector<FlacFrame> frames;
    std::vector<int64_t> numbers;  // each frame's first sample in the cut
    int64_t outOffset = 0;         // where its first frame goes in the output
    size_t outBytes = 0;
    std::vector<uint8_t> out;
    // What the signature covers: the decoded frames themselves when their bytes are it, else
    // their samples converted.
    std::vector<FramePtr> decoded;
    std::vector<uint8_t> signature;
    std::atomic<bool> done{false};
    ErrorCode error = ErrorCode::kNone;
};

// Decodes the run's frames from the bytes the scan read, for the signature, and renumbers them
// into run.out.
void processRun(Run& run, Decoders& decoders, Buffers& buffers, int channels, int bits) {
    run.out = buffers.take();
    run.out.resize(run.outBytes + 8);
    run.signature = buffers.take();
    run.signature.clear();
    run.decoded.reserve(run.frames.size());
    CodecContextPtr decoder = decoders.take();
    PacketPtr packet = makePacket();
    if (!decoder || !packet) {
        run.error = ErrorCode::kOutOfMemory;
        return;
    }
    size_t written = 0;
    for (size_t i = 0; i < run.frames.size(); ++i) {
        const FlacFrame& flac = run.frames[i];
        const uint8_t* bytes = run.bytes->frame(flac);
        const size_t size =
            bytes ? FlacFrameNumber::renumberBySample(bytes, static_cast<size_t>(flac.bytes),
                                                      static_cast<uint64_t>(run.numbers[i]),
                                                      run.out.data() + written)
                  : 0;
        FramePtr frame = makeFrame();
        if (!frame) {
            run.error = ErrorCode::kOutOfMemory;
            return;
        }
        if (size == 0 || written + size > run.outBytes ||
            !decodeOnly(decoder.get(), packet.get(), frame.get(), *run.bytes, flac, channels)) {
            run.error = ErrorCode::kDecode;
            return;
        }
        written += size;
        // A run's frames are all kept or all converted, so that the hasher takes them in order.
        if (signedAsDecoded(frame.get(), bits) && run.signature.empty()) {
            run.decoded.push_back(std::move(frame));
        } else if (!run.decoded.empty() ||
                   !FlacCut::signatureOf(frame.get(), 0, flac.samples, channels, bits,
                                         run.signature, nullptr)) {
            run.error = ErrorCode::kDecode;
            return;
        }
    }
    decoders.give(std::move(decoder));
    run.out.resize(written);
    // The scan's bytes go as soon as no run needs them.
    run.bytes.reset();
    if (written != run.outBytes) run.error = ErrorCode::kDecode;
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

// The inner frames' runs on their way out: decoded on the pool's threads, written in order by
// one queue and hashed in order by another (each on a thread of its own, or inline with one
// thread). Its end closes the queues; without finish(), dropping the runs not taken yet.
class RunPipeline {
public:
    RunPipeline(int outFd, Decoders& decoders, Md5& md5, RunControl& control, int threads,
                int64_t rangeSamples)
        : decoders_(decoders),
          control_(control),
          threads_(threads),
          writer_([this, outFd](Run& run) {
              if (run.error != ErrorCode::kNone) return true;  // the hasher reports it
              const bool ok = writeFully(outFd, run.out.data(), run.out.size(), run.outOffset);
              buffers_.give(std::move(run.out));
              return ok;
          }),
          // One thread only hashes, in order, while the others decode and write.
          hasher_([this, &md5, rangeSamples](Run& run) {
              if (run.error != ErrorCode::kNone) {
                  runError_ = run.error;
                  return false;
              }
              md5.update(run.signature.data(), run.signature.size());
              buffers_.give(std::move(run.signature));
              for (const FramePtr& frame : run.decoded)
                  md5.update(frame->extended_data[0],
                             static_cast<size_t>(frame->nb_samples) * channels_ * 2);
              run.decoded.clear();
              control_.report(run.numbers.back(), rangeSamples);
              return true;
          }),
          queues_(ThreadPool::decoding()),
          decodes_(BoundedTasks::decoding()) {}
    ~RunPipeline() {
        if (completed_) return;
        writer_.abort();
        hasher_.abort();
    }
    RunPipeline(const RunPipeline&) = delete;
    RunPipeline& operator=(const RunPipeline&) = delete;

    // Starts the queues' threads.
    bool start() {
        if (threaded() && (!queues_.run([this] { writer_.work(false); }) ||
                           !queues_.run([this] { hasher_.work(false); })))
            return control_.fail(ErrorCode::kOutOfMemory, "a thread for the frames");
        return true;
    }
    // Adds a whole frame, numbered number in the cut and size bytes long once renumbered, at
    // outAt in the output, from the scan's bytes; a run that holds enough samples goes out.
    bool add(const FlacFrame& flac, const std::shared_ptr<const FileBytes>& bytes, int64_t number,
             size_t size, int64_t outAt) {
        // A run's frames come from one scan's bytes.
        if (building_ && building_->bytes != bytes && !submit()) return false;
        if (!building_) {
            building_ = std::make_shared<Run>();
            building_->bytes = bytes;
            building_->outOffset = outAt;
        }
        building_->frames.push_back(flac);
        building_->numbers.push_back(number);
        building_->outBytes += size;
        return number + flac.samples - building_->numbers.front() < kRunSamples || submit();
    }
    // Whether a frame went to a run.
    bool started() const { return started_ || building_; }
    // Sends the run being built out; false once a queue stopped, with the reason recorded.
    bool submit() {
        if (!building_) return true;
        std::shared_ptr<Run> run = std::move(building_);
        building_.reset();
        started_ = true;
        writer_.add(run);
        hasher_.add(run);
        auto task = [this, run] {
            processRun(*run, decoders_, buffers_, channels_, bits_);
            run->done = true;
            writer_.wake();
            hasher_.wake();
        };
        if (!threaded() || !decodes_.run(task)) {
            task();
            if (!threaded()) {
                writer_.work(true);
                hasher_.work(true);
            }
        }
        // The threads keep enough runs decoded ahead of the hasher.
        const size_t inFlight = static_cast<size_t>(threads_) + 4;
        writer_.waitBelow(inFlight);
        hasher_.waitBelow(inFlight);
        return !failed();
    }
    // Sends the last run out and waits until every run is written and hashed.
    bool finish() {
        if (!submit()) return false;
        writer_.close();
        hasher_.close();
        if (threaded()) {
            writer_.waitDone();
            hasher_.waitDone();
        }
        completed_ = true;
        return !failed();
    }
    void setFormat(int channels, int bits) {
        channels_ = channels;
        bits_ = bits;
    }

private:
    bool threaded() const { return threads_ > 1; }
    // Whether a queue stopped; the reason is then recorded.
    bool failed() {
        int error = 0;
        if (hasher_.failed(&error)) {
            if (runError_ == ErrorCode::kOutOfMemory)
                return !control_.fail(runError_, "decoding the frames");
            return !control_.fail(runError_, "a FLAC frame that does not decode");
        }
        if (writer_.failed(&error)) {
            errno = error;
            return !control_.failErrno(ErrorCode::kWrite, "writing the frames");
        }
        return false;
    }

    Decoders& decoders_;
    RunControl& control_;
    const int threads_;
    int channels_ = 0;
    int bits_ = 0;
    Buffers buffers_;
    // The first run that failed, as the hasher found it.
    ErrorCode runError_ = ErrorCode::kNone;
    std::shared_ptr<Run> building_;
    bool started_ = false;  // a run went out
    bool completed_ = false;
    RunQueue writer_;
    RunQueue hasher_;
    // Declared after what the tasks use, so that they wait for them before those go: the
    // queues' threads, which wait for the runs, and the decoding, which shares the cores with
    // other cuts.
    TaskGroup queues_;
    TaskGroup decodes_;
};

}  // namespace

// The state of one cut, through its phases.
struct FlacDirectCut::Cut {
    std::unique_ptr<FlacFile> file;
    int channels = 0;
    int bits = 0;
    int64_t startSample = 0;
    int64_t endSample = 0;
    FlacFile::Position start;  // the last frame at or before the range's start
    int64_t outAt = 0;         // where the next frame goes in the output
    std::unique_ptr<Decoders> decoders;
    Md5 md5;
    FrameTally tally;
    PacketPtr packet;
    FramePtr frame;
    int64_t rangeSamples = 0;
    int64_t origin = -1;  // the source's sample that is the cut's first
    // The frame at the range's end, when the range ends inside it.
    std::optional<FlacFrame> lastEdge;
    std::shared_ptr<const FileBytes> lastEdgeBytes;
    int lastFrom = 0;
    int lastTo = 0;
};

FlacDirectCut::FlacDirectCut(InputMedia& input, const std::string& path, RunControl& control,
                             DirectCutOutput output, int threads)
    : input_(input),
      path_(path),
      control_(control),
      output_(std::move(output)),
      threads_(std::max(threads, 1)) {}

FlacDirectCut::~FlacDirectCut() = default;

DirectCutResult FlacDirectCut::copy(int64_t startSample, int64_t endSample,
                                    FlacStreamInfo::Fields* info) {
    using Result = DirectCutResult;
    cut_ = std::make_unique<Cut>();
    cut_->startSample = startSample;
    cut_->endSample = endSample;
    if (const Result scanned = scan(); scanned != Result::kDone) return scanned;
    if (const Result copied = innerFrames(); copied != Result::kDone) return copied;
    if (cut_->origin < 0) {
        control_.fail(ErrorCode::kBadRange, "the range holds no packet of the source");
        return Result::kFailed;
    }
    if (cut_->lastEdge &&
        !writeEdge(*cut_->lastEdge, cut_->lastEdgeBytes.get(), cut_->lastFrom, cut_->lastTo))
        return Result::kFailed;
    return finish(info);
}

DirectCutResult FlacDirectCut::scan() {
    using Result = DirectCutResult;
    Cut& cut = *cut_;
    const AVStream* audio = input_.audio();
    const AVCodecParameters* par = audio->codecpar;
    cut.file = FlacFile::open(path_, par);
    if (!cut.file || input_.startPts() != 0 ||
        av_cmp_q(audio->time_base, AVRational{1, par->sample_rate}) != 0)
        return Result::kUnsuitable;
    cut.channels = cut.file->scanner().stream().channels;
    cut.bits = cut.file->scanner().stream().bitsPerSample;
    cut.start = cut.file->frameBefore(cut.startSample);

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
    cut.outAt = avio_tell(pb);

    cut.decoders = std::make_unique<Decoders>(audio);
    cut.packet = makePacket();
    cut.frame = makeFrame();
    if (!cut.md5.valid() || !cut.packet || !cut.frame) {
        control_.fail(ErrorCode::kOutOfMemory, "decoding the frames");
        return Result::kFailed;
    }
    cut.rangeSamples = cut.endSample != INT64_MAX
                           ? cut.endSample - cut.startSample
                           : std::max<int64_t>(cut.file->totalSamples() - cut.startSample, 1);
    return Result::kDone;
}

bool FlacDirectCut::writeEdge(const FlacFrame& flac, const FileBytes* scanned, int frameFrom,
                              int frameTo) {
    Cut& cut = *cut_;
    // Decoded here, from the scan's bytes, and stored verbatim holding [frameFrom, frameTo).
    EdgeFrame edge;
    if (!scanned || !scanned->frame(flac))
        return control_.fail(ErrorCode::kDecode, "a FLAC frame that was not read");
    CodecContextPtr decoder = cut.decoders->take();
    std::vector<int32_t> pcm;
    if (!decoder || !decodeFrame(decoder.get(), cut.packet.get(), cut.frame.get(), *scanned, flac,
                                 frameFrom, frameTo, cut.channels, cut.bits, edge.signature, &pcm))
        return control_.fail(ErrorCode::kDecode, "a FLAC frame that does not decode");
    cut.decoders->give(std::move(decoder));
    edge.bytes =
        FlacVerbatimFrame::encode(pcm.data(), frameTo - frameFrom, cut.channels, cut.bits,
                                  input_.audio()->codecpar->sample_rate,
                                  static_cast<uint64_t>(flac.firstSample + frameFrom - cut.origin));
    if (edge.bytes.empty()) return control_.fail(ErrorCode::kDecode, "storing a frame");

    if (!writeFully(output_.fd, edge.bytes.data(), edge.bytes.size(), cut.outAt))
        return control_.failErrno(ErrorCode::kWrite, "writing a frame");
    cut.outAt += static_cast<int64_t>(edge.bytes.size());
    cut.md5.update(edge.signature.data(), edge.signature.size());
    cut.tally.add(frameTo - frameFrom, edge.bytes.size());
    return true;
}

DirectCutResult FlacDirectCut::innerFrames() {
    using Result = DirectCutResult;
    Cut& cut = *cut_;
    RunPipeline runs(output_.fd, *cut.decoders, cut.md5, control_, threads_, cut.rangeSamples);
    runs.setFormat(cut.channels, cut.bits);
    if (!runs.start()) return Result::kFailed;
    FlacFrameIndex index(cut.file->fd(), cut.file->size(), cut.file->scanner(), cut.start.offset,
                         cut.start.sample, BoundedTasks::decoding(),
                         threads_ > 1 ? kStretchesAhead : 0, kStretchBytes);
    // The frames are decoded from the scan's bytes; those past the range's end are not scanned.
    if (!index.keepBytes()) {
        control_.fail(ErrorCode::kOutOfMemory, "reading the frames");
        return Result::kFailed;
    }
    if (cut.endSample != INT64_MAX) index.stopAt(cut.file->frameAfter(cut.endSample));

    std::vector<FlacFrame> frames;
    std::shared_ptr<const FileBytes> bytes;
    bool ended = false;
    while (!ended) {
        if (control_.stopRequested()) {
            control_.fail(ErrorCode::kStopped, "");
            return Result::kFailed;
        }
        const FlacFrameIndex::Status next = index.next(frames, &bytes);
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
                std::clamp<int64_t>(cut.startSample - flac.firstSample, 0, flac.samples);
            const int64_t frameTo =
                std::clamp<int64_t>(cut.endSample - flac.firstSample, 0, flac.samples);
            if (frameTo <= frameFrom) {
                if (flac.firstSample >= cut.endSample) ended = true;
                if (ended) break;
                continue;
            }
            if (cut.origin < 0) cut.origin = flac.firstSample + frameFrom;
            const bool whole = frameFrom == 0 && frameTo == flac.samples;
            if (!whole && cut.tally.samples() == 0 && !runs.started()) {
                // The frame at the start: its samples come first in the signature.
                if (!writeEdge(flac, bytes.get(), static_cast<int>(frameFrom),
                               static_cast<int>(frameTo)))
                    return Result::kFailed;
            } else if (!whole) {
                cut.lastEdge = flac;
                cut.lastEdgeBytes = bytes;
                cut.lastFrom = static_cast<int>(frameFrom);
                cut.lastTo = static_cast<int>(frameTo);
            } else {
                const int64_t number = flac.firstSample - cut.origin;
                const size_t size = static_cast<size_t>(flac.bytes - flac.numberBytes) +
                                    FlacFrameNumber::coded(number).size();
                const int64_t at = cut.outAt;
                cut.outAt += static_cast<int64_t>(size);
                cut.tally.add(flac.samples, size);
                if (!runs.add(flac, bytes, number, size, at)) return Result::kFailed;
            }
            if (flac.firstSample + frameTo >= cut.endSample) {
                ended = true;
                break;
            }
        }
    }
    return runs.finish() ? Result::kDone : Result::kFailed;
}

DirectCutResult FlacDirectCut::finish(FlacStreamInfo::Fields* info) {
    using Result = DirectCutResult;
    Cut& cut = *cut_;
    AVIOContext* pb = output_.format->pb;
    if (const int64_t moved = avio_seek(pb, cut.outAt, SEEK_SET); moved != cut.outAt) {
        control_.fail(ErrorCode::kWrite, "seeking past the frames",
                      moved < 0 ? static_cast<int>(moved) : 0);
        return Result::kFailed;
    }
    // What STREAMINFO states.
    cut.tally.fill(info);
    info->md5 = cut.md5.finish();
    if (!cut.md5.valid()) {
        control_.fail(ErrorCode::kOutOfMemory, "the MD5 signature");
        return Result::kFailed;
    }
    return Result::kDone;
}

}  // namespace qoravtool
