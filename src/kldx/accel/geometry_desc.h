#pragma once
// What geometry loaders hand to a bottom-level structure: a mesh with one
// index list per attribute stream, or hair strands, or a range of fur
// strands whose buffers already live on every device.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "kldx/d3d/memory_manager.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

namespace kldx {

using GpuBufferRef = GPUResourceRef;

enum MeshStreamKind : int32_t {
  StreamPositions = 1,
  StreamNormals = 2,
  StreamUVs = 3,
  StreamVertexColours = 4,
  StreamVelocities = 5,
};

struct MeshStream {
  int32_t kind = 0;
  int32_t channelIndex = 0;
  KUtils::CharString name;
  int32_t channelId = 0;
  bool defaultUV = false;
  int32_t hostKind = 0;
  std::vector<KUtils::Vector> data;
  std::vector<int32_t> indices;
};

// Four floats per entry.
struct MeshColourStream {
  int32_t kind = StreamVertexColours;
  std::vector<std::array<float, 4>> data;
  std::vector<int32_t> indices;
};

enum FaceAttributeKind : int32_t { FaceMaterialIds = 1, FaceElementVectors = 2, FaceEdgeVisibility = 3 };

struct FaceAttribute {
  int32_t kind = 0;
  std::vector<int32_t> values;
};

// One vector per face whose first two words carry element ids.
struct FaceVectors {
  int32_t kind = FaceElementVectors;
  std::vector<KUtils::Vector> values;
};

struct MeshGeometryDesc {
  KUtils::CharString name;
  int32_t triangleCount = 0;
  int32_t subdivisionMode = 0;
  bool keepCpuPositions = false;
  std::vector<MeshStream> streams;
  std::vector<MeshColourStream> colourStreams;
  std::vector<FaceAttribute> faceAttributes;
  std::vector<FaceVectors> faceVectors;
};

// Guards the one computation of a hair record's strand lengths; a copy is
// a lock of its own that keeps whether the lengths were computed.
class StrandLengthLock {
 public:
  StrandLengthLock() = default;
  StrandLengthLock(const StrandLengthLock& other) : computed_(other.computed_.load()) {}
  StrandLengthLock& operator=(const StrandLengthLock& other) {
    computed_ = other.computed_.load();
    return *this;
  }

 private:
  friend struct HairData;
  std::mutex mutex_;
  std::atomic<bool> computed_{false};
};

struct HairData {
  // Per strand the sum of its segment lengths over `points`, computed by the
  // first caller while later ones, on any thread, wait for it or return at
  // once. A strand reaching past the points has length 0.
  void ensureStrandLengths(std::span<const KUtils::Vector> points);

  int32_t strandCount = 0;
  std::vector<int32_t> verticesPerStrand;
  // Empty: strands follow each other in the vertex list.
  std::vector<int32_t> firstVertex;
  std::vector<KUtils::Vector> colours;
  std::vector<KUtils::Vector> incandescence;
  std::vector<KUtils::Vector> transparency;
  std::vector<KUtils::Vector> strandUVW;
  // Empty: computed from the vertices on first use.
  std::vector<float> strandLengths;
  StrandLengthLock lengthLock;
};

struct HairBox {
  float min[3];
  float max[3];
};
static_assert(sizeof(HairBox) == 24);

struct HairGeometryDesc {
  KUtils::CharString name;
  HairData hair;
  std::vector<KUtils::Vector> positions;
  // Per vertex, along the hair; its length is the half-size of the vertex's box.
  std::vector<KUtils::Vector> vectors;
  bool generateW = false;
  // When given, one per primitive, with the overall bounds they span.
  std::vector<HairBox> boxes;
  KUtils::Vector boundsMin;
  KUtils::Vector boundsMax;
};

struct FurRangeBuffer {
  GpuBufferRef buffer;
  int32_t count = 0;
  int32_t stride = 0;
};

inline constexpr int kFurRangeBufferCount = 6;

struct FurRangeDesc {
  int32_t strandCount = 0;
  int32_t primitiveCount = 0;
  int32_t materialId = 0;
  bool flag = false;
  // Per render device, the buffers of the hair slots from the segment boxes on.
  std::vector<std::array<FurRangeBuffer, kFurRangeBufferCount>> devices;
};

}  // namespace kldx
