/*
 * Trims each packet of fixed-size samples to its overlap with the range and tells the packet loop
 * whether to copy, skip or stop.
 */
#include "copy/PcmSplitPlan.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qoravtool {

bool PcmSplitPlan::splittable(const AVCodecParameters* par) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    // The ID range keeps out other codecs that also have an exact sample size.
    return descriptor && par->block_align > 0 && av_get_exact_bits_per_sample(par->codec_id) > 0 &&
           descriptor->id >= AV_CODEC_ID_PCM_S16LE && descriptor->id < AV_CODEC_ID_ADPCM_IMA_QT;
}

CopyPlan::Take PcmSplitPlan::take(AVPacket* packet, int64_t time) {
    const AVRational tb = audio_->time_base;
    const AVRational sampleTb{1, audio_->codecpar->sample_rate};
    const int blockAlign = audio_->codecpar->block_align;
    const int64_t firstSample = av_rescale_q(time, tb, sampleTb);
    const int64_t samples = packet->size / blockAlign;
    // A packet of 1024 samples from sample 1000 and the range [1500, 1800) give from 500 and to
    // 800: 300 samples stay, and kLast ends the cut. An empty overlap is kEnd behind the range and
    // kSkip before it.
    const int64_t from = std::clamp<int64_t>(range_.startSample - firstSample, 0, samples);
    const int64_t to = std::clamp<int64_t>(range_.endSample - firstSample, 0, samples);
    if (to <= from) return firstSample >= range_.endSample ? Take::kEnd : Take::kSkip;
    packet->data += from * blockAlign;
    packet->size = static_cast<int>((to - from) * blockAlign);
    packet->pts = packet->dts = av_rescale_q(firstSample + from, sampleTb, tb);
    packet->duration = av_rescale_q(to - from, sampleTb, tb);
    return firstSample + to >= range_.endSample ? Take::kLast : Take::kCopy;
}

}  // namespace qoravtool
