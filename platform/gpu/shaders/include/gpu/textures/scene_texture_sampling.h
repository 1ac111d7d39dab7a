#pragma once
// Sampling of the scene's textures by slot, for material and node kernels.
// Besides the slot views it reads the texture records and, when bound,
// writes the mip feedback the texture manager keeps textures resident by:
//   t25   s_texInfos         20-byte records per slot: flags, level-0 width
//                            and height, the smaller of the two, and the
//                            first resident level (-1: none)
//   t170+ s_textures         the slot views; a view's level 0 is the
//                            texture's first resident level
//   u99   s_texMinMipNeeded  five words per slot: the finest level asked
//                            for (atomic minimum; 256 none), then how many
//                            samples asked for levels 0, 1, 2 and 3
//
// The level asked for comes from the caller's footprint, the width of what
// one sample covers in texture coordinates (u, v in [0, 1] over the whole
// texture): log2 of footprint x the larger side of level 0, in whole
// levels, the finer level of the two a trilinear filter reads. The sample
// blends the two levels around that level of detail inside the resident
// range (clamped at its ends), each filtered bilinearly with wrapping. A
// negative or non-finite footprint asks for nothing: the finest resident
// level is read and no feedback is written.
//
// A texture whose record holds one channel (flags bits 0-1 zero) samples
// as grey: its red in all three colour channels. A tangent-space normal
// map the loader keeps as its unit normals' x and y (flags bit 0x40; its
// levels hold those two channels, red and green 0.5 (x + 1), 0.5 (y + 1))
// samples with the z they leave in blue, as 0.5 (z + 1) where bit 0x80 says
// the map's blue decodes as 2b - 1, else as z.
//
// A slot whose record says nothing is resident, or whose view is null,
// gives no sample, and the caller keeps its constant. Without records (t25
// holds none for the slot) the view is taken as the whole chain from
// level 0 and the footprint picks its level there.

#include <cstdint>
#include <optional>

#include "gpu/kernels.h"

namespace gpu::shaders {

inline constexpr UINT kTextureInfoRegister = 25;
inline constexpr UINT kTextureInfoSize = 20;
inline constexpr UINT kMipFeedbackRegister = 99;
// Levels whose samples the feedback counts.
inline constexpr UINT kMipFeedbackCountedLevels = 4;

// The slot's sample at (u, v) for a footprint of `footprint` texture
// coordinates; none when the slot has nothing to sample.
std::optional<float4> sampleSceneTexture(const Bindings& bindings, uint32_t slot, float u, float v, float footprint);

// Whether the slot's record says its texture holds one channel, which reads
// as grey; false without a record.
bool sceneTextureIsGrey(const Bindings& bindings, uint32_t slot);

// Whether the slot's record says its texels are stored sRGB-encoded, as the
// file they came from holds them; false without a record. Slots of the
// automatic colour space decode by it.
bool sceneTextureIsSrgbEncoded(const Bindings& bindings, uint32_t slot);

// The texture level a footprint asks for on a texture whose level 0 is
// `width` x `height` texels (0 for footprints below one texel); none for a
// footprint that asks for nothing.
std::optional<float> footprintLevelOfDetail(float footprint, uint32_t width, uint32_t height);

}  // namespace gpu::shaders
