/*
 * Splits a pattern once into literal and placeholder pieces, then builds each output name by
 * walking those pieces in order.
 */
#include "OutputPattern.h"

namespace varnek::cut {

std::optional<OutputPattern> OutputPattern::parse(std::string_view text, std::string& error) {
    OutputPattern pattern;
    std::string literal;
    // Ends the current run of literal text. It runs before each placeholder, to keep the pieces in
    // order, and once after the loop for the tail. The clear() is needed because a moved-from
    // string has unspecified content.
    auto flush = [&] {
        if (!literal.empty()) pattern.pieces_.push_back({Kind::Text, std::move(literal)});
        literal.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            literal += text[i];
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        if (rest.starts_with('%')) {
            literal += '%';
            i += 1;
        } else if (rest.starts_with("name")) {
            // "%name" has to be tested before "%n", or it would read as a number followed by
            // "ame".
            flush();
            pattern.pieces_.push_back({Kind::Name, {}});
            i += 4;
        } else if (rest.starts_with('n')) {
            flush();
            pattern.pieces_.push_back({Kind::Number, {}});
            i += 1;
        } else {
            error = "the pattern \"" + std::string(text) + "\" has a % that is not %n, %name or %%";
            return std::nullopt;
        }
    }
    flush();
    return pattern;
}

bool OutputPattern::usesName() const {
    for (const Piece& p : pieces_)
        if (p.kind == Kind::Name) return true;
    return false;
}

std::string OutputPattern::expand(int line, int lineCount, std::string_view name) const {
    const std::string number = std::to_string(line);
    const size_t width = std::to_string(lineCount).size();
    std::string out;
    for (const Piece& p : pieces_) {
        switch (p.kind) {
            case Kind::Text:
                out += p.text;
                break;
            case Kind::Number:
                out.append(width > number.size() ? width - number.size() : 0, '0');
                out += number;
                break;
            case Kind::Name:
                out += name;
                break;
        }
    }
    return out;
}

}  // namespace varnek::cut
