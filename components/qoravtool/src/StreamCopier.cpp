#include "StreamCopier.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/avstring.h>
}

#include "FileAvio.h"
#include "FlacFrameNumber.h"
#include "FlacStreamInfo.h"
#include "InputMedia.h"
#include "RunControl.h"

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

int64_t packetTime(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

constexpr int kSeekRetries = 6;
constexpr size_t kCopyChunkBytes = size_t{16} << 20;  // between checks for a stop
constexpr size_t kCopyBufferBytes = size_t{1} << 20;

// A file descriptor opened for reading, closed with the object.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Copies bytes from one file to the other at the given offsets, through buffer. (Through the
// kernel's copy_file_range a cut that replaces a file was slower on ext4.) Returns the bytes
// copied (fewer only at the source's end), or -1 on an error.
int64_t copyBytes(int from, int64_t fromOffset, int to, int64_t toOffset, size_t bytes,
                  std::vector<uint8_t>& buffer) {
    size_t done = 0;
    while (done < bytes) {
        const size_t want = std::min(buffer.size(), bytes - done);
        const ssize_t got = ::pread(from, buffer.data(), want, fromOffset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? static_cast<int64_t>(done) : -1;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(to, buffer.data() + put, got - put, toOffset + done + put);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            put += n;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

// An MPEG audio frame header, as far as finding the next frame needs it.
struct MpegFrameHeader {
    int size = 0;     // bytes, header included
    int samples = 0;  // per channel
    int sampleRate = 0;
    uint32_t kind = 0;  // version and layer, which stay the same through a stream
};

bool parseMpegHeader(const uint8_t* h, MpegFrameHeader* out) {
    static constexpr int kBitRates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const uint32_t v = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
    const uint32_t version = (v >> 19) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
    const uint32_t layerBits = (v >> 17) & 3;
    const uint32_t bitRateIndex = (v >> 12) & 15;
    const uint32_t rateIndex = (v >> 10) & 3;
    // Free-format frames (bit rate index 0) have no stated size.
    if ((v & 0xFFE00000u) != 0xFFE00000u || version == 1 || layerBits == 0 || bitRateIndex == 0 ||
        bitRateIndex == 15 || rateIndex == 3)
        return false;
    const int layer = 4 - static_cast<int>(layerBits);
    const bool lsf = version != 3;
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitRate = kBitRates[lsf ? 1 : 0][layer - 1][bitRateIndex] * 1000;
    const int padding = static_cast<int>((v >> 9) & 1);
    if (layer == 1) {
        out->size = (12 * bitRate / rate + padding) * 4;
        out->samples = 384;
    } else {
        const int perSlot = layer == 3 && lsf ? 72 : 144;
        out->size = perSlot * bitRate / rate + padding;
        out->samples = layer == 3 && lsf ? 576 : 1152;
    }
    out->sampleRate = rate;
    out->kind = (v >> 17) & 0xF;
    return true;
}

// The demuxer marks the last frames of a stream with the encoder's padding, which the muxer
// writes into the Xing header; a direct cut keeps this many frames away from the end.
constexpr int kFramesClearOfTheEnd = 16;
constexpr int64_t kMp3BlockBytes = int64_t{4} << 20;

// The direct paths can be switched off (QORAVTOOL_DIRECT_CUT=0), to compare them with the
// packet loop.
bool directCutsAllowed() {
    const char* value = std::getenv("QORAVTOOL_DIRECT_CUT");
    return !value || std::string_view(value) != "0";
}

}  // namespace

StreamCopier::StreamCopier(SourceInfo source, ConversionSettings settings, RunControl& control)
    : source_(std::move(source)), settings_(std::move(settings)), control_(control) {}

StreamCopier::~StreamCopier() = default;

bool StreamCopier::run(int fd) {
    input_ = InputMedia::open(source_.path, source_.demuxer, &control_);
    if (!input_) return false;
    if (source_.durationUs > 0 && settings_.startMs * 1000 >= source_.durationUs) return false;

    const AVStream* audio = input_->audio();
    const AVRational tb = audio->time_base;
    const int rate = audio->codecpar->sample_rate;
    const int64_t first = input_->startPts();
    startPts_ = first + av_rescale_q(settings_.startMs, AVRational{1, 1000}, tb);
    const int64_t endMs = settings_.endWithin(source_.durationUs);
    if (endMs >= 0) endPts_ = first + av_rescale_q(endMs, AVRational{1, 1000}, tb);
    pcm_ = isSplittablePcm(audio->codecpar);
    if (pcm_) {
        const int64_t firstSample = av_rescale_q(first, tb, AVRational{1, rate});
        startSample_ = firstSample + av_rescale(settings_.startMs, rate, 1000);
        if (endMs >= 0) endSample_ = firstSample + av_rescale(endMs, rate, 1000);
    }

    // Not every container takes pictures, and the muxers only tell by refusing the header.
    if (!openOutput(fd)) return false;
    if (!addStreams(true)) {
        if (control_.stopRequested() || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            return false;
        output_.reset();
        avio_.reset();
        if (!openOutput(fd) || !addStreams(false)) return false;
    }
    bool unsuitable = true;
    const std::string_view demuxer = input_->format()->iformat->name;
    const std::string_view muxer = output_->oformat->name;
    const bool wav = pcm_ && demuxer == "wav" && muxer == "wav";
    const bool mp3 = input_->audio()->codecpar->codec_id == AV_CODEC_ID_MP3 && demuxer == "mp3" &&
                     muxer == "mp3";
    if (directCutsAllowed() && (wav || mp3)) {
        const bool copied = wav ? copyWavRange(fd, &unsuitable) : copyMp3Range(&unsuitable);
        if (!unsuitable) return copied && finishOutput(fd);
        // Read again from the beginning, as the first packet was taken.
        if (avformat_seek_file(input_->format(), -1, INT64_MIN, 0, 0, 0) < 0) return false;
    }
    return seekToStart() && copyPackets() && finishOutput(fd);
}

PacketPtr StreamCopier::readAudioPacket() {
    PacketPtr packet = makePacket();
    if (!packet) return nullptr;
    while (av_read_frame(input_->format(), packet.get()) >= 0) {
        if (packet->stream_index == input_->audioIndex()) return packet;
        av_packet_unref(packet.get());
    }
    return nullptr;
}

bool StreamCopier::copyWavRange(int fd, bool* unsuitable) {
    *unsuitable = true;
    const AVStream* audio = input_->audio();
    const int rate = audio->codecpar->sample_rate;
    const int64_t blockAlign = audio->codecpar->block_align;
    const int64_t total = audio->duration;
    if (output_->nb_streams != 1 || av_cmp_q(audio->time_base, AVRational{1, rate}) != 0 ||
        total <= 0 || input_->startPts() != 0)
        return false;
    // The samples are stored one after another from the first packet's position on.
    PacketPtr packet = readAudioPacket();
    if (!packet) return false;
    const int64_t dataOffset = packet->pos;
    const bool fromStart = packetTime(packet.get()) == 0;
    av_packet_unref(packet.get());
    ReadOnlyFile source(source_.path);
    struct stat info {};
    if (!fromStart || dataOffset <= 0 || source.fd() < 0 || ::fstat(source.fd(), &info) != 0 ||
        dataOffset + total * blockAlign > info.st_size)
        return false;
    *unsuitable = false;

    const int64_t from = startSample_;
    const int64_t to = std::min(endSample_, total);
    if (from >= to) return false;
    // The first and the last sample pass through the muxer as packets with their times, so it
    // states the same length as for a packet-by-packet copy; the ones between are copied
    // straight into the file.
    if (!writeSamples(source.fd(), dataOffset, from, 1)) return false;
    if (to - from > 2) {
        if (av_interleaved_write_frame(output_.get(), nullptr) < 0) return false;
        AVIOContext* pb = output_->pb;
        avio_flush(pb);
        if (avio_->failed() || pb->error < 0) return false;
        const int64_t at = avio_tell(pb);
        const int64_t bytes = (to - from - 2) * blockAlign;
        std::vector<uint8_t> buffer(kCopyBufferBytes);
        for (int64_t done = 0; done < bytes;) {
            if (control_.stopRequested()) return false;
            const int64_t copied = copyBytes(
                source.fd(), dataOffset + (from + 1) * blockAlign + done, fd, at + done,
                static_cast<size_t>(std::min<int64_t>(bytes - done, kCopyChunkBytes)), buffer);
            if (copied <= 0) return false;
            done += copied;
            control_.report(done, bytes);
        }
        if (avio_seek(pb, at + bytes, SEEK_SET) != at + bytes) return false;
    }
    return to - from < 2 || writeSamples(source.fd(), dataOffset, to - 1, 1);
}

bool StreamCopier::copyMp3Range(bool* unsuitable) {
    *unsuitable = true;
    const AVRational tb = input_->audio()->time_base;
    // The demuxer's first packet anchors the scan: where the frames start, and their times.
    PacketPtr first = readAudioPacket();
    ReadOnlyFile source(source_.path);
    struct stat info {};
    uint8_t bytes[4];
    MpegFrameHeader header;
    if (!first || first->pos < 0 || first->pts == AV_NOPTS_VALUE || source.fd() < 0 ||
        ::fstat(source.fd(), &info) != 0 || ::pread(source.fd(), bytes, 4, first->pos) != 4 ||
        !parseMpegHeader(bytes, &header) || header.size != first->size)
        return false;
    const uint32_t kind = header.kind;
    const int rate = header.sampleRate;
    const int64_t frameTicks = av_rescale_q(header.samples, AVRational{1, rate}, tb);
    if (frameTicks <= 0 || first->duration != frameTicks) return false;

    // Frame after frame from the first one, as the demuxer reads them, up to a few frames past
    // the range; a frame header that does not follow ends the scan.
    struct Frame {
        int64_t offset;
        int size;
        int64_t time;
    };
    std::vector<Frame> frames;
    std::vector<uint8_t> block(size_t{1} << 20);
    int64_t blockStart = 0;
    int64_t blockBytes = 0;
    int after = 0;
    int64_t at = first->pos;
    for (int64_t index = 0; after < kFramesClearOfTheEnd; ++index) {
        if (at + 4 > blockStart + blockBytes) {
            blockStart = at;
            const ssize_t got = ::pread(source.fd(), block.data(), block.size(), at);
            if (got < 4) break;
            blockBytes = got;
        }
        if (!parseMpegHeader(&block[at - blockStart], &header) || header.kind != kind ||
            header.sampleRate != rate || at + header.size > info.st_size)
            break;
        const int64_t time = first->pts + index * frameTicks;
        if (time >= endPts_)
            ++after;
        else if (time + frameTicks > startPts_)
            frames.push_back({at, header.size, time});
        at += header.size;
    }
    // A range that reaches the last frames goes through the demuxer, which marks their padding.
    if (after < kFramesClearOfTheEnd || frames.empty()) return false;
    *unsuitable = false;

    PacketPtr packet = makePacket();
    if (!packet) return false;
    for (size_t i = 0; i < frames.size();) {
        if (control_.stopRequested()) return false;
        size_t end = i + 1;
        while (end < frames.size() &&
               frames[end].offset + frames[end].size - frames[i].offset <= kMp3BlockBytes)
            ++end;
        const int64_t from = frames[i].offset;
        const int64_t size = frames[end - 1].offset + frames[end - 1].size - from;
        BufferPtr data(av_buffer_alloc(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!data || ::pread(source.fd(), data->data, static_cast<size_t>(size), from) != size)
            return false;
        std::memset(data->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        for (; i < end; ++i) {
            // The stream's first packet carries the encoder delay for the muxer; it is the
            // demuxer's own.
            if (frames[i].offset == first->pos) {
                if (!writePacket(first.get())) return false;
                continue;
            }
            // writePacket leaves the packet empty, to be filled again.
            packet->buf = av_buffer_ref(data.get());
            if (!packet->buf) return false;
            packet->data = data->data + (frames[i].offset - from);
            packet->size = frames[i].size;
            packet->pts = packet->dts = frames[i].time;
            packet->duration = frameTicks;
            packet->flags = AV_PKT_FLAG_KEY;
            packet->stream_index = input_->audioIndex();
            if (!writePacket(packet.get())) return false;
        }
        control_.report(frames[i - 1].time - startPts_, frames.back().time - startPts_);
    }
    return true;
}

bool StreamCopier::writeSamples(int source, int64_t dataOffset, int64_t sample, int64_t count) {
    const int blockAlign = input_->audio()->codecpar->block_align;
    PacketPtr packet = makePacket();
    if (!packet || av_new_packet(packet.get(), static_cast<int>(count * blockAlign)) < 0)
        return false;
    const ssize_t got = ::pread(source, packet->data, static_cast<size_t>(packet->size),
                                dataOffset + sample * blockAlign);
    if (got != packet->size) return false;
    packet->stream_index = input_->audioIndex();
    packet->pts = packet->dts = sample;
    packet->duration = count;
    return writePacket(packet.get());
}

bool StreamCopier::openOutput(int fd) {
    const AVOutputFormat* muxer = sourceMuxer(source_, input_->format());
    if (!muxer) return false;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, muxer, nullptr, nullptr) < 0 || !raw) return false;
    output_.reset(raw);
    avio_ = FileAvio::create(fd);
    if (!avio_) return false;
    output_->pb = avio_->context();
    output_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Packets gather in the I/O buffer; flushing after each would cost a write call apiece.
    output_->flush_packets = 0;
    output_->interrupt_callback = control_.interruptCallback();
    // Muxers check the name the output will have.
    output_->url = av_strdup(settings_.outputPath.c_str());
    if (!output_->url) return false;
    const AVCodecID codec = input_->audio()->codecpar->codec_id;
    renumberFlac_ = codec == AV_CODEC_ID_FLAC && std::string_view(muxer->name) == "flac";
    vorbis_ = codec == AV_CODEC_ID_VORBIS;
    return true;
}

bool StreamCopier::addStreams(bool withPictures) {
    AVFormatContext* input = input_->format();
    copyTags(&output_->metadata, input->metadata);

    const AVStream* audio = input_->audio();
    if (avformat_query_codec(output_->oformat, audio->codecpar->codec_id, FF_COMPLIANCE_NORMAL) ==
        0)
        return false;
    AVStream* out = avformat_new_stream(output_.get(), nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, audio->codecpar) < 0) return false;
    out->codecpar->codec_tag = 0;
    out->time_base = audio->time_base;
    out->disposition = audio->disposition;
    copyTags(&out->metadata, audio->metadata);
    outputAudio_ = out->index;

    // Cover art travels as attached pictures, where the container can carry them.
    for (unsigned i = 0; withPictures && i < input->nb_streams; ++i) {
        const AVStream* picture = input->streams[i];
        if (!(picture->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
            picture->attached_pic.size <= 0)
            continue;
        AVStream* copy = avformat_new_stream(output_.get(), nullptr);
        if (!copy || avcodec_parameters_copy(copy->codecpar, picture->codecpar) < 0) return false;
        copy->codecpar->codec_tag = 0;
        copy->disposition = picture->disposition;
        copy->time_base = picture->time_base;
        copyTags(&copy->metadata, picture->metadata);
    }

    if (avformat_write_header(output_.get(), nullptr) < 0) return false;

    int next = outputAudio_ + 1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* picture = input->streams[i];
        if (next >= static_cast<int>(output_->nb_streams)) break;
        if (!(picture->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
            picture->attached_pic.size <= 0 ||
            picture->codecpar->codec_id != output_->streams[next]->codecpar->codec_id)
            continue;
        PacketPtr packet(av_packet_clone(&picture->attached_pic));
        if (!packet) return false;
        packet->stream_index = next;
        packet->pts = packet->dts = 0;
        packet->pos = -1;
        if (av_interleaved_write_frame(output_.get(), packet.get()) < 0) return false;
        ++next;
    }
    return true;
}

bool StreamCopier::seekToStart() {
    if (settings_.startMs <= 0) return true;
    AVFormatContext* input = input_->format();
    const AVRational tb = input_->audio()->time_base;
    // Seek a little before the start, and further back while the first packet read after the
    // seek begins after the start; the packets before the range are then skipped.
    int64_t margin = av_rescale_q(500, AVRational{1, 1000}, tb);
    PacketPtr packet = makePacket();
    if (!packet) return false;
    for (int attempt = 0; attempt < kSeekRetries; ++attempt, margin *= 4) {
        const int64_t target = std::max<int64_t>(input_->startPts(), startPts_ - margin);
        if (avformat_seek_file(input, input_->audioIndex(), INT64_MIN, target, target, 0) < 0)
            break;
        int64_t firstTime = AV_NOPTS_VALUE;
        while (av_read_frame(input, packet.get()) >= 0) {
            const bool audio = packet->stream_index == input_->audioIndex();
            firstTime = audio ? packetTime(packet.get()) : AV_NOPTS_VALUE;
            av_packet_unref(packet.get());
            if (audio) break;
        }
        if (firstTime != AV_NOPTS_VALUE && firstTime <= startPts_) {
            return avformat_seek_file(input, input_->audioIndex(), INT64_MIN, target, target, 0) >=
                   0;
        }
        if (target == input_->startPts()) break;
    }
    // The demuxer cannot seek reliably: read from the beginning.
    return avformat_seek_file(input, -1, INT64_MIN, 0, 0, 0) >= 0 ||
           av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
}

bool StreamCopier::copyPackets() {
    AVFormatContext* input = input_->format();
    const AVStream* audio = input_->audio();
    const AVRational tb = audio->time_base;
    const AVRational sampleTb{1, audio->codecpar->sample_rate};
    const int blockAlign = audio->codecpar->block_align;
    const int64_t expectedEnd =
        endPts_ != INT64_MAX
            ? endPts_
            : input_->startPts() + av_rescale_q(source_.durationUs, AVRational{1, 1000000}, tb);
    PacketPtr packet = makePacket();
    if (!packet) return false;

    for (;;) {
        if (control_.stopRequested()) return false;
        const int status = av_read_frame(input, packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) {
            // A read error after the range started ends the cut; before it, the cut fails.
            if (status == AVERROR_EXIT || copiedPackets_ == 0) return false;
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
            } else if (time + duration <= startPts_ && !(duration == 0 && time == startPts_)) {
                av_packet_unref(packet.get());
                continue;
            }
        }
        if (time != AV_NOPTS_VALUE) control_.report(time - startPts_, expectedEnd - startPts_);
        if (!writePacket(packet.get())) return false;
    }
    return copiedPackets_ > 0;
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
    if (renumberFlac_) {
        const int64_t samples =
            av_rescale_q(copiedDuration_, inTb, AVRational{1, audio->codecpar->sample_rate});
        if (!FlacFrameNumber::renumber(packet, static_cast<uint64_t>(copiedPackets_),
                                       static_cast<uint64_t>(samples)))
            return false;
    }
    copiedDuration_ += std::max<int64_t>(packet->duration, 0);
    ++copiedPackets_;
    minPacketSize_ = std::min(minPacketSize_, packet->size);
    maxPacketSize_ = std::max(maxPacketSize_, packet->size);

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
    const int status = av_interleaved_write_frame(output_.get(), packet);
    av_packet_unref(packet);
    return status >= 0 && !avio_->failed();
}

bool StreamCopier::finishOutput(int fd) {
    if (control_.stopRequested()) return false;
    if (av_write_trailer(output_.get()) < 0) return false;
    avio_flush(output_->pb);
    if (avio_->failed() || output_->pb->error < 0) return false;

    const AVCodecParameters* par = input_->audio()->codecpar;
    if (par->codec_id == AV_CODEC_ID_FLAC && std::string_view(output_->oformat->name) == "flac") {
        const int64_t samples = av_rescale_q(copiedDuration_, input_->audio()->time_base,
                                             AVRational{1, par->sample_rate});
        if (!FlacStreamInfo::rewrite(fd, samples, minPacketSize_, maxPacketSize_)) return false;
    }
    return true;
}

}  // namespace qoravtool
