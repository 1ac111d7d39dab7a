#pragma once
// The gradient-noise table every render device receives: a permutation of
// 0-255 followed by 256 unit gradient vectors.

#include <cstdint>

#include "kutils/storage/table.h"

namespace kldx {

constexpr int32_t kNoiseTableWords = 1024;

// Sets `table` to 1,024 words: words 0-255 the permutation, words 256-1,023
// the bit patterns of the gradients' 768 floats (x, y, z per gradient).
void buildGradientNoiseTable(KUtils::Table<uint32_t>& table);

}  // namespace kldx
