// Test support for the conversion engine: temporary folders, fixtures made with the ffmpeg
// command line, and independent readings of what the engine wrote (ffprobe, framemd5, a WAV
// reader of our own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qoravtool::test {

namespace fs = std::filesystem;

// A new, empty folder under $VARNEK_TEST_TMP, removed by the destructor.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // The names of the files in the folder, sorted.
    std::vector<std::string> names() const;

private:
    fs::path path_;
};

struct ToolResult {
    int status = -1;
    std::string out;  // what the tool wrote to its standard output
};

// Runs a program found on PATH with an argument vector (no shell), capturing its output.
ToolResult runTool(const std::vector<std::string>& argv);

// Runs ffmpeg with the arguments, writing to out; false when ffmpeg fails.
bool makeMedia(const fs::path& out, const std::vector<std::string>& arguments);

// Arguments that make two seconds-long tones for a stereo (or mono) 44.1 kHz source.
std::vector<std::string> toneInput(double seconds, int channels = 2, int rate = 44100);

// One line per packet of the first audio stream: size and MD5 of its bytes.
std::vector<std::string> packetHashes(const fs::path& media);
// One line per decoded frame of the first audio stream, as 16-bit PCM: size and MD5.
std::vector<std::string> decodedHashes(const fs::path& media);

// The length of the first audio stream as a decoder plays it (ffmpeg, which honours an MP3's
// gapless delay and padding and an edit list), in seconds; -1 when it cannot be decoded.
// Container durations (ffprobe's format=duration) count an MP3's pre-roll and padding too.
double decodedSeconds(const fs::path& media);

// ffprobe's value of one entry, e.g. ("format=duration") or ("stream=codec_name", "a:0").
std::string probe(const fs::path& media, const std::string& entry,
                  const std::string& streams = "a:0");
double probeNumber(const fs::path& media, const std::string& entry,
                   const std::string& streams = "a:0");

// Several entries at once: ffprobe's flat keys ("streams.stream.0.codec_name",
// "format.duration") to their values, for the first audio stream and the format.
std::map<std::string, std::string> probeFlat(const fs::path& media, const std::string& entries);

struct PacketTime {
    double pts = 0;
    double duration = 0;
};
// The times of the first audio stream's packets, in seconds.
std::vector<PacketTime> packetTimes(const fs::path& media);

struct WavFile {
    bool valid = false;
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    uint32_t riffSize = 0;
    uint64_t fileSize = 0;
    std::vector<uint8_t> data;    // the data chunk's bytes
    std::vector<uint8_t> peaks;   // the peak chunk's payload; empty without one
    bool peaksAfterData = false;  // the peak chunk comes after the data chunk
    uint64_t peaksOffset = 0;     // of the payload in the file
};
// Reads a RIFF WAVE file chunk by chunk; valid only when every chunk size is consistent.
WavFile readWav(const fs::path& path);
// A WAV file's bytes but for the time its peak chunk states, which is when it was written.
std::vector<uint8_t> wavContent(const fs::path& path);

std::vector<uint8_t> readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes);

}  // namespace qoravtool::test
