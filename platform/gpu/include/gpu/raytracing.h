#pragma once
// CPU shader libraries standing in for compiled ray-tracing libraries. A
// library is a set of C++ exports registered under a name; the bytecode a
// DXIL library sub-object hands to CreateStateObject is a token naming it
// (see shaderLibraryToken). Each export declares its stage, the payload (or
// callable parameter) and attribute sizes it uses, and the registers it
// reaches through the global root signature or the local one associated
// with it, whose arguments its shader record carries after the identifier.
//
// Shaders run on the CPU, one launch index at a time, and see the DXR system
// values and intrinsics through ShaderCall.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gpu/kernels.h"

namespace gpu {

// Ray flags as shaders pass them to TraceRay.
enum RayFlag : UINT {
  RAY_FLAG_NONE = 0,
  RAY_FLAG_FORCE_OPAQUE = 0x1,
  RAY_FLAG_FORCE_NON_OPAQUE = 0x2,
  RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH = 0x4,
  RAY_FLAG_SKIP_CLOSEST_HIT_SHADER = 0x8,
  RAY_FLAG_CULL_BACK_FACING_TRIANGLES = 0x10,
  RAY_FLAG_CULL_FRONT_FACING_TRIANGLES = 0x20,
  RAY_FLAG_CULL_OPAQUE = 0x40,
  RAY_FLAG_CULL_NON_OPAQUE = 0x80,
  RAY_FLAG_SKIP_TRIANGLES = 0x100,
  RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES = 0x200,
};

inline constexpr UINT HIT_KIND_TRIANGLE_FRONT_FACE = 0xFE;
inline constexpr UINT HIT_KIND_TRIANGLE_BACK_FACE = 0xFF;

enum class ShaderStage { RayGeneration, Miss, ClosestHit, AnyHit, Intersection, Callable };

struct RayDesc {
  std::array<float, 3> origin;
  float tMin;
  std::array<float, 3> direction;
  float tMax;
};

class RayDispatch;

// One shader invocation: system values, payload and attributes, and the
// intrinsics. Values a stage does not have are zero.
struct ShaderCall {
  std::array<UINT, 3> launchIndex{};
  std::array<UINT, 3> launchDimensions{};
  const Bindings* bindings = nullptr;  // the global root signature's views, with the record's local ones
  const BYTE* localRoot = nullptr;     // the shader record's bytes after its identifier
  UINT localRootSize = 0;
  void* payload = nullptr;             // the ray payload, or a callable's parameters
  const void* attributes = nullptr;    // hit attributes for closest- and any-hit shaders
  std::array<float, 3> worldRayOrigin{};
  std::array<float, 3> worldRayDirection{};
  std::array<float, 3> objectRayOrigin{};
  std::array<float, 3> objectRayDirection{};
  float rayTMin = 0;
  float rayTCurrent = 0;
  UINT rayFlags = 0;
  UINT instanceIndex = 0;
  UINT instanceId = 0;
  UINT geometryIndex = 0;
  UINT primitiveIndex = 0;
  UINT hitKind = 0;
  // The hit instance's transforms, row-major 3x4; null without a hit.
  const std::array<float, 12>* objectToWorld = nullptr;
  const std::array<float, 12>* worldToObject = nullptr;

  void traceRay(D3D12_GPU_VIRTUAL_ADDRESS structure, UINT rayFlags, UINT instanceInclusionMask,
                UINT rayContributionToHitGroupIndex, UINT multiplierForGeometryContribution, UINT missShaderIndex,
                const RayDesc& ray, void* payload) const;
  void callShader(UINT shaderIndex, void* parameters) const;
  // Intersection shaders: a hit at `t`; true when it was accepted.
  bool reportHit(float t, UINT hitKind, const void* attributes, UINT size) const;
  // Any-hit shaders: drop this hit, or accept it and end the search.
  void ignoreHit() const;
  void acceptHitAndEndSearch() const;
  // Adds an entry to the device's journal while it records one.
  void journal(const std::string& entry) const;

  // For the software GPU.
  RayDispatch* dispatch = nullptr;
  UINT depth = 0;              // traces above this invocation
  void* reporter = nullptr;    // an intersection shader's hit reporter
  mutable int verdict = 0;     // an any-hit shader's decision
};

struct ShaderExport {
  std::string name;
  ShaderStage stage = ShaderStage::RayGeneration;
  UINT payloadSize = 0;    // payload bytes, or a callable's parameter bytes
  UINT attributeSize = 0;  // attribute bytes of hit-group shaders
  std::vector<KernelBinding> bindings;
  std::function<void(const ShaderCall&)> run;
};

// Registers a library, replacing one of the same name; a state object keeps
// the exports it was made with.
void registerShaderLibrary(const std::string& library, std::vector<ShaderExport> exports);
// Adds an export to a library (made when missing), replacing one of the same
// name.
void addShaderExport(const std::string& library, ShaderExport shader);
// The bytecode token naming a library.
std::string shaderLibraryToken(const std::string& library);

}  // namespace gpu
