// Fuzz target of the mesh cache reader: the input is a whole file. Its
// header and table offset are read, then the voxel table, and every voxel
// block the table names is loaded.
#include <cstdint>
#include <vector>

#include "kutils/pbuf_stream.h"
#include "meshfiles/klmesh_format.h"
#include "meshfiles/mesh_voxel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  PBufStream stream;
  stream.setBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  uint64_t offset = 0;
  if (KUtils::readHeader(stream) || KUtils::readTableOffsetAndSeekTo(stream, offset)) return 0;
  uint32_t count = 0;
  if (stream.ReadBuffer(&count, 4) || count > KUtils::bytesLeft(stream) / 36) return 0;
  std::vector<uint64_t> blocks;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t entry[36];
    if (stream.ReadBuffer(entry, 36)) return 0;
    blocks.push_back(*reinterpret_cast<const uint64_t*>(entry));
  }
  const int32_t level = static_cast<int32_t>(size % 3);
  const float lod = 1.0f;
  const uint8_t viewFlag = 0;
  for (uint64_t block : blocks) {
    if (block > bytes.size() || stream.Seek(static_cast<int64_t>(block))) continue;
    KUtils::MeshVoxel voxel;
    voxel.selectionValue = static_cast<float>(block % 7);
    (void)voxel.load(stream, 0.5f, &level, &lod, &viewFlag);
  }
  return 0;
}
