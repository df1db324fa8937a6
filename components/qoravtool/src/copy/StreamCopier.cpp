/*
 * Cuts a time range out of a media file without decoding it for the output, into a file of the
 * same container. run() turns the range into timestamps and sample numbers, has a plan chosen,
 * writes the header and pictures, and lets the plan try a direct cut. If the plan finds the source
 * unsuitable, its fallback takes over in the packet loop. Both routes send packets through
 * writePacket and end in writeTrailer, so they share the packet count and the audible duration. A
 * plan may refuse midway, which sets restartRequested_; the output is then emptied and the loop
 * runs once more.
 */
#include "copy/StreamCopier.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
}

#include "analysis/InputMedia.h"
#include "copy/CopyPlanChoice.h"
#include "core/FileAvio.h"
#include "core/RunControl.h"
#include "formats/PacketInput.h"

namespace qoravtool {
namespace {

// Tags that state the length or the sample count of the whole source; a cut would misstate
// itself if it kept them, and the muxers write the true values where the container has them.
constexpr std::array<std::string_view, 4> kLengthTags{"duration", "tlen", "itunsmpb", "length"};

// The lengths are compared first, so only a whole key matches, in either case: "TLEN" is a length
// tag, "tlen2" is not.
bool isLengthTag(const char* key) {
    return std::any_of(kLengthTags.begin(), kLengthTags.end(), [key](std::string_view tag) {
        return tag.size() == std::strlen(key) && ::strncasecmp(key, tag.data(), tag.size()) == 0;
    });
}

void copyTags(AVDictionary** to, const AVDictionary* from) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (!isLengthTag(entry->key)) av_dict_set(to, entry->key, entry->value, 0);
    }
}

// The tags asked for in place of the source's of the same names, in the dictionary the
// container writes them from: an Ogg stream's comment header, else the file's.
void replaceTags(AVDictionary** file, AVDictionary** stream, const char* muxer,
                 const std::vector<std::pair<std::string, std::string>>& tags) {
    const std::string_view name(muxer);
    const bool streamTags = name == "ogg" || name == "oga" || name == "opus" || name == "spx";
    for (const auto& [key, value] : tags) {
        // The name is removed from both dictionaries, or the source's value could survive in the
        // one not written to. A lookup without flags ignores case, so "title" also removes
        // "TITLE", and the loop catches a key that is stored more than once.
        for (AVDictionary** from : {file, stream})
            while (av_dict_get(*from, key.c_str(), nullptr, 0))
                av_dict_set(from, key.c_str(), nullptr, 0);
        // An empty value only deletes the tag.
        if (!value.empty()) av_dict_set(streamTags ? stream : file, key.c_str(), value.c_str(), 0);
    }
}

// The muxer for the source's own container: by the source's extension, which is what the
// output file carries, else by the demuxer's name.
const AVOutputFormat* sourceMuxer(const SourceInfo& source, const AVFormatContext* input) {
    if (const AVOutputFormat* byName = av_guess_format(nullptr, source.path.c_str(), nullptr))
        return byName;
    // A demuxer can carry a list of names, such as "mov,mp4,m4a"; the first one is looked up. The
    // result is null when no muxer has that name, which openOutput reports.
    std::string names = input->iformat->name;
    std::string first = names.substr(0, names.find(','));
    return av_guess_format(first.c_str(), nullptr, nullptr);
}

// The first sample at or after us at rate Hz: a range from start to end holds the samples from
// sampleAt(start) up to, but not including, sampleAt(end).
int64_t sampleAt(int64_t us, int rate) {
    // Rounding up keeps out a sample that starts before the given time: at 44100 Hz, 10 us is
    // 0.441 samples and gives sample 1. Two cuts that meet at the same time therefore neither
    // share nor lose a sample.
    return us <= 0 ? 0 : av_rescale_rnd(us, rate, 1000000, AV_ROUND_UP);
}

}  // namespace

StreamCopier::StreamCopier(SourceInfo source, ConversionSettings settings, RunControl& control,
                           std::unique_ptr<InputMedia> opened)
    : source_(std::move(source)),
      settings_(std::move(settings)),
      control_(control),
      opened_(std::move(opened)) {}

StreamCopier::~StreamCopier() = default;

