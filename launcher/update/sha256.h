// SHA-256 of a byte run, from the system's own cryptography: OpenSSL's
// libcrypto on Linux (sha256_openssl.cpp), Windows' CNG (BCrypt) on Windows
// (sha256_bcrypt.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace launcher {

using Sha256Digest = std::array<std::uint8_t, 32>;

// None when the system could not compute it.
std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes);

}  // namespace launcher
