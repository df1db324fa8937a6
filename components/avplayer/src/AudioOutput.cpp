#include "AudioOutput.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "AudioRenderer.h"

namespace avplayer {

namespace {
constexpr const char* kFallbackDriver = "dummy";
}

AudioOutput::AudioOutput(AudioRenderer& renderer) noexcept : renderer_(renderer) {}

AudioOutput::~AudioOutput() {
    close();
    quitSubsystem();
}

int AudioOutput::bufferFramesFor(int rate) noexcept {
    int frames = 1024;
    while (frames > 64 && static_cast<long long>(frames) * 1000 > 20LL * rate) frames /= 2;
    return frames;
}

bool AudioOutput::open(int rate, int channels) {
    if (device_ != 0 && rate == rate_ && channels == channels_) return true;
    close();
    error_.clear();
    if (!subsystem_) initSubsystem(nullptr);
    if (subsystem_ && openDevice(rate, channels)) return true;
    const std::string first = SDL_GetError();
    if (subsystem_ && driver() == kFallbackDriver) {
        error_ = "no audio device: " + first;
        return false;
    }
    // No sound server, no device, or a driver that does not exist: play on the dummy driver
    // so that the clock runs as it would with sound.
    quitSubsystem();
    if (initSubsystem(kFallbackDriver) && openDevice(rate, channels)) return true;
    error_ = "no audio device: " + first + "; the dummy driver: " + SDL_GetError();
    return false;
}

void AudioOutput::close() noexcept {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // joins the device thread: no callback runs after this
    device_ = 0;
    rate_ = channels_ = bufferFrames_ = 0;
}

std::string AudioOutput::driver() const {
    const char* name = subsystem_ ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}

bool AudioOutput::initSubsystem(const char* forcedDriver) noexcept {
    if (forcedDriver != nullptr) {
        // Overrides SDL_AUDIODRIVER for this one initialisation only.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, forcedDriver, SDL_HINT_OVERRIDE);
    }
    // The audio subsystem brings up SDL's events, which would otherwise catch SIGINT and
    // SIGTERM for themselves: the process that loads the engine keeps its own signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    subsystem_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (forcedDriver != nullptr) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return subsystem_;
}

void AudioOutput::quitSubsystem() noexcept {
    if (!subsystem_) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

bool AudioOutput::openDevice(int rate, int channels) noexcept {
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = static_cast<Uint16>(bufferFramesFor(rate));
    wanted.callback = &AudioOutput::feed;
    wanted.userdata = this;
    // No allowed changes: SDL converts our format for the hardware when they differ.
    // Set before the device thread exists, which reads them.
    rate_ = rate;
    channels_ = channels;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        rate_ = channels_ = 0;
        return false;
    }
    bufferFrames_ = obtained.samples;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SDLCALL AudioOutput::feed(void* self, Uint8* stream, int length) noexcept {
    auto* output = static_cast<AudioOutput*>(self);
    // channels_ is written before the device thread starts and after it has ended.
    const int frameBytes = static_cast<int>(sizeof(float)) * output->channels_;
    const int frames = length / frameBytes;
    output->renderer_.render(reinterpret_cast<float*>(stream), frames, output->channels_);
    const int rest = length - frames * frameBytes;
    if (rest > 0) std::memset(stream + frames * frameBytes, 0, rest);
}

}  // namespace avplayer
