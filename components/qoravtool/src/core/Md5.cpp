#include "core/Md5.h"

#include <openssl/evp.h>

namespace qoravtool {

Md5::Md5() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_, EVP_md5(), nullptr) == 1;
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
