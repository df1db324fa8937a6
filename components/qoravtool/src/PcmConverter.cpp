/*
 * Decodes a source's audio to PCM and writes it to a sink, with several decoders at once where the
 * codec allows it. A reader thread cuts the packets into overlapping segments, worker threads
 * decode them in any order, and the calling thread writes the results in index order. They share
 * one Pipeline, guarded by its mutex and signalled through a single condition variable.
 * Neighbouring segments are compared where they overlap; if they differ, the output is restarted
 * and one decoder does the whole job again.
 */
#include "PcmConverter.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "InputMedia.h"
#include "PcmSink.h"
#include "RunControl.h"
#include "SampleConverter.h"
#include "SegmentDecoder.h"

namespace qoravtool {
namespace {

constexpr int kMaxChannels = 8;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

// Segments are long enough that pre-roll and checks cost little, and short enough that every
// core gets several.
constexpr double kMinSegmentSeconds = 1.0;
constexpr double kMaxSegmentSeconds = 20.0;
constexpr int kSegmentsPerThread = 4;
constexpr double kMinParallelSeconds = 2.0;
// MP3's bit reservoir reaches back at most 511 bytes and its filter banks one granule; AAC,
// AC-3, Vorbis and WMA overlap one block. Half a second covers them with a wide margin, and the
// check catches any decoder that needs more.
constexpr double kPrerollSeconds = 0.5;
// The packet minimums take over when packets are so long that the times above would cover only a
// few.
constexpr size_t kMinPrerollPackets = 8;
constexpr double kCheckSeconds = 0.25;
constexpr size_t kMinCheckPackets = 4;
// Packets that state no duration never fill a segment by time, so they are cut by count instead.
constexpr size_t kPacketsWithoutDuration = 256;

// Decoders whose output depends only on a bounded stretch of earlier packets.
bool decodesInSegments(const AVCodecParameters* par) {
    switch (par->codec_id) {
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3:
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_ALAC:
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
            return true;
        case AV_CODEC_ID_AAC:
            // AAC Main's predictors remember without bound.
            return par->profile != FF_PROFILE_AAC_MAIN;
        default:
            return false;
    }
}

// Takes out each frame the decoder has ready and converts it. Needing more input and end of stream
// both count as success; only lack of memory or a failed conversion returns false. pcm is not
// cleared here, that is up to the caller.
bool receiveAll(AVCodecContext* decoder, AVFrame* frame, SampleConverter& converter,
                std::vector<uint8_t>& pcm) {
    for (;;) {
        const int got = avcodec_receive_frame(decoder, frame);
        if (got == AVERROR(ENOMEM)) return false;
        // Other errors are a damaged packet: like the ffmpeg command line, go on with the next.
        if (got < 0) return true;
        const bool converted = converter.convert(frame, pcm);
        av_frame_unref(frame);
        if (!converted) return false;
    }
}

// Everything the reader, the decoding threads and the writer share.
struct Pipeline {
    // Held for each access to the fields below. Packets are decoded and PCM is written without it,
    // so the threads block each other only briefly.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Segment> queue;
    // Keyed by segment index, because the workers finish out of order while the writer needs them
    // in sequence.
    std::map<int64_t, SegmentResult> results;
    std::vector<std::vector<uint8_t>> spareBuffers;  // written segments' storage, for reuse

