// Which frames of an MP3 stream a cut copies, and the encoder delay and padding its Info tag
// states, so that a gapless decoder gives exactly the source's samples of the range.
//
// A layer III frame decodes correctly only after the frame before it (the overlap of the
// filter banks) and with its bit reservoir: main data that starts up to 511 bytes back, in the
// payload of earlier frames. The cut therefore starts with those frames as pre-roll, and the
// delay hides what they decode to. The 12-bit delay reaches only 4095 samples back; when the
// reservoir lies further back, or the stream itself starts the range too early for a delay, a
// carrier frame stands in for the pre-roll: silent (zeroed side information), with a payload
// that ends with the reservoir bytes the next frame needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qoravtool {

struct Mp3CutPlan {
    // A frame of the source, as the plan needs it.
    struct Frame {
        int mainDataBegin = 0;  // bytes of reservoir before its payload
        int payloadBytes = 0;   // bytes after the header, CRC and side information
    };

    size_t first = 0;  // the source's frames [first, end) are copied
    size_t end = 0;
    // When set, a carrier frame comes before frame first and carries the last carrierBytes
    // bytes of the payloads before it.
    bool carrier = false;
    int carrierBytes = 0;
    // Silent frames before everything else, so that the frame holding the range's first sample
    // has as many frames before it, modulo phase, as in the source.
    int silentFrames = 0;
    int delay = 0;  // for the Info tag
    int padding = 0;

    // frames: the source's audio frames from its first on; samplesPerFrame: per frame;
    // preRollFrames: the frames a frame's decoding depends on through the filter banks (1 with
    // two granules a frame, 2 with one); phase: the count of frames before the range's first
    // frame matters modulo phase (a decoder's filter bank may rotate its buffers per frame);
    // skip: the decoded samples a gapless decoder skips at the start of the source (its delay
    // plus the decoder's, or 0 without a tag that states one); [from, to): the range in the
    // source's samples as a decoder gives them after skip. Empty when the range is empty or
    // lies beyond the frames, or when a decoder would not give exactly the range (see
    // insideOneFrame()).
    static std::optional<Mp3CutPlan> make(const std::vector<Frame>& frames, int samplesPerFrame,
                                          int preRollFrames, int phase, int64_t skip, int64_t from,
                                          int64_t to);

    // Whether the range lies inside one decoded frame and reaches neither of its ends. A
    // decoder that drops the padding from a frame forgets what is left of the delay there
    // (FFmpeg's does): the delay may end in the frame the padding starts in only when that
    // frame is the first one decoded, so such a range is cut only from the stream's first
    // frame, with nothing before it.
    static bool insideOneFrame(int samplesPerFrame, int64_t skip, int64_t from, int64_t to);
};

}  // namespace qoravtool