// Returns true only when the trailer is written and the plan has finished the file. The fd must be
// seekable and writable from its start, since the output may be emptied and built again.
bool StreamCopier::run(int fd) {
    if (!openInput() || !setRange()) return false;
    packets_ = std::make_unique<PacketInput>(*input_, source_.path, source_.durationUs,
                                             settings_.startUs, control_);
    plan_ = chooseCopyPlan(*input_, source_, settings_, sourceMuxer(source_, input_->format()),
                           control_);
    if (!plan_->plan(*packets_, range_) || !buildOutput(fd)) return false;
    bool unsuitable = false;
    if (!copyDirect(fd, &unsuitable)) return false;
    if (!unsuitable) return true;
    if (!plan_->begin(output(fd))) return false;
    if (copyPackets() && writeTrailer(fd)) return true;
    // Without a restart request the failure is final. The second pass below has no such check, so
    // a plan that refuses again makes the whole run fail.
    if (!restartRequested_) return false;
    plan_->restart();
    return restartWithMuxer(fd) && plan_->begin(output(fd)) && copyPackets() && writeTrailer(fd);
}

bool StreamCopier::openInput() {
    EngineError why;
    // An MP4 file's index takes a while to build, so the analysis's demuxer goes on: every
    // cut that starts inside the source seeks before it reads.
    if (opened_ && settings_.startUs > 0 &&
        std::string_view(opened_->format()->iformat->name).substr(0, 4) == "mov,") {
        input_ = std::move(opened_);
        input_->setControl(control_);
    } else {
        // The demuxer that was handed in is closed before the source is opened anew, since it may
        // already have been read from.
        opened_.reset();
        input_ = InputMedia::open(source_.path, source_.demuxer, &control_, &why);
    }
    return input_ || control_.fail(why);
}

bool StreamCopier::setRange() {
    // A duration of 0 or less counts as unknown, and the start is then not checked here.
    if (source_.durationUs > 0 && settings_.startUs >= source_.durationUs)
        return control_.fail(ErrorCode::kBadRange, "the range starts at or after the end");
    const AVStream* audio = input_->audio();
    const AVRational tb = audio->time_base;
    const int rate = audio->codecpar->sample_rate;
    // The stream's own timestamps need not start at 0, while the settings count from the start of
    // the audio. With a first timestamp of 1105 in ticks of 1/44100 s, a start at 1 s becomes
    // startPts 45205, and startSample is the same number.
    const int64_t first = input_->startPts();
    range_.startUs = settings_.startUs;
    range_.endUs = settings_.endWithin(source_.durationUs);
    range_.startPts = first + av_rescale_q(settings_.startUs, AV_TIME_BASE_Q, tb);
    if (range_.endUs >= 0) range_.endPts = first + av_rescale_q(range_.endUs, AV_TIME_BASE_Q, tb);
    // The range holds the samples i with start <= i / rate < end.
    range_.firstSample = av_rescale_q(first, tb, AVRational{1, rate});
    range_.startSample = range_.firstSample + sampleAt(settings_.startUs, rate);
    // A negative endUs means no end; endPts and endSample then keep their initial values, and
    // copyPackets recognises an open end by INT64_MAX.
    if (range_.endUs >= 0) range_.endSample = range_.firstSample + sampleAt(range_.endUs, rate);
    return true;
}

// Returns false only for a failure. True with *unsuitable unset means that the file is complete;
// true with it set means that the packet loop must still do the cut.
bool StreamCopier::copyDirect(int fd, bool* unsuitable) {
    const DirectCutResult result = plan_->copyDirect(DirectCutOutput{
        output_.get(), avio_.get(), fd, [this](AVPacket* packet) { return writePacket(packet); }});
    if (result == DirectCutResult::kFailed) return false;
    if (result == DirectCutResult::kDone) {
        // The trailer comes first, so that the callback hears only of direct cuts that were
        // completed.
        if (!writeTrailer(fd)) return false;
        if (settings_.options.directCutMade) settings_.options.directCutMade(plan_->directName());
        return true;
    }
    *unsuitable = true;
    bool rebuild = false;
    std::unique_ptr<CopyPlan> fallback = plan_->fallback(&rebuild);
    // A plan without a fallback stays in place and does the packet loop itself.
    if (!fallback) return true;
    // The packet loop cuts it: the direct cut took the first packet, and may have written.
    plan_ = std::move(fallback);
    // The new plan has not seen the range yet and must be prepared like the first.
    if (!plan_->plan(*packets_, range_)) return false;
    // A rebuild empties the output, clears the counters and rewinds the input. Otherwise the
    // header already written is kept and only the input goes back.
    return rebuild ? restartWithMuxer(fd) : packets_->rewind();
}