    int64_t made = 0;     // segments queued
    int64_t written = 0;  // segments the writer is done with
    bool readingDone = false;
    bool finished = false;  // the writer has stopped; everyone leaves
};

// Clears the run's stop listener and tells every thread to leave, before they are joined.
class PipelineEnd {
public:
    PipelineEnd(Pipeline& pipeline, RunControl& control) : pipeline_(pipeline), control_(control) {
        // Taking the mutex before notifying closes a gap: a thread that has just seen no stop
        // request, but is not waiting yet, would otherwise miss the wake-up and sleep on.
        control_.setStopListener([&pipeline] {
            std::lock_guard lock(pipeline.mutex);
            pipeline.changed.notify_all();
        });
    }
    ~PipelineEnd() {
        // The listener refers to the pipeline, which lives only as long as the parallel run, so it
        // has to be removed before that ends.
        control_.setStopListener({});
        std::lock_guard lock(pipeline_.mutex);
        pipeline_.finished = true;
        pipeline_.changed.notify_all();
    }
    PipelineEnd(const PipelineEnd&) = delete;
    PipelineEnd& operator=(const PipelineEnd&) = delete;

private:
    Pipeline& pipeline_;
    RunControl& control_;
};

// Reads the audio packets and cuts them into segments.
class SegmentReader {
public:
    // limit_ bounds how far the reader may run ahead of the writer, and so the memory in use: with
    // 4 threads, at most 6 segments are queued, decoding or awaiting writing. The segment length
    // is kept in units of the stream's time base, so packet durations can be summed against it
    // directly.
    SegmentReader(InputMedia& input, Pipeline& pipeline, const RunControl& control, int threads)
        : input_(input), pipeline_(pipeline), control_(control), limit_(threads + 2) {
        const AVRational tb = input.audio()->time_base;
        const double seconds = static_cast<double>(input.durationUs()) / 1e6;
        const double length = std::clamp(seconds / (threads * kSegmentsPerThread),
                                         kMinSegmentSeconds, kMaxSegmentSeconds);
        segmentLength_ = static_cast<int64_t>(length / av_q2d(tb));
    }

    void run() {
        PacketPtr packet = makePacket();
        if (!packet) return;
        for (;;) {
            if (control_.stopRequested()) return;
            // A read error ends the source, as on the ffmpeg command line.
            if (av_read_frame(input_.format(), packet.get()) < 0) break;
            if (packet->stream_index != input_.audioIndex()) {
                av_packet_unref(packet.get());
                continue;
            }
            if (window_.empty() && read_ == 0) sizeCounts(packet.get());
            if (ownEnd_ < 0) {
                ownLength_ += std::max<int64_t>(packet->duration, 0);
                ++ownCount_;
            }
            window_.push_back(SegmentPacket::of(packet.get(), windowData_));
            av_packet_unref(packet.get());
            ++read_;
            // The end is fixed once the segment's own packets are long enough. ownEnd_ is
            // exclusive: it is the index of the next segment's first own packet.
            if (ownEnd_ < 0 && (ownLength_ >= segmentLength_ ||
                                (ownLength_ == 0 && ownCount_ >= kPacketsWithoutDuration)))
                ownEnd_ = read_;
            // A segment is held back until its check packets have been read as well. With an end
            // at 100 and 10 check packets, it goes out when read_ reaches 110.
            if (ownEnd_ >= 0 && read_ >= ownEnd_ + static_cast<int64_t>(check_) &&
                !emit(ownEnd_, false))
                return;
        }
        // At the end of the input a segment may still be waiting for check packets; it goes out
        // with those there are. What remains becomes the last segment. If the pending end equals
        // read_, that segment is itself the last one, and a source without audio packets queues
        // none.
        if (ownEnd_ >= 0 && ownEnd_ < read_ && !emit(ownEnd_, false)) return;
        if (read_ > ownBegin_ && !emit(read_, true)) return;
        std::lock_guard lock(pipeline_.mutex);
        pipeline_.readingDone = true;
        pipeline_.changed.notify_all();
    }

private:
    // Turns the pre-roll and check times into packet counts, judging by the first packet. MP3
    // packets of 1152 samples at 44100 Hz last about 26 ms, which gives 20 pre-roll and 10 check
    // packets. Without a duration the defaults of the fields stay.
    void sizeCounts(const AVPacket* first) {
        const double seconds = first->duration * av_q2d(input_.audio()->time_base);
        if (seconds <= 0) return;
        preroll_ =
            std::max(kMinPrerollPackets, static_cast<size_t>(std::ceil(kPrerollSeconds / seconds)));
        check_ =
            std::max(kMinCheckPackets, static_cast<size_t>(std::ceil(kCheckSeconds / seconds)));
    }

