// What a geometry prim becomes in the renderer, and its node transform:
// the decisions every geometry prim's sync makes alike.
#pragma once

#include "hdKelo/exporter/instance_cache.h"
#include "hdKelo/exporter/node.h"
#include "hdKelo/prims/prim_export_settings.h"
#include "hdKelo/sampled_value_map.h"

#include <cstdint>

// The geometry prims' own dirty bits, above Hydra's scene bits.
inline constexpr std::uint32_t HdKeloDirtyDisplacement = 0x1000000;
inline constexpr std::uint32_t HdKeloDirtyVolume = 0x2000000;
inline constexpr std::uint32_t HdKeloDirtyMeshLight = 0x4000000;
inline constexpr std::uint32_t HdKeloDirtySyncPrimvars = 0x8000000;
inline constexpr std::uint32_t HdKeloDirtyVelocity = 0x10000000;
inline constexpr std::uint32_t HdKeloDirtyAsset = 0x20000000;

// The kind the material's settings make of the prim, overridden by a true
// mesh-light primvar and, over everything, by a true clipper primvar.
HdKeloGeometryKind computeGeometryKind(const HdKeloPrimExportSettings& settings, const SampledValueMap& primvars);

// Reduces two or more samples of one matrix to that matrix at time 0; an
// empty array stays empty.
void collapseStaticSamples(HdKeloMatrixSamples& samples);

// The node's transform: the prim's own samples, or with an instancer's
// samples, the prim's transform times the instancer's at each time of the
// longer of the two (at time 0 alone when the prim takes one sample).
void buildNodeTransform(const HdKeloNode& exportState, int transformSampleCount, HdKeloMatrixSamples& out);
