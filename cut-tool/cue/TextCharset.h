// The text of a file in an unknown legacy encoding, turned into UTF-8: UTF-8 with or without a
// byte-order mark as it stands, else the most likely of GBK, Big5, Shift-JIS and CP1251, or the
// encoding the user names. The conversion is iconv's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnek::cut {

struct DecodedText {
    std::string text;     // UTF-8, without a byte-order mark
    std::string charset;  // the encoding it was read as: "UTF-8", "GBK", "BIG5", ...
};

// The text as UTF-8. With charset, in that encoding (any name iconv knows); empty, with error
// set, when iconv does not know it or the text is not in it.
std::optional<DecodedText> decodeText(std::string_view bytes, const std::string& charset,
                                      std::string& error);

// Whether bytes are well-formed UTF-8.
bool isUtf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of s (1 for an ASCII character), or
// 0 when there is none: a stray or overlong byte, a surrogate, past U+10FFFF, cut short.
size_t utf8Length(std::string_view s);

}  // namespace varnek::cut
