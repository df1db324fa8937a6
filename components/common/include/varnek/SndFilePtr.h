#pragma once
// The one owner of a libsndfile handle: closed with its scope. For the player engine, the
// waveform view and their tests and benchmarks (whoever includes it links libsndfile). Any
// thread; one thread at a time per handle.

#include <sndfile.h>

#include <memory>

namespace varnek {

struct SndFileCloser {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

}  // namespace varnek
