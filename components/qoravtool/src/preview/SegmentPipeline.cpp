#include "preview/SegmentPipeline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include "analysis/InputMedia.h"
#include "core/RunControl.h"
#include "core/ThreadPool.h"
#include "formats/flac/FlacPacketSource.h"
#include "preview/PcmSink.h"
#include "preview/SampleConverter.h"
#include "preview/SegmentConverter.h"
#include "preview/SegmentDecoder.h"
#include "preview/SegmentJoin.h"

namespace qoravtool {
namespace {

// Segments are long enough that pre-roll, checks and opening decoders cost little, and short
// enough that every core gets several. The converted samples of the segments in flight
// (threads + 2 of them) take at most about kInFlightSeconds together: with fewer threads,
// segments may be longer.
constexpr double kMinSegmentSeconds = 1.0;
constexpr double kInFlightSeconds = 160.0;
constexpr double kLongSegmentSeconds = 10.0;  // allowed with any number of threads
constexpr double kMaxSegmentSeconds = 30.0;
constexpr double kPrerollShare = 10.0;  // segments are allowed this many times the pre-roll
// Decoded frames waiting for the resampler take twice the room of converted samples or more
// (32-bit samples at the source's rate): their segments are shorter.
constexpr double kMaxFrameSegmentSeconds = 5.0;
constexpr int kSegmentsPerThread = 4;
constexpr double kMinParallelSeconds = 2.0;
// More decoders than this add no speed (the reader or the writer sets the pace by then, on
// every format measured), but each adds its allocator arena and its segments in flight.
constexpr int kMaxThreads = 12;
// Opus decodes several times slower than the others: its decoders set the pace with more.
constexpr int kMaxOpusThreads = 16;
// MP3's bit reservoir reaches back at most 511 bytes and its filter banks one granule; AAC,
// AC-3, Vorbis and WMA overlap one block. Half a second covers them with a wide margin, and the
// check catches any decoder that needs more.
constexpr double kPrerollSeconds = 0.5;
// Opus's filters (CELT's pitch post-filter and de-emphasis, SILK's predictors) fade out their
// past only gradually: its decoders agree to the bit after about 0.8 s.
constexpr double kOpusPrerollSeconds = 1.5;
constexpr size_t kMinPrerollPackets = 8;
constexpr double kCheckSeconds = 0.25;
constexpr size_t kMinCheckPackets = 4;
constexpr size_t kPacketsWithoutDuration = 256;
// The first packets whose lengths size the pre-roll and the checks.
constexpr int64_t kSizingPackets = 64;
// What a segment's converted samples may exceed its nominal length by: its last packet.
constexpr int kSpareSamples = 16384;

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
        case AV_CODEC_ID_OPUS:
            return true;
        // PCM decodes every packet on its own; segments pay off where the samples are
        // converted (resampled, mixed or of another sample format).
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_U8:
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
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Segment> queue;
    std::map<int64_t, SegmentResult> results;
    std::vector<std::vector<uint8_t>> spareBuffers;  // written segments' storage, for reuse
    // What the writer is done with, for a decoding thread to free: freeing a decoder and a
    // segment's packets would take the writer's time.
    std::vector<SegmentResult> retired;
    // For a decoder that substitutes noise: the tails of decoded segments, which tell the next
    // segment's thread whether its join is exact, or needs the noise measured.
    std::map<int64_t, std::shared_ptr<const JoinSamples>> tails;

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
            std::lock_guard lock(pipeline.mutex);
            pipeline.changed.notify_all();
        });
    }
    ~PipelineEnd() {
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
    // limit: how many segments may be queued or decoded but not yet written.
    // leadSamples: how many decoded samples before its own ones a segment's converter needs
    // (SegmentConverter::leadSamples; 0 when it needs none).
    SegmentReader(InputMedia& input, Pipeline& pipeline, RunControl& control, int threads,
                  int64_t limit, double maxSegmentSeconds, int64_t leadSamples)
        : input_(input),
          pipeline_(pipeline),
          control_(control),
          threads_(threads),
          limit_(limit),
          seconds_(static_cast<double>(input.durationUs()) / 1e6),
          sampleRate_(input.audio()->codecpar->sample_rate) {
        const AVRational timeBase = input.audio()->time_base;
        if (leadSamples > 0 && sampleRate_ > 0)
            leadLength_ =
                av_rescale_q_rnd(leadSamples, AVRational{1, sampleRate_}, timeBase, AV_ROUND_UP);
        const SegmentPipeline::Plan plan = SegmentPipeline::plan(
            seconds_, threads, 0, SegmentPipeline::prerollSeconds(input.audio()->codecpar));
        segmentLength_ = static_cast<int64_t>(std::min(plan.segmentSeconds, maxSegmentSeconds) /
                                              av_q2d(input.audio()->time_base));
        preroll_ = plan.prerollPackets;
        check_ = plan.checkPackets;
        // FLAC's frames are found by a scan on several threads rather than by the demuxer.
        flac_ = FlacPacketSource::open(input, ThreadPool::decoding());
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
            if (control_.stopRequested()) return;
            // A read error ends the source, as on the ffmpeg command line.
            if ((flac_ ? flac_->next(packet.get()) : av_read_frame(input_.format(), packet.get())) <
                0)
                break;
            if (packet->stream_index != input_.audioIndex()) {
                av_packet_unref(packet.get());
                continue;
            }
            // Until the first segment goes out, the counts follow the longest packet seen:
            // Vorbis's first packets are its short blocks, an eighth of the usual length.
            if (!emitted_ && read_ < kSizingPackets) sizeCounts(packet.get());
            if (read_ == 0) skip_ = skippedSamples(packet.get());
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
            if (ownEnd_ >= 0 && read_ >= ownEnd_ + static_cast<int64_t>(check_) &&
                !emit(ownEnd_, false))
                return;
        }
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

    // The samples the decoder drops from the start of the source.
    static int64_t skippedSamples(const AVPacket* packet) {
        size_t size = 0;
        const uint8_t* side = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        return side && size >= 4 ? AV_RL32(side) : 0;
    }

    // How many packets before end the converter's lead takes.
    size_t leadBefore(int64_t end) const {
        if (leadLength_ <= 0) return 0;
        int64_t length = 0;
        size_t count = 0;
        for (int64_t i = end; i > ownBegin_ && length < leadLength_; --i, ++count)
            length += std::max<int64_t>(window_[i - 1 - windowBase_].duration, 0);
        return count;
    }

    void sizeCounts(const AVPacket* packet) {
        longest_ = std::max(longest_, packet->duration);
        const double seconds = static_cast<double>(longest_) * av_q2d(input_.audio()->time_base);
        if (seconds <= 0) return;
        const SegmentPipeline::Plan plan = SegmentPipeline::plan(
            seconds_, threads_, seconds, SegmentPipeline::prerollSeconds(input_.audio()->codecpar));
        preroll_ = plan.prerollPackets;
        check_ = plan.checkPackets;
    }

    // Queues the segment whose own packets are [ownBegin_, end), with the pre-roll before and
    // the check packets after it that the window holds.
    bool emit(int64_t end, bool last) {
        Segment segment;
        const int64_t first =
            std::max<int64_t>(0, ownBegin_ - static_cast<int64_t>(preroll_ + lead_));
        const int64_t stop = last ? read_ : std::min(read_, end + static_cast<int64_t>(check_));
        if (first < stop) {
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
        segment.leadPackets = lead_;
        segment.tailLead = last ? 0 : leadBefore(end);
        segment.firstSample = std::max<int64_t>(
            0,
            av_rescale_q(elapsed_, input_.audio()->time_base, AVRational{1, sampleRate_}) - skip_);
        segment.last = last;
        {
            std::unique_lock lock(pipeline_.mutex);
            pipeline_.changed.wait(lock, [this] {
                return pipeline_.finished || control_.stopRequested() ||
                       pipeline_.made - pipeline_.written < limit_;
            });
            if (pipeline_.finished || control_.stopRequested()) return false;
            segment.index = pipeline_.made++;
            pipeline_.queue.push_back(std::move(segment));
            pipeline_.changed.notify_all();
        }
        emitted_ = true;
        for (int64_t i = ownBegin_; i < end; ++i)
            elapsed_ += std::max<int64_t>(window_[i - windowBase_].duration, 0);
        lead_ = segment.tailLead;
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
        while (windowBase_ < ownBegin_ - static_cast<int64_t>(preroll_ + lead_) &&
               !window_.empty()) {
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
    RunControl& control_;
    int threads_;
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
    int64_t longest_ = 0;                     // the longest packet among the first ones
    bool emitted_ = false;                    // a segment went out: the counts are fixed
    std::unique_ptr<FlacPacketSource> flac_;  // the packets, for a FLAC file
    int sampleRate_;
    int64_t leadLength_ = 0;  // the converter's lead, in the stream's time base
    size_t lead_ = 0;         // the current segment's lead packets
    int64_t elapsed_ = 0;     // the length of the packets before the current segment's own
    int64_t skip_ = 0;        // samples dropped at the start
};

void decodeSegments(Pipeline& pipeline, const SegmentDecoder& decoder, const RunControl& control,
                    bool noisy) {
    for (;;) {
        Segment segment;
        std::vector<uint8_t> buffer;
        std::vector<SegmentResult> retired;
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
            retired.swap(pipeline.retired);
        }
        retired.clear();
        const int64_t index = segment.index;
        SegmentResult result = decoder.decode(std::move(segment), control, std::move(buffer));
        std::shared_ptr<const JoinSamples> tail;
        if (noisy) {
            // What a join within the noise is measured against, made here rather than by the
            // writer, which would make it for every such join in turn; not needed when the
            // previous segment is decoded and the join is exact.
            std::shared_ptr<const JoinSamples> before;
            {
                std::lock_guard lock(pipeline.mutex);
                const auto found = pipeline.tails.find(index - 1);
                if (found != pipeline.tails.end()) before = found->second;
            }
            if (index > 0 && result.ok && result.inPhase &&
                !(before && SegmentJoin::exact(*before, result.head)))
                result.noiseReference = decoder.decodeHeadAgain(result.segment);
            tail = std::make_shared<const JoinSamples>(result.tail);
        }
        std::lock_guard lock(pipeline.mutex);
        if (tail) {
            pipeline.tails.emplace(index, std::move(tail));
            // The writer has joined the segments before the one it writes next.
            pipeline.tails.erase(pipeline.tails.begin(),
                                 pipeline.tails.lower_bound(pipeline.written - 1));
        }
        pipeline.results.emplace(index, std::move(result));
        pipeline.changed.notify_all();
    }
}

}  // namespace

double SegmentPipeline::prerollSeconds(const AVCodecParameters* parameters) {
    return parameters->codec_id == AV_CODEC_ID_OPUS ? kOpusPrerollSeconds : kPrerollSeconds;
}

SegmentPipeline::Plan SegmentPipeline::plan(double sourceSeconds, int threads, double packetSeconds,
                                            double prerollSeconds) {
    Plan plan;
    // A long pre-roll (Opus's) asks for longer segments, so that it stays a small share.
    const double allowed = std::max(kLongSegmentSeconds, kPrerollShare * prerollSeconds);
    const double longest = std::clamp(kInFlightSeconds / (std::max(threads, 1) + 2), allowed,
                                      std::max(allowed, kMaxSegmentSeconds));
    plan.segmentSeconds = std::clamp(sourceSeconds / (std::max(threads, 1) * kSegmentsPerThread),
                                     kMinSegmentSeconds, longest);
    if (packetSeconds > 0) {
        plan.prerollPackets = std::max(
            kMinPrerollPackets, static_cast<size_t>(std::ceil(prerollSeconds / packetSeconds)));
        plan.checkPackets = std::max(kMinCheckPackets,
                                     static_cast<size_t>(std::ceil(kCheckSeconds / packetSeconds)));
    }
    return plan;
}

bool SegmentPipeline::suits(const AVCodecParameters* parameters, int64_t durationUs, int threads) {
    if (threads < 2 || static_cast<double>(durationUs) / 1e6 < kMinParallelSeconds) return false;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    // A decoder that holds frames back would give a packet's samples after later packets, out of
    // the segment they belong to. Opus's decoder says it may, for its resampler of SILK's lower
    // rates; its frames still come out with their packets, and the checks would see otherwise.
    const bool holdsBack = (codec && (codec->capabilities & AV_CODEC_CAP_DELAY)) &&
                           parameters->codec_id != AV_CODEC_ID_OPUS;
    return codec && !holdsBack && decodesInSegments(parameters);
}

SegmentPipeline::SegmentPipeline(InputMedia& input, PcmSink& sink, RunControl& control, int threads)
    : input_(input),
      sink_(sink),
      control_(control),
      threads_(std::min(threads, input.audio()->codecpar->codec_id == AV_CODEC_ID_OPUS
                                     ? kMaxOpusThreads
                                     : kMaxThreads)) {}

SegmentPipeline::Outcome SegmentPipeline::run(const AVChannelLayout& layout, int sampleRate) {
    InputMedia& input = input_;
    PcmSink& sink = sink_;
    const int threads = threads_;
    const AVCodecParameters* parameters = input.audio()->codecpar;
    SampleConverter converter(layout, sampleRate);
    // Converting in the decoding threads needs a resampler that can start in each segment; the
    // writer converts otherwise.
    const int64_t leadSamples = SegmentConverter::leadSamples(parameters->sample_rate, sampleRate);
    const bool convertInThreads = leadSamples >= 0;
    // Resampled segments must start where the previous one's own samples ended.
    const bool positioned = leadSamples > 0;
    const SegmentDecoder decoder(parameters, input.audio()->time_base, layout, sampleRate,
                                 convertInThreads);
    const bool noisy = SegmentJoin::drawsNoise(parameters);

    Pipeline pipeline;
    const int64_t limit = threads + 2;
    const double segmentSeconds =
        SegmentPipeline::plan(static_cast<double>(input.durationUs()) / 1e6, threads, 0,
                              SegmentPipeline::prerollSeconds(parameters))
            .segmentSeconds;
    SegmentReader reader(input, pipeline, control_, threads, limit,
                         convertInThreads ? segmentSeconds : kMaxFrameSegmentSeconds,
                         std::max<int64_t>(leadSamples, 0));
    if (convertInThreads) {
        // The buffers for the converted samples of every segment in flight, made here and
        // reused: made by each decoding thread, they would stay behind in each thread's
        // allocator arena.
        const size_t bytes = static_cast<size_t>(segmentSeconds * sampleRate + kSpareSamples) * 2 *
                             static_cast<size_t>(layout.nb_channels);
        pipeline.spareBuffers.resize(static_cast<size_t>(limit));
        for (std::vector<uint8_t>& buffer : pipeline.spareBuffers) buffer.reserve(bytes);
    }
    {
        TaskGroup tasks(ThreadPool::decoding());
        PipelineEnd end(pipeline, control_);  // runs before the tasks are waited for
        if (!tasks.run([&] { reader.run(); })) {
            control_.fail(ErrorCode::kOutOfMemory, "a thread");
            return Outcome::kFailed;
        }
        int decoders = 0;
        for (int i = 0; i < threads; ++i)
            decoders +=
                tasks.run([&] { decodeSegments(pipeline, decoder, control_, noisy); }) ? 1 : 0;
        if (decoders == 0) {
            control_.fail(ErrorCode::kOutOfMemory, "a thread");
            return Outcome::kFailed;
        }

        // The last written segment: its tail, and its decoder to continue with.
        SegmentResult previous;
        int64_t ownEnd = 0;  // where the previous segment's own samples ended
        std::vector<uint8_t> pcm;
        for (int64_t next = 0; !sink.full(); ++next) {
            SegmentResult result;
            {
                std::unique_lock lock(pipeline.mutex);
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
            if (!result.ok && !result.diverged) {
                control_.fail(result.error);
                return Outcome::kFailed;
            }
            if (next == 0 && !result.ok) return Outcome::kDiverged;
            const bool inPlace =
                result.ok && result.inPhase && (!positioned || result.firstSample == ownEnd);
            const bool joins =
                next == 0 ||
                (inPlace && (SegmentJoin::exact(previous.tail, result.head) ||
                             (noisy && SegmentJoin::onlyNoiseDiffers(
                                           previous.tail, result.head,
                                           result.noiseReference.bytes.empty()
                                               ? decoder.decodeHeadAgain(result.segment)
                                               : result.noiseReference))));
            if (!joins) {
                // The previous segment's decoder is right: it goes on through this segment,
                // and the next segment is checked against its tail in turn.
                ++continued_;
                std::vector<uint8_t> buffer = std::move(result.pcm);
                result = decoder.continueFrom(std::move(previous), std::move(result.segment),
                                              control_, std::move(buffer));
                if (result.diverged) return Outcome::kDiverged;
                if (!result.ok) {
                    control_.fail(result.error);
                    return Outcome::kFailed;
                }
            }
            if (convertInThreads) {
                if (!sink.write(result.pcm)) return Outcome::kFailed;
            } else {
                for (const FramePtr& frame : result.frames) {
                    if (!converter.convert(frame.get(), pcm)) {
                        control_.fail(ErrorCode::kDecode, "converting the samples");
                        return Outcome::kFailed;
                    }
                    if (!sink.write(pcm)) return Outcome::kFailed;
                    pcm.clear();
                }
                result.frames.clear();
            }
            ownEnd = result.firstSample + result.ownSamples;
            {
                std::lock_guard lock(pipeline.mutex);
                if (convertInThreads) pipeline.spareBuffers.push_back(std::move(result.pcm));
                pipeline.retired.push_back(std::move(previous));
                pipeline.written = next + 1;
                pipeline.changed.notify_all();
            }
            // Kept for the next join, or to decode on from; its packets are freed with it.
            previous = std::move(result);
        }
        if (!convertInThreads && !converter.flush(pcm)) {
            control_.fail(ErrorCode::kDecode, "converting the last samples");
            return Outcome::kFailed;
        }
        if (!convertInThreads && !sink.write(pcm)) return Outcome::kFailed;
    }
    return Outcome::kDone;
}

}  // namespace qoravtool
