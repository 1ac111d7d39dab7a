#include "payload/binary_offset.h"

// Kept by the linker and read through volatile, so the compiler can neither
// drop the field nor fold the "_BIN" test into a constant.
extern "C" {
__attribute__((used)) volatile char g_binaryImageOffset[kBinaryOffsetFieldSize] = "_BINARYIMAGEOFFSET_";
}

int64_t readBinaryImageOffset() {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(g_binaryImageOffset[i]);
  if (b[0] == '_' && b[1] == 'B' && b[2] == 'I' && b[3] == 'N') return -1;
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}
