#pragma once
// The path-tracing preview's exports and their binding layout, in the
// library that pathTracingLibraryToken names:
//   "pt_raygen"      one launch index per pixel; traces `samples` paths
//   "pt_raygen_lights"  (in the library pathTracingLightsLibraryToken names)
//                    the same, with each hit's direct light from one light
//                    of the light list (light_sampling.h) instead of the
//                    frame's parallelogram
//   "pt_closestHit"  triangle hits: distance, world normal, instance id
//   "pt_miss"        miss index 0: the path leaves the scene
//   "pt_shadowMiss"  miss index 1: a shadow ray found the light clear
// A pipeline puts "pt_closestHit" in a triangle hit group at hit record 0;
// rays use contribution 0 and multiplier 0.
//
// Registers, all reached through the global root signature:
//   b0  PathFrame
//   t0  the top-level structure
//   t1  PathMaterial by instance id
//   t2  vertex positions, three floats each
//   t3  triangles, three vertex indices each
//   t4  light records (pt_raygen_lights), `lightCount` of them, the first
//       `infiniteLights` infinite
//   t5  light tree nodes over the local lights (pt_raygen_lights)
//   u0  accumulation: per pixel the sums of red, green and blue and the
//       number of samples, four floats (frame 0 starts it afresh)
//   u1  the mean per pixel as RGBA8, sRGB-encoded

#include <string>

#include "gpu/d3d12.h"

namespace gpu::shaders {

struct PathFrame {
  float eye[3];
  float tanHalfFov;
  float forward[3];
  UINT width;
  float right[3];
  UINT height;
  float up[3];
  UINT maxBounces;
  float sky[3];
  UINT seed;
  float lightCorner[3];
  UINT frame;
  float lightEdgeU[3];
  UINT samples;
  float lightEdgeV[3];
  UINT lightCount;  // pt_raygen_lights
  float lightRadiance[3];
  UINT infiniteLights;
};

struct PathMaterial {
  float albedo[3];
  float emission[3];
  UINT firstTriangle;  // of the instance's mesh in t3
  UINT firstVertex;    // added to its indices
};

const std::string& pathTracingLibraryToken();
const std::string& pathTracingLightsLibraryToken();

}  // namespace gpu::shaders
