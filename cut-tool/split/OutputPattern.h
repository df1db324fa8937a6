// The pattern of a batch's outputs: "%n" is the piece's number (a ranges file's line number, a
// track's number), zero-padded to the width of the last one, "%name" or "%t" its name or title,
// "%p" its performer, "%a" its album and "%%" a percent sign.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnek::cut {

// What the fields of a pattern stand for in one output.
struct PatternFields {
    int number = 0;
    int width = 1;  // the digits of %n at least
    std::string_view name, performer, album;
};

// text as one file name: "/" and NUL, which Linux refuses, and what FAT and NTFS refuse as well
// (\ : * ? " < > | and control characters) become "_"; "." and ".." become "_" too.
std::string safeFileName(std::string_view text);

class OutputPattern {
public:
    // The pattern; empty, with error set, when it holds a "%" that is none of the above.
    static std::optional<OutputPattern> parse(std::string_view text, std::string& error);

    bool usesName() const;
    // The output of the range on line `line` of a file of `lineCount` lines.
    std::string expand(int line, int lineCount, std::string_view name) const;
    // The output of one piece; the fields are used as they stand.
    std::string expand(const PatternFields& fields) const;

private:
    enum class Kind { Text, Number, Name, Performer, Album };
    struct Piece {
        Kind kind;
        std::string text;
    };
    std::vector<Piece> pieces_;
};

}  // namespace varnek::cut
