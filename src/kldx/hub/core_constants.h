#pragma once
// The per-frame constant records a render core uploads to the shaders, with
// their fixed layouts (32-bit words) and defaults.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kldx {

struct CoreConstantSet {
  std::array<uint32_t, 36> frame{};       // image options
  std::array<uint32_t, 184> render{};     // render options
  std::array<uint32_t, 20> occlusion{};   // ambient occlusion
  std::array<uint32_t, 364> reservoir{};  // reservoir-sampling (RTXDI) parameters

  std::span<std::byte, 144> frameBytes() { return std::as_writable_bytes(std::span<uint32_t, 36>(frame)); }
};

// The render-options word that switches the guide outputs on.
inline constexpr size_t kGuideSwitchWord = 6;

// Word `index` of a record as a float and back.
float constantFloat(std::span<const uint32_t> words, size_t index);
void setConstantFloat(std::span<uint32_t> words, size_t index, float value);
void setConstantInt(std::span<uint32_t> words, size_t index, int32_t value);

// The render-options defaults: zero except the words the shaders expect set.
void initRenderConstants(std::array<uint32_t, 184>& render);

struct FrameSettings;

// The tracing options of `frame` into the render-constant words the path
// tracer reads them from (gpu/path/scene_kernels.h): GI and its bounces,
// reflection, refraction and total bounces, ray termination, the clamp of
// secondary rays and the light samples of a light tree; and the surface
// options (gpu::shaders::SurfaceWord): transparent shadows, the coat, the
// bump and normal-map multipliers (0 where their switch is off).
void writeTracingConstants(const FrameSettings& frame, std::span<uint32_t> render);

// The fogs of `frame` into the render-constant words the path tracer reads
// them from (gpu/path/path_fog.h): the scattering fog, with its smoke and ground
// fog as texture mode `textureMode` asks (1 the built-in smoke; ground fog
// in any mode but 0), and the simple fogs but for their colours; all zero
// for a fog that is off.
void writeFogConstants(const FrameSettings& frame, int32_t textureMode, std::span<uint32_t> render);

// The simple fogs' colours as the kernels take them: `colours` (display
// values) divided by 2^`exposureStops` and the exposure colour, for each
// fog that `frame` has on.
void writeSimpleFogColours(const FrameSettings& frame, const std::array<std::array<float, 3>, 2>& colours,
                           float exposureStops, const std::array<float, 3>& exposureColour,
                           std::span<uint32_t> render);

// The scattering fog's graph words: `words` when the fog is on in texture
// mode 2, else -1 in all seven.
void writeFogGraphWords(const FrameSettings& frame, int32_t textureMode, const std::array<int32_t, 7>& words,
                        std::span<uint32_t> render);

// Every record of the set back to its defaults.
void resetConstantSet(CoreConstantSet& set);

}  // namespace kldx
