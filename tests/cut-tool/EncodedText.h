// Text in a legacy encoding, for the sheets that tests write: UTF-8 converted with iconv.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace varnek::cut::test {

inline std::string encoded(const std::string& utf8, const char* charset) {
    iconv_t cd = ::iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = out.data();
    size_t toLeft = out.size();
    EXPECT_NE(::iconv(cd, &in, &inLeft, &to, &toLeft), static_cast<size_t>(-1)) << charset;
    ::iconv_close(cd);
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace varnek::cut::test
