/*
 * Decodes a source on several threads and writes the samples in their original order. One thread
 * reads packets and cuts them into overlapping segments, others decode these in whatever order
 * they finish, and the thread that called run() checks, converts where needed and writes them by
 * index. All of them share one Pipeline under its mutex and wait on its single condition variable.
 * The reader pauses when too many segments are unwritten, which bounds the memory in use. A
 * segment that disagrees with its predecessor ends the run as diverged, possibly after part of the
 * output has been written.
 */
#include "SegmentPipeline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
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
// The two minimum counts matter for long packets: at 0.1 seconds each, half a second would be just
// 5 packets of pre-roll, and 8 are taken.
constexpr size_t kMinPrerollPackets = 8;
constexpr double kCheckSeconds = 0.25;
constexpr size_t kMinCheckPackets = 4;
// Packets that carry no duration cannot fill a segment by time, so this count closes it instead.
constexpr size_t kPacketsWithoutDuration = 256;

// Decoders whose output depends only on a bounded stretch of earlier packets.
bool decodesInSegments(const AVCodecParameters* par) {
    // Codecs have to be listed to be decoded in parallel; an unlisted one is refused by suits().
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

// Everything the reader, the decoding threads and the writer share.
struct Pipeline {
    // Guards all the fields below. Reader, decoders and writer wait on the same variable for
    // different conditions, so a change uses notify_all: notify_one could wake a thread that has
    // no use for it and leave the right one asleep.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Segment> queue;
    // Keyed by segment index, because threads finish out of order while the writer needs the
    // results in order.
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
        control_.setStopListener([&pipeline] {
            // The stop flag is not under this mutex. Taking the lock keeps the wake from falling
            // between a waiter's test of the flag and its sleep, where it would be lost.
            std::lock_guard lock(pipeline.mutex);
            pipeline.changed.notify_all();
        });
    }
    ~PipelineEnd() {
        // The listener refers to the pipeline, so it goes first. It is cleared before the mutex is
        // taken, as the listener locks that mutex itself.
        control_.setStopListener({});
        std::lock_guard lock(pipeline_.mutex);
        // Needed after a successful run too: the decoding threads would otherwise wait on an empty
        // queue for ever, and joining them would never end.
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
    SegmentReader(InputMedia& input, Pipeline& pipeline, RunControl& control, int threads)
        : input_(input),
          pipeline_(pipeline),
          control_(control),
          threads_(threads),
          limit_(threads + 2),
          seconds_(static_cast<double>(input.durationUs()) / 1e6) {
        // No packet has been read yet, so the plan is asked without a packet length; sizeCounts()
        // refines the packet counts at the first audio packet.
        const SegmentPipeline::Plan plan = SegmentPipeline::plan(seconds_, threads, 0);
        // Turned into time base units to compare directly with packet durations: 7.5 seconds at a
        // time base of 1/44100 are 330750.
        segmentLength_ =
            static_cast<int64_t>(plan.segmentSeconds / av_q2d(input.audio()->time_base));
        preroll_ = plan.prerollPackets;
        check_ = plan.checkPackets;
    }

    // Leaves a reason in control when it fails.
    void run() {
        PacketPtr packet = makePacket();
        if (!packet) {
            control_.fail(ErrorCode::kOutOfMemory, "a packet");
            finishReading();
            return;
        }
        for (;;) {
            // The writer tests the stop request itself, so it needs no finishReading() to leave.
            if (control_.stopRequested()) return;
            // A read error ends the source, as on the ffmpeg command line.
            if (av_read_frame(input_.format(), packet.get()) < 0) break;
            if (packet->stream_index != input_.audioIndex()) {
                av_packet_unref(packet.get());
                continue;
            }
            if (window_.empty() && read_ == 0) sizeCounts(packet.get());
            // Once the end is known, further packets are only look-ahead for the check. emit()
            // counts them towards the next segment.
            if (ownEnd_ < 0) {
                ownLength_ += std::max<int64_t>(packet->duration, 0);
                ++ownCount_;
            }
            window_.push_back(SegmentPacket::of(packet.get(), windowData_));
            av_packet_unref(packet.get());
            ++read_;
            if (ownEnd_ < 0 && (ownLength_ >= segmentLength_ ||
                                (ownLength_ == 0 && ownCount_ >= kPacketsWithoutDuration)))
                ownEnd_ = read_;
            // A segment waits for its check packets: with an end at 100 and 10 check packets it is
            // queued when 110 packets have been read.
            if (ownEnd_ >= 0 && read_ >= ownEnd_ + static_cast<int64_t>(check_) &&
                !emit(ownEnd_, false))
                return;
        }
        // The source may end before all the check packets of a finished segment arrive. It then
        // goes out with those there are, and the packets after it form the last segment. When
        // nothing follows its end, it is itself the last one.
        if (ownEnd_ >= 0 && ownEnd_ < read_ && !emit(ownEnd_, false)) return;
        if (read_ > ownBegin_ && !emit(read_, true)) return;
        finishReading();
    }

private:
    void finishReading() {
        std::lock_guard lock(pipeline_.mutex);
        pipeline_.readingDone = true;
        pipeline_.changed.notify_all();
    }

    void sizeCounts(const AVPacket* first) {
        const double seconds = first->duration * av_q2d(input_.audio()->time_base);
        // Without a duration on the first packet the counts of the initial plan stay in force.
        if (seconds <= 0) return;
        const SegmentPipeline::Plan plan = SegmentPipeline::plan(seconds_, threads_, seconds);
        preroll_ = plan.prerollPackets;
        check_ = plan.checkPackets;
    }

    // Queues the segment whose own packets are [ownBegin_, end), with the pre-roll before and
    // the check packets after it that the window holds.
    bool emit(int64_t end, bool last) {
        Segment segment;
        // Packet numbers here count from the start of the source, and windowBase_ turns them into
        // window positions. With ownBegin_ 100, 20 pre-roll packets, end 200 and 10 check packets,
        // the segment holds packets 80 to 209, its ownBegin is 20 and its ownEnd 120. The first
        // segment has no pre-roll.
        const int64_t first = std::max<int64_t>(0, ownBegin_ - static_cast<int64_t>(preroll_));
        const int64_t stop = last ? read_ : std::min(read_, end + static_cast<int64_t>(check_));
        if (first < stop) {
            // The window's bytes lie in packet order without gaps, so one copy takes them all.
            // Offsets are then made relative to the segment: with from 5000, a packet at 6200
            // moves to 1200.
            const size_t from = window_[first - windowBase_].offset;
            const SegmentPacket& final = window_[stop - 1 - windowBase_];
            segment.data.assign(windowData_.begin() + from,
                                windowData_.begin() + final.offset + final.size);
            for (int64_t i = first; i < stop; ++i) {
                segment.packets.push_back(window_[i - windowBase_]);
                segment.packets.back().offset -= from;
            }
        }
        segment.ownBegin = static_cast<size_t>(ownBegin_ - first);
        segment.ownEnd = static_cast<size_t>(end - first);
        segment.checkPackets = check_;
        segment.last = last;
        {
            std::unique_lock lock(pipeline_.mutex);
            // made minus written covers segments that are queued, being decoded or waiting for the
            // writer, so a slow writer holds the reader back as much as slow decoders do.
            pipeline_.changed.wait(lock, [this] {
                return pipeline_.finished || control_.stopRequested() ||
                       pipeline_.made - pipeline_.written < limit_;
            });
            if (pipeline_.finished || control_.stopRequested()) return false;
            // Numbered under the lock without gaps from 0, which the writer relies on when it
            // waits for the next index.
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
            // Only the first packet to reach the length sets the end; those after it are
            // look-ahead again.
            if (ownEnd_ < 0 && ownLength_ >= segmentLength_) ownEnd_ = i + 1;
        }
        // Runs after ownBegin_ has moved on, so the pre-roll that is kept is the next segment's.
        while (windowBase_ < ownBegin_ - static_cast<int64_t>(preroll_) && !window_.empty()) {
            window_.pop_front();
            ++windowBase_;
        }
        // The bytes of the packets that left the window go too.
        const size_t gone = window_.empty() ? windowData_.size() : window_.front().offset;
        // Erasing moves the remaining bytes to the front, so each offset has to shrink by the same
        // amount or packets would point at the wrong data.
        windowData_.erase(windowData_.begin(), windowData_.begin() + gone);
        for (SegmentPacket& packet : window_) packet.offset -= gone;
        return true;
    }

    InputMedia& input_;
    Pipeline& pipeline_;
    RunControl& control_;
    int threads_;
    // The most segments that may be made but not yet written: two more than the decoding threads,
    // so that some wait ready while each thread has one.
    int64_t limit_;
    double seconds_;
    int64_t segmentLength_;
    size_t preroll_;
    size_t check_;
    std::deque<SegmentPacket> window_;
    std::vector<uint8_t> windowData_;  // the window's packets' bytes
    int64_t windowBase_ = 0;           // the packet index of window_.front()
    int64_t read_ = 0;                 // audio packets read
    int64_t ownBegin_ = 0;             // the current segment's first own packet
    int64_t ownEnd_ = -1;              // its end, once known
    int64_t ownLength_ = 0;            // its own packets' duration so far
    size_t ownCount_ = 0;
};

void decodeSegments(Pipeline& pipeline, const SegmentDecoder& decoder, const RunControl& control) {
    for (;;) {
        Segment segment;
        std::vector<uint8_t> buffer;
        {
            std::unique_lock lock(pipeline.mutex);
            pipeline.changed.wait(lock, [&] {
                return pipeline.finished || control.stopRequested() || !pipeline.queue.empty();
            });
            // Tested before the queue, so that after a stop or the end of the run segments still
            // queued are dropped.
            if (pipeline.finished || control.stopRequested()) return;
            segment = std::move(pipeline.queue.front());
            pipeline.queue.pop_front();
            if (!pipeline.spareBuffers.empty()) {
                buffer = std::move(pipeline.spareBuffers.back());
                pipeline.spareBuffers.pop_back();
            }
        }
        // Decodes without holding the lock; otherwise the threads would take turns.
        SegmentResult result = decoder.decode(segment, control, std::move(buffer));
        std::lock_guard lock(pipeline.mutex);
        pipeline.results.emplace(segment.index, std::move(result));
        pipeline.changed.notify_all();
    }
}

}  // namespace

