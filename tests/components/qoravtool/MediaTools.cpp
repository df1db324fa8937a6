/*
 * Makes test media with ffmpeg and measures the results with ffmpeg, ffprobe and a small WAV
 * parser. The tool-based helpers go through one process runner that returns the exit status and
 * standard output, and then turn that text into hashes, numbers or times. Files live in temporary
 * folders that vanish with their object. The WAV parser reads the bytes itself, so its verdict
 * does not rest on the tools.
 */
#include "MediaTools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// posix_spawnp takes the environment as an argument; passing this one gives the tools the test's
// own variables.
extern char** environ;

namespace qoravtool::test {

// Process id and counter keep folders apart between processes and within one: the first "api"
// folder of process 1234 is api-1234-0. The counter is atomic, so folders may be made on several
// threads.
TempFolder::TempFolder(const std::string& name) {
    static std::atomic<int> counter{0};
    const char* root = std::getenv("VARNEK_TEST_TMP");
    // An empty variable counts as unset.
    path_ = fs::path(root && *root ? root : "/tmp") / "qoravtool" /
            (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so an earlier run may have left a folder of this name.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

// Uses the overloads that take an error code, because an exception leaving a destructor would end
// the program.
TempFolder::~TempFolder() {
    std::error_code ignored;
    // A test may have taken rights from the folder; without them its entries could not be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename());
    // Directory iteration has no defined order, and callers compare against fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs a program without a shell, so paths and expressions need no quoting. If the pipe or the
// spawn fails, status keeps the value ToolResult starts with.
ToolResult runTool(const std::vector<std::string>& argv) {
    ToolResult result;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of children spawned at the same time by other
    // threads; a copy of the write end there would delay the end of file. The dup2 copy on
    // descriptor 1 does not carry the flag, so the tool keeps its output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // An empty standard input means that no tool can wait for a key.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which outlive the spawn call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent has closed its write end by now; otherwise the read loop would never see the end
    // of file.
    if (spawned == 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
        // Waiting comes after the output is drained: a tool that fills the pipe blocks until
        // someone reads, and waiting first would hang both sides.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A tool ended by a signal has no exit code and yields -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipeFds[0]);
    return result;
}

// The arguments hold the input and codec options; the output goes last, where ffmpeg expects it,
// and -y replaces an existing file. Success needs both exit status 0 and a file.
bool makeMedia(const fs::path& out, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(out.string());
    return runTool(argv).status == 0 && fs::exists(out);
}

// Builds only the input part of an ffmpeg call, so callers append their codec options. The first
// channel sweeps: phase 220t + 300t² means a frequency of 220 + 600t Hz, or 820 Hz after one
// second, so a shifted cut gives different samples. Other channels carry other tones, so swapped
// channels show too.
std::vector<std::string> toneInput(double seconds, int channels, int rate) {
    std::string exprs = "0.4*sin(2*PI*(220+300*t)*t)+0.05*sin(2*PI*3000*t)";
    if (channels >= 2) exprs += "|0.3*sin(2*PI*660*t+1)+0.05*sin(2*PI*5000*t)";
    // The third channel, c = 2, gets 300 + 97 x 2 = 494 Hz.
    for (int c = 2; c < channels; ++c)
        exprs += "|0.2*sin(2*PI*" + std::to_string(300 + 97 * c) + "*t)";
    std::ostringstream spec;
    spec << "aevalsrc=exprs=" << exprs << ":d=" << seconds << ":s=" << rate;
    return {"-f", "lavfi", "-i", spec.str()};
}

namespace {

std::vector<std::string> frameLines(const std::string& framemd5) {
    // framemd5 lines: stream, dts, pts, duration, size, hash[, side data]
    std::vector<std::string> lines;
    std::istringstream in(framemd5);
    std::string line;
    while (std::getline(in, line)) {
        // Header lines start with '#' and describe the stream, not a packet.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ',')) fields.push_back(field);
        // Keeps size and hash only. Timestamps are dropped, so equal packets match even when one
        // file starts at another time.
        if (fields.size() >= 6) lines.push_back(fields[4] + "," + fields[5]);
    }
    return lines;
}

}  // namespace

// Stream copy hashes the compressed packets as stored, so equal lists mean that nothing was
// encoded again.
std::vector<std::string> packetHashes(const fs::path& media) {
    return frameLines(runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", media.string(),
                               "-map", "0:a:0", "-c", "copy", "-f", "framemd5", "-"})
                          .out);
}

std::vector<std::string> decodedHashes(const fs::path& media) {
    return frameLines(runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", media.string(),
                               "-map", "0:a:0", "-c:a", "pcm_s16le", "-f", "framemd5", "-"})
                          .out);
}

double decodedSeconds(const fs::path& media) {
    // probeNumber gives -1 for a missing value, which also guards the division below.
    const double rate = probeNumber(media, "stream=sample_rate");
    if (rate <= 0) return -1.0;
    const ToolResult r =
        runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", media.string(), "-map", "0:a:0",
                 "-ac", "1", "-c:a", "pcm_s16le", "-f", "s16le", "-"});
    if (r.status != 0) return -1.0;
    // Mono 16-bit samples take 2 bytes and the rate is not changed: 88200 bytes at 44100 Hz are
    // 44100 samples, or one second.
    return static_cast<double>(r.out.size() / 2) / rate;
}

