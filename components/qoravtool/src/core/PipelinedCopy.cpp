#include "core/PipelinedCopy.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "core/FileIo.h"
#include "core/ThreadPool.h"

namespace qoravtool {

namespace {

// Pieces of 1 MB stay in the caches between the read and the write; four keep the reader
// ahead without holding much.
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr int64_t kPieces = 4;

// The pieces between the reading thread and the writing one. Piece i lives in buffer i % kPieces;
// the reader fills it only once the writer has written piece i - kPieces.
struct Ring {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<std::vector<uint8_t>, kPieces> buffers;
    std::array<size_t, kPieces> sizes{};
    int64_t read = 0;     // pieces read
    int64_t written = 0;  // pieces written
    bool readerEnded = false;
    bool cancelled = false;  // the writer wants no more pieces
    int readError = 0;
};

void readPieces(Ring& ring, int from, int64_t fromOffset, int64_t bytes) {
    const int64_t pieces = (bytes + static_cast<int64_t>(kPieceBytes) - 1) / kPieceBytes;
    for (int64_t i = 0; i < pieces; ++i) {
        {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.cancelled || i - ring.written < kPieces; });
            if (ring.cancelled) break;
        }
        std::vector<uint8_t>& buffer = ring.buffers[static_cast<size_t>(i % kPieces)];
        const int64_t at = i * static_cast<int64_t>(kPieceBytes);
        const size_t want = static_cast<size_t>(std::min<int64_t>(bytes - at, kPieceBytes));
        buffer.resize(kPieceBytes);
        const ssize_t got = readFully(from, buffer.data(), want, fromOffset + at);
        std::lock_guard lock(ring.mutex);
        if (got < 0) {
            ring.readError = errno;
            break;
        }
        ring.sizes[static_cast<size_t>(i % kPieces)] = static_cast<size_t>(got);
        ring.read = i + 1;
        ring.changed.notify_all();
        if (static_cast<size_t>(got) < want) break;  // the source ended early
    }
    std::lock_guard lock(ring.mutex);
    ring.readerEnded = true;
    ring.changed.notify_all();
}

// The copy on the calling thread alone, when no thread can be had for the reading.
PipelinedCopy::Result copyInPlace(int from, int64_t fromOffset, int to, int64_t toOffset,
                                  int64_t bytes, const std::function<bool(int64_t)>& progress) {
    using Status = PipelinedCopy::Status;
    std::vector<uint8_t> buffer(kPieceBytes);
    for (int64_t done = 0; done < bytes;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(bytes - done, kPieceBytes));
        const ssize_t got = readFully(from, buffer.data(), want, fromOffset + done);
        if (got < 0) return {Status::kReadFailed, errno};
        if (!writeFully(to, buffer.data(), static_cast<size_t>(got), toOffset + done))
            return {Status::kWriteFailed, errno};
        done += got;
        if (static_cast<size_t>(got) < want) return {Status::kSourceEnded, 0};
        if (!progress(done)) return {Status::kStopped, 0};
    }
    return {Status::kDone, 0};
}

}  // namespace

PipelinedCopy::Result PipelinedCopy::run(int from, int64_t fromOffset, int to, int64_t toOffset,
                                         int64_t bytes,
                                         const std::function<bool(int64_t)>& progress) {
    if (bytes <= 0) return {};
    Ring ring;
    TaskGroup reader(ThreadPool::decoding());
    if (!reader.run([&] { readPieces(ring, from, fromOffset, bytes); }))
        return copyInPlace(from, fromOffset, to, toOffset, bytes, progress);
    // The reader is told to end on every way out, before the group waits for it.
    const auto finish = [&](Result result) {
        {
            std::lock_guard lock(ring.mutex);
            ring.cancelled = true;
            ring.changed.notify_all();
        }
        reader.wait();
        return result;
    };
    int64_t done = 0;
    for (int64_t i = 0; done < bytes; ++i) {
        size_t size = 0;
        std::optional<Result> ended;
        {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.read > i || ring.readerEnded; });
            if (ring.read > i)
                size = ring.sizes[static_cast<size_t>(i % kPieces)];
            else
                ended = ring.readError != 0 ? Result{Status::kReadFailed, ring.readError}
                                            : Result{Status::kSourceEnded, 0};
        }
        if (ended) return finish(*ended);
        if (!writeFully(to, ring.buffers[static_cast<size_t>(i % kPieces)].data(), size,
                        toOffset + done))
            return finish({Status::kWriteFailed, errno});
        done += static_cast<int64_t>(size);
        {
            std::lock_guard lock(ring.mutex);
            ring.written = i + 1;
            ring.changed.notify_all();
        }
        if (done < bytes && size < kPieceBytes) return finish({Status::kSourceEnded, 0});
        if (!progress(done)) return finish({Status::kStopped, 0});
    }
    return finish({Status::kDone, 0});
}

}  // namespace qoravtool
