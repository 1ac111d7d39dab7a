#pragma once
// One typed array of a mesh voxel: the 16-byte channel header of the mesh
// cache format followed, in memory, by the payload pointer.
#include <cstdint>

namespace KUtils {

struct MeshChannel {
  // Channel flags.
  static constexpr uint32_t kVertexLike = 0x1;
  static constexpr uint32_t kTriangles = 0x2;
  static constexpr uint32_t kOtherData = 0x4;
  static constexpr uint32_t kFaceInfo = 0x8;
  static constexpr uint32_t kCompressed = 0x10;
  static constexpr uint32_t kSetsData = 0x20;
  // In memory only: the record owns its payload (a heap block of its own).
  static constexpr uint32_t kOwnsData = 0x400;
  static constexpr uint32_t kStrandArray = 0x800;
  static constexpr uint32_t kStrandCounts = 0x1000;
  static constexpr uint32_t kParticles = 0x2000;
  static constexpr uint32_t kColours = 0x4000;
  // Channel 0 only: the number of resolution levels.
  static constexpr uint32_t kLevelCountShift = 26;
  static constexpr uint32_t kLevelCountMask = 0xFC000000u;

  uint32_t elementSize = 0;
  uint32_t numElements = 0;
  uint16_t id = 0;
  uint16_t indexChannelId = 0;
  uint32_t flags = 0;
  uint8_t* data = nullptr;

  // elementSize × numElements in unsigned 32 bits, as the format defines it.
  uint32_t payloadSize() const { return elementSize * numElements; }
  // False when the product does not fit in 32 bits: such a header describes
  // no payload the format can hold.
  bool payloadSizeFits() const {
    return static_cast<uint64_t>(elementSize) * numElements <= UINT32_MAX;
  }
  bool hasData() const { return data && numElements && elementSize; }
  bool ownsData() const { return (flags & kOwnsData) != 0; }
  // Wrap-around sum of the five header fields and of the payload (its words
  // as i32, then its tail bytes); 0 without payload.
  uint32_t checksum() const;
  // Fills the record; with `allocate` a zeroed heap payload of
  // payloadSize() bytes that the record owns. The old payload is not freed.
  void init(uint32_t elementSize, uint32_t numElements, uint16_t id, uint16_t indexChannelId, uint32_t flags,
            bool allocate);
  // One element holding a copy of the text with its terminator.
  void initString(uint16_t id, const char* text);
  // Frees an owned payload; always clears the pointer and the owned bit.
  void release();
};

}  // namespace KUtils
