// The published 32-bit MurmurHash3 (x86 variant), chained through its seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HdKelo {

std::uint32_t murmurHash3x86_32(const void* data, std::size_t size, std::uint32_t seed) noexcept;

}  // namespace HdKelo
