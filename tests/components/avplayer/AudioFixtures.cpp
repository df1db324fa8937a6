/*
 * Builds the input files for the player tests and reads ramp samples back. rampValue defines the
 * numbering, rampSample scales it to float, and decodeRamp inverts both, so the three must change
 * together. The writers share openForWriting and report success only when libsndfile took the full
 * frame count.
 */
#include "AudioFixtures.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "varnek/SndFilePtr.h"

namespace avplayer::test {

namespace {

constexpr double kRampScale = 8388608.0;  // 2^23

using varnek::SndFilePtr;

// The result is null when libsndfile refuses the format, rate, channels or path, so callers test
// it before writing.
SndFilePtr openForWriting(const std::string& path, int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    return SndFilePtr(sf_open(path.c_str(), SFM_WRITE, &info));
}

}  // namespace

std::string makeTempFolder(const std::string& tag) {
    const char* root = std::getenv("VARNEK_TEST_TMP");
    // An unset and an empty variable both fall back to /tmp.
    std::filesystem::path base = root && *root ? root : "/tmp";
    std::filesystem::create_directories(base);
    std::string pattern = (base / ("avplayer-" + tag + "-XXXXXX")).string();
    // mkdtemp replaces the X's inside pattern itself, so the string holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern + "/";
}

int32_t rampValue(int64_t frame, int channel, int channels) {
    return static_cast<int32_t>(frame * channels + channel + 1);
}

float rampSample(int64_t frame, int channel, int channels) {
    // Dividing by a power of two keeps the value exact while it fits a float's 24-bit significand.
    return static_cast<float>(rampValue(frame, channel, channels) / kRampScale);
}

bool decodeRamp(float sample, int channels, int64_t& frame, int& channel) {
    const double scaled = sample * kRampScale;
    const auto value = static_cast<int64_t>(std::llround(scaled));
    // Rejects silence, negative samples and anything between two ramp steps. With 2 channels,
    // value 6 passes and gives frame 5 / 2 = 2, channel 5 % 2 = 1. The ramp's length is unknown
    // here, so the caller checks the frame's range.
    if (value <= 0 || static_cast<double>(value) != scaled) return false;
    frame = (value - 1) / channels;
    channel = static_cast<int>((value - 1) % channels);
    return true;
}

bool writeRamp(const std::string& path, int format, int rate, int channels, int64_t frames) {
    SndFilePtr file = openForWriting(path, format, rate, channels);
    if (!file) return false;
    const bool isFloat = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                         (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // libsndfile takes ints as 32-bit full scale: the 24-bit value sits in the top bits.
            if (isFloat) {
                floats.push_back(rampSample(f, c, channels));
            } else {
                // The product fits an int32_t only while the ramp value stays below 2^23; 72000
                // stereo frames end at 144000.
                ints.push_back(rampValue(f, c, channels) * 256);
            }
        }
    }
    const sf_count_t written = isFloat ? sf_writef_float(file.get(), floats.data(), frames)
                                       : sf_writef_int(file.get(), ints.data(), frames);
    return written == frames;
}

bool writeTone(const std::string& path, int format, int rate, int channels, int64_t frames) {
    SndFilePtr file = openForWriting(path, format, rate, channels);
    if (!file) return false;
    std::vector<float> samples;
    for (int64_t f = 0; f < frames; ++f) {
        // Computed from the frame number, so rounding errors do not add up over a long file.
        const double phase = 2.0 * std::numbers::pi * 440.0 * static_cast<double>(f) / rate;
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(0.5 * std::sin(phase)));
    }
    return sf_writef_float(file.get(), samples.data(), frames) == frames;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Looks once more, since the condition may have come true during the last sleep.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace avplayer::test