bool StreamCopier::openOutput(int fd) {
    const AVOutputFormat* muxer = sourceMuxer(source_, input_->format());
    if (!muxer)
        return control_.fail(
            ErrorCode::kBadArgument,
            std::string("no muxer for the source's container ") + input_->format()->iformat->name);
    AVFormatContext* raw = nullptr;
    const int status = avformat_alloc_output_context2(&raw, muxer, nullptr, nullptr);
    if (status < 0 || !raw)
        return control_.fail(ErrorCode::kOutOfMemory, "avformat_alloc_output_context2", status);
    output_.reset(raw);
    avio_ = FileAvio::create(fd);
    if (!avio_) return control_.fail(ErrorCode::kOutOfMemory, "an output I/O context");
    output_->pb = avio_->context();
    // Tells libavformat that the I/O context is the caller's, here owned by avio_, and not its own
    // to close.
    output_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Packets gather in the I/O buffer; flushing after each would cost a write call apiece.
    output_->flush_packets = 0;
    output_->interrupt_callback = control_.interruptCallback();
    // Muxers check the name the output will have.
    output_->url = av_strdup(settings_.outputPath.c_str());
    if (!output_->url) return control_.fail(ErrorCode::kOutOfMemory, "the output's name");
    return true;
}

// Tries the header with the cover pictures first and, if that is refused, once more without them
// on an emptied file. Only the second refusal is reported.
bool StreamCopier::buildOutput(int fd) {
    // Not every container takes pictures, and the muxers only tell by refusing the header.
    EngineError refused;
    if (!openOutput(fd)) return false;
    if (mapStreams(true, &refused)) return true;
    // A stop can also make the first try fail, and must not lead to a second one.
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    // The context goes before avio_, because its pb points into it.
    output_.reset();
    avio_.reset();
    // The refused header may have left bytes behind. Truncating does not move the file position,
    // hence the seek as well.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return control_.failErrno(ErrorCode::kWrite, "emptying the output");
    if (!openOutput(fd)) return false;
    if (!mapStreams(false, &refused)) return control_.fail(refused);
    return true;
}

// Brings output, input and counters back to the state before the first packet, keeping plan_,
// whose configure() runs again as the header is rebuilt.
bool StreamCopier::restartWithMuxer(int fd) {
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    output_.reset();
    avio_.reset();
    // copyPackets takes a count above 0 as the sign that the range has started, so an old count
    // would let through packets without a time and hide early read errors.
    copiedPackets_ = 0;
    audibleDuration_ = 0;
    durationUnknown_ = false;
    restartRequested_ = false;
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return control_.failErrno(ErrorCode::kWrite, "emptying the output");
    return packets_->rewind() && buildOutput(fd);
}

// Holds bare pointers into the current output, so it is stale after a rebuild; run() therefore
// calls begin() again with a fresh one.
CopyOutput StreamCopier::output(int fd) const {
    return CopyOutput{output_.get(), avio_.get(), fd, outputAudio_};
}

