/*
 * Hashes a byte range four bytes at a time, then folds in the leftover bytes and the length before
 * a final mix.
 */
#include "murmur_hash3.h"

#include <bit>

namespace HdKelo {

namespace {

// Each byte is widened before its shift, since a promoted signed int could not hold a high byte
// shifted by 24.
std::uint32_t littleEndian32(const unsigned char* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

std::uint32_t murmurHash3x86_32(const void* data, std::size_t size, std::uint32_t seed) noexcept {
    constexpr std::uint32_t c1 = 0xcc9e2d51;
    constexpr std::uint32_t c2 = 0x1b873593;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t blocks = size / 4;
    std::uint32_t h = seed;
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint32_t k = littleEndian32(bytes + 4 * i);
        k = std::rotl(k * c1, 15) * c2;
        h = std::rotl(h ^ k, 13) * 5 + 0xe6546b64;
    }
    const unsigned char* tail = bytes + 4 * blocks;
    std::uint32_t k = 0;
    // Seven bytes make one block and a tail of three, which enters at case 3 and falls through to
    // case 1.
    switch (size & 3) {
        case 3: k ^= std::uint32_t{tail[2]} << 16; [[fallthrough]];
        case 2: k ^= std::uint32_t{tail[1]} << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            h ^= std::rotl(k * c1, 15) * c2;
    }
    // The length separates inputs that differ only in trailing zero bytes.
    h ^= static_cast<std::uint32_t>(size);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

}  // namespace HdKelo
