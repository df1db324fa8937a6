/*
 * Parses cue sheet text into tracks with index points, and turns those tracks into the pieces to
 * cut. The parser works line by line on one growing result: a line applies to the last track read,
 * or to the album while there is none, so the order of lines matters. Errors are collected with
 * their line numbers instead of stopping the parse. cuePieces() relies on a sheet that parsed
 * without errors, since it takes INDEX 01 of each track for granted. Positions stay in CD frames
 * until the rate of their file is known, and go through a whole sample on their way to
 * microseconds.
 */
#include "cue/CueSheet.h"

#include <algorithm>
#include <cctype>

#include "TextLine.h"
#include "TimeValue.h"

namespace varnek::cut {
namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    // toupper() is undefined for negative values, which a plain char can hold in non-ASCII text,
    // hence the cast.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Reads the words of one line; a word in double quotes may hold blanks.
class LineReader {
public:
    // Holds a view into the caller's line, so that text must outlive the reader; the words it
    // returns are copies.
    explicit LineReader(std::string_view line) : rest_(trimmed(line)) {}

    bool atEnd() const { return rest_.empty(); }
    std::string_view rest() const { return rest_; }

    // The next word, unquoted; empty with error set for a quote that is not closed.
    std::optional<std::string> word(std::string& error) {
        rest_ = trimmed(rest_);
        // The end of the line gives an empty word and no error, so callers must decide themselves
        // whether a missing word matters.
        if (rest_.empty()) return std::string();
        if (rest_.front() == '"') {
            const auto close = rest_.find('"', 1);
            if (close == std::string_view::npos) {
                error = "a quoted text is not closed";
                return std::nullopt;
            }
            std::string out(rest_.substr(1, close - 1));
            // Continues right behind the closing quote: after "a b" WAVE is read once, " WAVE" is
            // left for the next call.
            rest_.remove_prefix(close + 1);
            return out;
        }
        size_t n = 0;
        while (n < rest_.size() && !isBlank(rest_[n])) ++n;
        std::string out(rest_.substr(0, n));
        rest_.remove_prefix(n);
        return out;
    }

