// The command line of varnek-cut: what to cut, where to and how, checked for everything that can
// be checked without touching a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnek::cut {

// A time argument as given and as read.
struct TimeArgument {
    std::string text;
    int64_t us = 0;
};

// How a whole recording is split, beside a single range or a ranges file.
enum class SplitMode { None, Ranges, Cue, Every, Parts, Silence, Chapters };

struct CutOptions {
    std::string source;
    std::string output;  // one output file, or with rangesFile the pattern of every output
    std::optional<TimeArgument> start;
    std::optional<TimeArgument> end;
    std::optional<TimeArgument> length;
    std::string rangesFile;
    SplitMode split = SplitMode::None;
    std::string splitOption;  // the option that chose the split, for messages
    std::string cueFile;      // a sheet, or a FLAC file whose embedded sheet is used
    std::string cueCharset;   // empty: detected
    std::string pregap = "append";
    bool htoa = false;
    std::optional<TimeArgument> every;
    int parts = 0;
    std::optional<TimeArgument> snap;
    double thresholdDb = -45;
    int64_t minSilenceMs = 1500;
    int64_t minLengthMs = 0;
    int64_t maxLengthMs = 0;  // 0: no limit
    bool list = false;        // print the split points as a ranges file, cut nothing
    std::string exportCue;    // write a cue sheet of the pieces
    bool verify = false;
    bool wav = false;  // the 16-bit stereo 44.1 kHz WAV instead of a copy in the source's format
    int jobs = 0;      // cuts at once; 0: the cores the process may use
    bool json = false;
    bool force = false;
    bool help = false;
};

struct CommandLineResult {
    CutOptions options;
    std::string error;  // empty when the command line is good
};

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string usageText();

// The extension of a path's file name, from its last dot ("" when there is none), lower case.
std::string extensionOf(const std::string& path);

}  // namespace varnek::cut
