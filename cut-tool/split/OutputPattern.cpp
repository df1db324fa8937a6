/*
 * Compiles an output pattern once into a list of literal texts and field markers, which expand()
 * then walks for each output. A bad pattern is refused while parsing, so expansion has no error to
 * report.
 */
#include "split/OutputPattern.h"

#include <algorithm>

namespace varnek::cut {

std::optional<OutputPattern> OutputPattern::parse(std::string_view text, std::string& error) {
    OutputPattern pattern;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) pattern.pieces_.push_back({Kind::Text, std::move(literal)});
        // A moved-from string has an unspecified value, so it is emptied before the next literal
        // is gathered.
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
            // Tested before the single n; otherwise "%name" would read as a number followed by
            // "ame". The loop's own ++i passes the percent sign, so i grows only by the letters
            // after it.
            flush();
            pattern.pieces_.push_back({Kind::Name, {}});
            i += 4;
        } else if (rest.starts_with('n')) {
            flush();
            pattern.pieces_.push_back({Kind::Number, {}});
            i += 1;
        } else if (rest.starts_with('t') || rest.starts_with('p') || rest.starts_with('a')) {
            flush();
            const char c = rest.front();
            pattern.pieces_.push_back({c == 't'   ? Kind::Name
                                       : c == 'p' ? Kind::Performer
                                                  : Kind::Album,
                                       {}});
            i += 1;
        } else {
            error = "the pattern \"" + std::string(text) +
                    "\" has a % that is not %n, %name, %t, %p, %a or %%";
            return std::nullopt;
        }
    }
    // Text after the last field is still waiting in literal.
    flush();
    return pattern;
}

bool OutputPattern::usesName() const {
    for (const Piece& p : pieces_)
        if (p.kind == Kind::Name) return true;
    return false;
}

// Works byte by byte: the bytes of a multibyte UTF-8 character are all 0x80 or above and pass
// unchanged, and "1/2: a?" becomes "1_2_ a_". An empty text stays empty.
std::string safeFileName(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool refused = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                             std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        out += refused ? '_' : c;
    }
    if (out == "." || out == "..") return "_";
    return out;
}

std::string OutputPattern::expand(int line, int lineCount, std::string_view name) const {
    PatternFields fields;
    fields.number = line;
    fields.width = static_cast<int>(std::to_string(lineCount).size());
    fields.name = name;
    return expand(fields);
}

std::string OutputPattern::expand(const PatternFields& fields) const {
    const std::string number = std::to_string(fields.number);
    const size_t width = static_cast<size_t>(std::max(fields.width, 1));
    std::string out;
    for (const Piece& p : pieces_) {
        switch (p.kind) {
            case Kind::Text:
                out += p.text;
                break;
            case Kind::Number:
                // The comparison guards an unsigned subtraction, which would wrap to a huge count
                // when the number has more digits than width; such a number is written in full.
                out.append(width > number.size() ? width - number.size() : 0, '0');
                out += number;
                break;
            case Kind::Name:
                out += fields.name;
                break;
            case Kind::Performer:
                out += fields.performer;
                break;
            case Kind::Album:
                out += fields.album;
                break;
        }
    }
    return out;
}

}  // namespace varnek::cut
