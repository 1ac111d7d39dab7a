#pragma once
// One geometry of a bottom-level structure: its counts, the constant block
// the shaders read, and its 31 GPU buffer sets.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kldx/accel/geometry_buffer_set.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

namespace kldx {

// The buffer sets of a geometry, in slot order.
enum GeometrySlot : int {
  SlotVertices = 0,
  SlotTriangles = 1,
  SlotTangents = 2,
  SlotConstants = 3,
  SlotFaceMaterialIds = 4,
  SlotConnectedComponents = 5,
  SlotElements = 6,
  SlotEdgeVisibility = 7,
  SlotVelocity = 8,
  SlotNeighbours = 9,
  SlotPrepassData = 10,
  SlotDisplacementBaseIndices = 11,
  SlotSubdividedVertices = 12,
  SlotSubdividedIndices = 13,
  SlotFirstDataChannel = 14,
  SlotHairBoxes = 22,
  SlotHairPositionAndDir = 23,
  SlotHairStrandIndex = 24,
  SlotHairFirstSegment = 25,
  SlotHairLength = 26,
  SlotHairUVW = 27,
  SlotHairColours = 28,
  SlotHairIncandescence = 29,
  SlotHairTransparency = 30,
  kGeometrySlotCount = 31,
};

inline constexpr int kMaxDataChannels = 8;
// Channel index of the vertex colours among the data channels.
inline constexpr uint32_t kVertexColourChannel = 123456;
inline constexpr int32_t kAdaptiveSubdivision = -9999;

// A name for messages ("" when empty).
inline const char* nameText(const KUtils::CharString& name) { return name.length() > 0 ? name.ptr() : ""; }

// The name suffix of a slot (empty for the slots filled on the GPU).
const char* geometrySlotSuffix(int slot);
// The stride of an empty slot.
int32_t geometrySlotDefaultStride(int slot);

struct DataChannelDesc {
  uint32_t channelIndex = 0;
  int32_t channelId = 0;
  int32_t components = 0;
  int32_t reserved = 0;
};

// The per-geometry constant block as the shaders read it.
struct GeometryConstants {
  float boundsMin[4];
  float boundsMax[4];
  int32_t subdivisionLevel;
  int32_t floatsPerVertex;
  int32_t hasNormal;
  int32_t uvMultiplier;
  int32_t uvComponents;
  int32_t blasId;
  int32_t geometryId;
  int32_t materialId;
  int32_t faceCount;
  int32_t edgeVisibilityCount;
  int32_t dataChannelCount;
  int32_t channelUsage;
  int32_t uvChannelId;
  int32_t neighbourKind;
  int32_t objectFlag;
  int32_t hairFlags;
  int32_t specialChannelKind;
  int32_t specialChannelSlot;
  int32_t secondSpecialSlot;
  // The triangles of the instanced structure's earlier geometries (its
  // child parts' following its own): where this geometry's triangles start
  // in an instance's face visibility list.
  int32_t firstTriangle;
  DataChannelDesc channels[kMaxDataChannels];
};
static_assert(sizeof(GeometryConstants) == 240);

// What a tessellation quality (0 to 3) asks of the edges.
struct TessellationQuality {
  float baseEdgeLength;
  float edgeFactor;
  int32_t maximumLevel;
};
// The row of `quality`, clamped to 0 to 3.
const TessellationQuality& tessellationQualityRow(int32_t quality);

// The identity of `KUtils::Transform`: 3x3 matrix by columns, then offset.
using GeometryTransform = std::array<float, 12>;
inline constexpr GeometryTransform kIdentityGeometryTransform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

struct BLASGeometry {
  BLASGeometry();

  KUtils::CharString name;
  int32_t vertexCount = 0;
  int32_t triangleCount = 0;
  int32_t strandCount = 0;
  int32_t primitiveCount = 0;  // > 0 for a procedural geometry
  int32_t segmentCount = 0;
  GeometryTransform transform = kIdentityGeometryTransform;
  GeometryConstants constants{};
  std::array<GeometryBufferSet, kGeometrySlotCount> sets;
  int32_t bytesPerVertex = 0;
  std::vector<KUtils::Vector> cpuPositions;
  float meanTrianglePerimeter = 0;
  float tessellationEdgeScale = 0;
  float objectScale = 1;
  int32_t tessellationQuality = 0;  // 0 to 3
  // Above 0: the uniform level of an automatically tessellated geometry,
  // whatever its size, the view and the quality.
  int32_t fixedTessellationLevel = 0;
  float lastViewSize = -1;
  int32_t adaptiveTriangleCount = 0;
  int32_t adaptiveVertexCount = 0;
  bool tessellationDirty = true;
  int32_t updateMode = 0;
  int32_t connectedComponents = 0;
  // Per vertex its position index, then its normal index when normals exist.
  std::vector<int32_t> vertexRemap;
  // The uniform tessellation level of an automatically tessellated
  // geometry (0 for none or fixed levels), stored as minus the level while
  // the geometry is dirty. `viewSize` -1 keeps the last view size.
  int32_t computeTessellationLevel(float viewSize, int32_t quality, bool markDirtyOnQualityChange, bool skipChecks);

  // Held while the geometry uploads, so that a later geometry switching its
  // subdivision off waits for that upload.
  std::mutex uploading;
};

}  // namespace kldx