    // Queues the segment whose own packets are [ownBegin_, end), with the pre-roll before and
    // the check packets after it that the window holds.
    bool emit(int64_t end, bool last) {
        Segment segment;
        // With own packets 100 to 199, 20 of pre-roll and 10 of check, the segment holds packets
        // 80 to 209, and its ownBegin and ownEnd become 20 and 120. The first segment has no
        // pre-roll, since nothing precedes it.
        const int64_t first = std::max<int64_t>(0, ownBegin_ - static_cast<int64_t>(preroll_));
        const int64_t stop = last ? read_ : std::min(read_, end + static_cast<int64_t>(check_));
        if (first < stop) {
            const size_t from = window_[first - windowBase_].offset;
            const SegmentPacket& final = window_[stop - 1 - windowBase_];
            segment.data.assign(windowData_.begin() + from,
                                windowData_.begin() + final.offset + final.size);
            for (int64_t i = first; i < stop; ++i) {
                segment.packets.push_back(window_[i - windowBase_]);
                // Offsets in the window count from the start of windowData_; the segment has its
                // own copy of the bytes, starting at its first packet.
                segment.packets.back().offset -= from;
            }
        }
        segment.ownBegin = static_cast<size_t>(ownBegin_ - first);
        segment.ownEnd = static_cast<size_t>(end - first);
        segment.checkPackets = check_;
        segment.last = last;
        {
            std::unique_lock lock(pipeline_.mutex);
            // Waits here while limit_ segments are unwritten, until the writer advances written.
            // False tells run() to leave, because the writer has stopped or a stop was requested.
            pipeline_.changed.wait(lock, [this] {
                return pipeline_.finished || control_.stopRequested() ||
                       pipeline_.made - pipeline_.written < limit_;
            });
            if (pipeline_.finished || control_.stopRequested()) return false;
            segment.index = pipeline_.made++;
            pipeline_.queue.push_back(std::move(segment));
            pipeline_.changed.notify_all();
        }
        ownBegin_ = end;
        ownEnd_ = -1;
        ownLength_ = 0;
        ownCount_ = 0;
        // The packets the next segment still needs start at its pre-roll; later packets of the
        // window already count towards it.
        for (int64_t i = end; i < read_; ++i) {
            ownLength_ += std::max<int64_t>(window_[i - windowBase_].duration, 0);
            ++ownCount_;
            if (ownEnd_ < 0 && ownLength_ >= segmentLength_) ownEnd_ = i + 1;
        }
        // Only packets older than the next pre-roll are dropped, so the window begins no later
        // than the first packet the next emit() needs.
        while (windowBase_ < ownBegin_ - static_cast<int64_t>(preroll_) && !window_.empty()) {
            window_.pop_front();
            ++windowBase_;
        }
        // The bytes of the packets that left the window go too.
        const size_t gone = window_.empty() ? windowData_.size() : window_.front().offset;
        windowData_.erase(windowData_.begin(), windowData_.begin() + gone);
        for (SegmentPacket& packet : window_) packet.offset -= gone;
        return true;
    }

