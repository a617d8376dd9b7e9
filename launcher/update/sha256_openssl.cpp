/*
 * Non-Windows builds hash the whole span with one EVP_Digest call; a failed call or a length other
 * than 32 gives none.
 */
#ifndef _WIN32

#include <openssl/evp.h>

#include "launcher/update/sha256.h"

namespace launcher {

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest;
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        return std::nullopt;
    return digest;
}

}  // namespace launcher

#endif