// A source of 240 seconds on 8 threads gives 240 / 32 = 7.5 seconds a segment; 20 seconds would
// give 0.625, raised to 1, and an hour 112.5, lowered to 20. Packets of 1152 samples at 44100 Hz
// last about 0.026 seconds, which makes 20 pre-roll and 10 check packets. A packet length of 0
// leaves both counts at their defaults.
SegmentPipeline::Plan SegmentPipeline::plan(double sourceSeconds, int threads,
                                            double packetSeconds) {
    Plan plan;
    plan.segmentSeconds = std::clamp(sourceSeconds / (std::max(threads, 1) * kSegmentsPerThread),
                                     kMinSegmentSeconds, kMaxSegmentSeconds);
    if (packetSeconds > 0) {
        plan.prerollPackets = std::max(
            kMinPrerollPackets, static_cast<size_t>(std::ceil(kPrerollSeconds / packetSeconds)));
        plan.checkPackets = std::max(kMinCheckPackets,
                                     static_cast<size_t>(std::ceil(kCheckSeconds / packetSeconds)));
    }
    return plan;
}

// A decoder with the delay capability gives frames only after later packets, so SegmentDecoder
// could not tell which packet a frame belongs to. An unknown, negative duration fails the length
// test.
bool SegmentPipeline::suits(const AVCodecParameters* parameters, int64_t durationUs, int threads) {
    if (threads < 2 || static_cast<double>(durationUs) / 1e6 < kMinParallelSeconds) return false;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    return codec && !(codec->capabilities & AV_CODEC_CAP_DELAY) && decodesInSegments(parameters);
}

