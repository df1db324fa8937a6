// A decoder of a file's audio through libavformat and libavcodec, as FFmpeg plays it, into
// interleaved 32-bit float samples. The tool uses it to check pieces, to scan for silence and to
// read chapters, beside the conversion engine.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnek::cut {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The container of a file, opened with its streams found; null when it does not open.
std::unique_ptr<AVFormatContext, FormatCloser> openContainer(const std::string& path);

class PcmDecoder {
public:
    // Opens the file's first audio stream on one decoding thread; false from valid() when the
    // file does not open or has no audio FFmpeg decodes.
    explicit PcmDecoder(const std::string& path);
    PcmDecoder(const PcmDecoder&) = delete;
    PcmDecoder& operator=(const PcmDecoder&) = delete;

    bool valid() const { return codec_ != nullptr; }
    const std::string& error() const { return error_; }
    int channels() const { return channels_; }
    int sampleRate() const { return rate_; }
    const char* codecName() const;
    // libavformat's short name of the container ("flac", "ogg", "mov,mp4,m4a,3gp,3g2,mj2").
    const char* containerName() const;
    // The samples (frames) its container says it holds; 0 when it does not say.
    int64_t lengthEstimate() const;

    // Moves to a point at or before sample (frames of all channels) from which decoding
    // reaches it; false when the container cannot seek. position() then tells where it is.
    bool seekBefore(int64_t sample);
    // The source sample of the next frame read() appends: counted from the first sample the
    // decoder gave, or from the time stamps after a seek.
    int64_t position() const { return position_; }
    // MP3: maps the frames now, for takeFrameMap; whether there is a map.
    bool mapFrames();
    // MP3: the frame map of another decoder of the same file, so that a seek needs no pass of
    // its own over the file.
    void takeFrameMap(const PcmDecoder& other);
    // Appends up to about frames frames to out; false at the end or on an error (error()).
    bool read(std::vector<float>& out, size_t frames);

private:
    // MP3: FFmpeg's seek lands by estimate, so a seek goes to a frame by its byte offset and
    // the frames' samples are counted from the frame map.
    bool seekMp3Before(int64_t sample);
    bool mapMp3Frames();
    bool seekToByte(int64_t offset);
    // Back at the start after a seek that cannot be made exactly; false.
    bool restart();
    int64_t mp3FrameSamples() const;
    bool decodeMore();
    void append(const AVFrame& frame);

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    int stream_ = -1;
    int channels_ = 0;
    int rate_ = 0;
    int64_t position_ = 0;
    bool positionFromStamps_ = false;    // after a seek, until the first frame gave its time
    bool positionFromFrames_ = false;    // after an MP3 seek, until the first frame came
    std::vector<int64_t> frameOffsets_;  // MP3: the byte offset of every audio frame
    int64_t startSkip_ = 0;              // MP3: the samples the first frame's decode drops
    int64_t endDiscard_ = 0;             // MP3: the padding its last frames' decode drops
    std::optional<int64_t> endSample_;   // MP3 after a seek: the source's end
    int64_t mp3Correction_ = 0;          // MP3: measured, of a frame's first sample after a seek
    std::string path_;
    bool ended_ = false;
    std::vector<float> pending_;  // decoded frames not handed out yet
    std::string error_;
};

}  // namespace varnek::cut
