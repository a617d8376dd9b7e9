/*
 * Windows builds hash through a CNG provider and hash object, feed the input in pieces and finish
 * into the 32-byte digest; the holders close both handles on every return.
 */
#ifdef _WIN32

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "launcher/update/sha256.h"

namespace launcher {
namespace {

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Algorithm() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};

struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash() {
        if (handle) BCryptDestroyHash(handle);
    }
};

// NTSTATUS values of zero and above are successes.
bool succeeded(NTSTATUS status) { return status >= 0; }

// BCryptHashData takes a 32-bit length: longer runs go in pieces.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

}  // namespace

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
    Algorithm algorithm;
    if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return std::nullopt;
    // Declared after algorithm, so it is destroyed first: the hash goes before the provider it
    // came from.
    Hash hash;
    if (!succeeded(BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0)))
        return std::nullopt;
    for (std::size_t done = 0; done < bytes.size();) {
        // Example: a 3 GiB input gives three calls of 1 GiB each; an empty input gives none and
        // hashes the empty run.
        const std::size_t piece = std::min(bytes.size() - done, kPieceBytes);
        // BCryptHashData does not write through its input pointer.
        auto* input = const_cast<PUCHAR>(bytes.data() + done);
        if (!succeeded(BCryptHashData(hash.handle, input, static_cast<ULONG>(piece), 0))) return std::nullopt;
        done += piece;
    }
    Sha256Digest digest;
    if (!succeeded(BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        return std::nullopt;
    return digest;
}

}  // namespace launcher

#endif
