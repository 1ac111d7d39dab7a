#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The index of a virtual operation in its class's table of virtual
// operations, read from a pointer to it: under the Itanium C++ ABI that g++
// and clang use on Linux, such a pointer holds 1 + the entry's byte offset.
template <class MemberFunction>
std::ptrdiff_t virtualSlot(MemberFunction function) {
  static_assert(sizeof(MemberFunction) == 2 * sizeof(void*));
  std::uintptr_t word = 0;
  std::memcpy(&word, &function, sizeof(word));
  return static_cast<std::ptrdiff_t>((word - 1) / sizeof(void*));
}
