#pragma once
// The payload offset field of the program image: 20 writable bytes that
// start as "_BINARYIMAGEOFFSET_" and a NUL. The packer overwrites the first
// four with the payload offset as a little-endian int32.

#include <cstdint>

inline constexpr int kBinaryOffsetFieldSize = 20;

// The payload offset stamped into this program, or -1 when the field still
// reads "_BIN" (no payload appended).
int64_t readBinaryImageOffset();
