// A decoder read ahead on a thread of its own: the chunks it decodes wait in a short queue until
// they are taken, so that decoding goes on while the reader compares what it already has.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "decode/PcmDecoder.h"

namespace varnek::cut {

class DecodeAhead {
public:
    // Reads decoder from where it stands (after any seek) up to the chunk that reaches sample
    // until; the decoder must outlive this object and is not used by anyone else meanwhile. A
    // stop through stop ends the reading early.
    DecodeAhead(PcmDecoder& decoder, std::stop_token stop, int64_t until = INT64_MAX);
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;
    ~DecodeAhead();

    int channels() const { return channels_; }
    // The next chunk of interleaved frames into chunk, and the decoder's position after its last
    // frame; false at the decode's end, after an error and once stopped. The vector chunk held
    // before is used again for a chunk to come.
    bool next(std::vector<float>& chunk, int64_t& positionAfter);

private:
    struct Chunk {
        std::vector<float> samples;
        int64_t positionAfter = 0;
    };
    void produce(std::stop_token own);

    PcmDecoder& decoder_;
    const int channels_;
    const int64_t until_;
    std::mutex mutex_;  // guards queue_, spare_ and ended_
    std::condition_variable_any changed_;
    std::deque<Chunk> queue_;
    std::vector<std::vector<float>> spare_;  // taken chunks' vectors, to be filled again
    bool ended_ = false;
    std::jthread thread_;  // last: it starts once everything above is set up
    std::stop_callback<std::function<void()>> outerStop_;
};

}  // namespace varnek::cut
