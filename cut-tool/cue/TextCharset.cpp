/*
 * Turns bytes of unknown encoding into UTF-8. A named encoding is the only one tried; otherwise
 * well-formed UTF-8 is taken as it stands, and failing that each candidate encoding is converted
 * and scored. A candidate must pass both steps: iconv has to accept every byte, and then the score
 * of the original bytes has to beat the best so far. The UTF-8 check comes first because the
 * legacy encodings may also accept UTF-8 bytes and give wrong characters.
 */
#include "cue/TextCharset.h"

#include <iconv.h>

#include <array>
#include <cerrno>

namespace varnek::cut {
namespace {

// The one owner of an iconv descriptor.
class Converter {
public:
    // iconv_open reports an unknown name by returning -1 cast to a descriptor, so valid must be
    // asked before convert is called.
    explicit Converter(const std::string& from) : cd_(::iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (valid()) ::iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole of bytes converted; empty when any byte is not in the encoding.
    std::optional<std::string> convert(std::string_view bytes) {
        std::string out;
        // iconv takes a non-const pointer but does not write to the input.
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* to = buffer;
            size_t toLeft = sizeof buffer;
            const size_t done = ::iconv(cd_, &in, &inLeft, &to, &toLeft);
            out.append(buffer, static_cast<size_t>(to - buffer));
            // E2BIG only means that the buffer is full: what it holds has been appended, and the
            // next round goes on from where in now points. Other errors, such as an invalid byte
            // or a character cut short at the end, reject the whole text.
            if (done == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
        }
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        // A call without input writes out what a stateful encoding still holds back, which would
        // otherwise be missing from the end.
        if (::iconv(cd_, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1))
            return std::nullopt;
        out.append(buffer, static_cast<size_t>(to - buffer));
        return out;
    }

private:
    iconv_t cd_;
};

using Byte = unsigned char;

// How much a text looks like one encoding: per character beyond ASCII, +1 for the letters or
// characters its texts mostly use, less for rarer ones, below 0 for what texts hardly hold.
double score(std::string_view bytes, const std::string& charset) {
    // The sum is divided by the number of characters, so one-byte and two-byte encodings compare
    // fairly. The bytes CF F0 E8 E2 E5 F2 score 6 / 6 = 1 as CP1251, but (1 + 0.3 + 0.3) / 3,
    // about 0.53, as GBK.
    double sum = 0;
    int characters = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const Byte c = static_cast<Byte>(bytes[i]);
        if (c < 0x80) continue;
        ++characters;
        if (charset == "CP1251") {
            // Here 0xC0 and above are the Russian letters, with 0xA8 and 0xB8 for the two forms of
            // yo.
            sum += c >= 0xC0 || c == 0xA8 || c == 0xB8 ? 1 : -1;
            continue;
        }
        // These are single bytes in Shift-JIS, so they must be handled before a trail byte is
        // taken, or the pairing of all that follows would slip.
        if (charset == "SHIFT_JIS" && c >= 0xA1 && c <= 0xDF) {
            sum -= 1;  // half-width katakana
            continue;
        }
        if (i + 1 >= bytes.size()) break;
        // The trail byte is consumed here because it may lie below 0x80 and would otherwise pass
        // for ASCII, or be counted as a character of its own.
        const Byte t = static_cast<Byte>(bytes[++i]);
        if (charset == "GBK") {
            if (t >= 0xA1 && c >= 0xB0 && c <= 0xD7)
                sum += 1;  // GB2312's common hanzi
            else if (t >= 0xA1 && c >= 0xD8 && c <= 0xF7)
                sum += 0.3;
            else if (t >= 0xA1 && c >= 0xA1 && c <= 0xA3)
                sum += 0.2;  // punctuation and full-width forms
            else
                sum -= 0.5;
        } else if (charset == "BIG5") {
            if (c >= 0xA4 && c <= 0xC6)
                sum += 1;  // Big5's common hanzi
            else if (c >= 0xC9 && c <= 0xF9)
                sum += 0.3;
            else if (c >= 0xA1 && c <= 0xA3)
                sum += 0.2;
            else
                sum -= 0.5;
        } else {  // SHIFT_JIS
            if ((c == 0x82 && t >= 0x9F && t <= 0xF1) || (c == 0x83 && t >= 0x40 && t <= 0x96))
                sum += 1;  // hiragana and katakana
            else if ((c >= 0x88 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEA))
                sum += 0.6;  // kanji
            else if (c == 0x81)
                sum += 0.2;
            else
                sum -= 0.5;
        }
    }
    return characters == 0 ? 0 : sum / characters;
}

}  // namespace

size_t utf8Length(std::string_view s) {
    if (s.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<Byte>(s[i]); };
    const Byte lead = byte(0);
    size_t length = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    // Longer overlong forms show only in the decoded value: E0 80 AF gives 0x2F, below the minimum
    // of 0x800. By contrast, E2 82 AC gives 0x20AC and passes.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Empty input and pure ASCII count as UTF-8, so neither reaches the scoring in decodeText.
bool isUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t length = utf8Length(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::optional<DecodedText> decodeText(std::string_view bytes, const std::string& charset,
                                      std::string& error) {
    if (!charset.empty()) {
        Converter converter(charset);
        if (!converter.valid()) {
            error = "unknown character set \"" + charset + "\"";
            return std::nullopt;
        }
        std::optional<std::string> text = converter.convert(bytes);
        if (!text) {
            error = "the text is not in " + charset;
            return std::nullopt;
        }
        // A byte-order mark in the source can survive the conversion as these three bytes, so it
        // is removed from the result and not from the input.
        if (std::string_view(*text).starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
        return DecodedText{std::move(*text), charset};
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (isUtf8(bytes)) return DecodedText{std::string(bytes), "UTF-8"};
    // In order of preference when two score the same.
    static const std::array<std::string, 4> kCandidates{"GBK", "BIG5", "SHIFT_JIS", "CP1251"};
    std::optional<DecodedText> best;
    double bestScore = -1e9;
    for (const std::string& candidate : kCandidates) {
        Converter converter(candidate);
        if (!converter.valid()) continue;
        std::optional<std::string> text = converter.convert(bytes);
        if (!text) continue;
        const double s = score(bytes, candidate);
        // The comparison is strict, so a tie keeps the earlier candidate. The bytes C4 E3 score 1
        // as GBK, Big5 and CP1251 alike, and GBK stays.
        if (!best || s > bestScore) {
            best = DecodedText{std::move(*text), candidate};
            bestScore = s;
        }
    }
    if (!best) error = "the text is neither UTF-8 nor GBK, Big5, Shift-JIS or CP1251";
    return best;
}

}  // namespace varnek::cut
