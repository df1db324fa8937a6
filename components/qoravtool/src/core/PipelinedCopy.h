// Copies a stretch of one file into another: a thread of the engine's pool reads the next
// pieces while the calling thread writes the last one, so that the two copies through the page
// cache overlap instead of following each other.
#pragma once

#include <cstdint>
#include <functional>

namespace qoravtool {

class PipelinedCopy {
public:
    enum class Status { kDone, kReadFailed, kWriteFailed, kSourceEnded, kStopped };
    struct Result {
        Status status = Status::kDone;
        int error = 0;  // errno of a failed read or write
    };

    // Copies bytes from `from` at fromOffset to `to` at toOffset. After each piece, `progress`
    // is called on the calling thread with the bytes written so far; when it returns false the
    // copy ends with kStopped. Every thread it started has ended when it returns.
    static Result run(int from, int64_t fromOffset, int to, int64_t toOffset, int64_t bytes,
                      const std::function<bool(int64_t)>& progress);
};

}  // namespace qoravtool
