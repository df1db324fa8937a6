// Owners for FFmpeg's C objects: each is a std::unique_ptr whose deleter calls the matching
// free function, so every error path releases exactly what was made.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace qoravtool {

struct InputFormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatCloser>;

// An output context; its AVIOContext has its own owner.
struct OutputFormatFreer {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFreer>;

struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;

struct CodecParametersFreer {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFreer>;

struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

struct SwrFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

struct BufferUnref {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;

// The pool goes once every buffer taken from it is back.
struct BufferPoolUninit {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolUninit>;

struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryFreer>;

// Lends a dictionary's owner to a call that takes an AVDictionary** and may replace it (set an
// entry, or leave what it did not use), for the length of the expression: f(lent(options)).
class LentDictionary {
public:
    explicit LentDictionary(DictionaryPtr& owner) : owner_(owner), raw_(owner.release()) {}
    ~LentDictionary() { owner_.reset(raw_); }
    LentDictionary(const LentDictionary&) = delete;
    LentDictionary& operator=(const LentDictionary&) = delete;
    operator AVDictionary**() { return &raw_; }

private:
    DictionaryPtr& owner_;
    AVDictionary* raw_;
};
inline LentDictionary lent(DictionaryPtr& owner) { return LentDictionary(owner); }

// An AVChannelLayout and what it allocates (a custom order's map), released with the object.
class ChannelLayout {
public:
    ChannelLayout() = default;
    // The usual layout for that many channels.
    explicit ChannelLayout(int channels) { av_channel_layout_default(&layout_, channels); }
    ~ChannelLayout() { av_channel_layout_uninit(&layout_); }
    ChannelLayout(ChannelLayout&& other) noexcept : layout_(other.layout_) { other.layout_ = {}; }
    ChannelLayout& operator=(ChannelLayout&& other) noexcept {
        if (this != &other) {
            av_channel_layout_uninit(&layout_);
            layout_ = other.layout_;
            other.layout_ = {};
        }
        return *this;
    }
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;

    // A layout the resampler can mix: from itself, or the usual one for its channel count when
    // it gives only the count (or cannot be copied).
    static ChannelLayout usable(const AVChannelLayout& from) {
        ChannelLayout layout;
        if (from.order == AV_CHANNEL_ORDER_UNSPEC ||
            av_channel_layout_copy(&layout.layout_, &from) < 0)
            av_channel_layout_default(&layout.layout_, from.nb_channels);
        return layout;
    }

    const AVChannelLayout& get() const { return layout_; }
    const AVChannelLayout* operator->() const { return &layout_; }
    bool operator==(const ChannelLayout& other) const {
        return av_channel_layout_compare(&layout_, &other.layout_) == 0;
    }

private:
    AVChannelLayout layout_{};
};

inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }
inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
inline CodecParametersPtr makeCodecParameters() {
    return CodecParametersPtr(avcodec_parameters_alloc());
}

}  // namespace qoravtool
