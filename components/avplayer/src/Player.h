#pragma once
// The engine's single player: the state machine (playing, paused, stopped), the clock and the
// audio callback, for one file at a time. Works in frames of its file.
//
// The clock counts the frames the device has consumed: when the device asks for a buffer it has
// played every frame handed before, and the frames of that buffer are taken to play out in real
// time until the next request. So the position waits while the device is starved, stops where
// the handed frames run out after a pause, and never goes back while playing.
//
// Every method may be called from any thread; render() runs on the device thread and holds the
// player's lock only to copy already decoded samples.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "AudioRenderer.h"
#include "StreamReader.h"

namespace avplayer {

class SoundFile;

class Player final : public AudioRenderer {
public:
    enum class State : int32_t { Playing = 5, Paused = 7, Stopped = 8 };
    using Clock = std::chrono::steady_clock;

    Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player() override;

    // Makes `file` the player's file, stopped at `frame`; the previous file stops.
    void load(std::shared_ptr<SoundFile> file, int64_t frame);
    // Leaves the player with no file, stopped at 0.
    void unload();
    // Plays frames [from, end) of the file (clamped). False, and nothing changes, when the range
    // holds no frame or there is no file.
    bool play(int64_t from, int64_t end);
    // Moves to `frame` (clamped to the file) and keeps the state.
    void seek(int64_t frame);
    // Playing or paused becomes paused; false when stopped.
    bool pause();
    // Paused or playing becomes playing; false when stopped.
    bool resume();
    // Stops where the clock is.
    void stop();

    State state() const;
    // Position in frames of the file.
    int64_t position() const;
    // The position the clock will give at `now` unless the player is told otherwise meanwhile.
    int64_t positionAt(Clock::time_point now) const;

    void render(float* out, int frames, int channels) noexcept override;

private:
    int64_t positionLocked(Clock::time_point now) const noexcept;
    void setClock(int64_t frame, int64_t span, Clock::time_point now) noexcept;

    mutable std::mutex mutex_;
    StreamReader reader_;
    std::shared_ptr<SoundFile> file_;
    int rate_ = 0;
    int channels_ = 0;
    State state_ = State::Stopped;
    int64_t nextFrame_ = 0;     // the next frame to hand to the device
    int64_t endFrame_ = 0;      // end of the range being played
    int64_t stoppedFrame_ = 0;  // the position while stopped
    // The clock: at clockTime_ the device had consumed everything up to clockFrame_ and had been
    // handed clockSpan_ more frames to play from then on.
    int64_t clockFrame_ = 0;
    int64_t clockSpan_ = 0;
    Clock::time_point clockTime_{};
};

}  // namespace avplayer
