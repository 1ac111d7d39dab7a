// The class ids of the renderer plug-in types the direct exports create by id.
#pragma once

#include <cstdint>

// Gives compile-time names to the numeric ids by which plug-in types are told apart, so an id is
// spelled once and a mistyped name fails to compile where a mistyped number would not. The values
// are pairwise distinct and in no numeric order. Being inline, each constant is one object across
// all the sources that include it.
inline constexpr std::uint64_t kGeomStaticMeshId = 2004101812;
// Differs from the static mesh id above only in the last digit, as does the single-BRDF material
// id below (2004101810), so copy these whole.
inline constexpr std::uint64_t kNodeId = 2004101811;
inline constexpr std::uint64_t kSettingsDecalId = 148601036;
inline constexpr std::uint64_t kKeloDecalId = 148602045;
inline constexpr std::uint64_t kMtlMultiId = 2005052701;
inline constexpr std::uint64_t kMtlSingleBrdfId = 2004101810;
inline constexpr std::uint64_t kBrdfDiffuseId = 2004101901;
inline constexpr std::uint64_t kTexUserColorId = 2011052501;
inline constexpr std::uint64_t kTexUserScalarId = 2011052601;
inline constexpr std::uint64_t kTexAColorOpId = 2005072206;
inline constexpr std::uint64_t kUvwGenPlace2dId = 2008041904;
inline constexpr std::uint64_t kBitmapBufferId = 2004120511;
inline constexpr std::uint64_t kTexBitmapId = 2004120521;
inline constexpr std::uint64_t kInstancer2Id = 2012150649;
inline constexpr std::uint64_t kRenderViewId = 2004090101;
inline constexpr std::uint64_t kCameraPhysicalId = 2007012401;
inline constexpr std::uint64_t kCameraDomeId = 2005070800;
inline constexpr std::uint64_t kRenderChannelCryptomatteId = 2017062301;
inline constexpr std::uint64_t kRenderChannelExtraTexId = 2009190301;
inline constexpr std::uint64_t kRenderChannelLightSelectId = 2019012409;
// Needs the 64-bit type: 20051228000 is above the 32-bit limit of 4294967295, and kept in 32
// unsigned bits it would become 2871358816, an id not listed here.
inline constexpr std::uint64_t kTexAColorId = 20051228000;
inline constexpr std::uint64_t kTexSamplerId = 2005072201;
inline constexpr std::uint64_t kLightRectangleId = 2005110400;
inline constexpr std::uint64_t kLightIesId = 2007040501;
inline constexpr std::uint64_t kLightSpotId = 2005040411;
inline constexpr std::uint64_t kLightSphereId = 2006092700;
inline constexpr std::uint64_t kLightOmniId = 2004102150;
inline constexpr std::uint64_t kLightDomeId = 2006092800;
inline constexpr std::uint64_t kMayaLightDirectId = 2005030816;
inline constexpr std::uint64_t kSunLightId = 2006030100;
inline constexpr std::uint64_t kLightMeshId = 2009040601;
inline constexpr std::uint64_t kUvwGenEnvironmentId = 2004121202;
inline constexpr std::uint64_t kGeomMayaHairId = 2010021001;
inline constexpr std::uint64_t kGeomParticleSystemId = 2007111901;
inline constexpr std::uint64_t kExtMapChannelsId = 2017140716;
inline constexpr std::uint64_t kGeomMeshFileId = 2004121310;
// This id and the next are also too wide for 32 bits; any variable or parameter that carries an id
// must stay 64-bit.
inline constexpr std::uint64_t kSklShaderSimId = 20110223031;
inline constexpr std::uint64_t kSklShaderCacheId = 20110223051;
