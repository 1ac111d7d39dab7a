#pragma once
// Display names of scene object kinds and GPU material kinds, and the
// material kind of each BRDF and material plug-in type.

#include <cstdint>

namespace kldx {

// Kinds of GPU material records; the material manager stores one per
// material. Value 17 is unused.
enum class MaterialRecordKind : int32_t {
  Unknown = 0,
  Generic = 1,
  Emissive = 2,
  AlSurface = 3,
  BaseReflection = 4,
  BaseDiffuse = 5,
  BaseGlass = 6,
  Bump = 7,
  CarPaint = 8,
  Layered = 9,
  ScatterVolume = 10,
  Skin = 11,
  SubsurfaceScattering = 12,
  StochasticFlakes = 13,
  Toon = 14,
  PointParticle = 15,
  Hair = 16,
  SingleBRDF = 18,
  TwoSided = 19,
  MaterialID = 20,
  MultiMaterial = 21,
  MultiMaterialForestProEdge = 22,
  Override = 23,
  RayTypeVisibility = 24,
  RoundEdges = 25,
  SelectRenderElement = 26,
  UVWSelect = 27,
  Wrapper = 28,
};

// The name of a movable-object kind (1 "Light" to 8 "WaterSurface"),
// "Unknown" for any other value.
const char* getObjectTypeName(int32_t kind);

// The name of a material record kind; the empty text for 17 and for values
// outside 0 to 28.
const char* getMaterialKindName(int32_t kind);

// The material kind of a BRDF or material plug-in type name; 0 for a name
// that is not listed (null included).
int32_t getBRDFKind(const char* pluginType);

}  // namespace kldx
