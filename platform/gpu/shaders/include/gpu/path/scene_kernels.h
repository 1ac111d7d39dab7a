#pragma once
// The kernels of the ray-tracing library's frame exports: counter reset,
// the preview path tracer with its forward-ray hit group and shadow miss,
// the overlay update and the debug views. They read the scene's binding
// layout (space 0 of the scene table, space 1 of a geometry's table):
//   u2   s_output          RGB, 8 bytes a pixel: four halves (r, g, b, coverage)
//   u3   s_aaSum           16 bytes a pixel: sums of r, g, b and the count
//   u66  s_aaSqrDiff       16 bytes a pixel: sums of r², g², b², coverage
//   u26  s_RE_normDepth    8 bytes a pixel: halves (normal x, y, z, depth)
//   u28  s_RE_albedo       8 bytes a pixel: halves (r, g, b, 1)
//   u42  s_overlay         a 2-D texture
//   u54  s_stateSOA        345 words per persistent thread
//   u65  s_counters        five words; word 0 hands out work
//   t0   s_tlas            the top-level structure
//   t16  s_lights          the light list (light_sampling.h)
//   t17  s_lightTree       its tree over the local lights
//   t170+ s_textures       the scene textures, by slot
//   b4   s_imageOptions    the frame's image options: byte 136 the render
//                          elements the viewport shows (view-mode flags)
//   b5   s_options         the render constants: the environment's words
//                          (gpu/lights/environment_lookup.h), the tracing options
//                          (TracingWord), the scattering fog's words
//                          (gpu/path/path_fog.h, FogWord) and the cloud block
//                          (gpu/sky/sky_clouds.h)
//   b6   s_pfd             the per-frame record (camera from byte 48)
//   b7   s_control         the dispatch constants; words +44 and +48 are
//                          the top level's content flags (kMainContentFlag)
//   b0, t2, t3 space 1     a geometry's constants, interleaved vertices
//                          (floatsPerVertex floats each, position first) and
//                          triangles (three vertex indices each)
//   t18, t21-25, t170+     the instance records, material tables and
//   u99                    texture records the forward hit evaluates and
//                          the mip feedback it writes (gpu/path/material_hit.h)
//   t40  s_perlinNoiseArrs the gradient-noise table the noises of material
//                          and fog graphs read (gpu/graph/material_eval.h)
//   t100, t102, t103       the cloud shape noise, weather and cirrus maps
//                          the sky's cloud layer reads (gpu/sky/sky_clouds.h)
//
// What each computes:
// - sp_raygen_clearCounters: the five counter words become 0.
// - sp_raygen_stages_updateOverlay: persistent threads take overlay texels
//   from counter word 0 and clear them to (0, 0, 0, 0).
// - sp_raygen_stages_pathTracing: persistent threads take pixels from
//   counter word 0 until the device's share (width x rows, word +32) or the
//   end of this partial dispatch (word +40 when not 0) is reached. Pixel p is
//   local row p / width; with several devices (word +20 > 0) local row r is
//   image row (r / weight) x (word +20) + (word +24) + r mod weight. Each
//   pixel gets one path of the path_tracer.h integrator for sample index
//   word +0 through the render camera's ray from the per-frame record's
//   camera (gpu/path/camera_rays.h: every camera type, depth of field, clip
//   planes, shifts), at a random point of the pixel, surfaces of the
//   surface model (gpu/graph/surface_model.h) the forward hit found, bounded by
//   the tracing options of the render constants (TracingWord), through the
//   scattering fog when it is on (gpu/path/path_fog.h: its light along the
//   camera ray goes to Atmosphere, u86), the environment
//   for rays that leave the scene (its texture by their direction, else its
//   constant radiance: gpu/lights/environment_lookup.h), and, when the per-frame
//   record counts lights (+4, infinite ones +8),
//   direct light from one light of the list per hit (light_sampling.h);
//   the sample goes into the device's running sums in 32-bit floats, u3
//   (red, green, blue, the sample count) and u66 (their squares, the
//   coverage: 1 when the camera ray hit the scene, 0 when it left it or the
//   camera has no ray there), which sample 0 starts afresh; RGB takes their
//   mean (alpha the mean coverage). With view-mode flags in b4 the sample
//   is the element their lowest bit names in place of the beauty: 0x8
//   Lighting, 0x10 Specular, 0x20 GI, 0x40 Reflection, 0x80 Refraction,
//   0x100 Self-Illumination, 0x200 Atmosphere, 0x400 Background, 0x800
//   Diffuse Filter, 0x1000 and 0x2000 the object and material masks;
//   other flags keep the beauty. The sums stay on the device from frame to
//   frame, while RGB belongs to the frame's output set. A
//   ray through the pixel's centre gives normal (facing the camera) and
//   distance to normal-and-depth and the albedo to albedo, of the first
//   surface past clear glass (smooth, straight transmission of luminance
//   at least 0.5; up to 4 such surfaces, bent as a smooth solid's faces
//   bend the ray, the albedo tinted by what they pass); a miss writes
//   zeros; its motion goes to Velocity (gpu/path/path_velocity.h). The bound
//   element outputs take the path's light split (gpu/path/path_elements.h) and
//   its first hit's IDs (gpu/path/path_masks.h; words 37 to 39 of the forward
//   hit's scratch: instance index, object ID, material ID number; words 40
//   to 42 the hit point's world motion over a frame, from its geometry's
//   vertex velocities, gpu/path/material_hit.h; word 43 the light list's index
//   of a light's body hit, -1 for other hits). Every pixel depends only on its coordinates and the constants,
//   so any number of threads writes the same bytes.
//   While the main content flag (+44) is 0 the top level holds no instance:
//   every forward and shadow ray is a miss without being traced. Each
//   surface hit, the centre ray's too, first takes the decals over it
//   (gpu/path/decal_kernels.h), only while the decal flag (+48) is 1.
// - sp_closestHit_tri_traceForwardRay (ray type 6, 4-byte payload): the
//   hit's distance and world geometric normal go to words 0 to 3 of the
//   launching thread's scratch (u54), its albedo and emission to words 4 to
//   9: the instance's material as a camera ray sees it at the hit
//   (gpu/graph/material_eval.h: diffuse and emission of the preview; its
//   footprint the ray cone the path's ray left in words 10 and 11, width at
//   the origin and spread, path_tracer.h, widened to the hit), its shading
//   normal (the geometry's vertex normals blended, gpu/path/material_hit.h) to
//   words 15 to 17 and the rest of its surface model to words 18 to 36
//   (reflection colour, glossiness, Fresnel IOR, metalness, refraction
//   colour, refraction IOR and glossiness, thin walls, coat amount, colour,
//   glossiness and IOR, whether shadow rays pass it), as the surface
//   options (SurfaceWord) leave it: no coat with the coat off, the normal
//   map's tangent-plane part and the bump's slopes scaled by their
//   multipliers (0: the surface's own normal), shadows passing only with
//   transparent shadows on, the reflection glossiness not below the least,
//   a subsurface material's untinted diffuse (the albedo too) with
//   subsurface scattering off, an emission not multiplied by the opacity
//   divided by the opacity shown; or albedo
//   kPreviewAlbedo without emission for an instance without material (flags
//   word bit 24) or whose code resolves to none (the empty preview). A
//   light's body (flags bit 27, the light list's index in the low 24 bits)
//   has albedo 0 and sends, to words 12 to 14, the radiance its light shows
//   along the ray (light_sampling.h), which the path adds on the camera ray
//   only: its light reaches surfaces through the light list. The payload
//   becomes 1.
// - sp_anyHit_tri_traceForwardRay (non-opaque instances only): the hit
//   material's opacity as a camera ray sees it, as the surface options'
//   opacity mode shows it (shownOpacity), cuts the hit out
//   (gpu/path/material_hit.h, cutOut); lights' bodies, instances without
//   material and codes that resolve to none keep it.
// - sp_miss_traceForwardRay: the payload becomes 0.
// - miss_Shadow (ray type 0, 20-byte payload): word 0 becomes 0, the way to
//   the light is clear (tracers set it to 1 and skip closest hits), unless
//   the payload's count of solid faces passed in and out does not cancel
//   (gpu/path/shadow_kernels.h).
// - sp_callable_stage_generateCameraRay and its _test twin (callables, b6
//   only; parameters gpu/path/camera_rays.h's CameraRayCall): the ray the path
//   tracer starts from at the given pixel point and lens point.
// - debugClearOutputBuffer, debugDrawEnvironmentImportanceMap (one launch
//   per pixel, render width wide): the pixel's RGB becomes 0.
// - debugDrawSampleLocations, debugDrawEnvironmentImportanceSamples: the
//   pixel's RGB is copied into its overlay texel.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/raytracing.h"

