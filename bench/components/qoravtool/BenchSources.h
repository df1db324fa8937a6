// Music-like sources for the engine's benchmarks: several tones, some gliding and some
// stepping like a melody, over a noise floor, encoded with each encoder's defaults.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qoravtool::bench {

struct SourceKind {
    const char* name;                // the format as printed
    const char* file;                // the file name, which gives the container
    std::vector<std::string> codec;  // ffmpeg's output options
};

// MP3, AAC (the native encoder, its default noise substitution on), Vorbis, FLAC and Opus.
std::vector<SourceKind> previewSources();

// PCM sources in WAV and AIFF: some already in the preview's layout, some to be converted.
std::vector<SourceKind> pcmPreviewSources();

// Makes path, seconds long, unless it exists already. False when ffmpeg fails.
bool makeSource(const std::filesystem::path& path, const SourceKind& kind, int seconds);

// Runs a program found on PATH with its standard input from /dev/null; true when it exits 0.
bool runProgram(const std::vector<std::string>& argv);

}  // namespace qoravtool::bench
