#pragma once
// The object lists of include/exclude codes, as decals, multimattes and the
// other listing records carry them: one InstanceID, or one of 64 sets whose
// membership bits each instance record holds.
#include <cstdint>

#include "gpu/kernels.h"

namespace gpu::shaders {

// A code naming one instance by its low 28 bits; with all of them set, no
// object at all.
inline constexpr uint32_t kListSingleInstance = 0x80000000u, kListSingleInstanceBits = 0x0FFFFFFFu;
inline constexpr uint32_t kListNoObjects = 0x8FFFFFFFu;
// Set when the list says what is included rather than excluded.
inline constexpr uint32_t kListInclusive = 0x40000000u;

// Whether the list of `code` (its inclusive bit ignored) holds `instance`;
// false for an instance past the bound records.
bool instanceListed(const Bindings& b, uint32_t code, UINT instance);

}  // namespace gpu::shaders
