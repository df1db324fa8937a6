/*
 * Turns the argument list into CutOptions, or into the first error met, without opening a file.
 * parseCommandLine walks the arguments once, finds each option in the kOptions table and has apply
 * check and store its value; an argument that is no option is taken as the source. Only after the
 * loop does checkTogether test the options against each other, because they may come in any order.
 * Errors travel up as strings, an empty one meaning success. An option lives in four places that
 * must agree: Option, kOptions, the switch in apply and the text of usageText.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "TimeValue.h"

namespace varnek::cut {
namespace {

// More cuts at once than this only wait on the same disk.
constexpr int kMaxJobs = 1024;
// More pieces than this are no split of a recording.
constexpr int kMaxParts = 10000;

// Each value needs a row in kOptions, or no argument can select it, and a case in apply: without
// the case the option would be accepted and do nothing, since the code after the switch returns no
// error.
enum class Option {
    Start,
    End,
    Length,
    Output,
    Ranges,
    Jobs,
    Wav,
    Json,
    Force,
    Help,
    Cue,
    CueCharset,
    Pregap,
    Htoa,
    List,
    ExportCue,
    Every,
    Parts,
    Snap,
    Silence,
    Threshold,
    MinSilence,
    MinLength,
    MaxLength,
    Chapters,
    Verify,
};

// shortName is 0 for an option with a long form only. takesValue decides whether the parser looks
// for a value, in the same argument or the next one.
struct OptionName {
    const char* longName;
    char shortName;
    Option option;
    bool takesValue;
};

// Both lookups stop at the first match, so the long names and the nonzero short letters must stay
// unique.
constexpr OptionName kOptions[] = {
    {"start", 's', Option::Start, true},
    {"end", 'e', Option::End, true},
    {"length", 'l', Option::Length, true},
    {"output", 'o', Option::Output, true},
    {"ranges", 'r', Option::Ranges, true},
    {"jobs", 'j', Option::Jobs, true},
    {"wav", 0, Option::Wav, false},
    {"json", 0, Option::Json, false},
    {"force", 'f', Option::Force, false},
    {"help", 'h', Option::Help, false},
    {"cue", 0, Option::Cue, true},
    {"cue-charset", 0, Option::CueCharset, true},
    {"pregap", 0, Option::Pregap, true},
    {"htoa", 0, Option::Htoa, false},
    {"list", 0, Option::List, false},
    {"export-cue", 0, Option::ExportCue, true},
    {"every", 0, Option::Every, true},
    {"parts", 0, Option::Parts, true},
    {"snap", 0, Option::Snap, true},
    {"silence", 0, Option::Silence, false},
    {"threshold", 0, Option::Threshold, true},
    {"min-silence", 0, Option::MinSilence, true},
    {"min-length", 0, Option::MinLength, true},
    {"max-length", 0, Option::MaxLength, true},
    {"chapters", 0, Option::Chapters, false},
    {"verify", 0, Option::Verify, false},
};

// Sets the split mode; an error when another one is set already.
std::string setMode(CutOptions& options, SplitMode mode, const std::string& option) {
    // Repeating one mode passes, as in --parts 3 --parts 5, where the later value wins. A second
    // mode fails, as --cue after --every does.
    if (options.split != SplitMode::None && options.split != mode)
        return option + " cannot be combined with another way of splitting";
    options.split = mode;
    options.splitOption = option;
    return {};
}

// Matches the whole name only, so --out is unknown rather than short for --output. The result
// points into the constant table and stays valid for the whole run.
const OptionName* findLong(const std::string& name) {
    for (const OptionName& o : kOptions)
        if (name == o.longName) return &o;
    return nullptr;
}

const OptionName* findShort(char name) {
    // The test for 0 keeps the long-only rows from matching a null character.
    for (const OptionName& o : kOptions)
        if (o.shortName != 0 && name == o.shortName) return &o;
    return nullptr;
}

// usageText lists the same formats, so a change to what parseTime accepts touches both texts.
std::string malformedTime(const std::string& option, const std::string& text) {
    return option + ": malformed time \"" + text +
           "\" (milliseconds, or [[hh:]mm:]ss[.ffffff] such as 1:30 or 0:01:30.250)";
}

// Stores one option's value; the error, or "".
std::string apply(const OptionName& o, const std::string& value, CutOptions& options) {
    // Messages and splitOption carry the long form even when the short one was typed: a bad -s is
    // reported as --start.
    const std::string option = std::string("--") + o.longName;
    // Fills the target only when the text parses, keeping the typed text, which later messages
    // quote, beside the microseconds.
    auto time = [&](std::optional<TimeArgument>& into) -> std::string {
        const std::optional<int64_t> us = parseTime(value);
        if (!us) return malformedTime(option, value);
        into = TimeArgument{value, *us};
        return {};
    };
    switch (o.option) {
        case Option::Start:
            return time(options.start);
        case Option::End:
            return time(options.end);
        case Option::Length:
            return time(options.length);
        case Option::Output:
            if (value.empty()) return option + ": the output is empty";
            options.output = value;
            return {};
        case Option::Ranges:
            if (value.empty()) return option + ": the file name is empty";
            options.rangesFile = value;
            return setMode(options, SplitMode::Ranges, option);
        case Option::Cue:
            if (value.empty()) return option + ": the file name is empty";
            options.cueFile = value;
            return setMode(options, SplitMode::Cue, option);
        case Option::CueCharset:
            if (value.empty()) return option + ": the character set is empty";
            options.cueCharset = value;
            return {};
        case Option::Pregap:
            // The value stays a string until splitPieces turns it into a policy, and there
            // anything but prepend and drop counts as append. This check is what keeps a misspelt
            // word from passing as the default.
            if (value != "append" && value != "prepend" && value != "drop")
                return option + ": \"" + value + "\" is not append, prepend or drop";
            options.pregap = value;
            return {};
        case Option::Htoa:
            options.htoa = true;
            return {};
        case Option::List:
            options.list = true;
            return {};
        case Option::ExportCue:
            if (value.empty()) return option + ": the file name is empty";
            options.exportCue = value;
            return {};
        case Option::Every:
            // options.every may be dereferenced only after time() has succeeded, as it can be
            // empty before. The floor of 1000 microseconds also turns away an interval of 0.
            if (const std::string e = time(options.every); !e.empty()) return e;
            if (options.every->us < 1000) return option + " must be at least 1 ms";
            return setMode(options, SplitMode::Every, option);
        case Option::Parts: {
            int parts = 0;
            const char* end = value.data() + value.size();
            const auto [at, error] = std::from_chars(value.data(), end, parts);
            // from_chars skips no blanks and stops at the first character it cannot use, so the
            // test against end refuses "4x", and a number too large for an int comes back as an
            // error. 1 and 10000 pass; 0 and 10001 do not.
            if (error != std::errc() || at != end || parts < 1 || parts > kMaxParts)
                return option + ": \"" + value + "\" is not a number from 1 to " +
                       std::to_string(kMaxParts);
            options.parts = parts;
            return setMode(options, SplitMode::Parts, option);
        }
        case Option::Snap:
            return time(options.snap);
        case Option::Silence:
            return setMode(options, SplitMode::Silence, option);
        case Option::Threshold: {
            double db = 0;
            const char* end = value.data() + value.size();
            const auto [at, error] = std::from_chars(value.data(), end, db);
            // Written as !(db < 0) so that a NaN, which from_chars can read from "nan", is refused
            // too: every ordered comparison with it is false. -140 and -0.5 pass; 0 and -140.5 do
            // not.
            if (error != std::errc() || at != end || !(db < 0) || db < -140)
                return option + ": \"" + value + "\" is not a level in dB from -140 to below 0";
            options.thresholdDb = db;
            return {};
        }
        case Option::MinSilence:
        case Option::MinLength:
        case Option::MaxLength: {
            // These three are kept as plain milliseconds without their text, so they are parsed
            // into a temporary and divided: 1.5 gives 1500000 microseconds and is stored as 1500.
            // Any remainder below a millisecond is dropped.
            std::optional<TimeArgument> t;
            if (const std::string e = time(t); !e.empty()) return e;
            int64_t& into = o.option == Option::MinSilence  ? options.minSilenceMs
                            : o.option == Option::MinLength ? options.minLengthMs
                                                            : options.maxLengthMs;
            into = t->us / 1000;
            return {};
        }
        case Option::Chapters:
            return setMode(options, SplitMode::Chapters, option);
        case Option::Verify:
            options.verify = true;
            return {};
        case Option::Jobs: {
            int jobs = 0;
            const char* end = value.data() + value.size();
            const auto [at, error] = std::from_chars(value.data(), end, jobs);
            // 0 is refused here although CutOptions holds it by default: there it stands for no
            // --jobs given, and the number of usable cores decides.
            if (error != std::errc() || at != end || jobs < 1 || jobs > kMaxJobs)
                return option + ": \"" + value + "\" is not a number from 1 to " +
                       std::to_string(kMaxJobs);
            options.jobs = jobs;
            return {};
        }
        case Option::Wav:
            options.wav = true;
            return {};
        case Option::Json:
            options.json = true;
            return {};
        case Option::Force:
            options.force = true;
            return {};
        case Option::Help:
            options.help = true;
            return {};
    }
    return {};
}

// The checks between options, once all are read.
std::string checkTogether(const CutOptions& o) {
    // A cue sheet names its own files.
    if (o.source.empty() && o.split != SplitMode::Cue) return "no source file given";
    // Only --list may go without an output, as it prints the points and cuts nothing; --export-cue
    // by itself still needs one.
    if (o.output.empty() && !o.list) return "no output given (-o OUTPUT)";
    if (o.end && o.length) return "--end and --length cannot be combined";
    // Past this check a split never has a start, end or length, so the range checks further down
    // concern a single cut only.
    if (o.split != SplitMode::None && (o.start || o.end || o.length))
        return o.splitOption + " cannot be combined with --start, --end or --length";
    if (o.snap && o.split != SplitMode::Every && o.split != SplitMode::Parts)
        return "--snap moves the points of --every or --parts only";
    if (o.list && o.split == SplitMode::None) return "--list lists the points of a split";
    if (!o.exportCue.empty() && o.split == SplitMode::None)
        return "--export-cue writes the points of a split";
    if (o.verify && o.wav) return "--verify checks copies in the source's format, not --wav";
    // The remaining checks are for a known source and output. With --cue and no source the files
    // come from the sheet, and pieceJobs compares each output's extension once they are known.
    if (o.output.empty() || o.source.empty()) return {};
    const int64_t start = o.start ? o.start->us : 0;
    // Compared as microseconds, not as text: --start 1:30 --end 2:00 is 90000000 against 120000000
    // and passes, while --end 90 means 90 ms and fails. An end equal to the start fails as well.
    if (o.end && o.end->us <= start)
        return "--end " + o.end->text + " is not after the start " +
               (o.start ? o.start->text : std::string("0"));
    if (o.length && o.length->us < 1000) return "--length must be at least 1 ms";
    // The end is the start plus the length, the same sum singleJob makes: --start 1:00 --length
    // 0:30 is tested as 90000000.
    if (o.length && start + o.length->us > kMaxTimeUs) return "--length reaches beyond any source";
    if (o.wav && extensionOf(o.output) != "wav")
        return o.output + ": a --wav output must end in .wav";
    // Both extensions come back in lower case, so a source Song.FLAC accepts out.flac. For a split
    // the output is a pattern, and %n.flac passes just the same.
    if (!o.wav && extensionOf(o.output) != extensionOf(o.source)) {
        const std::string ext = extensionOf(o.source);
        return o.output + ": the output keeps the source's format, so it must end in " +
               (ext.empty() ? std::string("no extension, as ") + o.source + " does"
                            : "." + ext + " as " + o.source + " does");
    }
    return {};
}

}  // namespace

// Only the part after the last slash is searched, so the dot in a.b/track gives no extension.
std::string extensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A dot at the front marks a hidden file, so .flac has no extension.
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    // std::tolower is defined only for EOF and the values of unsigned char, and a byte of a
    // non-ASCII name can be negative as a plain char; hence the conversion.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Stops at the first error and returns it with the options read so far, so error must be looked at
// before the options are used.
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineResult result;
    CutOptions& options = result.options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // An empty argument and a lone "-" are too short for an option and count as positional.
        // The size test also guards the reads of arg[1] below.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        // Tested before the long options, where it would be looked up as an empty name. What
        // follows is positional, so a source named -take.flac can be given after it.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionName* o = nullptr;
        std::string value;
        // Kept apart from value because a given value may be empty: --output= must reach apply and
        // be refused there, not swallow the next argument.
        bool haveValue = false;
        if (arg[1] == '-') {
            const auto equals = arg.find('=');
            // For --start=1:30 the equals sign is at 7, so 5 characters from index 2 give "start".
            // Without one the count is npos and the name runs to the end.
            const std::string name =
                arg.substr(2, equals == std::string::npos ? equals : equals - 2);
            o = findLong(name);
            if (!o) {
                result.error = "unknown option --" + name;
                return result;
            }
            if (equals != std::string::npos) {
                if (!o->takesValue) {
                    result.error = "--" + name + " takes no value";
                    return result;
                }
                value = arg.substr(equals + 1);
                haveValue = true;
            }
        } else {
            o = findShort(arg[1]);
            if (!o) {
                result.error = "unknown option " + arg.substr(0, 2);
                return result;
            }
            // The rest of the argument is the value, so -j8 gives "8". Flags cannot be bundled:
            // -fj8 is refused because -f takes no value.
            if (arg.size() > 2) {
                if (!o->takesValue) {
                    result.error = "unknown option " + arg;
                    return result;
                }
                value = arg.substr(2);
                haveValue = true;
            }
        }
        if (o->takesValue && !haveValue) {
            if (i + 1 == arguments.size()) {
                result.error = std::string("--") + o->longName + " needs a value";
                return result;
            }
            // The next argument is taken whatever it looks like, which is what lets --threshold
            // -45 work. Advancing i keeps the loop from reading it again as an option.
            value = arguments[++i];
        }
        result.error = apply(*o, value, options);
        if (!result.error.empty()) return result;
    }
    // Leaves before the checks between options, so --help alone does not fail for want of a
    // source. A bad option before or after it is still reported, as the loop has returned by then.
    if (options.help) return result;

    if (positional.size() > 1) {
        result.error = "one source file only (\"" + positional[1] + "\" is one too many)";
        return result;
    }
    if (!positional.empty()) options.source = positional.front();
    result.error = checkTogether(options);
    return result;
}

// Written by hand, not built from kOptions or CutOptions: the defaults it quotes, such as -45 and
// 1.5 s, have to follow the initial values there. It contains bare percent signs, so it must be
// printed as data and never as a printf format.
std::string usageText() {
    return "Usage: varnek-cut SOURCE [--start T] [--end T | --length T] -o OUTPUT\n"
           "       varnek-cut SOURCE --wav -o OUTPUT.wav\n"
           "       varnek-cut SOURCE --ranges FILE -o PATTERN [--jobs N]\n"
           "       varnek-cut [SOURCE] --cue SHEET -o PATTERN\n"
           "       varnek-cut SOURCE --chapters | --silence | --every T | --parts N -o PATTERN\n"
           "\n"
           "Cuts a range of an audio file without re-encoding it: the output keeps the source's\n"
           "format and extension. Without --end or --length the range runs to the end.\n"
           "\n"
           "  -s, --start T     start of the range (default: the start of the source)\n"
           "  -e, --end T       end of the range\n"
           "  -l, --length T    length of the range\n"
           "  -o, --output P    the output file; for a split, the pattern of every output:\n"
           "                    %n is the piece's number (a ranges file's line, a track's\n"
           "                    number; zero-padded), %name or %t its name or title, %p its\n"
           "                    performer, %a its album, %% a percent sign\n"
           "      --wav         write the 16-bit stereo 44.1 kHz WAV of the source instead\n"
           "  -r, --ranges F    cut every range of F, one a line: START END [NAME];\n"
           "                    # starts a comment, blank lines are skipped\n"
           "      --cue F       one piece per track of the cue sheet F (or of the sheet embedded\n"
           "                    in the FLAC file F); without SOURCE, the files its FILE lines "
           "name\n"
           "      --cue-charset C   the sheet's encoding (default: UTF-8, else detected among\n"
           "                    GBK, Big5, Shift-JIS and CP1251)\n"
           "      --pregap P    where a track's INDEX 00 goes: append (to the track before,\n"
           "                    the default), prepend (to its own track) or drop\n"
           "      --htoa        also cut the hidden audio before track 1, as piece 0\n"
           "      --chapters    one piece per chapter of the source\n"
           "      --silence     split at the middle of each silence:\n"
           "      --threshold DB    silence is below DB dBFS (default -45)\n"
           "      --min-silence T   that lasts at least T (default 1.5 s)\n"
           "      --min-length T    no piece shorter than T\n"
           "      --max-length T    no piece longer than T: split at its quietest moment\n"
           "      --every T     pieces of T, the last one shorter\n"
           "      --parts N     N pieces of equal length\n"
           "      --snap T      move each point of --every or --parts to the quietest moment\n"
           "                    within T\n"
           "      --list        print the split's points as a ranges file and cut nothing\n"
           "      --export-cue F    write the split's points as the cue sheet F\n"
           "      --verify      decode every output, compare it with the source's range and\n"
           "                    check that the pieces rejoin\n"
           "  -j, --jobs N      cuts at once (default: the cores this process may use)\n"
           "      --json        print one JSON object a line on stdout for every output\n"
           "  -f, --force       replace an existing output\n"
           "  -h, --help        show this text\n"
           "\n"
           "T is milliseconds (90000), or [[hh:]mm:]ss[.ffffff] (1:30, 0:01:30.250, 90.5).\n"
           "\n"
           "Exit status: 0 when every cut succeeded, 1 when a cut failed, an output was refused\n"
           "(it exists, it is the source, its folder is missing) or a piece falls outside its\n"
           "format's promise, 2 for a bad command line, ranges file or cue sheet (a malformed\n"
           "time, an extension that is not the source's, a start at or past the source's end),\n"
           "130 when stopped by a signal. A stopped or failed cut leaves no output behind and\n"
           "an existing file as it was.\n";
}

}  // namespace varnek::cut
