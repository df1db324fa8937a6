// An opened source: its demuxer context and the audio stream the engine uses.
#pragma once

#include <memory>
#include <string>

#include "core/EngineError.h"
#include "core/FfmpegPtr.h"

namespace qoravtool {

class RunControl;

class InputMedia {
public:
    // Opens path as media and picks its first audio stream. Null when the path is not a
    // regular file, does not open, or has no audio stream; *why then says which. demuxer, when
    // given, is used without probing. control, when given, aborts the opening and later reads
    // once a stop is requested; it must outlive the object.
    static std::unique_ptr<InputMedia> open(const std::string& path, const AVInputFormat* demuxer,
                                            const RunControl* control, EngineError* why);

    InputMedia(const InputMedia&) = delete;
    InputMedia& operator=(const InputMedia&) = delete;

    // From now on control aborts reads once a stop is requested; it must outlive the object.
    void setControl(const RunControl& control);

    AVFormatContext* format() const { return format_.get(); }
    AVStream* audio() const { return format_->streams[audioIndex_]; }
    int audioIndex() const { return audioIndex_; }
    // The audio stream's duration when the container states it, else the container's; 0 when
    // neither is known.
    int64_t durationUs() const;
    // The audio stream's first timestamp in its time base (0 when unknown).
    int64_t startPts() const;

    // The next audio packet; null at the end of the input or on an error.
    PacketPtr readAudioPacket();

    // Opens a decoder for the audio stream with one thread; null when there is none, and *why
    // then says why.
    CodecContextPtr openDecoder(EngineError* why) const;
    static CodecContextPtr openDecoder(const AVCodecParameters* parameters, AVRational timeBase,
                                       EngineError* why);

private:
    InputMedia(InputFormatPtr format, int audioIndex)
        : format_(std::move(format)), audioIndex_(audioIndex) {}

    InputFormatPtr format_;
    int audioIndex_;
};

}  // namespace qoravtool
