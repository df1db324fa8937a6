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

#include "core/FfmpegPtr.h"
#include "formats/flac/FlacFrameScanner.h"

namespace qoravtool {

class BoundedTasks;
class TaskGroup;
class ThreadPool;

// Bytes of a file as a scan read them: size bytes from offset, in a buffer that packets can
// share, followed by FFmpeg's zeroed padding.
struct FileBytes {
    int64_t offset = 0;
    size_t size = 0;
    BufferPtr buffer;
    // The bytes of frame; null when it does not lie within these.
    const uint8_t* frame(const FlacFrame& frame) const {
        return frame.offset >= offset && frame.bytes >= 0 &&
                       frame.offset + frame.bytes <= offset + static_cast<int64_t>(size)
                   ? buffer->data + (frame.offset - offset)
                   : nullptr;
    }
};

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
    // The same, the stretches scanned as tasks that share the cores with other runs.
    FlacFrameIndex(int fd, int64_t fileSize, const FlacFrameScanner& scanner, int64_t from,
                   int64_t fromSample, BoundedTasks& tasks, int ahead, size_t stretchBytes = 0);
    // Waits for the scans still running.
    ~FlacFrameIndex();
    FlacFrameIndex(const FlacFrameIndex&) = delete;
    FlacFrameIndex& operator=(const FlacFrameIndex&) = delete;

    // Nothing is scanned from until on, the offset of a frame past every frame wanted: the
    // frames given stop before it, and a call that would need more gives kBroken. Before the
    // first call to next().
    void stopAt(int64_t until) { until_ = until; }

    // The bytes that each stretch's scan read are kept for next() to hand out. Before the first
    // call to next().
    // Their buffers are used again once no frame needs them. False when no pool for them could
    // be made (they are not kept then).
    bool keepBytes();

    // Replaces frames with the next ones in order (at least one when kFrames). bytes, when
    // given, receives the bytes that were scanned, which hold every frame given (with
    // keepBytes(); null without).
    Status next(std::vector<FlacFrame>& frames, std::shared_ptr<const FileBytes>* bytes = nullptr);

    // Scans a stretch of fd as one piece: the bytes from `from` (where a frame starts, or -1:
    // anywhere) up to limit bytes further, and what the frames need past it. bytes, when
    // given, receives what was read.
    static FlacFrameScanner::Result scanAt(int fd, int64_t fileSize,
                                           const FlacFrameScanner& scanner, int64_t at,
                                           size_t limit, bool known, bool* readFailed,
                                           std::shared_ptr<const FileBytes>* bytes = nullptr,
                                           AVBufferPool* pool = nullptr);

private:
    struct Stretch {
        int64_t begin = 0;
        bool done = false;
        bool readFailed = false;
        FlacFrameScanner::Result result;
        std::shared_ptr<const FileBytes> bytes;
    };
    FlacFrameIndex(int fd, int64_t fileSize, const FlacFrameScanner& scanner, int64_t from,
                   int64_t fromSample, std::unique_ptr<TaskGroup> tasks, int ahead,
                   size_t stretchBytes);
    void startScans();
    // The bytes a stretch from begin is asked for.
    size_t limitAt(int64_t begin) const;

    int fd_;
    int64_t fileSize_;
    FlacFrameScanner scanner_;
    size_t stretchBytes_;
    int ahead_;
    int64_t until_ = INT64_MAX;
    bool keepBytes_ = false;
    BufferPoolPtr bytesPool_;  // of buffers for a stretch's bytes, once kept
    int64_t nextBegin_;        // of the next stretch to scan
    int64_t expected_;         // where the next frame given starts
    int64_t expectedSample_;
    std::optional<Status> final_;  // what every later call returns
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Stretch>> stretches_;  // in the file's order
    std::unique_ptr<TaskGroup> tasks_;
};

}  // namespace qoravtool