SegmentPipeline::SegmentPipeline(InputMedia& input, PcmSink& sink, RunControl& control, int threads)
    : input_(input), sink_(sink), control_(control), threads_(threads) {}

SegmentPipeline::Outcome SegmentPipeline::run(const AVChannelLayout& layout, int sampleRate) {
    InputMedia& input = input_;
    PcmSink& sink = sink_;
    const int threads = threads_;
    SampleConverter converter(layout, sampleRate);
    // At an unchanged rate each segment can be converted on its own thread. A resampler carries
    // state from frame to frame, so otherwise the threads return frames and the one converter here
    // takes them in order.
    const bool convertInThreads = !converter.resamples(input.audio()->codecpar->sample_rate);
    const SegmentDecoder decoder(input.audio()->codecpar, input.audio()->time_base, layout,
                                 sampleRate, convertInThreads);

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
        // A full sink ends the run early; segments still in work are abandoned when the block is
        // left.
        for (int64_t next = 0; !sink.full(); ++next) {
            SegmentResult result;
            {
                std::unique_lock lock(pipeline.mutex);
                // The last condition means that the reader has finished and there is no segment
                // with this index, so waiting longer would bring nothing.
                pipeline.changed.wait(lock, [&] {
                    return control_.stopRequested() || pipeline.results.count(next) > 0 ||
                           (pipeline.readingDone && next >= pipeline.made);
                });
                if (control_.stopRequested()) {
                    control_.fail(ErrorCode::kStopped, "");
                    return Outcome::kFailed;
                }
                const auto found = pipeline.results.find(next);
                if (found == pipeline.results.end()) break;  // every segment is written
                result = std::move(found->second);
                pipeline.results.erase(found);
            }
            if (result.diverged) return Outcome::kDiverged;
            if (!result.ok) {
                control_.fail(result.error);
                return Outcome::kFailed;
            }
            // Both sides are raw samples of the same packets, one from a decoder that had already
            // run through the previous segment, the other from one that had only its pre-roll.
            // Segment 0 starts at the source's beginning and has nothing to be compared with.
            if (next > 0 && result.head != previousTail) return Outcome::kDiverged;
            previousTail = std::move(result.tail);
            if (convertInThreads) {
                if (!sink.write(result.pcm)) return Outcome::kFailed;
            } else {
                for (const FramePtr& frame : result.frames) {
                    if (!converter.convert(frame.get(), pcm)) {
                        control_.fail(ErrorCode::kDecode, "converting the samples");
                        return Outcome::kFailed;
                    }
                    if (!sink.write(pcm)) return Outcome::kFailed;
                    // convert() appends, so without this the samples already written would be
                    // written again.
                    pcm.clear();
                }
            }
            std::lock_guard lock(pipeline.mutex);
            // Returned only after the write, for a decoding thread to reuse instead of allocating
            // afresh.
            if (convertInThreads) pipeline.spareBuffers.push_back(std::move(result.pcm));
            // Makes room under the reader's limit, hence the wake that follows.
            pipeline.written = next + 1;
            pipeline.changed.notify_all();
        }
        // The resampler still holds some samples at the end. After an early end by a full sink
        // they lie beyond the window, and the sink drops them.
        if (!convertInThreads && !converter.flush(pcm)) {
            control_.fail(ErrorCode::kDecode, "converting the last samples");
            return Outcome::kFailed;
        }
        if (!convertInThreads && !sink.write(pcm)) return Outcome::kFailed;
    }
    return outcome;
}

}  // namespace qoravtool
