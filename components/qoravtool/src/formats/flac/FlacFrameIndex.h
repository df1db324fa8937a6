// The frames of a FLAC file in order, found by scanning stretches of the file on several
// threads at once. Each stretch is scanned on its own, from the first place in it where two
// frames follow each other; where two stretches meet, the next stretch must start with the
// frame the previous one ends on, or it is scanned again from that frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "formats/flac/FlacFrameScanner.h"

namespace qoravtool {

class TaskGroup;
class ThreadPool;

class FlacFrameIndex {
public:
    enum class Status {
        kFrames,  // frames were given
        kEnd,     // the last frame ends at the file's end
        kBroken,  // the frames stop following each other (damaged or cut-off data)
        kRead,    // reading the file failed
    };

    // fd: the file, fileSize bytes long, open for the life of the object. from: the offset of
    // a frame that starts the frames given, and its first sample. Stretches are scanned on
    // pool, up to ahead of them before the one being read (0: on the reading thread), each
    // of about stretchBytes (0: a size that suits files of any length).
    FlacFrameIndex(int fd, int64_t fileSize, const FlacFrameScanner& scanner, int64_t from,
                   int64_t fromSample, ThreadPool& pool, int ahead, size_t stretchBytes = 0);
    // Waits for the scans still running.
    ~FlacFrameIndex();
    FlacFrameIndex(const FlacFrameIndex&) = delete;
    FlacFrameIndex& operator=(const FlacFrameIndex&) = delete;

    // Replaces frames with the next ones in order (at least one when kFrames).
    Status next(std::vector<FlacFrame>& frames);

    // Scans a stretch of fd as one piece: the bytes from `from` (where a frame starts, or -1:
    // anywhere) up to limit bytes further, and what the frames need past it.
    static FlacFrameScanner::Result scanAt(int fd, int64_t fileSize,
                                           const FlacFrameScanner& scanner, int64_t at,
                                           size_t limit, bool known, bool* readFailed);

private:
    struct Stretch {
        int64_t begin = 0;
        bool done = false;
        bool readFailed = false;
        FlacFrameScanner::Result result;
    };
    void startScans();

    int fd_;
    int64_t fileSize_;
    FlacFrameScanner scanner_;
    size_t stretchBytes_;
    int ahead_;
    int64_t nextBegin_;  // of the next stretch to scan
    int64_t expected_;   // where the next frame given starts
    int64_t expectedSample_;
    std::optional<Status> final_;  // what every later call returns
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Stretch>> stretches_;  // in the file's order
    std::unique_ptr<TaskGroup> tasks_;
};

}  // namespace qoravtool