    // The rest of the line as one text: a quoted text, or the words as they stand.
    std::optional<std::string> text(std::string& error) {
        const std::string_view all = trimmed(rest_);
        if (!all.empty() && all.front() == '"') {
            std::optional<std::string> quoted = word(error);
            // A quoted text must be the whole rest of the line, while unquoted words are kept with
            // the blanks between them: TITLE My Song gives "My Song".
            if (quoted && !trimmed(rest_).empty()) {
                error = "text after the closing quote";
                return std::nullopt;
            }
            return quoted;
        }
        rest_ = {};
        return std::string(all);
    }

private:
    std::string_view rest_;
};

std::optional<int> smallNumber(std::string_view s, int max) {
    // Three digits at most keep the sum far from overflow; leading zeros pass, so "007" is 7.
    if (s.empty() || s.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

// "mm:ss:ff" in frames; minutes may exceed 99 in sheets of long files.
std::optional<int64_t> parseCueTime(std::string_view s) {
    const auto first = s.find(':');
    const auto second = first == std::string_view::npos ? first : s.find(':', first + 1);
    // Exactly two colons are needed, neither fewer nor more.
    if (second == std::string_view::npos || s.find(':', second + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view mm = s.substr(0, first);
    // Six digits at most, all checked, mean that stoll() below cannot throw and the frame count
    // fits easily in 64 bits.
    if (mm.empty() || mm.size() > 6 ||
        !std::all_of(mm.begin(), mm.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto ss = smallNumber(s.substr(first + 1, second - first - 1), 59);
    const auto ff = smallNumber(s.substr(second + 1), kCdFramesPerSecond - 1);
    // smallNumber() alone would also take "5" or "005", so the two-digit width is checked here.
    if (!ss || !ff || s.substr(first + 1, second - first - 1).size() != 2 ||
        s.substr(second + 1).size() != 2)
        return std::nullopt;
    const int64_t minutes = std::stoll(std::string(mm));
    // "03:25:40" is (3 * 60 + 25) * 75 + 40 = 15415 frames.
    return (minutes * 60 + *ss) * kCdFramesPerSecond + *ff;
}

// Holds the state of one parse. parse() moves the result out at its end, so a parser serves for
// one sheet. The line methods return an error text, empty when the line is fine, and parse() adds
// the line number.
class Parser {
public:
    CueParse parse(std::string_view text) {
        // A UTF-8 byte order mark would otherwise stick to the first word and make it an unknown
        // command.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        int number = 0;
        while (!text.empty()) {
            const auto newline = text.find('\n');
            // A carriage return before the newline stays in the line here; LineReader trims it as
            // a blank.
            const std::string_view line = text.substr(0, newline);
            text =
                newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
            ++number;
            if (const std::string error = parseLine(line, number); !error.empty())
                result_.errors.push_back("line " + std::to_string(number) + ": " + error);
        }
        finish(number);
        return std::move(result_);
    }

private:
    CueSheet& sheet() { return result_.sheet; }
    // Points into the track vector, so it must not be kept across a push_back; null until the
    // first TRACK.
    CueTrack* track() { return sheet().tracks.empty() ? nullptr : &sheet().tracks.back(); }

    std::string parseLine(std::string_view line, int number) {
        LineReader reader(line);
        if (reader.atEnd()) return {};
        std::string error;
        const std::optional<std::string> first = reader.word(error);
        if (!first) return error;
        const std::string command = upper(*first);
        // Stores the rest of the line only when it reads well; a repeated command overwrites the
        // earlier value.
        auto text = [&](std::string& into) -> std::string {
            const std::optional<std::string> value = reader.text(error);
            if (!value) return error;
            into = *value;
            return {};
        };
        CueTrack* t = track();
        if (command == "REM") {
            // The key is read before the track test, so an unclosed quote in it is an error under
            // a track too.
            std::optional<std::string> key = reader.word(error);
            if (!key) return error;
            const std::string name = upper(*key);
            if (t) return {};  // a track's remarks name nothing a piece carries
            if (name == "GENRE") return text(sheet().genre);
            if (name == "DATE") return text(sheet().date);
            if (name == "COMMENT") return text(sheet().comment);
            return {};
        }
        // Before the first TRACK this names the album, afterwards the track read last.
        if (command == "TITLE") return text(t ? t->title : sheet().title);
        if (command == "PERFORMER") return text(t ? t->performer : sheet().performer);
        if (command == "SONGWRITER") return text(t ? t->songwriter : sheet().songwriter);
        if (command == "CATALOG") return text(sheet().catalog);
        if (command == "ISRC") {
            if (!t) return "ISRC before the first TRACK";
            return text(t->isrc);
        }
        if (command == "FILE") return parseFile(reader, number);
        if (command == "TRACK") return parseTrack(reader, number);
        if (command == "INDEX") return parseIndex(reader);
        if (command == "PREGAP" || command == "POSTGAP") {
            // Silence the player makes up: no audio of the file to cut.
            std::optional<std::string> time = reader.word(error);
            if (!time) return error;
            // The time is checked for its form only and then dropped.
            if (!parseCueTime(*time)) return command + ": malformed time \"" + *time + "\"";
            return {};
        }
        if (command == "FLAGS" || command == "CDTEXTFILE") return {};
        return "unknown command \"" + *first + "\"";
    }

    std::string parseFile(LineReader& reader, int number) {
        std::string error;
        std::string name;
        const std::string_view rest = trimmed(reader.rest());
        if (!rest.empty() && rest.front() == '"') {
            const std::optional<std::string> quoted = reader.word(error);
            if (!quoted) return error;
            // Words after a quoted name, such as the file's type, are not read.
            name = *quoted;
        } else {
            // An unquoted name runs to the last word, the file's type.
            const auto lastBlank = std::find_if(rest.rbegin(), rest.rend(), isBlank);
            // For my song.wav WAVE the last blank is at index 11, so the first 12 characters are
            // kept and trimmed to "my song.wav". A single word has no blank and is the name
            // itself.
            name = trimmed(lastBlank == rest.rend()
                               ? rest
                               : rest.substr(0, static_cast<size_t>(rest.rend() - lastBlank)));
        }
        if (name.empty()) return "FILE names no file";
        sheet().files.push_back({name, number});
        return {};
    }

    std::string parseTrack(LineReader& reader, int number) {
        std::string error;
        const std::optional<std::string> n = reader.word(error);
        if (!n) return error;
        const std::optional<std::string> type = reader.word(error);
        if (!type) return error;
        // Makes sure that an index, which needs a track, always has a file to refer to.
        if (sheet().files.empty()) return "TRACK before the first FILE";
        const std::optional<int> value = smallNumber(*n, 99);
        if (!value) return "malformed track number \"" + *n + "\" (1 to 99)";
        if (*value == 0) return "track number 0 (tracks count from 1)";
        // Numbers must rise, so duplicates fail, but gaps are allowed and the first may be any
        // from 1 to 99.
        if (CueTrack* t = track(); t && *value <= t->number)
            return "track " + std::to_string(*value) + " after track " + std::to_string(t->number);
        // A missing type passes as audio.
        if (!type->empty() && upper(*type) != "AUDIO")
            return "track " + std::to_string(*value) + " is " + *type + ", not AUDIO";
        CueTrack t;
        t.number = *value;
        t.line = number;
        // From here on this is the track that the following lines fill.
        sheet().tracks.push_back(std::move(t));
        return {};
    }

    std::string parseIndex(LineReader& reader) {
        std::string error;
        const std::optional<std::string> n = reader.word(error);
        if (!n) return error;
        const std::optional<std::string> time = reader.word(error);
        if (!time) return error;
        CueTrack* t = track();
        if (!t) return "INDEX before the first TRACK";
        const std::optional<int> value = smallNumber(*n, 99);
        if (!value) return "malformed index number \"" + *n + "\" (0 to 99)";
        const std::optional<int64_t> frames = parseCueTime(*time);
        if (!frames) return "malformed time \"" + *time + "\" (mm:ss:ff, ff below 75)";
        // The indexes are ordered by number, so the last entry is the highest so far; a repeated
        // or lower number is refused.
        if (!t->indexes.empty() && *value <= t->indexes.rbegin()->first)
            return "INDEX " + *n + " after INDEX " + std::to_string(t->indexes.rbegin()->first);
        // The index belongs to the FILE line read last, not to the one above its TRACK, so INDEX
        // 00 and INDEX 01 of one track may lie in different files.
        const int file = static_cast<int>(sheet().files.size()) - 1;
        // Compared across tracks, but only within one file, as positions start again at 0 in the
        // next. Equal positions are accepted.
        if (const std::optional<CuePoint> last = lastPoint();
            last && last->file == file && *frames < last->frames)
            return "INDEX " + *n + " at " + *time + " lies before the index above it";
        t->indexes[*value] = CuePoint{file, *frames};
        return {};
    }

    std::optional<CuePoint> lastPoint() const {
        // Searches backwards because the current track has no index yet when its first one is
        // read.
        for (auto t = result_.sheet.tracks.rbegin(); t != result_.sheet.tracks.rend(); ++t)
            if (!t->indexes.empty()) return t->indexes.rbegin()->second;
        return std::nullopt;
    }

    void finish(int lines) {
        // A track whose index line is broken lacks that index, which says nothing new.
        if (!result_.errors.empty()) return;
        // cuePieces() reads INDEX 01 with at(), which would throw for a track without it.
        for (const CueTrack& t : sheet().tracks)
            if (!t.indexes.contains(1))
                result_.errors.push_back("line " + std::to_string(t.line) + ": track " +
                                         std::to_string(t.number) + " has no INDEX 01");
        if (sheet().tracks.empty())
            result_.errors.push_back("line " + std::to_string(std::max(lines, 1)) +
                                     ": the sheet has no TRACK");
    }

    CueParse result_;
};

}  // namespace

CueParse parseCueSheet(std::string_view text) { return Parser().parse(text); }

int64_t frameSample(int64_t frames, int64_t rate) {
    // Adding half the divisor rounds to the nearest sample: frame 1 at 8000 Hz is 106.67 samples,
    // and (16000 + 75) / 150 gives 107. At 44100 Hz a frame is exactly 588 samples.
    return (frames * rate * 2 + kCdFramesPerSecond) / (2 * kCdFramesPerSecond);
}

int64_t framesToUs(int64_t frames, int64_t rate) {
    // Goes through the sample so that sampleAt() finds the same one again. Frame 2 at 8000 Hz is
    // sample 213, or 26625 us; converted directly it would be 26666 us, which sampleAt() rounds up
    // to 214.
    return timeOfSample(frameSample(frames, rate), rate);
}

std::string cueTime(int64_t frames) {
    char text[32];
    // The reverse of parseCueTime(): 15415 frames give "03:25:40". Minutes from 100 on simply take
    // more digits.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                  static_cast<long long>(frames / kCdFramesPerSecond / 60),
                  static_cast<long long>(frames / kCdFramesPerSecond % 60),
                  static_cast<long long>(frames % kCdFramesPerSecond));
    return text;
}

// Works in two passes: the first settles where each piece starts and ends under the pregap policy,
// the second fills in the pieces. rates is indexed by file.
std::vector<SplitPiece> cuePieces(const CueSheet& sheet, PregapPolicy pregap, bool htoa,
                                  const std::vector<int64_t>& rates) {
    const auto timeOf = [&rates](const CuePoint& point) {
        const auto file = static_cast<size_t>(point.file);
        // A file without a known rate is counted at 44100 Hz.
        const int64_t rate = file < rates.size() && rates[file] > 0 ? rates[file] : 44100;
        return framesToUs(point.frames, rate);
    };
    struct Span {
        CuePoint start;
        // Empty when the piece runs to the end of its file.
        std::optional<CuePoint> end;
    };
    const std::vector<CueTrack>& tracks = sheet.tracks;
    std::vector<Span> spans(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CuePoint one = tracks[i].indexes.at(1);
        const auto zeroAt = tracks[i].indexes.find(0);
        const std::optional<CuePoint> zero =
            zeroAt == tracks[i].indexes.end() ? std::nullopt : std::optional(zeroAt->second);
        // Uses the start already settled for the previous track, so tracks must be handled in
        // order.
        const bool previousInZerosFile = i > 0 && zero && spans[i - 1].start.file == zero->file;
        PregapPolicy to = zero ? pregap : PregapPolicy::Append;
        // The first track's pregap has no track before it: it is the hidden track's.
        if (i == 0 && to == PregapPolicy::Append) to = PregapPolicy::Drop;
        // A piece cannot span two files. A pregap that cannot join the previous piece goes to its
        // own track if it shares that track's file, and one that cannot join its own track goes to
        // the previous piece if that is in the same file. Failing both, it is dropped.
        if (to == PregapPolicy::Append && zero && !previousInZerosFile)
            to = zero->file == one.file ? PregapPolicy::Prepend : PregapPolicy::Drop;
        else if (to == PregapPolicy::Prepend && zero->file != one.file)
            to = previousInZerosFile ? PregapPolicy::Append : PregapPolicy::Drop;
        spans[i].start = to == PregapPolicy::Prepend ? *zero : one;
        if (i > 0) {
            // With INDEX 00 at 1000 and INDEX 01 at 1150 in one file, Append ends the previous
            // piece at 1150 and Prepend at 1000, where this one starts. Drop ends it at 1000 and
            // starts this one at 1150, leaving 150 frames in no piece.
            const CuePoint end = to == PregapPolicy::Append ? one : zero ? *zero : one;
            // When the next track starts in another file, the end stays empty and the previous
            // piece plays its file out.
            if (end.file == spans[i - 1].start.file) spans[i - 1].end = end;
        }
    }
    std::vector<SplitPiece> pieces;
    // The audio before the first piece becomes track 0. There is none when that piece starts at 0,
    // as when a prepended pregap begins the file.
    if (htoa && !tracks.empty() && spans[0].start.frames > 0) {
        SplitPiece hidden;
        hidden.file = spans[0].start.file;
        hidden.startFrames = 0;
        hidden.endFrames = spans[0].start.frames;
        hidden.endUs = timeOf(spans[0].start);
        hidden.number = 0;
        hidden.performer = sheet.performer;
        pieces.push_back(std::move(hidden));
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CueTrack& t = tracks[i];
        SplitPiece piece;
        piece.file = spans[i].start.file;
        piece.startFrames = spans[i].start.frames;
        piece.startUs = timeOf(spans[i].start);
        if (spans[i].end) {
            piece.endFrames = spans[i].end->frames;
            piece.endUs = timeOf(*spans[i].end);
        }
        piece.number = t.number;
        piece.title = t.title;
        // Performer and songwriter fall back to the album's; title and ISRC do not.
        piece.performer = t.performer.empty() ? sheet.performer : t.performer;
        piece.songwriter = t.songwriter.empty() ? sheet.songwriter : t.songwriter;
        piece.isrc = t.isrc;
        for (const auto& [n, point] : t.indexes) {
            // Positions are kept as counted from the start of the file, not of the piece.
            if (n >= 2 && point.file == piece.file) piece.extraIndexes[n] = point.frames;
            // Set only when the pregap lies before the piece; a prepended one starts at the same
            // frame and is already inside.
            if (n == 0 && point.file == piece.file && point.frames < *piece.startFrames)
                piece.pregapFrames = point.frames;
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

}  // namespace varnek::cut
