#pragma once
// Channel ids of mesh voxels, as this system's producers write them, and the
// element sizes that the readers of those channels take.
#include <cstdint>

namespace KUtils::ChannelId {

inline constexpr uint16_t kVertices = 0;
inline constexpr uint16_t kTriangles = 1;
inline constexpr uint16_t kNormals = 4;
inline constexpr uint16_t kNormalTriangles = 5;
inline constexpr uint16_t kFaceInfo = 6;
inline constexpr uint16_t kVelocities = 7;
inline constexpr uint16_t kSetsData = 8;
inline constexpr uint16_t kPreviewLevels = 10;
inline constexpr uint16_t kHairVertices = 14;
inline constexpr uint16_t kHairStrandCounts = 15;
// A width per hair vertex (its half-thickness).
inline constexpr uint16_t kHairWidths = 16;
inline constexpr uint16_t kHairVectors = 17;
inline constexpr uint16_t kParticlePositions = 30;
inline constexpr uint16_t kParticleVectors = 32;
inline constexpr uint16_t kCreaseVertices = 40;
inline constexpr uint16_t kCreaseSharpness = 41;
inline constexpr uint16_t kCornerVertices = 42;
inline constexpr uint16_t kCornerSharpness = 43;
inline constexpr uint16_t kNgonStarts = 44;
inline constexpr uint16_t kPreviewValue = 45;
inline constexpr uint16_t kTransforms = 47;
// An instance voxel's source voxel index, and its face-set base minus the
// source's (one i32 each).
inline constexpr uint16_t kInstanceSource = 48;
inline constexpr uint16_t kInstanceFaceSetOffset = 58;
inline constexpr uint16_t kInstances = 49;
inline constexpr uint16_t kVoxelIndex = 50;
inline constexpr uint16_t kPreviewStringLists = 54;
inline constexpr uint16_t kFaceSources = 56;
inline constexpr uint16_t kPreviewVelocities = 59;
// Map channel k: vertices 1000 + k, triangles 2000 + k (k from -2 to 99).
inline constexpr uint16_t kMapVertices = 1000;
inline constexpr uint16_t kMapTriangles = 2000;
inline constexpr int32_t kMaxMapChannels = 100;
// Multi-resolution levels.
inline constexpr uint16_t kLevelDemand = 30000;
inline constexpr uint16_t kLevelVertices = 30000;
inline constexpr uint16_t kLevelTriangles = 30064;
inline constexpr uint16_t kLevelNormals = 30128;
inline constexpr uint16_t kLevelNormalTriangles = 30192;
inline constexpr uint16_t kLevelFaceInfo = 30256;
inline constexpr uint16_t kLevelMapTriangles = 30640;
inline constexpr uint16_t kLastLevelChannel = 37039;

inline bool isMapVertices(uint16_t id) { return id >= kMapVertices - 2 && id < kMapVertices + kMaxMapChannels; }
inline bool isMapTriangles(uint16_t id) { return id >= kMapTriangles - 2 && id < kMapTriangles + kMaxMapChannels; }
inline bool isLevelChannel(uint16_t id) { return id >= kLevelDemand && id <= kLastLevelChannel; }

// The element size in bytes the channel's readers take; 0 for channels of
// any size. Map vertices hold 12 bytes (UVW) or 16 (colours).
inline uint32_t expectedElementSize(uint16_t id) {
  switch (id) {
    case kVertices:
    case kTriangles:
    case kNormals:
    case kNormalTriangles:
    case kFaceInfo:
    case kVelocities:
    case kHairVertices:
    case kHairVectors:
    case kParticlePositions:
    case kParticleVectors:
      return 12;
    case kPreviewLevels:
      return 28;
    case kHairStrandCounts:
    case kCreaseVertices:
    case kCreaseSharpness:
    case kCornerVertices:
    case kCornerSharpness:
    case kNgonStarts:
    case kPreviewValue:
    case kInstances:
    case kVoxelIndex:
    case kFaceSources:
      return 4;
    case kTransforms:
      return 64;
    default:
      return isMapVertices(id) || isMapTriangles(id) ? 12 : 0;
  }
}

}  // namespace KUtils::ChannelId
