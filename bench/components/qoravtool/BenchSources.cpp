#include "BenchSources.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

#include "varnek/MediaGen.h"

extern char** environ;

namespace qoravtool::bench {

namespace fs = std::filesystem;

std::vector<SourceKind> previewSources() {
    return {
        {"MP3", "source.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"AAC", "source.m4a", {"-c:a", "aac"}},
        {"Vorbis", "source.ogg", {"-c:a", "libvorbis"}},
        {"FLAC", "source.flac", {"-c:a", "flac"}},
        {"Opus", "source.opus", {"-c:a", "libopus"}},
    };
}

std::vector<SourceKind> pcmPreviewSources() {
    return {
        // Already 16-bit stereo at 44.1 kHz: a WAV with chunks before its samples, and AIFF's
        // big-endian samples.
        {"WAV",
         "source-chunks.wav",
         {"-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "title=Bench", "-metadata",
          "artist=Varnek"}},
        {"AIFF", "source.aiff", {"-c:a", "pcm_s16be"}},
        // Converted: 24 bits at 48 kHz, resampled; mono, spread over two channels.
        {"WAV48k", "source-48k.wav", {"-c:a", "pcm_s24le", "-ar", "48000"}},
        {"WAVmono", "source-mono.wav", {"-c:a", "pcm_s16le", "-ac", "1"}},
    };
}

bool runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool makeSource(const fs::path& path, const SourceKind& kind, int seconds) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    // Each side: a plucked melody (a decaying note every half second, stepping through a
    // scale), a low tone that glides or wobbles, and a noise floor whose level breathes with a
    // period of six seconds, as a room or a mix does. The changing noise makes the AAC encoder
    // substitute noise in a third of its stretches or so.
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    const auto voices = varnek::mediagen::voicesOverNoiseLavfi(seconds);
    argv.insert(argv.end(), voices.begin(), voices.end());
    argv.insert(argv.end(), kind.codec.begin(), kind.codec.end());
    const fs::path partial = path.string() + ".part" + path.extension().string();
    argv.push_back(partial.string());
    if (!runProgram(argv)) return false;
    fs::rename(partial, path);
    return true;
}

}  // namespace qoravtool::bench