namespace gpu::shaders {

// The instance-mask bits the scene's rays test: the six visibility bits. A
// hidden instance keeps the bits above them (the selection highlight, the
// fixed-mask bit), which must not make it visible.
inline constexpr UINT kVisibleInstanceMask = 0x3f;

// The pixels a path-tracing thread takes at a time: one per take kept every
// thread on the counter, and runs of 64 fill whole cache lines of every
// per-pixel output (one to sixteen bytes a pixel), so two threads never
// write into one line. Each thread takes runs until none is left, so a
// dispatch needs no more threads than the frame has runs.
inline constexpr UINT kPathPixelsPerTake = 64;

inline constexpr float kPreviewAlbedo = 0.5f;
// The preview's sky while the sky has no baked texture.
inline constexpr float kPreviewSky = 1.0f;
// Words of the render constants the preview reads (more in
// gpu/lights/environment_lookup.h).
inline constexpr UINT kEnvironmentTextureWord = 51;
inline constexpr UINT kEnvironmentRadianceWord = 56;
// Words of the render constants that carry the tracing options (the render
// core writes them from the renderer options, word kTracingWordsSet = 1 once
// it did; until then the options' defaults hold): GI on, GI (diffuse)
// bounces, reflection bounces, refraction bounces, total bounces (the bound
// of reflection and refraction bounces together with the GI bounces), ray
// termination on and its least and largest probability, the clamp of
// secondary contributions (0: none), the light samples each hit takes
// (each count held to kMostBounces, the samples to kMostLightSamples).
// Decals on and decals at glossy and GI bounces follow (gpu/path/decal_kernels.h).
namespace TracingWord {
inline constexpr UINT kGiOn = 67, kGiBounces = 68, kReflectionBounces = 69, kRefractionBounces = 70,
                      kTotalBounces = 73, kTerminationOn = 74, kMinTermination = 75, kMaxTermination = 76,
                      kSecondaryClamp = 77, kSet = 78, kLightSamples = 79, kDecalsOn = 80, kDecalsGlossyGi = 83;
}  // namespace TracingWord
// Words of the render constants that carry the surface options, written
// with the tracing options (until the switches word has kWrittenBit the
// defaults hold: all on, multipliers 1, no least glossiness, opacity
// drawn stochastically): the switches (kTransparentShadowsBit, kCoatBit,
// kSubsurfaceBit; kOpacityBit with opacity on and kOpacityStochasticBit
// beside it where partial opacities are drawn at random, not clipped;
// kReflectiveCausticsBit), the bump multiplier (0 with bumps off), the
// normal-map multiplier (0 with normal maps off), the least reflection
// glossiness and the emission multiplier (0 with emission off).
namespace SurfaceWord {
inline constexpr UINT kSwitches = 146, kBumpMultiplier = 147, kNormalMapMultiplier = 159, kMinGlossiness = 88,
                      kEmissionMultiplier = 89;
inline constexpr UINT kTransparentShadowsBit = 1, kCoatBit = 2, kSubsurfaceBit = 4, kOpacityBit = 8,
                      kOpacityStochasticBit = 16, kReflectiveCausticsBit = 32, kWrittenBit = 1u << 31;
}  // namespace SurfaceWord
// How opacity cuts surfaces: not at all (every surface solid), by a
// threshold of one half on opacity maps (constant opacities still drawn at
// random), or at random by the opacity except on the maps a material clips.
enum class OpacityMode { Off, Clip, Stochastic };
struct SurfaceOptions {
  bool transparentShadows = true;
  bool coatOn = true;
  float bumpMultiplier = 1;
  float normalMapMultiplier = 1;
  bool subsurfaceOn = true;
  OpacityMode opacity = OpacityMode::Stochastic;
  bool reflectiveCaustics = true;
  float minGlossiness = 0;
  float emissionMultiplier = 1;
};
// The surface options of the render constants bound at `optionsRegister`.
SurfaceOptions surfaceOptions(const Bindings& bindings, UINT optionsRegister);
struct SurfaceModel;
struct MaterialPreview;
// The surface model of `preview` as the options leave it: no coat with the
// coat off, no shadow rays passing with transparent shadows off, the
// reflection glossiness not below the least, the untinted diffuse of a
// subsurface material with subsurface scattering off.
SurfaceModel optionedSurfaceModel(const MaterialPreview& preview, const SurfaceOptions& options);
// The opacity a hit of `preview` shows under the options' opacity mode.
float shownOpacity(const MaterialPreview& preview, const SurfaceOptions& options);
// The render-constant register (b5) the frame's kernels read.
inline constexpr UINT kRenderOptionsRegister = 5;
inline constexpr UINT kPreviewBounces = 2;
// The most bounces of each kind (and in all) and light samples a hit takes
// that the kernels follow, whatever the constants say: the light samples
// are the light list's limit of shadow rays per intersection.
inline constexpr UINT kMostBounces = 64, kMostLightSamples = 17;
// Bounces after which Russian roulette may end a path.
inline constexpr UINT kRouletteStart = 3;
inline constexpr UINT kScratchWordsPerThread = 345;
// Hit records of one geometry, one per ray type.
inline constexpr UINT kRayTypes = 12;

// The top level's content flags in the dispatch constants: +44 is 1 when
// the main structure (t0) holds at least one instance, +48 when the decal
// structure (s_tlas_decals) holds at least one decal box; both are 0
// without a structure. A kernel skips tracing a structure whose flag is 0
// and takes the miss a trace would give, so the image never changes; the
// path tracer's decal step (gpu/path/decal_kernels.h) reads +48.
inline constexpr UINT kMainContentFlag = 44, kDecalContentFlag = 48;
// Whether the dispatch constants bound at `controlRegister` say the main
// structure holds an instance.
inline bool mainStructureHasContent(const Bindings& b, UINT controlRegister) {
  return b.constant<UINT>(controlRegister, kMainContentFlag) != 0;
}

// A ray-generation export running `run` with `bindings`.
inline ShaderExport rayGeneration(const char* name, std::vector<KernelBinding> bindings,
                                  std::function<void(const ShaderCall&)> run) {
  return {name, ShaderStage::RayGeneration, 0, 0, std::move(bindings), std::move(run)};
}

// The kernel standing in for a fixed export of that name, if it has one.
std::optional<ShaderExport> sceneKernel(const std::string& name);

}  // namespace gpu::shaders
