#pragma once
// Reads one file ahead of playback on its own thread into a ring of decoded samples; the audio
// callback takes them with read(), which never decodes and holds the lock only to copy.
//
// restart() and halt() may be called from any thread; read() from one consumer thread (the
// audio callback) at a time. The destructor stops and joins the read-ahead thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SampleRing.h"

namespace avplayer {

class SoundFile;

class StreamReader {
public:
    // Capacity of the ring, in samples (all channels): about 0.7 s of 48 kHz stereo.
    static constexpr std::size_t kRingSamples = 65536;
    // The read-ahead thread decodes at most this many frames at a time, outside the lock.
    static constexpr int64_t kChunkFrames = 4096;

    struct Chunk {
        int64_t frames = 0;     // frames copied out
        bool finished = false;  // nothing is buffered and nothing more will come
    };

    StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    ~StreamReader();

    // Drops everything buffered or being decoded and reads `file` (shared with the caller) from
    // frame `from` up to, not including, `end`.
    void restart(std::shared_ptr<SoundFile> file, int64_t from, int64_t end);
    // Drops everything and reads nothing more until the next restart.
    void halt();
    // Copies up to `frames` frames into `out`. Never blocks on decoding.
    Chunk read(float* out, int64_t frames) noexcept;

private:
    bool wantsData() const noexcept;
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    SampleRing ring_{kRingSamples};
    std::shared_ptr<SoundFile> file_;
    int channels_ = 1;
    int64_t decodeFrame_ = 0;  // next frame to decode
    int64_t endFrame_ = 0;
    uint64_t generation_ = 0;  // bumped by every restart; stale decodes are dropped
    bool quit_ = false;
    std::thread thread_;  // last: starts after every other member exists
};

}  // namespace avplayer
