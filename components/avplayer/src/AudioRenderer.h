#pragma once
// What an AudioOutput asks for samples.

namespace avplayer {

class AudioRenderer {
public:
    virtual ~AudioRenderer() = default;
    // Called on the audio device's thread for every buffer the device takes: fills `out` with
    // `frames` frames of `channels` interleaved float samples. Must not block for long.
    virtual void render(float* out, int frames, int channels) noexcept = 0;
};

}  // namespace avplayer
