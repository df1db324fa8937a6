/*
 * Hands out a FLAC file's frames in order while the stretches ahead are scanned as tasks. next()
 * has startScans() fill the queue, waits for its front stretch and gives that stretch's frames
 * once they begin at the expected offset and sample. The scans go through scanAt(), which uses no
 * state of the object, and leave their results in a Stretch under mutex_. The queue, nextBegin_
 * and the expected position belong to the thread that calls next(). stopAt() and keepBytes() must
 * come before it, because running scans read what they set without a lock.
 */
#include "formats/flac/FlacFrameIndex.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/BoundedTasks.h"
#include "core/FileIo.h"
#include "core/ThreadPool.h"

namespace qoravtool {
namespace {

constexpr size_t kStretchBytes = size_t{4} << 20;

}  // namespace

FlacFrameIndex::FlacFrameIndex(int fd, int64_t fileSize, const FlacFrameScanner& scanner,
                               int64_t from, int64_t fromSample, ThreadPool& pool, int ahead,
                               size_t stretchBytes)
    : FlacFrameIndex(fd, fileSize, scanner, from, fromSample, std::make_unique<TaskGroup>(pool),
                     ahead, stretchBytes) {}

FlacFrameIndex::FlacFrameIndex(int fd, int64_t fileSize, const FlacFrameScanner& scanner,
                               int64_t from, int64_t fromSample, BoundedTasks& tasks, int ahead,
                               size_t stretchBytes)
    : FlacFrameIndex(fd, fileSize, scanner, from, fromSample, std::make_unique<TaskGroup>(tasks),
                     ahead, stretchBytes) {}

// Twice the overlap is the least a stretch may have, so that a frame reaching in from the previous
// stretch cannot cover a whole one of full length.
FlacFrameIndex::FlacFrameIndex(int fd, int64_t fileSize, const FlacFrameScanner& scanner,
                               int64_t from, int64_t fromSample, std::unique_ptr<TaskGroup> tasks,
                               int ahead, size_t stretchBytes)
    : fd_(fd),
      fileSize_(fileSize),
      scanner_(scanner),
      stretchBytes_(
          std::max(stretchBytes > 0 ? stretchBytes : kStretchBytes, 2 * scanner.overlap())),
      ahead_(std::max(ahead, 0)),
      nextBegin_(from),
      expected_(from),
      expectedSample_(fromSample),
      tasks_(std::move(tasks)) {}

// The scans use this object's mutex, condition and scanner, so none may outlive it.
FlacFrameIndex::~FlacFrameIndex() { tasks_->wait(); }

FlacFrameScanner::Result FlacFrameIndex::scanAt(int fd, int64_t fileSize,
                                                const FlacFrameScanner& scanner, int64_t at,
                                                size_t limit, bool known, bool* readFailed,
                                                std::shared_ptr<const FileBytes>* bytes,
                                                AVBufferPool* pool) {
    *readFailed = false;
    // The overlap past limit lets a frame that starts just before limit be read to its end, along
    // with the header that confirms it. Near the file's end less is asked for.
    const int64_t want =
        std::min<int64_t>(static_cast<int64_t>(limit + scanner.overlap()), fileSize - at);
    auto read = std::make_shared<FileBytes>();
    read->offset = at;
    read->size = static_cast<size_t>(std::max<int64_t>(want, 0));
    // Not zeroed: the read fills what is used. A buffer of the pool is one that was used
    // before, and whose pages are there already.
    const size_t needed = read->size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (pool) read->buffer.reset(av_buffer_pool_get(pool));
    // A pool buffer is sized for an ordinary stretch; a scan that needs more gets a buffer of its
    // own.
    if (read->buffer && static_cast<size_t>(read->buffer->size) < needed) read->buffer.reset();
    if (!read->buffer) read->buffer.reset(av_buffer_alloc(needed));
    if (!read->buffer) {
        // Running out of memory is reported as a failed read, with errno giving the cause.
        errno = ENOMEM;
        *readFailed = true;
        return {};
    }
    uint8_t* data = read->buffer->data;
    const ssize_t got = readFully(fd, data, read->size, at);
    if (got < 0) {
        *readFailed = true;
        return {};
    }
    // Fewer bytes: the file became shorter, its frames end early.
    const bool atFileEnd = at + got >= fileSize || static_cast<size_t>(got) < read->size;
    read->size = static_cast<size_t>(got);
    std::memset(data + read->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    FlacFrameScanner::Result result =
        scanner.scan(data, read->size, at, limit, atFileEnd, known ? 0 : -1);
    if (bytes) *bytes = std::move(read);
    return result;
}

bool FlacFrameIndex::keepBytes() {
    bytesPool_.reset(av_buffer_pool_init(
        stretchBytes_ + scanner_.overlap() + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
    keepBytes_ = bytesPool_ != nullptr;
    return keepBytes_;
}

// 0 once begin is at or past until_, and never more than a stretch.
size_t FlacFrameIndex::limitAt(int64_t begin) const {
    return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(stretchBytes_),
                                                 std::max<int64_t>(until_ - begin, 0)));
}

void FlacFrameIndex::startScans() {
    const size_t wanted = ahead_ > 0 ? static_cast<size_t>(ahead_) : 1;
    while (!final_ && stretches_.size() < wanted && nextBegin_ < fileSize_ && nextBegin_ < until_) {
        auto stretch = std::make_shared<Stretch>();
        stretch->begin = nextBegin_;
        // Only a stretch that begins exactly at the next expected frame, with none queued before
        // it, can be scanned from a known start. Later ones begin at arbitrary bytes and must find
        // a frame first.
        const bool known = nextBegin_ == expected_ && stretches_.empty();
        nextBegin_ += static_cast<int64_t>(stretchBytes_);
        stretches_.push_back(stretch);
        auto scan = [this, stretch, known] {
            bool failed = false;
            std::shared_ptr<const FileBytes> bytes;
            FlacFrameScanner::Result result =
                scanAt(fd_, fileSize_, scanner_, stretch->begin, limitAt(stretch->begin), known,
                       &failed, keepBytes_ ? &bytes : nullptr, bytesPool_.get());
            std::lock_guard lock(mutex_);
            stretch->result = std::move(result);
            stretch->bytes = std::move(bytes);
            stretch->readFailed = failed;
            stretch->done = true;
            done_.notify_all();
        };
        // Without tasks, or when run() returns false, the scan runs here, so that each queued
        // stretch does get done and next() cannot wait forever. mutex_ must not be held at this
        // point, since the scan locks it.
        if (ahead_ == 0 || !tasks_->run(scan)) scan();
    }
}

FlacFrameIndex::Status FlacFrameIndex::next(std::vector<FlacFrame>& frames,
                                            std::shared_ptr<const FileBytes>* bytes) {
    frames.clear();
    if (bytes) bytes->reset();
    for (;;) {
        if (final_) return *final_;
        startScans();
        // The file, or the stretch asked for, ends before the frames do.
        if (stretches_.empty()) return Status::kBroken;
        std::shared_ptr<Stretch> stretch;
        {
            std::unique_lock lock(mutex_);
            // Workers hold their own pointer to the stretch and never touch the queue. Once done
            // is seen under the lock, the stretch is no longer written to and can be read without
            // it.
            done_.wait(lock, [&] { return stretches_.front()->done; });
            stretch = stretches_.front();
            stretches_.pop_front();
        }
        if (stretch->readFailed) return Status::kRead;
        const int64_t end = stretch->begin + static_cast<int64_t>(limitAt(stretch->begin));
        // Happens when until_ cuts a stretch short: with 1000 bytes left before until_ and the
        // next frame 5000 bytes in, the stretch holds no start of a frame.
        if (expected_ >= end) continue;  // no frame starts in this stretch
        FlacFrameScanner::Result& result = stretch->result;
        const auto joins = [&] {
            return !result.frames.empty() && result.frames.front().offset == expected_ &&
                   result.frames.front().firstSample == expectedSample_;
        };
        if (!joins()) {
            // The stretch's scan started elsewhere: again from the frame that comes next.
            bool failed = false;
            // Scans only as far as the stretch's own end, so the stretches already queued behind
            // it still line up.
            result =
                scanAt(fd_, fileSize_, scanner_, expected_, static_cast<size_t>(end - expected_),
                       true, &failed, keepBytes_ ? &stretch->bytes : nullptr, bytesPool_.get());
            if (failed) return Status::kRead;
            if (!joins()) return Status::kBroken;
        }
        frames = std::move(result.frames);
        if (bytes) *bytes = std::move(stretch->bytes);
        switch (result.end) {
            case FlacFrameScanner::End::kMore:
                // The next stretch must begin its frames here, usually a little past its first
                // byte, as the last frame given may cross the boundary.
                expected_ = result.next;
                expectedSample_ = result.nextSample;
                return Status::kFrames;
            case FlacFrameScanner::End::kStream:
                final_ = Status::kEnd;
                return Status::kFrames;
            case FlacFrameScanner::End::kBroken:
                // The frames before the break are given; the next call says it broke.
                final_ = Status::kBroken;
                return Status::kFrames;
        }
    }
}

}  // namespace qoravtool
