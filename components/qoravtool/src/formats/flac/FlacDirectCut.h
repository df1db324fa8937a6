// The exact cut of a FLAC file, the bytes read straight from the file instead of through
// FFmpeg's demuxer: the frames are found by a scan of the file on several threads, which reads
// each byte once; the inner frames are renumbered by sample and decoded for the MD5 signature
// from the scan's bytes, in runs, on as many threads at once as the cores that every cut of the
// process shares allow; one thread writes the runs in order and one hashes their samples in
// order, while the calling thread hands the runs out; the two frames at the ends are decoded and
// stored again holding only the range's samples. The bytes written are those of the cut through
// the packet loop (FlacCut).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/DirectCutOutput.h"
#include "formats/flac/FlacStreamInfo.h"

namespace qoravtool {

class InputMedia;
class RunControl;
struct FileBytes;
struct FlacFrame;

class FlacDirectCut {
public:
    // threads: how many may decode at once. Everything must outlive the object.
    FlacDirectCut(InputMedia& input, const std::string& path, RunControl& control,
                  DirectCutOutput output, int threads);
    ~FlacDirectCut();
    FlacDirectCut(const FlacDirectCut&) = delete;
    FlacDirectCut& operator=(const FlacDirectCut&) = delete;

    // The samples [startSample, endSample) (endSample may lie past the end); *info receives
    // what STREAMINFO must state. kUnsuitable, also once frames were written, when the file's
    // layout or frames are not what the scan understands: the output must then be made again.
    DirectCutResult copy(int64_t startSample, int64_t endSample, FlacStreamInfo::Fields* info);

private:
    struct Cut;

    // The phases of a cut, in their order.
    // The file's frames and the output's position after the muxer's header; unsuitable for a
    // file that the frame scan does not understand.
    DirectCutResult scan();
    // The frames of the range: the one at the start cut to it, the whole ones renumbered in
    // runs, and the one at the end noted; unsuitable, also once frames were written, when the
    // frames stop following each other.
    DirectCutResult innerFrames();
    // A frame at either end of the range, from the bytes the scan read: decoded, and stored
    // verbatim holding the samples [frameFrom, frameTo).
    bool writeEdge(const FlacFrame& flac, const FileBytes* scanned, int frameFrom, int frameTo);
    // The output's position after the frames, and what the STREAMINFO header must state.
    DirectCutResult finish(FlacStreamInfo::Fields* info);

    InputMedia& input_;
    const std::string& path_;
    RunControl& control_;
    DirectCutOutput output_;
    int threads_;
    std::unique_ptr<Cut> cut_;
};

}  // namespace qoravtool
