// The direct cuts, which bypass the demuxer for the bulk of the range:
// - PCM in WAV or AIFF to the same container: the samples between the range's first and last
//   sample go from file to file without passing through packets; the first and the last pass
//   through the muxer, so that it states the same length as for a packet-by-packet copy.
// - ADPCM WAV to WAV: whole blocks, as they are independent, and a last one cut short; the
//   blocks between the first and the last are copied the same way.
// - MP3 to MP3: the exact cut of Mp3Cut; the frames are found by their headers and read in
//   large blocks, and pass through the muxer as packets.
// - FLAC to FLAC: the exact cut of FlacDirectCut, the frames found and decoded on several
//   threads and written straight to the output.
// Each says when the source's layout does not allow it, before anything is written (the FLAC cut
// possibly after: its output is then made again); the cut then goes through the packet loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/DirectCutOutput.h"
#include "core/FfmpegPtr.h"
#include "formats/flac/FlacStreamInfo.h"

namespace qoravtool {

class InputMedia;
class RunControl;

class DirectCut {
public:
    using Result = DirectCutResult;
    using Output = DirectCutOutput;

    // input has not been read from yet; path is the source's path. Everything must outlive the
    // object.
    DirectCut(InputMedia& input, const std::string& path, RunControl& control, Output output);
    DirectCut(const DirectCut&) = delete;
    DirectCut& operator=(const DirectCut&) = delete;

    // Samples [startSample, endSample) of a PCM source in a WAV or AIFF file (endSample may lie
    // past its end).
    Result copyPcm(int64_t startSample, int64_t endSample);
    // The samples [startSample, endSample) of an MP3 source, as a gapless decoder gives them
    // (endSample may lie past its end): see Mp3Cut.
    Result copyMp3(int64_t startSample, int64_t endSample);
    // The blocks of an MS or IMA ADPCM WAV source from the one that holds startSample on; the
    // last is cut short after endSample (to the codec's granularity: 1 sample for stereo MS,
    // 2 for mono MS, 8 for IMA), and the muxer's "fact" chunk states the samples written.
    Result copyAdpcm(int64_t startSample, int64_t endSample);

    // The samples an ADPCM block of blockAlign bytes holds (also a block cut short), and the
    // bytes of one that holds at least its first samples; 0 for other codecs.
    // The samples [startSample, endSample) of a FLAC source in a FLAC file: see FlacDirectCut.
    // *info receives what the output's STREAMINFO must state. kUnsuitable may come once frames
    // were written: the output must then be made again.
    Result copyFlac(int64_t startSample, int64_t endSample, int threads,
                    FlacStreamInfo::Fields* info);

    static int adpcmBlockSamples(AVCodecID codec, int channels, int blockAlign);
    static int adpcmBytesFor(AVCodecID codec, int channels, int samples);

    // Where the bytes of a PCM cut come from: the samples [first, end) of the source, of which
    // the first and the last go through the muxer and the middleBytes bytes from middleOffset
    // on are copied.
    struct WavPlan {
        int64_t first = 0;
        int64_t end = 0;
        int64_t middleOffset = 0;
        int64_t middleBytes = 0;
    };
    // Empty when the range holds no sample of the source's totalSamples.
    static std::optional<WavPlan> planWav(int64_t dataOffset, int64_t blockAlign,
                                          int64_t totalSamples, int64_t startSample,
                                          int64_t endSample);

private:
    // Copies bytes of source from offset on into the output after what the muxer has written,
    // and moves the muxer past them.
    bool copyVerbatim(int source, int64_t offset, int64_t bytes);
    bool writeSamples(int source, int64_t dataOffset, int64_t sample, int64_t count);

    InputMedia& input_;
    const std::string& path_;
    RunControl& control_;
    Output output_;
};

}  // namespace qoravtool
