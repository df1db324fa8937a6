// Decodes a file once, in as many ranges as threads, all at once, with the decoder that
// varnek-cut --verify uses, and drops the samples: the least time a check of every sample of a
// file spends decoding it on that many cores.
//
//   cut-tool-decode-ranges FILE THREADS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "decode/PcmDecoder.h"

using varnek::cut::PcmDecoder;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cut-tool-decode-ranges FILE THREADS\n");
        return 2;
    }
    const std::string path = argv[1];
    const int threads = std::max(1, std::atoi(argv[2]));
    // An MP3's frames are mapped once, for every range's seek.
    PcmDecoder mapped(path);
    if (!mapped.valid()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), mapped.error().c_str());
        return 1;
    }
    const bool map = mapped.mapFrames();
    const int64_t length = mapped.lengthEstimate();
    const int64_t step = (length + threads - 1) / threads;
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            PcmDecoder decoder(path);
            if (map) decoder.takeFrameMap(mapped);
            const int64_t from = t * step;
            if (from > 0) decoder.seekBefore(from);
            std::vector<float> chunk;
            while (decoder.position() < from + step && decoder.read(chunk, 16384)) chunk.clear();
        });
    }
    return 0;
}
