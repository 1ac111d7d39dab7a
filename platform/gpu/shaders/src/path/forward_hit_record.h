#pragma once
// What a forward ray's closest hit (ray type 6) hands the path tracer: the
// record it leaves in the launching thread's scratch (u54, 345 words a
// thread; layout in gpu/path/scene_kernels.h), whatever the hit geometry.
#include <vector>

#include "gpu/raytracing.h"
#include "gpu/shader_math.h"
#include "gpu/graph/surface_model.h"

namespace gpu::shaders {

struct ForwardHitRecord {
  float3 normal;  // world space
  float3 albedo;
  float3 emission;
  float3 lightEmission;  // what a light's body shows along the ray
  float3 shadingNormal{};  // world space, unit; zero: the geometric normal
  SurfaceModel surface{};  // its diffuse colour is `albedo`
  // The ID number of the material it shades with (0: none).
  int32_t materialId = 0;
  float3 motion{};  // world space, over a frame
  // The light list's index of the light whose body was hit; -1 for others.
  INT lightIndex = -1;
};

// Writes the hit's distance, `record` and the hit instance's index and
// object ID to the thread's scratch and sets the payload to 1.
void writeForwardHitRecord(const ShaderCall& call, const ForwardHitRecord& record);

// The width the forward ray's cone (handed over in the thread's scratch)
// covers on the surface at the hit with unit normal `n`.
float forwardHitFootprint(const ShaderCall& call, const float3& n);

// The scratch register the two above use.
KernelBinding forwardHitScratchBinding();

}  // namespace gpu::shaders
