// Why a call of the engine failed: a kind, what was being done, and FFmpeg's error (or an
// errno turned into one) where there is one. Only logged; the C interface reports 0 as before.
#pragma once

#include <cerrno>
#include <string>

namespace qoravtool {

enum class ErrorCode {
    kNone,
    kNoSuchHandle,  // the handle is not open
    kBadArgument,   // a value the call does not take
    kNoSource,      // no source is set
    kNotAFile,      // the path names no regular file
    kNotMedia,      // the source does not open as media with a decodable audio stream
    kBadOutput,     // the output path is refused
    kBadRange,      // the range starts at or beyond the end of the source
    kInexactRange,  // a copy of the source's frames cannot give exactly the range
    kBusy,          // a conversion already runs on the handle
    kRead,          // reading or demuxing the source failed
    kDecode,        // the decoder or the resampler failed
    kWrite,         // writing the output failed
    kStopped,       // a stop was requested
    kOutOfMemory,
    kInternal,  // a fault inside the engine: an exception it does not expect
};

class EngineError {
public:
    EngineError() = default;
    // averror: an FFmpeg error code (negative), 0 when there is none.
    EngineError(ErrorCode code, std::string what, int averror = 0)
        : code_(code), what_(std::move(what)), averror_(averror) {}
    // The same, with the error of a failed system call.
    static EngineError fromErrno(ErrorCode code, std::string what, int error = errno);
    // Inside a catch handler: what the exception being handled says; out of memory only for
    // std::bad_alloc.
    static EngineError fromCurrentException();

    ErrorCode code() const { return code_; }
    bool failed() const { return code_ != ErrorCode::kNone; }
    int averror() const { return averror_; }
    // One line: "cannot write the output: av_write_trailer: No space left on device".
    std::string text() const;

private:
    ErrorCode code_ = ErrorCode::kNone;
    std::string what_;
    int averror_ = 0;
};

}  // namespace qoravtool
