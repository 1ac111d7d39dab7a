#pragma once
// The one ray-tracing pipeline every device runs: the exports of the built-in
// shader library (ray generation, the fixed callables and one per shading
// node type, a miss shader and up to three hit groups per ray type), its
// limits and root-signature associations, and the block of shader
// identifiers through which shader binding tables address it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kutils/storage/table.h"

namespace kldx {

class NodeTypeCallables;
class PipelineStateObjectWrapper;

inline constexpr int32_t kRayGenShaderCount = 18;
inline constexpr int32_t kRayTypeCount = 12;
// Callables before the node types' ones.
inline constexpr int32_t kFixedCallableCount = 6;
inline constexpr int32_t kMaxCallableCount = 256;
inline constexpr UINT kMaxTraceRecursionDepth = 3;

// The three kinds of geometry a ray type may have a hit group for.
enum class HitGroupSlot : int32_t { Triangles = 0, Boxes = 1, HairSegments = 2 };

// One device's shader identifiers (32 bytes each, owned by its state object),
// in the order shader binding tables read them.
struct ShaderIdentifierBlock {
  static constexpr int32_t kRayGen = 0;
  static constexpr int32_t kCallables = kRayGen + kRayGenShaderCount;
  static constexpr int32_t kMiss = kCallables + kMaxCallableCount;
  static constexpr int32_t kHitGroups = kMiss + kRayTypeCount;
  static constexpr int32_t kCount = kHitGroups + 3 * kRayTypeCount;

  // The entry of ray type `rayType`'s hit group in `slot`.
  static constexpr int32_t hitGroup(HitGroupSlot slot, int32_t rayType) {
    return kHitGroups + static_cast<int32_t>(slot) * kRayTypeCount + rayType;
  }

  const void* identifiers[kCount] = {};
};

struct CallableEntry {
  bool valid = false;
  std::wstring name;
  uint64_t parameterSize = 0;
};

struct RayGenEntry {
  bool valid = false;
  const wchar_t* name = nullptr;
};

// A hit group and its shaders; null where it has none.
struct HitGroupEntry {
  const wchar_t* name = nullptr;
  const wchar_t* closestHit = nullptr;
  const wchar_t* anyHit = nullptr;
  const wchar_t* intersection = nullptr;
};

struct RayTypeEntry {
  bool valid = false;
  uint64_t payloadSize = 0;
  const wchar_t* miss = nullptr;
  HitGroupEntry slots[3];  // by HitGroupSlot
};

using WideNameTable = KUtils::Table<std::wstring, 100>;

// The pipeline's exports and limits, built once per device entry.
class RayTracingPipelineDesc {
 public:
  // The exports for the fixed shaders and one callable per node type.
  explicit RayTracingPipelineDesc(const NodeTypeCallables& nodeTypes);

  // Appends the library, the hit groups, the local root signature with its
  // association to every hit shader, and the shader configuration.
  void addSubObjects(PipelineStateObjectWrapper& wrapper, ComPtr<ID3D12RootSignature> localRootSignature) const;
  // Fills `block` from the state object's properties; a ray type without a
  // group in a slot takes ray type 0's. Empty `properties` throws
  // ComError(E_POINTER).
  void getShaderIdentifiers(ComPtr<ID3D12StateObjectProperties> properties, ShaderIdentifierBlock& block) const;

  uint64_t maxPayloadSize = 0;
  uint32_t maxAttributeSize = 24;
  KUtils::Table<CallableEntry, 100> callables;
  RayGenEntry rayGen[kRayGenShaderCount];
  RayTypeEntry rayTypes[kRayTypeCount];
  KUtils::Table<HitGroupEntry, 100> hitGroups;
  WideNameTable allExports;
  WideNameTable nonHitExports;
  WideNameTable hitShaderExports;
  WideNameTable missExports;

 private:
  void addRayType(int32_t index, const RayTypeEntry& type);
  void addHitGroup(const HitGroupEntry& group);
};

// A later node of a linked adapter borrows the state object and description
// of the node before it; they stay alive as long as either entry holds them.
struct RayTracingPipelineEntry {
  ComPtr<ID3D12StateObject> stateObject;
  std::shared_ptr<RayTracingPipelineDesc> desc;
  bool borrowed = false;
};

// One pipeline entry per device record.
class RayTracingPipelineTable {
 public:
  // Sizes the table to one entry per device.
  explicit RayTracingPipelineTable(int32_t deviceCount);

  // Builds entry `deviceIndex`'s description on first use and (re)creates its
  // state object with recursion depth 3 under the global root signature. A
  // failed creation is reported and leaves the entry empty, and then the
  // property query throws ComError(E_POINTER). More node types than the
  // identifier block has callables for refuse the pipeline with an error
  // line and change nothing.
  void createDevicePipeline(int32_t deviceIndex, ComPtr<ID3D12Device> device,
                            ComPtr<ID3D12RootSignature> globalRootSignature,
                            ComPtr<ID3D12RootSignature> localRootSignature, const NodeTypeCallables& nodeTypes);

  std::vector<RayTracingPipelineEntry> entries;
  // Callables of the pipeline; 0 until the first is built. The devices'
  // pipelines may be built on several workers at once, each writing it.
  std::atomic<int32_t> callableCount{0};
};

// The state object's properties; an empty state object throws
// ComError(E_POINTER).
ComPtr<ID3D12StateObjectProperties> getStateObjectProperties(ComPtr<ID3D12StateObject> stateObject);

}  // namespace kldx
