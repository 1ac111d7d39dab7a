#pragma once
// The integer tables composite materials keep beside their records (key to
// value, with a default for keys not listed), in the forms the shaders read:
// the single word 0 when empty; dense (range, first key, one value per key)
// when twice the entries cover the key range; else sparse (minus the entry
// count, the sorted keys, then their values).
#include <cstdint>
#include <utility>
#include <vector>

namespace kldx {

// Appends the table of `entries` (key, value) to `words` and returns its
// word offset; of equal keys the first listed counts.
int32_t appendKeyTable(std::vector<int32_t>& words, std::vector<std::pair<int32_t, int32_t>> entries,
                       int32_t defaultValue);

}  // namespace kldx
