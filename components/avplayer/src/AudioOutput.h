#pragma once
// Owner of the SDL audio subsystem and of one open SDL audio device, which asks an AudioRenderer
// for float samples at the rate and channel count it was opened with (SDL converts for the
// hardware). The driver is the one SDL chooses (SDL_AUDIODRIVER overrides it); when that driver
// cannot open a device, the output falls back to SDL's "dummy" driver, whose clock still runs.
//
// Not thread-safe: one owner thread calls it (the engine serialises its callers). The renderer
// must outlive the output; it is called on SDL's device thread between open() and close().

#include <SDL2/SDL_audio.h>

#include <string>

namespace avplayer {

class AudioRenderer;

class AudioOutput {
public:
    explicit AudioOutput(AudioRenderer& renderer) noexcept;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    ~AudioOutput();

    // Makes sure a device runs at `rate` and `channels`, reopening it for another format.
    // False only when no driver at all, not even the dummy one, opens; error() then says why.
    bool open(int rate, int channels);
    // SDL's reason for the last failed open, or empty.
    const std::string& error() const noexcept { return error_; }
    // Closes the device (joining its thread); the subsystem stays initialised.
    void close() noexcept;

    bool isOpen() const noexcept { return device_ != 0; }
    int bufferFrames() const noexcept { return bufferFrames_; }
    // The SDL driver in use, or empty.
    std::string driver() const;

    // The device buffer for `rate`: the largest power of two of at most 1024 frames that lasts
    // no more than 20 ms (at least 64 frames), so that the clock, which counts whole buffers the
    // device took, is never off by more than 20 ms.
    static int bufferFramesFor(int rate) noexcept;

private:
    static void SDLCALL feed(void* self, Uint8* stream, int length) noexcept;
    bool initSubsystem(const char* forcedDriver) noexcept;
    void quitSubsystem() noexcept;
    bool openDevice(int rate, int channels) noexcept;

    AudioRenderer& renderer_;
    bool subsystem_ = false;  // holds one reference on SDL's audio subsystem
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    int bufferFrames_ = 0;
    std::string error_;
};

}  // namespace avplayer
