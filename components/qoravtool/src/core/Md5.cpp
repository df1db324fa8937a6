#include "core/Md5.h"

#include <openssl/evp.h>

#include <memory>

namespace qoravtool {
namespace {

struct MdFreer {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// The digest's implementation, fetched once for the process: a fetch at each digest's start
// looks it up again, and the first lookups of cuts that start together contend for
// libcrypto's store.
const EVP_MD* md5() {
    static const std::unique_ptr<EVP_MD, MdFreer> md(EVP_MD_fetch(nullptr, "MD5", nullptr));
    return md.get();
}

}  // namespace

Md5::Md5() : context_(EVP_MD_CTX_new()) {
    const EVP_MD* md = md5();
    ok_ = context_ && md && EVP_DigestInit_ex(context_, md, nullptr) == 1;
}

Md5::~Md5() { EVP_MD_CTX_free(context_); }

void Md5::update(const uint8_t* data, size_t size) {
    if (valid() && size > 0) ok_ = EVP_DigestUpdate(context_, data, size) == 1;
}

std::array<uint8_t, 16> Md5::finish() {
    std::array<uint8_t, 16> digest{};
    unsigned length = 0;
    if (valid()) ok_ = EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 && length == 16;
    return digest;
}

}  // namespace qoravtool