// The output options leave bare values, one per line, and only the first is returned. An empty
// streams selects nothing in particular, which suits entries of the whole file.
std::string probe(const fs::path& media, const std::string& entry, const std::string& streams) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (!streams.empty()) argv.insert(argv.end(), {"-select_streams", streams});
    argv.insert(argv.end(), {"-show_entries", entry, "-of", "default=nw=1:nk=1", media.string()});
    std::string out = runTool(argv).out;
    const auto end = out.find('\n');
    return end == std::string::npos ? out : out.substr(0, end);
}

double probeNumber(const fs::path& media, const std::string& entry, const std::string& streams) {
    const std::string value = probe(media, entry, streams);
    // Text that is neither empty, "N/A" nor a number makes stod throw.
    return value.empty() || value == "N/A" ? -1.0 : std::stod(value);
}

std::map<std::string, std::string> probeFlat(const fs::path& media, const std::string& entries) {
    const std::string out = runTool({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                     "-show_entries", entries, "-of", "flat", media.string()})
                                .out;
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        // Flat output quotes strings but not numbers: "flac" loses its quotes, 2 stays as it is.
        // Escapes inside a string are left alone.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        values[line.substr(0, equals)] = value;
    }
    return values;
}

std::vector<PacketTime> packetTimes(const fs::path& media) {
    const std::string out =
        runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                 "packet=pts_time,duration_time", "-of", "csv=p=0", media.string()})
            .out;
    std::vector<PacketTime> times;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        PacketTime time;
        // Both numbers must parse, so a packet whose time or duration is "N/A" is left out of the
        // list.
        if (std::sscanf(line.c_str(), "%lf,%lf", &time.pts, &time.duration) == 2)
            times.push_back(time);
    }
    return times;
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Walks the chunks and stops at the first inconsistency. The fields read up to then stay filled,
// so callers must look at valid first.
WavFile readWav(const fs::path& path) {
    WavFile wav;
    const std::vector<uint8_t> bytes = readBytes(path);
    wav.fileSize = bytes.size();
    // Little-endian, without a bounds check, so the caller must know that four bytes are there.
    // The top byte is widened to unsigned first, since shifting a promoted int by 24 could reach
    // the sign bit.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    auto u16 = [&](size_t at) { return static_cast<int>(bytes[at] | bytes[at + 1] << 8); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return wav;
    wav.riffSize = u32(4);
    // The RIFF size leaves out its own 8-byte header: a file of 6444 bytes must say 6436. The sum
    // is 64-bit, so a huge size cannot wrap round to a match.
    if (wav.riffSize + 8ull != bytes.size()) return wav;
    bool haveFormat = false;
    bool haveData = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (at + 8 + size > bytes.size()) return wav;
        // The 16 bytes required here cover the last field read, at + 22 and the byte after it.
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            wav.format = u16(at + 8);
            wav.channels = u16(at + 10);
            wav.sampleRate = static_cast<int>(u32(at + 12));
            wav.bits = u16(at + 22);
            // The stored byte rate and block size must agree with the other fields: 44100 Hz, 2
            // channels and 16 bits need 176400 and 4.
            haveFormat = u32(at + 16) ==
                             static_cast<uint32_t>(wav.sampleRate * wav.channels * wav.bits / 8) &&
                         u16(at + 20) == wav.channels * wav.bits / 8;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            wav.data.assign(bytes.begin() + at + 8, bytes.begin() + at + 8 + size);
            haveData = true;
        } else if (std::memcmp(bytes.data() + at, "mnmx", 4) == 0) {
            wav.peaks.assign(bytes.begin() + at + 8, bytes.begin() + at + 8 + size);
            // A position in the file, not in the payload; wavContent uses it to patch the raw
            // bytes.
            wav.peaksOffset = at + 8;
            wav.peaksAfterData = haveData;
        }
        // Chunks are padded to an even length that their size does not count: after a size of 5
        // the next header is 8 + 5 + 1 = 14 bytes on.
        at += 8 + size + (size & 1);
    }
    wav.valid = haveFormat && haveData;
    return wav;
}

// The file's bytes with the stored modification time set to zero, so that files written at
// different moments can be compared whole.
std::vector<uint8_t> wavContent(const fs::path& path) {
    std::vector<uint8_t> bytes = readBytes(path);
    const WavFile wav = readWav(path);
    constexpr size_t at = 32;  // the modification time in the payload
    // A payload too short to hold the 8-byte time, or none at all, leaves the bytes unchanged.
    if (wav.peaks.size() >= at + 8)
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(wav.peaksOffset + at), 8, 0);
    return bytes;
}

}  // namespace qoravtool::test