    InputMedia& input_;
    Pipeline& pipeline_;
    const RunControl& control_;
    int64_t limit_;
    int64_t segmentLength_;
    size_t preroll_ = 32;
    size_t check_ = kMinCheckPackets * 2;
    std::deque<SegmentPacket> window_;
    std::vector<uint8_t> windowData_;  // the window's packets' bytes
    int64_t windowBase_ = 0;           // the packet index of window_.front()
    int64_t read_ = 0;                 // audio packets read
    int64_t ownBegin_ = 0;             // the current segment's first own packet
    int64_t ownEnd_ = -1;              // its end, once known
    int64_t ownLength_ = 0;            // its own packets' duration so far
    size_t ownCount_ = 0;
};

// The body of each worker thread: takes the oldest queued segment, decodes it outside the lock and
// files the result under its index. Failed results are filed too, since the writer is the one who
// decides what a failure means.
void decodeSegments(Pipeline& pipeline, const SegmentDecoder& decoder, const RunControl& control) {
    for (;;) {
        Segment segment;
        std::vector<uint8_t> buffer;
        {
            std::unique_lock lock(pipeline.mutex);
            pipeline.changed.wait(lock, [&] {
                return pipeline.finished || control.stopRequested() || !pipeline.queue.empty();
            });
            if (pipeline.finished || control.stopRequested()) return;
            segment = std::move(pipeline.queue.front());
            pipeline.queue.pop_front();
            if (!pipeline.spareBuffers.empty()) {
                buffer = std::move(pipeline.spareBuffers.back());
                pipeline.spareBuffers.pop_back();
            }
        }
        SegmentResult result = decoder.decode(segment, control, std::move(buffer));
        std::lock_guard lock(pipeline.mutex);
        pipeline.results.emplace(segment.index, std::move(result));
        pipeline.changed.notify_all();
    }
}

}  // namespace

PcmConverter::PcmConverter(SourceInfo source, ConversionSettings settings, RunControl& control)
    : source_(std::move(source)), settings_(std::move(settings)), control_(control) {}

// The number of decoding threads, at least 1. QORAVTOOL_THREADS overrides it, up to 256; a value
// that is not a positive number is ignored.
int PcmConverter::decodingThreads() {
    if (const char* value = std::getenv("QORAVTOOL_THREADS")) {
        const int threads = std::atoi(value);
        if (threads > 0) return std::min(threads, 256);
    }
    // The cores this process may run on (taskset and cgroups narrow them), not all there are.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Checks the output format and range, then tries the parallel way and falls back to one decoder if
// the segments do not match. A channel count or rate of 0 in the settings means that of the
// source.
bool PcmConverter::run(int fd) {
    channels_ = settings_.channels > 0 ? settings_.channels : source_.channels;
    sampleRate_ = settings_.sampleRate > 0 ? settings_.sampleRate : source_.sampleRate;
    if (channels_ < 1 || channels_ > kMaxChannels || sampleRate_ < kMinRate ||
        sampleRate_ > kMaxRate)
        return false;

    std::unique_ptr<InputMedia> input = InputMedia::open(source_.path, source_.demuxer, &control_);
    if (!input) return false;
    // A start at or past the end would leave nothing to write. A duration of 0 cannot be judged,
    // so it passes.
    if (source_.durationUs > 0 && settings_.startMs * 1000 >= source_.durationUs) return false;

    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels_);
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    // The sink works in samples at the output rate: 1500 ms at 44100 Hz is sample 66150. An end of
    // -1 stands for no end.
    const int64_t start = av_rescale(settings_.startMs, sampleRate_, 1000);
    const int64_t endMs = settings_.endWithin(source_.durationUs);
    const int64_t end = endMs >= 0 ? av_rescale(endMs, sampleRate_, 1000) : -1;
    const int64_t expected = av_rescale(source_.durationUs, sampleRate_, 1000000);
    PcmSink sink(fd, channels_, sampleRate_, mask, start, end, expected, control_);
    if (!sink.begin()) return false;

    const int threads = decodingThreads();
    if (parallelSuits(*input, threads)) {
        const Outcome outcome = decodeInParallel(*input, sink, threads);
        if (outcome == Outcome::kDone) return sink.finish();
        if (outcome == Outcome::kFailed || control_.stopRequested()) return false;
        // The segments did not join up: decode once more with one decoder.
        input = InputMedia::open(source_.path, source_.demuxer, &control_);
        if (!input || !sink.restart()) return false;
    }
    // A read that fails ends the decoding loop like the end of the input, so a stop is checked for
    // once more before the output is completed.
    return decodeSequentially(*input, sink) && !control_.stopRequested() && sink.finish();
}

// A source of unknown duration (0) falls below the minimum and is decoded sequentially. Decoders
// with AV_CODEC_CAP_DELAY are left out because they return frames later than the packets they
// belong to, which would blur the segment borders.
bool PcmConverter::parallelSuits(const InputMedia& input, int threads) const {
    if (threads < 2 || static_cast<double>(source_.durationUs) / 1e6 < kMinParallelSeconds)
        return false;
    const AVCodecParameters* par = input.audio()->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    return codec && !(codec->capabilities & AV_CODEC_CAP_DELAY) && decodesInSegments(par);
}

bool PcmConverter::decodeSequentially(InputMedia& input, PcmSink& sink) {
    CodecContextPtr decoder = input.openDecoder();
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    if (!decoder || !packet || !frame) return false;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels_);
    SampleConverter converter(layout, sampleRate_);
    av_channel_layout_uninit(&layout);
    std::vector<uint8_t> pcm;

