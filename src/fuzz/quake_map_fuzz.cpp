// Fuzz target of the Quake III map check. A map the check lets through is
// then read the way Assimp's reader reads one, from a buffer of exactly its
// size: the lump table, every texture name up to its end, and each face's
// texture and mesh vertices, so that anything the check lets past shows as
// a read outside the buffer. The names the importer takes from the map
// are read as well.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "assets/quake_map_check.h"

namespace {

int32_t wordAt(const uint8_t* bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string map(reinterpret_cast<const char*>(data), size);
  if (!kldx::quakeMapFault(map).empty() || size < 8 || std::memcmp(data, "IBSP", 4) != 0) return 0;
  const auto bytes = std::make_unique<uint8_t[]>(size);
  std::memcpy(bytes.get(), data, size);
  const auto lump = [&](int i, size_t& offset, size_t& length) {
    offset = static_cast<size_t>(wordAt(bytes.get(), 8 + 8 * static_cast<size_t>(i)));
    length = static_cast<size_t>(wordAt(bytes.get(), 12 + 8 * static_cast<size_t>(i)));
  };
  size_t textures = 0, texturesSize = 0, meshVertices = 0, meshVerticesSize = 0, faces = 0, facesSize = 0;
  lump(1, textures, texturesSize);
  lump(11, meshVertices, meshVerticesSize);
  lump(13, faces, facesSize);
  volatile size_t sum = 0;
  for (int i = 0; i < 17; ++i) {
    size_t offset = 0, length = 0;
    lump(i, offset, length);
    for (size_t k = 0; k < length; ++k) sum = sum + bytes[offset + k];
  }
  for (const std::string& name : kldx::quakeMapTextureNames(map)) sum = sum + name.size();
  for (size_t t = 0; t < texturesSize / 72; ++t) sum = sum + std::strlen(reinterpret_cast<const char*>(bytes.get() + textures + 72 * t));
  for (size_t f = 0; f < facesSize / 104; ++f) {
    const uint8_t* face = bytes.get() + faces + 104 * f;
    const int32_t texture = wordAt(face, 0);
    if (texture != -1) sum = sum + bytes[textures + 72 * static_cast<size_t>(texture)];
    const auto first = static_cast<size_t>(wordAt(face, 20));
    const auto count = static_cast<size_t>(wordAt(face, 24));
    for (size_t k = 0; k < count; ++k) sum = sum + static_cast<size_t>(wordAt(bytes.get(), meshVertices + 4 * (first + k)));
  }
  return 0;
}
