/*
 * Holds plain values that the option conversion writes for the render core, grouped into records
 * for the frame, image, ambient occlusion, debug views and reservoir sampling. Nothing here
 * computes or checks anything, and a value-initialised record is all zeros. As each member is made
 * of 32-bit values, they follow one another without padding, so inserting, removing or reordering
 * a member moves the offset of all that come after it.
 */
#pragma once
// The render core's per-frame settings records that the renderer options
// fill. Every member is 32 bits (switches as 0 or 1, colours as r, g, b, a);
// members marked "core" are filled by the render core itself and left alone
// by the option conversion.

#include <array>
#include <cstdint>

namespace kldx {

using Float4 = std::array<float, 4>;

// Offsets follow from the order: `ambientLight` takes bytes 0 to 15, `lightsOn` starts at 16 and
// `lightTreeOn` at 20. Switches are int32_t because a bool is usually one byte and would break the
// 32-bit rule.
struct FrameSettings {
  Float4 ambientLight{};
  int32_t lightsOn = 0;
  int32_t lightTreeOn = 0;
  int32_t reservoirSamplingOn = 0;
  float lightTreeSplitCoefficient = 0;
  float lightTreeClampThreshold = 0;
  int32_t lightTreeSamples = 0;
  int32_t shadingGraphs = 0;
  int32_t shadingGraphsGlossyGi = 0;
  int32_t shadingGraphsBumpNormalMaps = 0;
  int32_t totalBounces = 0;
  int32_t giOn = 0;
  // Keeps its four bytes between `giOn` and `giBounces`; dropping it would shift the rest of the
  // record.
  int32_t giReserved = 0;  // always written as 0
  int32_t giBounces = 0;
  int32_t reflectionsOn = 0;
  int32_t coatOn = 0;
  int32_t reflectionBounces = 0;
  float minReflectionGlossiness = 0;
  int32_t refractionsOn = 0;
  int32_t refractionBounces = 0;
  int32_t sssOn = 0;
  int32_t sssBounces = 0;
  int32_t decalsOn = 0;
  int32_t decalsGlossyGi = 0;
  int32_t roundEdgesOn = 0;
  int32_t bumpOn = 0;
  int32_t normalMapsOn = 0;
  int32_t transparentShadows = 0;
  // Clip alone gives 1, stochastic gives 1 + 2 = 3, and neither gives 0, so a test for any opacity
  // needs only bit 1.
  int32_t opacityBits = 0;  // 1 clip or stochastic, plus 2 stochastic
  float secondaryRayClamp = 0;
  float bumpMultiplier = 0;
  float normalMapMultiplier = 0;
  int32_t rayTerminationOn = 0;
  float minTerminationProbability = 0;
  float maxTerminationProbability = 0;
  int32_t reflectiveCausticsMode = 0;
  int32_t dlssFullGlassReflections = 0;
  int32_t areaLightSamples = 0;
  int32_t rectLightSampling = 0;
  Float4 environmentColour{};
  float environmentIntensity = 0;
  int32_t environmentMode = 0;
  int32_t environmentClampToOne = 0;
  int32_t environmentImportanceSampling = 0;
  // A quarter turn is 0.25, so degrees are divided by 360 before they are stored.
  float environmentRotation = 0;  // 0..1 of a turn
  int32_t environmentFlip = 0;
  Float4 backgroundColour{};
  int32_t backgroundMode = 0;
  int32_t backgroundMapping = 0;
  float backgroundRotation = 0;  // 0..1 of a turn
  int32_t backgroundFlip = 0;
  int32_t backgroundFit = 0;
  float backgroundIntensity = 0;
  int32_t backgroundForRefractionAndMirrors = 0;
  std::array<int32_t, 2> fogOn{};
  // A density per metre is multiplied by the metres per scene unit: 0.5 per metre at 0.01 metres
  // per unit is stored as 0.005.
  std::array<float, 2> fogDensity{};  // per scene unit
  std::array<float, 2> fogHeight{};
  std::array<float, 2> fogStart{};
  std::array<float, 2> fogOpacity{};
  int32_t scatterFogOn = 0;
  float scatterDensity = 0;
  Float4 scatterColour{};
  Float4 scatterEmission{};
  Float4 scatterExtinction{};
  Float4 scatterTransparencyExponent{};
  float scatterHeight = 0;
  float scatterStart = 0;
  float scatterEnd = 0;
  float scatterLightBoost = 0;
  float scatterMaxOpacity = 0;
  int32_t scatterAffectsSecondaryRays = 0;
  int32_t scatterGi = 0;
  int32_t scatterOnlyInfiniteLights = 0;
  float colourTextureMultiplier = 0;
  float emissionTextureMultiplier = 0;
  int32_t builtInSmoke = 0;
  float smokeSize = 0;
  int32_t smokeIterations = 0;
  float smokeExponent = 0;
  int32_t groundFogOn = 0;
  float groundFogDensity = 0;
  float groundFogHeight = 0;
  float groundFogTransition = 0;
  float raymarchStep = 0;
  float raymarchCutoff = 0;
  int32_t raymarchMaxSteps = 0;
  int32_t secondaryClampOn = 0;
  float secondaryClampValue = 0;
  float inverseSceneDepth = 0;
  float xrReprojectionFar = 0;
  float xrReprojectionNear = 0;
  int32_t lightCacheOn = 0;
  // Holds its place like `giReserved`, between the switch and the cell size.
  int32_t lightCacheReserved = 0;  // always written as 0
  float lightCacheCellSize = 0;
  int32_t lightCacheSampleLimit = 0;
  float lightCacheRetraceThreshold = 0;
  int32_t lightCacheFilterPrimary = 0;
  int32_t aaFilter = 0;
  int32_t renderElementFlags = 0;
  int32_t numMattes = 0;
  // The materials' emission: its switch and multiplier.
  int32_t emissionOn = 0;
  float emissionMultiplier = 0;
};

// The part of the image settings the renderer options fill.
struct ImageSettings {
  // These members are a part of the image settings, so filling them does not set up the whole.
  float noiseThreshold = 0;
  int32_t activePixelsOverlay = 0;
  int32_t transparencyOverlay = 0;
};

struct AmbientOcclusionSettings {
  Float4 occludedColour{};
  Float4 unoccludedColour{};
  // There is no separate switch in this record: a radius of 0 is what says that occlusion is off,
  // whatever the other members hold.
  float radius = 0;  // 0 while occlusion is off
  float distribution = 0;
  float falloff = 0;
  float biasX = 0;
  float biasY = 0;
  float biasZ = 0;
  int32_t affectAlpha = 0;
  int32_t invert = 0;
  int32_t doubleSided = 0;
  int32_t numSamples = 0;
  int32_t glossyGi = 0;
};

struct DebugViewSettings {
  int32_t mode = 0;
  int32_t psfDebug = 0;
  // Belongs to the render core, as does `coreMc` below. The conversion must write member by
  // member, since assigning a fresh DebugViewSettings would set both to zero.
  std::array<int32_t, 2> core{};
  int32_t mcSampleRadius = 0;
  int32_t mcDrawPixelGrid = 0;
  int32_t mcPixelX = 0;
  int32_t mcPixelY = 0;
  int32_t mcGridSize = 0;
  int32_t mcShowOnlyLast = 0;
  int32_t mcNumAaSamples = 0;
  std::array<int32_t, 3> mcLevelSamples{};
  std::array<int32_t, 6> coreMc{};
  int32_t envShowDiff = 0;
  float envDiffMult = 0;
  int32_t envDrawSamples = 0;
  int32_t envNumSamples = 0;
};

// The reservoir-sampling block of a larger record of the core.
struct ReservoirSamplingSettings {
  // The block sits inside a larger record, so its size counts as well as its order: 24 values of 4
  // bytes, 96 bytes in all.
  int32_t resamplingMode = 0;
  int32_t biasCorrectionMode = 0;
  int32_t numInitialSamples = 0;
  int32_t numSpatialSamples = 0;
  int32_t numFinalSamples = 0;
  // Core members lie between the option members: this pair takes bytes 20 to 27,
  // `discardInvisibleSamples` is at 28 and `coreAfterDiscard` at 32. Copying the block as a whole
  // would overwrite them.
  std::array<int32_t, 2> core{};
  int32_t discardInvisibleSamples = 0;
  int32_t coreAfterDiscard = 0;
  int32_t disocclusionBoost = 0;
  int32_t maxHistoryLength = 0;
  int32_t spatialSamplingRadius = 0;
  float depthThreshold = 0;
  float normalThreshold = 0;
  int32_t enablePermutationSampling = 0;
  int32_t coreAfterPermutation = 0;
  int32_t debugHalfScreen = 0;
  int32_t debugToggle = 0;
  int32_t debugToggle2 = 0;
  int32_t debugOptions = 0;
  int32_t localLightImportanceSampling = 0;
  int32_t maxRenderPasses = 0;
  int32_t regirOn = 0;
  int32_t regirBuildSamples = 0;
};

}  // namespace kldx
