#include "copy/StreamCopier.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
}

#include "analysis/InputMedia.h"
#include "copy/DirectCut.h"
#include "core/FileAvio.h"
#include "core/RunControl.h"
#include "formats/flac/FlacCut.h"
#include "formats/flac/FlacStreamInfo.h"
#include "formats/mp4/IndexedPacketReader.h"
#include "formats/ogg/OggPacketReader.h"
#include "formats/ogg/OggPageWriter.h"

namespace qoravtool {
namespace {

// Tags that state the length or the sample count of the whole source; a cut would misstate
// itself if it kept them, and the muxers write the true values where the container has them.
constexpr std::array<std::string_view, 4> kLengthTags{"duration", "tlen", "itunsmpb", "length"};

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

// The muxer for the source's own container: by the source's extension, which is what the
// output file carries, else by the demuxer's name.
const AVOutputFormat* sourceMuxer(const SourceInfo& source, const AVFormatContext* input) {
    if (const AVOutputFormat* byName = av_guess_format(nullptr, source.path.c_str(), nullptr))
        return byName;
    std::string names = input->iformat->name;
    std::string first = names.substr(0, names.find(','));
    return av_guess_format(first.c_str(), nullptr, nullptr);
}

// PCM in which every sample has the same size, so a packet can be split at any sample.
bool isSplittablePcm(const AVCodecParameters* par) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    return descriptor && par->block_align > 0 && av_get_exact_bits_per_sample(par->codec_id) > 0 &&
           descriptor->id >= AV_CODEC_ID_PCM_S16LE && descriptor->id < AV_CODEC_ID_ADPCM_IMA_QT;
}

// The first sample at or after ms at rate Hz: a range from start to end holds the samples from
// sampleAt(start) up to, but not including, sampleAt(end).
int64_t sampleAt(int64_t ms, int rate) {
    return ms <= 0 ? 0 : av_rescale_rnd(ms, rate, 1000, AV_ROUND_UP);
}

int64_t packetTime(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

constexpr int kSeekRetries = 6;

// Opus decoders converge on the encoder's state within 80 ms; after about one second the CELT
// decode equals the source's to the bit.
constexpr int64_t kOpusPreRollSamples = 48000;
// The offset of the 16-bit little-endian pre-skip in OpusHead, and the header's least size.
constexpr int kOpusPreSkipOffset = 10;
constexpr int kOpusHeadSize = 19;

int opusPreSkip(const AVCodecParameters* par) {
    if (par->extradata_size < kOpusHeadSize || std::memcmp(par->extradata, "OpusHead", 8) != 0)
        return -1;
    return par->extradata[kOpusPreSkipOffset] | (par->extradata[kOpusPreSkipOffset + 1] << 8);
}

bool isOggMuxer(std::string_view name) { return name == "ogg" || name == "opus" || name == "oga"; }

bool isMp4Muxer(std::string_view name) { return name == "mp4" || name == "ipod" || name == "mov"; }

}  // namespace

StreamCopier::StreamCopier(SourceInfo source, ConversionSettings settings, RunControl& control,
                           std::unique_ptr<InputMedia> opened)
    : source_(std::move(source)),
      settings_(std::move(settings)),
      control_(control),
      opened_(std::move(opened)) {}

StreamCopier::~StreamCopier() = default;

bool StreamCopier::run(int fd) {
    EngineError why;
    // An MP4 file's index takes a while to build, so the analysis's demuxer goes on: every
    // cut that starts inside the source seeks before it reads.
    if (opened_ && settings_.startMs > 0 &&
        std::string_view(opened_->format()->iformat->name).substr(0, 4) == "mov,") {
        input_ = std::move(opened_);
        input_->setControl(control_);
    } else {
        opened_.reset();
        input_ = InputMedia::open(source_.path, source_.demuxer, &control_, &why);
    }
    if (!input_) return control_.fail(why);
    if (source_.durationUs > 0 && settings_.startMs * 1000 >= source_.durationUs)
        return control_.fail(ErrorCode::kBadRange, "the range starts at or after the end");

    const AVStream* audio = input_->audio();
    const AVRational tb = audio->time_base;
    const int rate = audio->codecpar->sample_rate;
    const int64_t first = input_->startPts();
    startPts_ = first + av_rescale_q(settings_.startMs, AVRational{1, 1000}, tb);
    const int64_t endMs = settings_.endWithin(source_.durationUs);
    if (endMs >= 0) endPts_ = first + av_rescale_q(endMs, AVRational{1, 1000}, tb);
    pcm_ = isSplittablePcm(audio->codecpar);
    // The range holds the samples i with start <= i / rate < end.
    const int64_t firstSample = av_rescale_q(first, tb, AVRational{1, rate});
    startSample_ = firstSample + sampleAt(settings_.startMs, rate);
    if (endMs >= 0) endSample_ = firstSample + sampleAt(endMs, rate);
    const std::string_view demuxer = input_->format()->iformat->name;
    const bool wavSource = pcm_ && demuxer == "wav";
    const bool aiffSource = pcm_ && demuxer == "aiff";
    const bool mp3Source = audio->codecpar->codec_id == AV_CODEC_ID_MP3 && demuxer == "mp3";
    const bool adpcmSource =
        demuxer == "wav" && DirectCut::adpcmBlockSamples(audio->codecpar->codec_id,
                                                         audio->codecpar->ch_layout.nb_channels,
                                                         audio->codecpar->block_align) > 0;

    // Opus, Vorbis and AAC-LC cuts start with pre-roll packets that their containers hide.
    copyFromPts_ = startPts_;
    const AVOutputFormat* ownMuxer = sourceMuxer(source_, input_->format());
    const std::string_view ownName = ownMuxer ? ownMuxer->name : "";
    const AVCodecID codec = audio->codecpar->codec_id;
    if (settings_.options.directCuts && tb.num == 1 && tb.den == rate) {
        const bool ogg = demuxer == "ogg" && isOggMuxer(ownName);
        if (ogg && codec == AV_CODEC_ID_OPUS && !planOpus()) return false;
        if (ogg && codec == AV_CODEC_ID_VORBIS && !planPacketPreRoll(&vorbisExact_)) return false;
        if (codec == AV_CODEC_ID_AAC && audio->codecpar->profile == FF_PROFILE_AAC_LOW &&
            demuxer.substr(0, 4) == "mov," && isMp4Muxer(ownName) && !planPacketPreRoll(&aacExact_))
            return false;
    }

    // The exact MP3 cut writes its own Info frame instead of the muxer's.
    const bool flacSource = codec == AV_CODEC_ID_FLAC && demuxer == "flac";
    bool direct = settings_.options.directCuts &&
                  (wavSource || aiffSource || mp3Source || adpcmSource || flacSource);
    if (!startOutput(fd, direct && mp3Source)) return false;
    const std::string_view muxer = output_->oformat->name;
    flacOutput_ = codec == AV_CODEC_ID_FLAC && muxer == "flac";
    direct = direct &&
             (((wavSource || adpcmSource) && muxer == "wav") || (aiffSource && muxer == "aiff") ||
              (mp3Source && muxer == "mp3") || (flacSource && flacOutput_));
    if (direct) {
        DirectCut cut(*input_, source_.path, control_,
                      DirectCut::Output{output_.get(), avio_.get(), fd,
                                        [this](AVPacket* packet) { return writePacket(packet); }});
        // The MP3 demuxer's first timestamp is the skip its tag states, which the exact cut
        // reads itself: the range counts from the first sample a gapless decoder gives.
        FlacStreamInfo::Fields flacInfo;
        const DirectCut::Result result =
            wavSource || aiffSource ? cut.copyPcm(startSample_, endSample_)
            : adpcmSource           ? cut.copyAdpcm(startSample_, endSample_)
            : flacSource
                ? cut.copyFlac(startSample_, endSample_, settings_.options.decodingThreads(),
                               &flacInfo)
                : cut.copyMp3(startSample_ - firstSample,
                              endSample_ == INT64_MAX ? INT64_MAX : endSample_ - firstSample);
        if (result == DirectCut::Result::kFailed) return false;
        if (result == DirectCut::Result::kDone) {
            if (flacSource) flacInfo_ = flacInfo;
            if (!finishOutput(fd)) return false;
            if (settings_.options.directCutMade)
                settings_.options.directCutMade(wavSource     ? "wav"
                                                : adpcmSource ? "adpcm"
                                                : flacSource  ? "flac"
                                                              : "mp3");
            return true;
        }
        // Read again from the beginning, as the first packet was taken, into an output whose
        // muxer writes its own Info frame, or that holds none of the frames written.
        if (const int status = avformat_seek_file(input_->format(), -1, INT64_MIN, 0, 0, 0);
            status < 0)
            return control_.fail(ErrorCode::kRead, "seeking back to the start", status);
        if ((mp3Source || flacSource) && !restartOutput(fd, false)) return false;
    }
    if (flacOutput_) {
        // Every frame is decoded for the MD5 signature, on the decoder's threads.
        flacCut_ =
            FlacCut::create(audio->codecpar, audio->time_base, settings_.options.decodingThreads());
        if (!flacCut_) return control_.fail(ErrorCode::kDecode, "no FLAC decoder");
    }
    if ((opusPreSkip_ >= 0 || vorbisExact_) && !startOggPages(fd)) return false;
    // The demuxer corrects the durations of the last page's packets, which the reader leaves
    // to it.
    constexpr int64_t kReaderEndMarginMs = 30000;
    if (oggPages_ && endMs >= 0 && source_.durationUs > 0 &&
        endMs + kReaderEndMarginMs < source_.durationUs / 1000)
        oggReader_ = OggPacketReader::create(*input_, source_.path);
    if (aacExact_) indexed_ = IndexedPacketReader::create(*input_, source_.path);
    const int64_t plannedOffset = offsetPts_;
    if (seekToStart(copyFromPts_) && copyPackets() && finishOutput(fd)) return true;
    if (!restartWithMuxer_) return false;
    // The muxer writes the cut again, from its header on.
    oggPages_.reset();
    oggReader_.reset();
    oggReaderFollows_ = false;
    restartWithMuxer_ = false;
    offsetPts_ = plannedOffset;
    copiedPackets_ = 0;
    copiedDuration_ = 0;
    return restartOutput(fd, false) && seekToStart(copyFromPts_) && copyPackets() &&
           finishOutput(fd);
}

bool StreamCopier::startOggPages(int fd) {
    const AVStream* out = output_->streams[outputAudio_];
    if (output_->nb_streams != 1 || !isOggMuxer(output_->oformat->name) ||
        av_cmp_q(out->time_base, input_->audio()->time_base) != 0)
        return true;
    AVIOContext* pb = output_->pb;
    avio_flush(pb);
    if (avio_->failed() || pb->error < 0)
        return control_.fail(ErrorCode::kWrite, "writing the header",
                             avio_->failed() ? avio_->error() : pb->error);
    const int64_t size = avio_tell(pb);
    if (size <= 0 || size > (int64_t{1} << 26)) return true;
    std::vector<uint8_t> header(static_cast<size_t>(size));
    if (::pread(fd, header.data(), header.size(), 0) != size)
        return control_.failErrno(ErrorCode::kWrite, "reading the header back");
    // The muxer adds an Opus stream's pre-skip to every granule.
    const int64_t granuleOffset =
        out->codecpar->codec_id == AV_CODEC_ID_OPUS
            ? av_rescale_q(out->codecpar->initial_padding,
                           AVRational{1, out->codecpar->sample_rate}, out->time_base)
            : 0;
    oggPages_ = OggPageWriter::create(pb, header, out->time_base, granuleOffset);
    return true;
}

bool StreamCopier::planOpus() {
    // An Ogg Opus packet's time is its first sample less the source's pre-skip, so times count
    // the samples a decoder plays. The copy starts a second before the range, and the pre-skip
    // drops everything before the range's first sample.
    const int sourcePreSkip = opusPreSkip(input_->audio()->codecpar);
    if (sourcePreSkip < 0) return true;
    const int64_t from = std::max(input_->startPts(), startSample_ - kOpusPreRollSamples);
    int64_t first = input_->startPts() - sourcePreSkip;
    if (settings_.startMs > 0) {
        // Without a packet there the cut keeps the plain copy.
        if (!firstPacketAfter(from, &first))
            return !control_.stopRequested() || control_.fail(ErrorCode::kStopped, "");
    }
    const int64_t preSkip = startSample_ - first;
    if (preSkip < 0 || preSkip > 0xFFFF) return true;
    opusPreSkip_ = static_cast<int>(preSkip);
    copyFromPts_ = from;
    // Times in the output count from the range's first sample, so the pre-roll's are negative.
    offsetPts_ = startSample_;
    return true;
}

bool StreamCopier::planPacketPreRoll(bool* exact) {
    // A Vorbis packet's or an AAC frame's time is that of the samples a decoder gives for it
    // once it has decoded the packet before, which is the pre-roll: decoded first, it only
    // fills the overlap. Ogg's first granule, or the edit list that the pre-roll's negative
    // time makes the MP4 muxer write, then drops the samples before the range.
    int64_t holding = input_->startPts();
    if (settings_.startMs > 0) {
        // Without a packet there the cut keeps the plain copy.
        if (!firstPacketAfter(startSample_, &holding))
            return !control_.stopRequested() || control_.fail(ErrorCode::kStopped, "");
        if (holding > startSample_) return true;
        copyFromPts_ = holding - 1;
        offsetPts_ = startSample_;
    } else {
        // From the first packet on, also those before the stream's start (the priming).
        copyFromPts_ = INT64_MIN;
        offsetPts_ = input_->startPts();
    }
    *exact = true;
    return true;
}

bool StreamCopier::flushPage() {
    if (oggPages_) {
        oggPages_->flush();
        if (avio_->failed())
            return control_.fail(ErrorCode::kWrite, "writing a page", avio_->error());
        return true;
    }
    if (const int status = av_interleaved_write_frame(output_.get(), nullptr); status < 0)
        return control_.fail(ErrorCode::kWrite, "av_interleaved_write_frame", status);
    if (const int status = av_write_frame(output_.get(), nullptr); status < 0)
        return control_.fail(ErrorCode::kWrite, "flushing a page", status);
    if (avio_->failed()) return control_.fail(ErrorCode::kWrite, "writing a page", avio_->error());
    return true;
}

bool StreamCopier::firstPacketAfter(int64_t from, int64_t* time) {
    if (!seekToStart(from)) return false;
    PacketPtr packet = makePacket();
    if (!packet) return control_.fail(ErrorCode::kOutOfMemory, "a packet");
    AVFormatContext* input = input_->format();
    bool found = false;
    while (!found && av_read_frame(input, packet.get()) >= 0) {
        const int64_t at = packetTime(packet.get());
        if (packet->stream_index == input_->audioIndex() && at != AV_NOPTS_VALUE &&
            at + std::max<int64_t>(packet->duration, 0) > from) {
            *time = at;
            found = true;
        }
        av_packet_unref(packet.get());
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    }
    return found;
}

bool StreamCopier::restartOutput(int fd, bool ownInfoFrame) {
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    output_.reset();
    avio_.reset();
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return control_.failErrno(ErrorCode::kWrite, "emptying the output");
    return startOutput(fd, ownInfoFrame);
}

bool StreamCopier::startOutput(int fd, bool ownInfoFrame) {
    // Not every container takes pictures, and the muxers only tell by refusing the header.
    EngineError refused;
    if (!openOutput(fd)) return false;
    if (addStreams(true, ownInfoFrame, &refused)) return true;
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    output_.reset();
    avio_.reset();
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return control_.failErrno(ErrorCode::kWrite, "emptying the output");
    if (!openOutput(fd)) return false;
    if (!addStreams(false, ownInfoFrame, &refused)) return control_.fail(refused);
    return true;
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
    output_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Packets gather in the I/O buffer; flushing after each would cost a write call apiece.
    output_->flush_packets = 0;
    output_->interrupt_callback = control_.interruptCallback();
    // Muxers check the name the output will have.
    output_->url = av_strdup(settings_.outputPath.c_str());
    if (!output_->url) return control_.fail(ErrorCode::kOutOfMemory, "the output's name");
    vorbis_ = input_->audio()->codecpar->codec_id == AV_CODEC_ID_VORBIS;
    return true;
}

bool StreamCopier::addStreams(bool withPictures, bool ownInfoFrame, EngineError* why) {
    AVFormatContext* input = input_->format();
    copyTags(&output_->metadata, input->metadata);

    const AVStream* audio = input_->audio();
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
    out->codecpar->codec_tag = 0;
    out->time_base = audio->time_base;
    out->disposition = audio->disposition;
    copyTags(&out->metadata, audio->metadata);
    outputAudio_ = out->index;
    if (opusPreSkip_ >= 0 && isOggMuxer(output_->oformat->name) &&
        opusPreSkip(out->codecpar) >= 0) {
        out->codecpar->extradata[kOpusPreSkipOffset] = static_cast<uint8_t>(opusPreSkip_ & 0xFF);
        out->codecpar->extradata[kOpusPreSkipOffset + 1] = static_cast<uint8_t>(opusPreSkip_ >> 8);
        out->codecpar->initial_padding = opusPreSkip_;
    }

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

    AVDictionary* options = nullptr;
    if (ownInfoFrame && av_dict_set(&options, "write_xing", "0", 0) < 0) {
        *why = EngineError(ErrorCode::kOutOfMemory, "the muxer's options");
        return false;
    }
    // The edit list counts in the movie's time scale, which then counts samples.
    if (aacExact_ && isMp4Muxer(output_->oformat->name) &&
        av_dict_set_int(&options, "movie_timescale", audio->codecpar->sample_rate, 0) < 0) {
        *why = EngineError(ErrorCode::kOutOfMemory, "the muxer's options");
        return false;
    }
    const int headerStatus = avformat_write_header(output_.get(), &options);
    av_dict_free(&options);
    if (headerStatus < 0) {
        *why = EngineError(ErrorCode::kWrite, "avformat_write_header", headerStatus);
        return false;
    }

    int next = outputAudio_ + 1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* picture = input->streams[i];
        if (next >= static_cast<int>(output_->nb_streams)) break;
        if (!(picture->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
            picture->attached_pic.size <= 0 ||
            picture->codecpar->codec_id != output_->streams[next]->codecpar->codec_id)
            continue;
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

bool StreamCopier::seekToStart(int64_t start) {
    if (settings_.startMs <= 0) return true;
    AVFormatContext* input = input_->format();
    const AVRational tb = input_->audio()->time_base;
    // Seek a little before the start, and further back while the first packet read after the
    // seek begins after the start; the packets before the range are then skipped.
    int64_t margin = av_rescale_q(500, AVRational{1, 1000}, tb);
    PacketPtr packet = makePacket();
    if (!packet) return control_.fail(ErrorCode::kOutOfMemory, "a packet");
    for (int attempt = 0; attempt < kSeekRetries; ++attempt, margin *= 4) {
        const int64_t target = std::max<int64_t>(input_->startPts(), start - margin);
        if (avformat_seek_file(input, input_->audioIndex(), INT64_MIN, target, target, 0) < 0)
            break;
        int64_t firstTime = AV_NOPTS_VALUE;
        while (av_read_frame(input, packet.get()) >= 0) {
            const bool audio = packet->stream_index == input_->audioIndex();
            firstTime = audio ? packetTime(packet.get()) : AV_NOPTS_VALUE;
            av_packet_unref(packet.get());
            if (audio) break;
        }
        if (firstTime != AV_NOPTS_VALUE && firstTime <= start) {
            const int status =
                avformat_seek_file(input, input_->audioIndex(), INT64_MIN, target, target, 0);
            return status >= 0 || control_.fail(ErrorCode::kRead, "seeking to the start", status);
        }
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
        if (target == input_->startPts()) break;
    }
    // The demuxer cannot seek reliably: read from the beginning.
    if (avformat_seek_file(input, -1, INT64_MIN, 0, 0, 0) >= 0) return true;
    const int status = av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE);
    return status >= 0 || control_.fail(ErrorCode::kRead, "seeking back to the beginning", status);
}

bool StreamCopier::copyPackets() {
    const AVStream* audio = input_->audio();
    const AVRational tb = audio->time_base;
    const AVRational sampleTb{1, audio->codecpar->sample_rate};
    const int blockAlign = audio->codecpar->block_align;
    const int64_t expectedEnd =
        endPts_ != INT64_MAX
            ? endPts_
            : input_->startPts() + av_rescale_q(source_.durationUs, AVRational{1, 1000000}, tb);
    PacketPtr packet = makePacket();
    if (!packet) return control_.fail(ErrorCode::kOutOfMemory, "a packet");

    for (;;) {
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
        const int status = readPacket(packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0 && restartWithMuxer_) return false;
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
        int64_t time = packetTime(packet.get());
        if (time == AV_NOPTS_VALUE) {
            // Without a time a packet belongs to the range only once the range has started.
            if (copiedPackets_ == 0) {
                av_packet_unref(packet.get());
                continue;
            }
        } else {
            const int64_t duration = std::max<int64_t>(packet->duration, 0);
            if (time >= endPts_) break;
            if (pcm_) {
                const int64_t firstSample = av_rescale_q(time, tb, sampleTb);
                const int64_t samples = packet->size / blockAlign;
                const int64_t from = std::clamp<int64_t>(startSample_ - firstSample, 0, samples);
                const int64_t to = std::clamp<int64_t>(endSample_ - firstSample, 0, samples);
                if (to <= from) {
                    av_packet_unref(packet.get());
                    if (firstSample >= endSample_) break;
                    continue;
                }
                packet->data += from * blockAlign;
                packet->size = static_cast<int>((to - from) * blockAlign);
                packet->pts = packet->dts = av_rescale_q(firstSample + from, sampleTb, tb);
                packet->duration = av_rescale_q(to - from, sampleTb, tb);
                time = packet->pts;
                if (firstSample + to >= endSample_) {
                    if (!writePacket(packet.get())) return false;
                    break;
                }
            } else if (flacCut_) {
                // Frames inside the range are kept, the two at its ends cut to it.
                const int64_t firstSample = av_rescale_q(time, tb, sampleTb);
                const int64_t samples = av_rescale_q(duration, tb, sampleTb);
                const int64_t from = std::clamp<int64_t>(startSample_ - firstSample, 0, samples);
                const int64_t to = std::clamp<int64_t>(endSample_ - firstSample, 0, samples);
                if (to <= from) {
                    av_packet_unref(packet.get());
                    if (firstSample >= endSample_) break;
                    continue;
                }
                if (!flacCut_->take(packet.get(), static_cast<int>(from), static_cast<int>(to),
                                    static_cast<int>(samples))) {
                    av_packet_unref(packet.get());
                    return control_.fail(ErrorCode::kDecode, "a FLAC frame that does not decode");
                }
                packet->stream_index = input_->audioIndex();
                packet->pts = packet->dts = av_rescale_q(firstSample + from, sampleTb, tb);
                packet->duration = av_rescale_q(to - from, sampleTb, tb);
                time = packet->pts;
                if (firstSample + to >= endSample_) {
                    if (!writePacket(packet.get())) return false;
                    break;
                }
            } else if (time + duration <= copyFromPts_ &&
                       !(duration == 0 && time == copyFromPts_)) {
                av_packet_unref(packet.get());
                continue;
            } else if ((opusPreSkip_ >= 0 || vorbisExact_ || aacExact_) &&
                       time + duration >= endSample_) {
                // The final granule drops the samples of the last packet after the range.
                packet->duration = endSample_ - time;
                control_.report(std::max<int64_t>(time - startPts_, 0), expectedEnd - startPts_);
                if (!writePacket(packet.get())) return false;
                break;
            }
        }
        if (time != AV_NOPTS_VALUE)
            control_.report(std::max<int64_t>(time - startPts_, 0), expectedEnd - startPts_);
        if (!writePacket(packet.get())) return false;
        // The first page's granule, which says how many of its samples to drop, is the one of
        // the packet holding the start.
        if (vorbisExact_ && settings_.startMs > 0 && copiedPackets_ == 2 && !flushPage())
            return false;
    }
    return copiedPackets_ > 0 ||
           control_.fail(ErrorCode::kBadRange, "the range holds no packet of the source");
}

int StreamCopier::readPacket(AVPacket* packet) {
    if (indexedFollows_) return indexed_->next(packet);
    if (oggReaderFollows_) {
        const int status = oggReader_->next(packet);
        if (status == OggPacketReader::kRefused) restartWithMuxer_ = true;
        return status;
    }
    const int status = av_read_frame(input_->format(), packet);
    if (status >= 0 && oggReader_ && packet->stream_index == input_->audioIndex())
        oggReaderFollows_ = oggReader_->follow(packet);
    // The demuxer gives the first packets, which may carry side data of the stream's start;
    // a stream whose packets do not match their entries soon is left to the demuxer.
    constexpr int kDemuxedPackets = 4;
    constexpr int kFollowTries = 64;
    if (status >= 0 && indexed_ && packet->stream_index == input_->audioIndex() &&
        ++audioPacketsRead_ >= kDemuxedPackets &&
        audioPacketsRead_ < kDemuxedPackets + kFollowTries)
        indexedFollows_ = indexed_->follow(packet);
    return status;
}

bool StreamCopier::writePacket(AVPacket* packet) {
    const AVStream* audio = input_->audio();
    const AVRational inTb = audio->time_base;
    bool silentFirst = false;
    if (offsetPts_ == AV_NOPTS_VALUE) {
        const int64_t first = packetTime(packet);
        const bool priming = first != AV_NOPTS_VALUE && first < input_->startPts();
        // Priming packets before the stream's start keep their negative times when the cut
        // starts at the beginning; otherwise the output starts at 0.
        offsetPts_ = (settings_.startMs <= 0 && priming) ? input_->startPts() : first;
        if (offsetPts_ == AV_NOPTS_VALUE) offsetPts_ = 0;
        // A Vorbis decoder gives no samples for the first packet it sees; it only fills the
        // overlap. A cut that starts inside the stream states that packet as lasting 0, and the
        // granule positions then count exactly the samples a decoder gives.
        if (vorbis_ && !priming && packet->duration > 0) {
            silentFirst = true;
            offsetPts_ += packet->duration;
        }
    }
    copiedDuration_ += std::max<int64_t>(packet->duration, 0);
    ++copiedPackets_;

    if (silentFirst) {
        copiedDuration_ -= packet->duration;
        packet->pts = packet->dts = 0;
        packet->duration = 0;
    } else {
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offsetPts_;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= offsetPts_;
    }
    packet->stream_index = outputAudio_;
    packet->pos = -1;
    av_packet_rescale_ts(packet, inTb, output_->streams[outputAudio_]->time_base);
    if (oggPages_) {
        const bool accepted = oggPages_->accepts(packet->pts, packet->dts, packet->duration);
        if (accepted) oggPages_->add(packet->data, packet->size, packet->pts, packet->duration);
        av_packet_unref(packet);
        if (!accepted) {
            restartWithMuxer_ = true;
            return false;
        }
        return !avio_->failed() ||
               control_.fail(ErrorCode::kWrite, "writing a packet", avio_->error());
    }
    // With one stream there is nothing to interleave, and the muxer takes each packet as it
    // comes either way.
    const int status = output_->nb_streams == 1 ? av_write_frame(output_.get(), packet)
                                                : av_interleaved_write_frame(output_.get(), packet);
    av_packet_unref(packet);
    if (avio_->failed())
        return control_.fail(ErrorCode::kWrite, "writing a packet", avio_->error());
    return status >= 0 || control_.fail(ErrorCode::kWrite, "av_interleaved_write_frame", status);
}

bool StreamCopier::finishOutput(int fd) {
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    if (oggPages_) oggPages_->finish();
    const int status = av_write_trailer(output_.get());
    if (avio_->failed()) return control_.fail(ErrorCode::kWrite, "writing the end", avio_->error());
    if (status < 0) return control_.fail(ErrorCode::kWrite, "av_write_trailer", status);
    avio_flush(output_->pb);
    if (avio_->failed() || output_->pb->error < 0)
        return control_.fail(ErrorCode::kWrite, "flushing the output",
                             avio_->failed() ? avio_->error() : output_->pb->error);

    if (flacCut_ && !flacInfo_) {
        FlacStreamInfo::Fields fields;
        fields.totalSamples = static_cast<int64_t>(flacCut_->samples());
        fields.minBlock = flacCut_->minBlock();
        fields.maxBlock = flacCut_->maxBlock();
        fields.minFrameBytes = flacCut_->minFrameBytes();
        fields.maxFrameBytes = flacCut_->maxFrameBytes();
        const std::optional<std::array<uint8_t, 16>> md5 = flacCut_->md5();
        if (!md5) return control_.fail(ErrorCode::kDecode, "a FLAC frame that does not decode");
        fields.md5 = *md5;
        flacInfo_ = fields;
    }
    if (flacInfo_) {
        if (!FlacStreamInfo::rewrite(fd, *flacInfo_))
            return control_.fail(ErrorCode::kWrite, "rewriting the FLAC stream info");
    }
    return true;
}

}  // namespace qoravtool
