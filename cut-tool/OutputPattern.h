// The pattern of a batch's outputs: "%n" is the range's line number, zero-padded to the width of
// the file's last line number, "%name" its name and "%%" a percent sign.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnek::cut {

class OutputPattern {
public:
    // The pattern; empty, with error set, when it holds a "%" that is none of the above.
    static std::optional<OutputPattern> parse(std::string_view text, std::string& error);

    bool usesName() const;
    // The output of the range on line `line` of a file of `lineCount` lines.
    std::string expand(int line, int lineCount, std::string_view name) const;

private:
    enum class Kind { Text, Number, Name };
    struct Piece {
        Kind kind;
        std::string text;
    };
    std::vector<Piece> pieces_;
};

}  // namespace varnek::cut
