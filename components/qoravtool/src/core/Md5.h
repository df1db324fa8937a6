// An MD5 digest computed piece by piece, through OpenSSL's libcrypto, whose assembly MD5 is
// the fastest this engine has (FFmpeg's av_md5 is written in C).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace qoravtool {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // False when the digest could not be set up; every call is then ignored.
    bool valid() const { return context_ != nullptr && ok_; }
    void update(const uint8_t* data, size_t size);
    // The digest of everything given; once.
    std::array<uint8_t, 16> finish();

private:
    evp_md_ctx_st* context_;
    bool ok_ = false;
};

}  // namespace qoravtool
