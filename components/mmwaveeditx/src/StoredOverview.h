#pragma once
// The overview a wave file carries in its peak chunk (varnek/PeakChunk.h), which spares reading
// all of its samples. The chunk is used only while it is bound to the file as it is: a plain
// RIFF file of 16-bit PCM whose data chunk holds exactly the frames the chunk describes, and
// whose size and modification time are those the chunk states, so that a file changed since
// (by any program) is read as any other. Spread blocks of the samples are checked against the
// chunk as well. Envelopes of other programs are never used. Any thread.

#include <memory>

#include "PeakOverview.h"

namespace mmwaveeditx {

class WavReader;

class StoredOverview {
public:
    // Blocks of samples compared with the chunk: the first, the last, and spread between.
    static constexpr int kCheckedBlocks = 64;

    // The file's stored overview; null when it has none that holds for its samples.
    static std::shared_ptr<const PeakOverview> load(WavReader& reader);
};

}  // namespace mmwaveeditx
