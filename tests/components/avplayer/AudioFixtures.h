#pragma once
// Fixtures for the player engine's tests: tiny audio files written with libsndfile into a fresh
// folder under $VARNEK_TEST_TMP, and a bounded wait for asynchronous effects.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace avplayer::test {

// A new empty folder under $VARNEK_TEST_TMP (or /tmp), named after `tag`; ends with '/'.
std::string makeTempFolder(const std::string& tag);

// The counting ramp: sample `channel` of frame `frame` holds frame * channels + channel + 1, a
// 24-bit integer, so every sample names its own frame and channel and none is silent.
int32_t rampValue(int64_t frame, int channel, int channels);
// The ramp's value as libsndfile and the device see it: rampValue / 2^23, exact in a float.
float rampSample(int64_t frame, int channel, int channels);
// The frame and channel a ramp sample names; false for silence or for a value off the ramp.
bool decodeRamp(float sample, int channels, int64_t& frame, int& channel);

// Writes the ramp to `path` in `format` (SF_FORMAT_* major | subtype). 24-bit and float
// subtypes keep it exact. False when libsndfile refuses.
bool writeRamp(const std::string& path, int format, int rate, int channels, int64_t frames);
// Writes a 440 Hz tone at half scale (for lossy formats).
bool writeTone(const std::string& path, int format, int rate, int channels, int64_t frames);
// Writes `text` to `path` as it stands.
bool writeText(const std::string& path, const std::string& text);

// Waits until `done` holds or `limit` passes, looking every few milliseconds. Returns `done()`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace avplayer::test