// The order is fixed by the muxer: all streams and options must exist before the header, and
// picture packets can only follow it. On failure the reason goes to *why rather than to control_,
// because buildOutput may still try again.
bool StreamCopier::mapStreams(bool withPictures, EngineError* why) {
    AVFormatContext* input = input_->format();
    copyTags(&output_->metadata, input->metadata);

    const AVStream* audio = input_->audio();
    // Only a plain 0 is a refusal. A negative result means that the muxer cannot tell, and the
    // header then decides.
    if (avformat_query_codec(output_->oformat, audio->codecpar->codec_id, FF_COMPLIANCE_NORMAL) ==
        0) {
        *why = EngineError(ErrorCode::kBadArgument,
                           std::string("the ") + output_->oformat->name + " muxer cannot hold " +
                               avcodec_get_name(audio->codecpar->codec_id));
        return false;
    }
    AVStream* out = avformat_new_stream(output_.get(), nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, audio->codecpar) < 0) {
        *why = EngineError(ErrorCode::kOutOfMemory, "the output's audio stream");
        return false;
    }
    // A tag from the source need not be valid in the output's container; with 0 the muxer picks
    // its own.
    out->codecpar->codec_tag = 0;
    // This is only a wish: writing the header may change the time base, which is why writePacket
    // rescales.
    out->time_base = audio->time_base;
    out->disposition = audio->disposition;
    copyTags(&out->metadata, audio->metadata);
    outputAudio_ = out->index;
    // Runs after both copies of the source's tags, so that the requested values win.
    replaceTags(&output_->metadata, &out->metadata, output_->oformat->name, settings_.tags);

    // Cover art travels as attached pictures, where the container can carry them.
    for (unsigned i = 0; withPictures && i < input->nb_streams; ++i) {
        const AVStream* picture = input->streams[i];
        if (!(picture->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
            picture->attached_pic.size <= 0)
            continue;
        AVStream* copy = avformat_new_stream(output_.get(), nullptr);
        if (!copy || avcodec_parameters_copy(copy->codecpar, picture->codecpar) < 0) {
            *why = EngineError(ErrorCode::kOutOfMemory, "the output's picture stream");
            return false;
        }
        copy->codecpar->codec_tag = 0;
        copy->disposition = picture->disposition;
        copy->time_base = picture->time_base;
        copyTags(&copy->metadata, picture->metadata);
    }

    DictionaryPtr options;
    // The plan may add muxer options here, which only take effect if they are there when the
    // header is written.
    if (!plan_->configure(out, lent(options))) {
        *why = EngineError(ErrorCode::kOutOfMemory, "the muxer's options");
        return false;
    }
    if (const int headerStatus = avformat_write_header(output_.get(), lent(options));
        headerStatus < 0) {
        *why = EngineError(ErrorCode::kWrite, "avformat_write_header", headerStatus);
        return false;
    }

    // Picture streams were added in source order right after the audio, so next walks the output
    // while i walks the source. Without pictures the audio is the only stream and the loop ends at
    // once.
    int next = outputAudio_ + 1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* picture = input->streams[i];
        if (next >= static_cast<int>(output_->nb_streams)) break;
        if (!(picture->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
            picture->attached_pic.size <= 0 ||
            picture->codecpar->codec_id != output_->streams[next]->codecpar->codec_id)
            continue;
        // The clone keeps the source's picture intact, so that a rebuilt output can write it
        // again.
        PacketPtr packet(av_packet_clone(&picture->attached_pic));
        if (!packet) {
            *why = EngineError(ErrorCode::kOutOfMemory, "a picture packet");
            return false;
        }
        packet->stream_index = next;
        packet->pts = packet->dts = 0;
        packet->pos = -1;
        if (const int status = av_interleaved_write_frame(output_.get(), packet.get());
            status < 0) {
            *why = EngineError(ErrorCode::kWrite, "writing a picture", status);
            return false;
        }
        ++next;
    }
    return true;
}

