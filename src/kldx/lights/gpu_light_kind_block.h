#pragma once
// Writing a light record's kind block by the record's byte offset.

#include <bit>
#include <cstdint>

#include "kldx/lights/gpu_light.h"

namespace kldx::light_kind_block {

// The kind block starts at byte 132 of the record.
inline void put(GPULight& record, int offset, float value) {
  record.kindBlock[(offset - 132) / 4] = std::bit_cast<uint32_t>(value);
}
inline void put(GPULight& record, int offset, const KUtils::Vector& v) {
  put(record, offset, v.x);
  put(record, offset + 4, v.y);
  put(record, offset + 8, v.z);
}

}  // namespace kldx::light_kind_block
