#pragma once
// Sources like a user's file, made in-process: on each channel a plucked
// melody (a decaying note every half second, stepping through a scale), a low
// tone that glides, and a noise floor whose level breathes, as a room or a
// mix does; encoded with an FFmpeg encoder at its defaults and written by the
// muxer the file name asks for.

#include <cstdint>
#include <string>
#include <vector>

namespace varnek::mediagen {

struct SourceSpec {
    double seconds = 20;
    int sampleRate = 44100;
    int channels = 2;
    std::string encoder = "libmp3lame";  // an FFmpeg encoder's name
    std::string container;               // an FFmpeg muxer's name; empty: by the file name
    int64_t bitRate = 0;                 // bits per second; 0: the encoder's default
};

// Writes the source to `path`: first to "path.part", renamed over `path`
// once complete, so that no half-written source is ever found at `path`.
// False, with the reason in *error, when FFmpeg refuses a step.
bool writeVoicesOverNoise(const std::string& path, const SourceSpec& spec,
                          std::string* error = nullptr);

// For sources that are made once and kept in a folder (the benchmarks'): an
// existing file at `path` is taken as it is; a failure is printed on stderr
// with its reason.
bool makeSourceOnce(const std::string& path, const SourceSpec& spec);

// The sample of channel `channel` at frame `frame`, in -1..1 (deterministic).
double voicesOverNoiseSample(int64_t frame, int sampleRate, int channel);

// The same two voices as an input of the ffmpeg program (the arguments of its lavfi source,
// with a noise of its own), for sources that need the program's per-format encoder options.
std::vector<std::string> voicesOverNoiseLavfi(double seconds, int sampleRate = 44100);

}  // namespace varnek::mediagen
