// Whether a segment decoded with a decoder of its own joins the previous one: the decoded
// samples of the packets at the join, as the previous segment's decoder gave them (it ran on
// into them) and as this segment's decoder gave them (after its pre-roll).
//
// Most decoders (MP3, Vorbis, FLAC, Opus, PCM, ...) forget everything but a bounded stretch of
// earlier packets, so after the pre-roll both decodes must be byte-identical, and then so is
// the whole output to one decoder's.
//
// AAC's perceptual noise substitution fills some bands with noise drawn from a generator whose
// state carries on from frame to frame and never converges: no pre-roll makes two decoders
// agree in those bands. A correct join there has the same number of samples at the same
// packets, and differs from the previous decode only in the substituted noise. That is told
// apart from a real fault (a misaligned or unsettled decode) by measurement: a third decode of
// the same packets, whose generator was brought into yet another state, shows how far two
// decodes differ by their noise alone; the previous decode may differ from this segment's by at
// most a few times as much. A decode one frame off differs by about the signal itself,
// thousands of times more on music.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace qoravtool {

// Decoded samples of a run of packets, each frame's planes one after the other.
struct JoinSamples {
    int format = -1;  // an AVSampleFormat
    std::vector<uint8_t> bytes;
};

class SegmentJoin {
public:
    // A decode that differs from another by noise alone may differ from a third by at most
    // this many times the energy by which two such decodes differ.
    static constexpr double kNoiseMargin = 4.0;

    // True when the decoder substitutes noise from a generator that carries across frames.
    static bool drawsNoise(const AVCodecParameters* parameters);

    // Byte-identical.
    static bool exact(const JoinSamples& previous, const JoinSamples& head) {
        return previous.format == head.format && previous.bytes == head.bytes;
    }

    // True when previous and head hold the same number of samples of one format and
    // differ by at most kNoiseMargin times as much as other (the same packets decoded with the
    // noise generator in another state) differs from head. False also when other does not
    // differ from head at all: the noise cannot be told from a fault then.
    static bool onlyNoiseDiffers(const JoinSamples& previous, const JoinSamples& head,
                                 const JoinSamples& other);
};

}  // namespace qoravtool
