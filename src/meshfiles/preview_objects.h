#pragma once
// Side tables of a preview voxel, which merges sampled geometry of many
// objects: which part of the merged mesh, strands or particles belongs to
// which object, and each object's string lists. Also the filters that reduce
// a preview voxel to the faces, strands and particles a bit set selects.
#include <cstdint>
#include <string>
#include <vector>

#include "meshfiles/mesh_channel.h"

namespace KUtils {

class MeshVoxel;

struct PreviewObject {
  PreviewObject() = default;
  PreviewObject(int32_t number, std::string objectName) : objectNumber(number), name(std::move(objectName)) {}
  int32_t objectNumber = -1;
  std::string name;
  // Vertex and primitive counts added up over the object's emissions.
  int32_t pair1[2] = {0, 0};
  // First and end index of the preview primitives of the last emission.
  int32_t pair2[2] = {0, 0};
  // Voxel range: the voxel index and the index + 1.
  int32_t pair3[2] = {0, 0};
  uint8_t flags[3] = {0, 0, 1};
};

struct PreviewObjectTable {
  int32_t total1 = 0;
  int32_t total2 = 0;
  int32_t previewVertexCount = 0;
  int32_t previewPrimitiveCount = 0;
  int32_t further = 0;
  std::vector<PreviewObject> objects;

  void reset() { *this = PreviewObjectTable(); }
  // The channel payload (ids 12, 36 and 37); the totals are recomputed
  // from the entries first.
  std::vector<uint8_t> serialize();
};

struct PreviewStringListItem {
  std::string name;
  std::vector<std::string> values;
  int32_t value = 0;
};

struct PreviewStringListEntry {
  std::vector<std::string> materialPaths;
  std::vector<PreviewStringListItem> items;
};

using PreviewStringLists = std::vector<PreviewStringListEntry>;

// Makes `channel` channel 54 of one-byte elements holding the lists.
void writePreviewStringLists(const PreviewStringLists& lists, MeshChannel& channel);

// Bytes and a bit count; bit i is bit i mod 8 of byte i / 8.
struct MeshBitSet {
  std::vector<uint8_t> bytes;
  uint32_t bitCount = 0;
  bool test(uint32_t i) const { return i < bitCount && (bytes[i / 8] >> (i % 8) & 1) != 0; }
  // A set of `count` bits, all clear.
  static MeshBitSet ofSize(uint32_t count) { return {std::vector<uint8_t>((count + 7) / 8), count}; }
  void set(uint32_t i) { bytes[i / 8] |= static_cast<uint8_t>(1u << (i % 8)); }
};

// Keep the elements whose bit is set, in order; nothing happens for an
// empty set, missing channels or a set of fewer bits than elements. The
// face filter shrinks the face information with the faces, the particle
// filter every per-particle channel with the positions.
void filterPreviewFaces(MeshVoxel* voxel, const MeshBitSet& bits);
void filterPreviewStrands(MeshVoxel* voxel, const MeshBitSet& bits);
void filterPreviewParticles(MeshVoxel* voxel, const MeshBitSet& bits);

}  // namespace KUtils
