// How the engine runs, as opposed to what a handle converts: the switches that tests set
// directly and that users and benchmarks set through the environment.
#pragma once

#include <functional>
#include <string>

namespace qoravtool {

struct EngineOptions {
    // The direct WAV and MP3 cuts and the direct copy of PCM into a preview; off, every cut
    // goes through the packet loop and every preview through a decoder.
    bool directCuts = true;
    // Decoding threads for a conversion to WAV: 1 decodes sequentially, 0 uses every core the
    // process may run on.
    int threads = 0;
    // Failed calls log their reason to stderr.
    bool logFailures = false;
    // Called with the source's path once a run has checked the source and before it reads it;
    // tests change the source there.
    std::function<void(const std::string&)> runStarted;
    // Called once a cut has been made by a direct cut ("wav", "adpcm", "mp3" or "flac"), not by
    // the packet loop, and once a preview has been copied from PCM ("pcm"), not decoded; tests
    // check which way a run went.
    std::function<void(const std::string&)> directCutMade;

    // The options the process's environment asks for, read once, here only:
    //   QORAVTOOL_DIRECT_CUT=0   no direct cuts or PCM copies
    //   QORAVTOOL_THREADS=N      N decoding threads (1 to 256)
    //   QORAVTOOL_LOG=debug      log the reason of every failed call
    static const EngineOptions& fromEnvironment();

    // The decoding threads these options give: threads when set, else the cores the process
    // may run on (taskset and cgroups narrow them), not all there are.
    int decodingThreads() const;
};

}  // namespace qoravtool
