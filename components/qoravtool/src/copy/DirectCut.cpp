/*
 * Cuts a range of samples out of an audio file by moving most of the bytes straight from file to
 * file. The PCM and ADPCM cuts read one packet to learn where the data starts, check that the
 * layout fits, and give up with kUnsuitable before writing anything if it does not. Then the order
 * is fixed: first unit through the muxer, the bytes between copied verbatim, last unit through the
 * muxer, which has by then been moved past the copied bytes. MP3 and FLAC go to cutters of their
 * own, which get the same input, control and output.
 */
#include "copy/DirectCut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "analysis/InputMedia.h"
#include "core/FileAvio.h"
#include "core/PipelinedCopy.h"
#include "core/RunControl.h"
#include "formats/flac/FlacDirectCut.h"
#include "formats/mp3/Mp3Cut.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {
namespace {

// When neither time is set the result is AV_NOPTS_VALUE, which is not 0, so both cuts that demand
// a start at 0 turn such a source down.
int64_t packetTime(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

}  // namespace

DirectCut::DirectCut(InputMedia& input, const std::string& path, RunControl& control, Output output)
    : input_(input), path_(path), control_(control), output_(std::move(output)) {}

std::optional<DirectCut::WavPlan> DirectCut::planWav(int64_t dataOffset, int64_t blockAlign,
                                                     int64_t totalSamples, int64_t startSample,
                                                     int64_t endSample) {
    WavPlan plan;
    // With data at byte 44, 4 bytes per sample, 1000 samples and the range [100, 200), first is
    // 100 and end is 200. The middle is then samples 101 to 198: it starts at 44 + 101 * 4 = 448
    // and is 98 * 4 = 392 bytes long. An endSample of INT64_MAX simply becomes totalSamples.
    plan.first = std::max<int64_t>(startSample, 0);
    plan.end = std::min(endSample, totalSamples);
    if (plan.first >= plan.end) return std::nullopt;
    // A range of one or two samples has no middle; middleBytes stays 0 and copyPcm skips the
    // verbatim copy.
    if (plan.end - plan.first > 2) {
        plan.middleOffset = dataOffset + (plan.first + 1) * blockAlign;
        plan.middleBytes = (plan.end - plan.first - 2) * blockAlign;
    }
    return plan;
}

DirectCut::Result DirectCut::copyPcm(int64_t startSample, int64_t endSample) {
    const AVStream* audio = input_.audio();
    const int rate = audio->codecpar->sample_rate;
    const int64_t blockAlign = audio->codecpar->block_align;
    const int64_t total = audio->duration;
    // One tick must equal one sample and the first timestamp must be 0, because the stream's
    // duration is used below as a sample count and writeSamples uses sample numbers as timestamps.
    if (output_.format->nb_streams != 1 || av_cmp_q(audio->time_base, AVRational{1, rate}) != 0 ||
        total <= 0 || input_.startPts() != 0)
        return Result::kUnsuitable;
    // The samples are stored one after another from the first packet's position on.
    PacketPtr packet = input_.readAudioPacket();
    if (!packet) return Result::kUnsuitable;
    const int64_t dataOffset = packet->pos;
    // Position and time have to be taken before the unref, which resets the packet's fields.
    const bool fromStart = packetTime(packet.get()) == 0;
    av_packet_unref(packet.get());
    varnek::UniqueFd source(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // The file must really hold every sample that the duration promises. A file shorter than that
    // is left to the packet loop, since offsets computed from the duration would point past its
    // end.
    if (!fromStart || dataOffset <= 0 || !source.valid() || ::fstat(source.get(), &info) != 0 ||
        dataOffset + total * blockAlign > info.st_size)
        return Result::kUnsuitable;

    const std::optional<WavPlan> plan =
        planWav(dataOffset, blockAlign, total, startSample, endSample);
    if (!plan) {
        control_.fail(ErrorCode::kBadRange, "the range holds no sample of the source");
        return Result::kFailed;
    }
    // From here on output is written, so each problem is a kFailed and no longer a kUnsuitable.
    if (!writeSamples(source.get(), dataOffset, plan->first, 1)) return Result::kFailed;
    if (plan->middleBytes > 0 && !copyVerbatim(source.get(), plan->middleOffset, plan->middleBytes))
        return Result::kFailed;
    // A range of a single sample was written whole by the first call; without this test that
    // sample would appear twice.
    if (plan->end - plan->first >= 2 && !writeSamples(source.get(), dataOffset, plan->end - 1, 1))
        return Result::kFailed;
    return Result::kDone;
}

bool DirectCut::copyVerbatim(int source, int64_t offset, int64_t bytes) {
    // What the muxer holds goes out first; the bytes follow it, and the muxer then goes on
    // after them, so that its trailer counts them.
    if (const int status = av_interleaved_write_frame(output_.format, nullptr); status < 0)
        return control_.fail(ErrorCode::kWrite, "flushing the muxer", status);
    AVIOContext* pb = output_.format->pb;
    // The copy writes to the descriptor itself, behind the back of the I/O buffer. Bytes still
    // held in the buffer would otherwise reach the file later than the samples that must follow
    // them.
    avio_flush(pb);
    if (output_.avio->failed() || pb->error < 0)
        return control_.fail(ErrorCode::kWrite, "writing the header", pb->error);
    // After the flush the muxer's logical position and the end of the written bytes are the same,
    // so this is where the copied block belongs.
    const int64_t at = avio_tell(pb);
    // (Through the kernel's copy_file_range a cut that replaces a file was slower on ext4.)
    const PipelinedCopy::Result copied =
        PipelinedCopy::run(source, offset, output_.fd, at, bytes, [&](int64_t done) {
            control_.report(done, bytes);
            return !control_.stopRequested();
        });
    switch (copied.status) {
        case PipelinedCopy::Status::kDone:
            break;
        case PipelinedCopy::Status::kStopped:
            return control_.fail(ErrorCode::kStopped, "");
        case PipelinedCopy::Status::kSourceEnded:
            return control_.fail(ErrorCode::kRead, "the source ended before its data chunk");
        // The copy hands its system error back in the result; it is put into errno because
        // failErrno is given no code.
        case PipelinedCopy::Status::kReadFailed:
            errno = copied.error;
            return control_.failErrno(ErrorCode::kRead, "reading the samples");
        case PipelinedCopy::Status::kWriteFailed:
            errno = copied.error;
            return control_.failErrno(ErrorCode::kWrite, "copying the samples");
    }
    const int64_t after = at + bytes;
    // The muxer has not seen the copied bytes, so its position must be moved by hand, or the next
    // packet would overwrite them. A negative result is an error code, while another wrong
    // position has no code to pass on.
    if (const int64_t moved = avio_seek(pb, after, SEEK_SET); moved != after)
        return control_.fail(ErrorCode::kWrite, "seeking past the copied samples",
                             moved < 0 ? static_cast<int>(moved) : 0);
    return true;
}

// Reads count samples from their computed place in the source and sends them through the muxer as
// one packet. Only valid once copyPcm has checked the time base, since the sample's number becomes
// its timestamp in source time.
bool DirectCut::writeSamples(int source, int64_t dataOffset, int64_t sample, int64_t count) {
    const int blockAlign = input_.audio()->codecpar->block_align;
    PacketPtr packet = makePacket();
    if (!packet || av_new_packet(packet.get(), static_cast<int>(count * blockAlign)) < 0)
        return control_.fail(ErrorCode::kOutOfMemory, "a packet of samples");
    const ssize_t got = ::pread(source, packet->data, static_cast<size_t>(packet->size),
                                dataOffset + sample * blockAlign);
    if (got < 0) return control_.failErrno(ErrorCode::kRead, "reading samples");
    // A short read means that the file shrank after its size was checked; a partly filled packet
    // must not be written.
    if (got != packet->size)
        return control_.fail(ErrorCode::kRead, "the source ended before its data chunk");
    packet->stream_index = input_.audioIndex();
    packet->pts = packet->dts = sample;
    packet->duration = count;
    return output_.writePacket(packet.get());
}

DirectCut::Result DirectCut::copyMp3(int64_t startSample, int64_t endSample) {
    Mp3Cut cut(input_, path_, control_, output_);
    return cut.copy(startSample, endSample);
}

DirectCut::Result DirectCut::copyFlac(int64_t startSample, int64_t endSample, int threads,
                                      FlacStreamInfo::Fields* info) {
    FlacDirectCut cut(input_, path_, control_, output_, threads);
    return cut.copy(startSample, endSample, info);
}

// Turns a block's size into its sample count, 0 meaning that the size or layout cannot be cut
// here. A stereo block of 1024 bytes gives (1024 - 14) * 2 / 2 + 2 = 1012 samples for MS and (1024
// - 8) / 8 * 8 + 1 = 1017 for IMA. IMA sizes must also be a header plus whole groups of 4 bytes
// per channel.
int DirectCut::adpcmBlockSamples(AVCodecID codec, int channels, int blockAlign) {
    if (channels < 1 || channels > 2) return 0;
    if (codec == AV_CODEC_ID_ADPCM_MS && blockAlign >= 7 * channels)
        return (blockAlign - 7 * channels) * 2 / channels + 2;
    if (codec == AV_CODEC_ID_ADPCM_IMA_WAV && blockAlign >= 4 * channels &&
        (blockAlign - 4 * channels) % (4 * channels) == 0)
        return (blockAlign - 4 * channels) / (4 * channels) * 8 + 1;
    return 0;
}

// Rounds up, so the block may hold more than was asked for. Five mono MS samples need 7 + (3 + 1)
// / 2 = 9 bytes, which decode to 6; ten mono IMA samples need 4 + 2 * 4 = 12 bytes, which decode
// to 17.
int DirectCut::adpcmBytesFor(AVCodecID codec, int channels, int samples) {
    // MS: a 7-byte header per channel holds two samples, then a nibble per sample and channel.
    if (codec == AV_CODEC_ID_ADPCM_MS)
        return 7 * channels + (std::max(samples - 2, 0) * channels + 1) / 2;
    // IMA: a 4-byte header per channel holds one, then 4 bytes per channel per 8 samples.
    if (codec == AV_CODEC_ID_ADPCM_IMA_WAV)
        return 4 * channels + (std::max(samples - 1, 0) + 7) / 8 * 4 * channels;
    return 0;
}

DirectCut::Result DirectCut::copyAdpcm(int64_t startSample, int64_t endSample) {
    const AVStream* audio = input_.audio();
    const AVCodecParameters* par = audio->codecpar;
    const int channels = par->ch_layout.nb_channels;
    const int blockAlign = par->block_align;
    const int perBlock = adpcmBlockSamples(par->codec_id, channels, blockAlign);
    // The sample counts above assume a nibble per sample, so IMA with another sample width is
    // refused.
    if (perBlock <= 0 || output_.format->nb_streams != 1 ||
        (par->codec_id == AV_CODEC_ID_ADPCM_IMA_WAV && par->bits_per_coded_sample != 4))
        return Result::kUnsuitable;
    // The blocks follow each other from the first packet's position on, up to the data chunk's
    // end, which the chunk's header states.
    PacketPtr packet = input_.readAudioPacket();
    // The chunk header is read from the 8 bytes in front of the data, so a position below 8 cannot
    // be used.
    if (!packet || packet->pos < 8 || packetTime(packet.get()) != 0) return Result::kUnsuitable;
    const int64_t dataOffset = packet->pos;
    av_packet_unref(packet.get());
    varnek::UniqueFd source(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    uint8_t chunk[8];
    if (!source.valid() || ::fstat(source.get(), &info) != 0 ||
        ::pread(source.get(), chunk, 8, dataOffset - 8) != 8 || std::memcmp(chunk, "data", 4) != 0)
        return Result::kUnsuitable;
    // The size is little-endian. Its top byte is widened before the shift, so that sizes of 2 GiB
    // and more do not turn negative.
    const int64_t stated =
        int64_t{chunk[4]} | chunk[5] << 8 | chunk[6] << 16 | int64_t{chunk[7]} << 24;
    // The header may state more than the file holds, as in a truncated file; the smaller number
    // counts.
    const int64_t dataBytes = std::min<int64_t>(stated, info.st_size - dataOffset);
    const int64_t blocks = dataBytes / blockAlign;  // a partial block at the end is left out
    const int64_t total = blocks * perBlock;
    const int64_t end = std::min(endSample, total);
    if (startSample >= end) {
        control_.fail(ErrorCode::kBadRange, "the range holds no sample of the source");
        return Result::kFailed;
    }
    // With 1017 samples per block and the range [2000, 5000), firstBlock is 1 and lastBlock is
    // 4999 / 1017 = 4. Subtracting 1 from the exclusive end keeps a range that ends on a block
    // boundary from pulling in the next block. The output begins at the first block's start, here
    // sample 1017.
    const int64_t firstBlock = startSample / perBlock;
    const int64_t lastBlock = (end - 1) / perBlock;
    PacketPtr out = makePacket();
    if (!out) {
        control_.fail(ErrorCode::kOutOfMemory, "a packet");
        return Result::kFailed;
    }
    // The first and the last block pass through the muxer, which then states the samples from
    // the first's start to the last's end; the blocks between them are copied as they are.
    const auto writeBlock = [&](int64_t b) {
        if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
        // The last block holds what a decoder gives for its bytes, which the codec's
        // granularity may round up past the range.
        const int wanted = b < lastBlock ? perBlock : static_cast<int>(end - lastBlock * perBlock);
        // Continuing that example for stereo IMA, block 4 starts at sample 4068, so 932 samples
        // are wanted; they take 8 + 117 * 8 = 944 bytes, and samples below becomes 937. The size
        // never exceeds that of a whole block.
        const int bytes =
            b < lastBlock ? blockAlign
                          : std::min(blockAlign, adpcmBytesFor(par->codec_id, channels, wanted));
        const int samples = std::min(perBlock, adpcmBlockSamples(par->codec_id, channels, bytes));
        // The one packet serves both blocks, which works because StreamCopier's writePacket leaves
        // it blank on every way out.
        if (av_new_packet(out.get(), bytes) < 0)
            return control_.fail(ErrorCode::kOutOfMemory, "a packet");
        const ssize_t got = ::pread(source.get(), out->data, static_cast<size_t>(bytes),
                                    dataOffset + b * blockAlign);
        if (got != bytes) {
            av_packet_unref(out.get());
            if (got < 0) return control_.failErrno(ErrorCode::kRead, "reading a block");
            return control_.fail(ErrorCode::kRead, "the source ended inside its blocks");
        }
        out->stream_index = input_.audioIndex();
        out->pts = out->dts =
            av_rescale_q(b * perBlock, AVRational{1, par->sample_rate}, audio->time_base);
        out->duration = av_rescale_q(samples, AVRational{1, par->sample_rate}, audio->time_base);
        // Blocks decode independently, and av_new_packet leaves the flags cleared, so the key flag
        // is set by hand.
        out->flags = AV_PKT_FLAG_KEY;
        return output_.writePacket(out.get());
    };
    if (!writeBlock(firstBlock)) return Result::kFailed;
    // Neighbouring first and last blocks have nothing between them.
    if (lastBlock - firstBlock > 1 &&
        !copyVerbatim(source.get(), dataOffset + (firstBlock + 1) * blockAlign,
                      (lastBlock - firstBlock - 1) * blockAlign))
        return Result::kFailed;
    // When one block holds the whole range, the first call has already written it, cut short as
    // the last block.
    if (lastBlock > firstBlock && !writeBlock(lastBlock)) return Result::kFailed;
    return Result::kDone;
}

}  // namespace qoravtool
