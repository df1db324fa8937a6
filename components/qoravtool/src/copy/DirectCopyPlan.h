// The cuts that go around the demuxer for the bulk of the range (see DirectCut): PCM in WAV or
// AIFF, MS and IMA ADPCM in WAV, MP3 and FLAC, each into its own container. When the source's
// layout does not allow one, the packet loop cuts with the plan that fallback() gives.
#pragma once

#include <optional>
#include <string>

#include "formats/CopyPlan.h"
#include "formats/flac/FlacStreamInfo.h"

namespace qoravtool {

class InputMedia;
class RunControl;

class DirectCopyPlan : public CopyPlan {
public:
    enum class Kind { kPcm, kAdpcm, kMp3, kFlac };

    // Everything must outlive the object; threads: how many may decode (FLAC).
    DirectCopyPlan(Kind kind, InputMedia& input, const std::string& path, int threads,
                   RunControl& control);

    // The kind of direct cut for a source whose demuxer and own muxer are these; empty for
    // none.
    static std::optional<Kind> kindFor(const AVStream* audio, const char* demuxer,
                                       const char* muxer);

    bool configure(AVStream* out, AVDictionary** options) override;
    DirectCutResult copyDirect(const DirectCutOutput& output) override;
    std::unique_ptr<CopyPlan> fallback(bool* rebuild) override;
    const char* directName() const override;
    Take take(AVPacket* packet, int64_t time) override { return cutToRange(packet, time, false); }
    bool finish(int fd) override;

private:
    Kind kind_;
    InputMedia& input_;
    const std::string& path_;
    int threads_;
    RunControl& control_;
    FlacStreamInfo::Fields flacInfo_;
};

}  // namespace qoravtool
