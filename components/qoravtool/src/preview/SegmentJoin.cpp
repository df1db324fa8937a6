/*
 * Measures how far decodes of the same packets lie apart, as the summed square of their sample
 * differences, and accepts a join whose difference is small beside that caused by noise alone.
 */
#include "preview/SegmentJoin.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

namespace qoravtool {
namespace {

// b must be at least as long as a, which onlyNoiseDiffers checks first. memcpy reads the samples
// without asking for alignment of the bytes.
template <typename T>
double differenceEnergyOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                          double scale) {
    const size_t count = a.size() / sizeof(T);
    double energy = 0;
    for (size_t i = 0; i < count; ++i) {
        T x;
        T y;
        std::memcpy(&x, a.data() + i * sizeof(T), sizeof(T));
        std::memcpy(&y, b.data() + i * sizeof(T), sizeof(T));
        const double d = (static_cast<double>(x) - static_cast<double>(y)) * scale;
        energy += d * d;
    }
    return energy;
}

// The energy of a - b; negative when the format is not one to measure.
double differenceEnergy(int format, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Planar formats are measured as their packed counterparts: both sides store their planes in
    // the same order.
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
        case AV_SAMPLE_FMT_FLT:
            return differenceEnergyOf<float>(a, b, 1.0);
        case AV_SAMPLE_FMT_DBL:
            return differenceEnergyOf<double>(a, b, 1.0);
        case AV_SAMPLE_FMT_S16:
            // Scaled to full range 1: a difference of 16384 becomes 0.5 and adds 0.25.
            return differenceEnergyOf<int16_t>(a, b, 1.0 / 32768.0);
        case AV_SAMPLE_FMT_S32:
            return differenceEnergyOf<int32_t>(a, b, 1.0 / 2147483648.0);
        default:
            return -1;
    }
}

}  // namespace

bool SegmentJoin::drawsNoise(const AVCodecParameters* parameters) {
    return parameters->codec_id == AV_CODEC_ID_AAC;
}

bool SegmentJoin::onlyNoiseDiffers(const JoinSamples& previous, const JoinSamples& head,
                                   const JoinSamples& other) {
    if (previous.format != head.format || other.format != head.format ||
        previous.bytes.size() != head.bytes.size() || other.bytes.size() != head.bytes.size() ||
        head.bytes.empty())
        return false;
    const double joinDifference = differenceEnergy(head.format, previous.bytes, head.bytes);
    const double noiseDifference = differenceEnergy(head.format, other.bytes, head.bytes);
    // With a noise energy of 0.002 the limit is 0.008, so a join difference of 0.006 passes and
    // 0.01 does not.
    if (joinDifference < 0 || noiseDifference <= 0) return false;
    return joinDifference <= kNoiseMargin * noiseDifference;
}

}  // namespace qoravtool
