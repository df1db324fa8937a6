/*
 * Turns an errno or a caught exception into a code, a detail text and an FFmpeg error number, then
 * joins a fixed phrase for the code with whichever of the other two are present into one line of
 * text.
 */
#include "core/EngineError.h"

#include <exception>
#include <new>

extern "C" {
#include <libavutil/error.h>
}

namespace qoravtool {
namespace {

const char* summary(ErrorCode code) {
    // Without a default label a compiler can warn when a new code lacks its phrase; the return
    // after the switch is reached only by a value outside the enum.
    switch (code) {
        case ErrorCode::kNone:
            return "no error";
        case ErrorCode::kNoSuchHandle:
            return "the handle is not open";
        case ErrorCode::kBadArgument:
            return "invalid argument";
        case ErrorCode::kNoSource:
            return "no source is set";
        case ErrorCode::kNotAFile:
            return "not a regular file";
        case ErrorCode::kNotMedia:
            return "not media with a decodable audio stream";
        case ErrorCode::kBadOutput:
            return "output path refused";
        case ErrorCode::kBadRange:
            return "range outside the source";
        case ErrorCode::kInexactRange:
            return "the range cannot be copied exactly";
        case ErrorCode::kBusy:
            return "a conversion is already running";
        case ErrorCode::kRead:
            return "cannot read the source";
        case ErrorCode::kDecode:
            return "cannot decode the source";
        case ErrorCode::kWrite:
            return "cannot write the output";
        case ErrorCode::kStopped:
            return "stopped";
        case ErrorCode::kOutOfMemory:
            return "out of memory";
        case ErrorCode::kInternal:
            return "internal error";
    }
    return "unknown error";
}

}  // namespace

EngineError EngineError::fromErrno(ErrorCode code, std::string what, int error) {
    // AVERROR negates, so ENOSPC (28 on Linux) is stored as -28; zero or less becomes EIO, since
    // text() prints only negative numbers.
    return EngineError(code, std::move(what), error > 0 ? AVERROR(error) : AVERROR(EIO));
}

EngineError EngineError::fromCurrentException() {
    try {
        // Rethrows to sort by type; with no exception being handled, this would terminate the
        // process. bad_alloc has to be caught before its base std::exception, or it would be
        // reported as internal.
        throw;
    } catch (const std::bad_alloc&) {
        return EngineError(ErrorCode::kOutOfMemory, "");
    } catch (const std::exception& e) {
        return EngineError(ErrorCode::kInternal, e.what());
    } catch (...) {
        return EngineError(ErrorCode::kInternal, "an exception of an unknown type");
    }
}

std::string EngineError::text() const {
    std::string line = summary(code_);
    if (!what_.empty()) line += ": " + what_;
    if (averror_ < 0) {
        char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(averror_, buffer, sizeof buffer);
        line += ": ";
        line += buffer;
    }
    return line;
}

}  // namespace qoravtool
