/*
 * Three parties meet under one mutex here: callers change the state, the device thread pulls
 * samples through render(), and a stream reader supplies them. A position is a base frame plus the
 * time elapsed since the last device request, capped by the frames handed over then. While
 * stopped, a stored frame replaces that clock. A file has to be loaded before play() or seek() has
 * an effect.
 */
#include "Player.h"

#include <algorithm>
#include <cstring>

#include "SoundFile.h"

namespace avplayer {

Player::Player() = default;
Player::~Player() = default;

void Player::load(std::shared_ptr<SoundFile> file, int64_t frame) {
    std::lock_guard lock(mutex_);
    reader_.halt();
    // The previous file is released after the lock, in `file`.
    std::swap(file_, file);
    rate_ = file_ ? file_->sampleRate() : 0;
    channels_ = file_ ? file_->channels() : 0;
    state_ = State::Stopped;
    stoppedFrame_ = file_ ? std::clamp<int64_t>(frame, 0, file_->frames()) : 0;
    nextFrame_ = endFrame_ = 0;
    setClock(stoppedFrame_, 0, Clock::now());
}

void Player::unload() { load(nullptr, 0); }

bool Player::play(int64_t from, int64_t end) {
    std::lock_guard lock(mutex_);
    if (!file_) return false;
    from = std::clamp<int64_t>(from, 0, file_->frames());
    end = std::clamp<int64_t>(end, 0, file_->frames());
    // An empty range is refused before anything is touched, so current playback goes on.
    if (end <= from) return false;
    reader_.restart(file_, from, end);
    state_ = State::Playing;
    nextFrame_ = from;
    endFrame_ = end;
    setClock(from, 0, Clock::now());
    return true;
}

void Player::seek(int64_t frame) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    frame = std::clamp<int64_t>(frame, 0, file_->frames());
    if (state_ == State::Stopped) {
        stoppedFrame_ = frame;
        return;
    }
    // The stream and the clock move together, under the lock the callback takes.
    reader_.restart(file_, frame, endFrame_);
    nextFrame_ = frame;
    setClock(frame, 0, Clock::now());
}

bool Player::pause() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Stopped) return false;
    // The clock is left alone, so the position runs on through the frames already handed over; the
    // next render() pins it at nextFrame_.
    state_ = State::Paused;
    return true;
}

bool Player::resume() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Stopped) return false;
    state_ = State::Playing;
    return true;
}

void Player::stop() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Stopped) return;
    // Read before the state changes, because positionLocked() returns the old stoppedFrame_ once
    // stopped.
    stoppedFrame_ = positionLocked(Clock::now());
    state_ = State::Stopped;
    reader_.halt();
}

Player::State Player::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

int64_t Player::position() const { return positionAt(Clock::now()); }

int64_t Player::positionAt(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return positionLocked(now);
}

int64_t Player::positionLocked(Clock::time_point now) const noexcept {
    if (state_ == State::Stopped) return stoppedFrame_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - clockTime_);
    // A caller may take its time before waiting for the lock, so render() can set a later
    // clockTime_; that negative interval counts as zero. At 48000 Hz with 512 frames handed, 5 ms
    // gives 240 frames, while 20 ms gives 960, capped to 512.
    const int64_t played = std::max<int64_t>(elapsed.count(), 0) * rate_ / 1'000'000;
    return clockFrame_ + std::min(played, clockSpan_);
}

void Player::setClock(int64_t frame, int64_t span, Clock::time_point now) noexcept {
    clockFrame_ = frame;
    clockSpan_ = span;
    clockTime_ = now;
}

void Player::render(float* out, int frames, int channels) noexcept {
    int64_t handed = 0;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (state_ == State::Playing && channels == channels_) {
            const StreamReader::Chunk chunk = reader_.read(out, frames);
            handed = chunk.frames;
            // The span starts at nextFrame_ before it advances. A starved read gives span 0, which
            // holds the position.
            setClock(nextFrame_, handed, now);
            nextFrame_ += handed;
            // Everything up to the end was handed out at earlier requests and is played now.
            if (handed == 0 && chunk.finished) {
                state_ = State::Stopped;
                stoppedFrame_ = nextFrame_;
            }
        } else if (state_ == State::Paused) {
            setClock(nextFrame_, 0, now);
        }
    }
    // Stopped, paused, mismatched or short reads leave a remainder, which becomes silence.
    const auto filled = static_cast<std::size_t>(handed) * channels;
    std::memset(out + filled, 0,
                (static_cast<std::size_t>(frames) * channels - filled) * sizeof(float));
}

}  // namespace avplayer