// Reads from the plan's starting point and lets the plan judge each audio packet until the range
// or the source ends. A false return with restartRequested_ set asks for a second pass; other
// false returns are failures.
bool StreamCopier::copyPackets() {
    if (!packets_->seekToStart(plan_->copyFrom())) return false;
    const AVStream* audio = input_->audio();
    const AVRational tb = audio->time_base;
    // Serves only the progress report; an open range is measured up to the source's stated
    // duration.
    const int64_t expectedEnd =
        range_.endPts != INT64_MAX
            ? range_.endPts
            : input_->startPts() + av_rescale_q(source_.durationUs, AVRational{1, 1000000}, tb);
    PacketPtr packet = makePacket();
    if (!packet) return control_.fail(ErrorCode::kOutOfMemory, "a packet");

    for (;;) {
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
        const int status = plan_->read(input_->format(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status == CopyPlan::kReadRefused) {
            restartRequested_ = true;
            return false;
        }
        if (status < 0) {
            // A read error after the range started ends the cut; before it, the cut fails.
            if (status == AVERROR_EXIT || copiedPackets_ == 0)
                return control_.fail(ErrorCode::kRead, "av_read_frame", status);
            break;
        }
        if (packet->stream_index != input_->audioIndex()) {
            av_packet_unref(packet.get());
            continue;
        }
        const int64_t time = PacketInput::packetTime(packet.get());
        CopyPlan::Take take = CopyPlan::Take::kCopy;
        if (time == AV_NOPTS_VALUE) {
            // Without a time a packet belongs to the range only once the range has started.
            if (copiedPackets_ == 0) take = CopyPlan::Take::kSkip;
        } else {
            // Packets at or past the end stop the loop before the plan sees them, so take() is
            // only asked about times before endPts.
            take = time >= range_.endPts ? CopyPlan::Take::kEnd : plan_->take(packet.get(), time);
        }
        if (take == CopyPlan::Take::kSkip || take == CopyPlan::Take::kEnd ||
            take == CopyPlan::Take::kFailed) {
            av_packet_unref(packet.get());
            if (take == CopyPlan::Take::kSkip) continue;
            if (take == CopyPlan::Take::kFailed) return false;
            break;
        }
        // The time is read again because take() may have moved the packet's start, as PcmSplitPlan
        // does when it trims the front.
        const int64_t at = PacketInput::packetTime(packet.get());
        if (at != AV_NOPTS_VALUE)
            control_.report(std::max<int64_t>(at - range_.startPts, 0),
                            expectedEnd - range_.startPts);
        if (!writePacket(packet.get())) return false;
        if (take == CopyPlan::Take::kLast) break;
        // The count already includes the packet just written. A kLast packet leaves the loop
        // before this call.
        if (!plan_->written(copiedPackets_)) return false;
    }
    if (copiedPackets_ == 0)
        return control_.fail(ErrorCode::kBadRange, "the range holds no packet of the source");
    return holdsAudio() ||
           control_.fail(ErrorCode::kBadRange, "the range holds no packet that gives audio");
}

// Samples that the output states as initial padding are dropped by a decoder, so the cut must last
// longer than those. With 312 padding samples at 48 kHz, a single packet of 120 samples gives no
// audio, while one of 960 does.
bool StreamCopier::holdsAudio() const {
    if (durationUnknown_) return true;
    const AVStream* audio = input_->audio();
    const int64_t dropped =
        av_rescale_q(output_->streams[outputAudio_]->codecpar->initial_padding,
                     AVRational{1, audio->codecpar->sample_rate}, audio->time_base);
    return audibleDuration_ > dropped;
}

// Shifts the packet's times, counts it and hands it to the plan or the muxer. The packet is blank
// again on every return, which lets callers reuse it.
bool StreamCopier::writePacket(AVPacket* packet) {
    // Must come before the rescaling, since the durations added up here are in the source's time
    // base, the one holdsAudio compares in. One counted packet without a duration makes the sum
    // unusable, and holdsAudio then assumes that there is audio.
    if (plan_->retime(packet, input_->startPts())) {
        if (packet->duration > 0)
            audibleDuration_ += packet->duration;
        else
            durationUnknown_ = true;
    }
    ++copiedPackets_;
    packet->stream_index = outputAudio_;
    packet->pos = -1;
    av_packet_rescale_ts(packet, input_->audio()->time_base,
                         output_->streams[outputAudio_]->time_base);
    switch (plan_->write(packet)) {
        case CopyPlan::Write::kMuxer:
            break;
        case CopyPlan::Write::kDone:
            av_packet_unref(packet);
            return !avio_->failed() ||
                   control_.fail(ErrorCode::kWrite, "writing a packet", avio_->error());
        case CopyPlan::Write::kRefused:
            av_packet_unref(packet);
            // No error is recorded here: the refusal is a request to start over, not yet a
            // failure.
            restartRequested_ = true;
            return false;
        case CopyPlan::Write::kFailed:
            av_packet_unref(packet);
            return false;
    }
    // With one stream there is nothing to interleave, and the muxer takes each packet as it
    // comes either way.
    const int status = output_->nb_streams == 1 ? av_write_frame(output_.get(), packet)
                                                : av_interleaved_write_frame(output_.get(), packet);
    // av_write_frame leaves the packet to the caller and the interleaved call takes it over; the
    // unref suits both.
    av_packet_unref(packet);
    // Checked before the muxer's status, since output is buffered and a failed write need not show
    // in that status.
    if (avio_->failed())
        return control_.fail(ErrorCode::kWrite, "writing a packet", avio_->error());
    return status >= 0 || control_.fail(ErrorCode::kWrite, "av_interleaved_write_frame", status);
}

bool StreamCopier::writeTrailer(int fd) {
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    // The plan's last word comes before the trailer, while the muxer can still take it into
    // account.
    plan_->end();
    const int status = av_write_trailer(output_.get());
    if (avio_->failed()) return control_.fail(ErrorCode::kWrite, "writing the end", avio_->error());
    if (status < 0) return control_.fail(ErrorCode::kWrite, "av_write_trailer", status);
    // finish() may work on the descriptor directly, as the FLAC cut does to rewrite its stream
    // info, so nothing may be left in the buffer by then.
    avio_flush(output_->pb);
    if (avio_->failed() || output_->pb->error < 0)
        return control_.fail(ErrorCode::kWrite, "flushing the output",
                             avio_->failed() ? avio_->error() : output_->pb->error);
    return plan_->finish(fd);
}

}  // namespace qoravtool
