#include "split/SplitPoints.h"

#include <cstdio>
#include <tuple>

#include "TimeValue.h"

namespace varnek::cut {
namespace {

SplitPiece piece(int number, int64_t startUs, std::optional<int64_t> endUs) {
    SplitPiece p;
    p.number = number;
    p.startUs = startUs;
    p.endUs = endUs;
    return p;
}

// A name as a ranges file holds it: one line, no comment, no "/".
std::string rangeName(const std::string& name) {
    std::string out;
    for (const char c : name) out += c == '/' || c == '#' || c == '\n' || c == '\r' ? '_' : c;
    return out;
}

// A text in double quotes as a cue sheet writes it; it holds no double quote.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? '\'' : c == '\n' || c == '\r' ? ' ' : c;
    return out + "\"";
}

// The CD frame nearest to the sample a cut at us is made on at rate Hz, and whether it is that
// frame's sample.
std::pair<int64_t, bool> nearestFrame(int64_t us, int64_t rate) {
    const int64_t sample = sampleAt(us, rate);
    const int64_t frames = (sample * kCdFramesPerSecond * 2 + rate) / (2 * rate);
    return {frames, frameSample(frames, rate) == sample};
}

}  // namespace

std::vector<SplitPiece> everyPieces(int64_t duration, int64_t every) {
    std::vector<int64_t> points;
    for (int64_t at = every; at < duration; at += every) points.push_back(at);
    return piecesBetween(points);
}

std::vector<SplitPiece> equalParts(int64_t duration, int count) {
    std::vector<int64_t> points;
    for (int i = 1; i < count; ++i) points.push_back(duration * i / count);
    return piecesBetween(points);
}

std::vector<SplitPiece> piecesBetween(const std::vector<int64_t>& points) {
    std::vector<SplitPiece> pieces;
    int64_t start = 0;
    for (const int64_t point : points) {
        if (point <= start) continue;
        pieces.push_back(piece(static_cast<int>(pieces.size()) + 1, start, point));
        start = point;
    }
    pieces.push_back(piece(static_cast<int>(pieces.size()) + 1, start, std::nullopt));
    return pieces;
}

std::string rangesText(const std::vector<SplitPiece>& pieces, int64_t duration) {
    std::string out;
    for (const SplitPiece& p : pieces) {
        const int64_t end = p.endUs.value_or(std::max(duration, p.startUs + 1000));
        out += formatTime(p.startUs) + " " + formatTime(end);
        if (const std::string name = rangeName(p.title); !name.empty()) out += " " + name;
        out += "\n";
    }
    return out;
}

std::string cueSheetText(const std::vector<SplitPiece>& pieces, const std::string& fileName,
                         const AlbumFields& album, int64_t rate) {
    std::string out;
    if (!album.genre.empty()) out += "REM GENRE " + quoted(album.genre) + "\n";
    if (!album.date.empty()) out += "REM DATE " + album.date + "\n";
    if (!album.catalog.empty()) out += "CATALOG " + album.catalog + "\n";
    if (!album.performer.empty()) out += "PERFORMER " + quoted(album.performer) + "\n";
    if (!album.title.empty()) out += "TITLE " + quoted(album.title) + "\n";
    out += "FILE " + quoted(fileName) + " WAVE\n";
    std::optional<int64_t> previousEnd;
    int number = 0;
    for (const SplitPiece& p : pieces) {
        // A hidden track before the first is that track's pregap in a sheet.
        if (p.number == 0 && number == 0) {
            previousEnd = p.startUs;
            continue;
        }
        // A cue sheet numbers its tracks from 1 to 99.
        number = std::max(number + 1, p.number);
        if (number > 99) break;
        char track[32];
        std::snprintf(track, sizeof track, "  TRACK %02d AUDIO\n", number);
        out += track;
        if (!p.title.empty()) out += "    TITLE " + quoted(p.title) + "\n";
        if (!p.performer.empty() && p.performer != album.performer)
            out += "    PERFORMER " + quoted(p.performer) + "\n";
        if (!p.isrc.empty()) out += "    ISRC " + p.isrc + "\n";
        // A point of the sheet's own frames, or a time.
        auto index = [&](int n, std::optional<int64_t> frames, int64_t us) {
            bool onFrame = true;
            if (!frames) std::tie(frames, onFrame) = nearestFrame(us, rate);
            if (!onFrame)
                out += "    REM VARNEK_EXACT_TIME " + formatTime(us) +
                       " is not on a CD frame; INDEX " + (n < 10 ? "0" : "") + std::to_string(n) +
                       " is the nearest frame\n";
            char line[64];
            std::snprintf(line, sizeof line, "    INDEX %02d %s\n", n, cueTime(*frames).c_str());
            out += line;
        };
        // A gap before the piece that no piece holds becomes its pregap.
        if (p.pregapFrames)
            index(0, p.pregapFrames, 0);
        else if (previousEnd && *previousEnd < p.startUs)
            index(0, std::nullopt, *previousEnd);
        index(1, p.startFrames, p.startUs);
        for (const auto& [n, frames] : p.extraIndexes) index(n, frames, 0);
        previousEnd = p.endUs;
        if (!previousEnd) break;
    }
    return out;
}

}  // namespace varnek::cut