    while (!sink.full()) {
        if (control_.stopRequested()) return false;
        if (av_read_frame(input.format(), packet.get()) < 0) break;
        if (packet->stream_index != input.audioIndex()) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        // Any other error means a damaged packet, which is skipped. The decoder cannot refuse a
        // packet for being full, because receiveAll() emptied it after the one before.
        if (sent == AVERROR(ENOMEM)) return false;
        if (!receiveAll(decoder.get(), frame.get(), converter, pcm) || !sink.write(pcm))
            return false;
        pcm.clear();
    }
    // A null packet makes the decoder release the frames it still holds; after that the converter
    // gives up what it has kept back.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!receiveAll(decoder.get(), frame.get(), converter, pcm) || !converter.flush(pcm))
        return false;
    return sink.write(pcm);
}

// Starts the reader and the workers, then acts as the writer on the calling thread. Each return
// from the inner block ends the pipeline first and then joins the threads. kDiverged can come
// after segments were already written, so the caller must restart the sink.
PcmConverter::Outcome PcmConverter::decodeInParallel(InputMedia& input, PcmSink& sink,
                                                     int threads) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels_);
    SampleConverter converter(layout, sampleRate_);
    // A resampler carries samples over from one frame to the next, so it must see all frames in
    // order. When resampling, the workers therefore deliver frames and the single converter here
    // handles them; otherwise they deliver finished PCM.
    const bool convertInThreads = !converter.resamples(input.audio()->codecpar->sample_rate);
    const SegmentDecoder decoder(input.audio()->codecpar, input.audio()->time_base, layout,
                                 sampleRate_, convertInThreads);
    av_channel_layout_uninit(&layout);

    Pipeline pipeline;
    SegmentReader reader(input, pipeline, control_, threads);
    Outcome outcome = Outcome::kDone;
    {
        std::vector<std::jthread> workers;
        PipelineEnd end(pipeline, control_);  // runs before the threads are joined
        workers.emplace_back([&] { reader.run(); });
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&] { decodeSegments(pipeline, decoder, control_); });

        std::vector<uint8_t> previousTail;
        std::vector<uint8_t> pcm;
        for (int64_t next = 0; !sink.full(); ++next) {
            SegmentResult result;
            {
                std::unique_lock lock(pipeline.mutex);
                // Wakes for the next segment in order, or when reading is done and no such segment
                // was made. Later segments may be ready before it and stay in results.
                pipeline.changed.wait(lock, [&] {
                    return control_.stopRequested() || pipeline.results.count(next) > 0 ||
                           (pipeline.readingDone && next >= pipeline.made);
                });
                if (control_.stopRequested()) return Outcome::kFailed;
                const auto found = pipeline.results.find(next);
                if (found == pipeline.results.end()) break;  // every segment is written
                result = std::move(found->second);
                pipeline.results.erase(found);
            }
            if (!result.ok) return result.diverged ? Outcome::kDiverged : Outcome::kFailed;
            // Both neighbours decoded the packets around their border, one of them after a
            // pre-roll only. Any difference shows that the decoder remembers more than the
            // pre-roll covers. The first segment has no predecessor to compare with.
            if (next > 0 && result.head != previousTail) return Outcome::kDiverged;
            previousTail = std::move(result.tail);
            if (convertInThreads) {
                if (!sink.write(result.pcm)) return Outcome::kFailed;
            } else {
                for (const FramePtr& frame : result.frames) {
                    if (!converter.convert(frame.get(), pcm) || !sink.write(pcm))
                        return Outcome::kFailed;
                    pcm.clear();
                }
            }
            std::lock_guard lock(pipeline.mutex);
            if (convertInThreads) pipeline.spareBuffers.push_back(std::move(result.pcm));
            // Advanced only after the segment is written, which lets a reader waiting at its limit
            // queue another one.
            pipeline.written = next + 1;
            pipeline.changed.notify_all();
        }
        // Needed only when resampling, to write the samples still held after the last frame.
        if (!convertInThreads && (!converter.flush(pcm) || !sink.write(pcm)))
            return Outcome::kFailed;
    }
    return outcome;
}

}  // namespace qoravtool
