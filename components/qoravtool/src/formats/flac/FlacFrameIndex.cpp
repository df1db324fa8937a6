#include "formats/flac/FlacFrameIndex.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/FileIo.h"
#include "core/ThreadPool.h"

namespace qoravtool {
namespace {

constexpr size_t kStretchBytes = size_t{4} << 20;

}  // namespace

FlacFrameIndex::FlacFrameIndex(int fd, int64_t fileSize, const FlacFrameScanner& scanner,
                               int64_t from, int64_t fromSample, ThreadPool& pool, int ahead,
                               size_t stretchBytes)
    : fd_(fd),
      fileSize_(fileSize),
      scanner_(scanner),
      stretchBytes_(
          std::max(stretchBytes > 0 ? stretchBytes : kStretchBytes, 2 * scanner.overlap())),
      ahead_(std::max(ahead, 0)),
      nextBegin_(from),
      expected_(from),
      expectedSample_(fromSample),
      tasks_(std::make_unique<TaskGroup>(pool)) {}

FlacFrameIndex::~FlacFrameIndex() { tasks_->wait(); }

FlacFrameScanner::Result FlacFrameIndex::scanAt(int fd, int64_t fileSize,
                                                const FlacFrameScanner& scanner, int64_t at,
                                                size_t limit, bool known, bool* readFailed) {
    *readFailed = false;
    const int64_t want =
        std::min<int64_t>(static_cast<int64_t>(limit + scanner.overlap()), fileSize - at);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(want, 0)));
    const ssize_t read = readFully(fd, bytes.data(), bytes.size(), at);
    if (read < 0) {
        *readFailed = true;
        return {};
    }
    // Fewer bytes: the file became shorter, its frames end early.
    const size_t got = static_cast<size_t>(read);
    const bool atFileEnd = at + static_cast<int64_t>(got) >= fileSize || got < bytes.size();
    return scanner.scan(bytes.data(), got, at, limit, atFileEnd, known ? 0 : -1);
}

void FlacFrameIndex::startScans() {
    const size_t wanted = ahead_ > 0 ? static_cast<size_t>(ahead_) : 1;
    while (!final_ && stretches_.size() < wanted && nextBegin_ < fileSize_) {
        auto stretch = std::make_shared<Stretch>();
        stretch->begin = nextBegin_;
        const bool known = nextBegin_ == expected_ && stretches_.empty();
        nextBegin_ += static_cast<int64_t>(stretchBytes_);
        stretches_.push_back(stretch);
        auto scan = [this, stretch, known] {
            bool failed = false;
            FlacFrameScanner::Result result =
                scanAt(fd_, fileSize_, scanner_, stretch->begin, stretchBytes_, known, &failed);
            std::lock_guard lock(mutex_);
            stretch->result = std::move(result);
            stretch->readFailed = failed;
            stretch->done = true;
            done_.notify_all();
        };
        if (ahead_ == 0 || !tasks_->run(scan)) scan();
    }
}

FlacFrameIndex::Status FlacFrameIndex::next(std::vector<FlacFrame>& frames) {
    frames.clear();
    for (;;) {
        if (final_) return *final_;
        startScans();
        if (stretches_.empty()) return Status::kBroken;  // the file ends before its frames do
        std::shared_ptr<Stretch> stretch;
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] { return stretches_.front()->done; });
            stretch = stretches_.front();
            stretches_.pop_front();
        }
        if (stretch->readFailed) return Status::kRead;
        const int64_t end = stretch->begin + static_cast<int64_t>(stretchBytes_);
        if (expected_ >= end) continue;  // no frame starts in this stretch
        FlacFrameScanner::Result& result = stretch->result;
        const auto joins = [&] {
            return !result.frames.empty() && result.frames.front().offset == expected_ &&
                   result.frames.front().firstSample == expectedSample_;
        };
        if (!joins()) {
            // The stretch's scan started elsewhere: again from the frame that comes next.
            bool failed = false;
            result = scanAt(fd_, fileSize_, scanner_, expected_,
                            static_cast<size_t>(end - expected_), true, &failed);
            if (failed) return Status::kRead;
            if (!joins()) return Status::kBroken;
        }
        frames = std::move(result.frames);
        switch (result.end) {
            case FlacFrameScanner::End::kMore:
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
