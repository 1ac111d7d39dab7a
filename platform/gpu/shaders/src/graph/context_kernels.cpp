#include "context_kernels.h"

#include <cmath>
#include <numbers>

#include "node_block.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {

namespace {

void uvwGenToTexture(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::array<float, 3> p = uvwInput(b, 4, 3, 1);
  b.write({p[0], p[1], p[2], 1.0f}, 4);
}

void vertexColorChannel(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write(b.texture(5, 3, 1, 4), 4);
}

// No strand: every output reads 0, colours opaque (the header carries the
// output's size).
void strandSampler(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // For the float output only the leading 0 is written; the colour output also gets the alpha of
  // 1.
  b.write({0, 0, 0, 1}, b.word(4) == 1 ? 1 : 4);
}

void hairInfo(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({0}, 1);
}

// An index n of 1.5 with k = 0 gives 0.25 / 6.25 = 0.04, and n = 1 with k = 0 reflects nothing.
float normalReflectance(float n, float k) {
  return ((n - 1.0f) * (n - 1.0f) + k * k) / ((n + 1.0f) * (n + 1.0f) + k * k);
}

void fresnel(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // Bit 4 of word 3 tells whether the index texture is connected. Without it the plain index in
  // word 4 is used.
  const float n = (b.word(3) & 4u) ? b.scalar(14, 3, 4) : b.number(4);
  b.write({normalReflectance(n, 0.0f)}, 1);
}

void complexFresnel(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const float gamma = b.number(14);
  Color4 out{0, 0, 0, 1};
  for (uint32_t i = 0; i < 3; ++i) {
    // Words 8 to 10 hold n and 11 to 13 hold k for red, green and blue.
    out[i] = normalReflectance(b.number(8 + i), b.number(11 + i));
    if (gamma != 0.0f && gamma != 1.0f) out[i] = std::pow(out[i], 1.0f / gamma);
  }
  b.write(out, 4);
}

// Head-on the view meets the normal: towards/away, perpendicular/parallel,
// shadow/light and distance blends sit at color1; Fresnel (type 2) at its
// reflectance.
void falloff(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  float t = b.integer(18) == 2 ? normalReflectance(b.number(23), 0.0f) : 0.0f;
  // Comes after the type's own value so that the blend input overrides it, for type 2 as well.
  if (b.word(30)) t = b.scalar(31, 5, 8);
  // This output is the blend weight itself, so it leaves before the two colours are read.
  if (b.word(4) == 1) {
    b.write({t}, 1);
    return;
  }
  b.write(mixColors(b.texture(10, 5, 2, 4), b.texture(14, 5, 4, 4), t), 4);
}

// Wavelengths (nm) the red, green and blue reflectances are taken at.
constexpr float kThinFilmWavelengths[] = {650.0f, 510.0f, 475.0f};

void thinFilm(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 map = b.texture(8, 3, 2, 4);
  const float low = b.number(12), high = b.number(13);
  // The map's mean moves between the limits: 100 to 500 with a mean of 0.25 gives 200. The unit
  // must be that of the wavelengths, as the cosine below takes their ratio.
  const float thickness = low + (high - low) * (map[0] + map[1] + map[2]) / 3.0f;
  const float outside = b.number(14), film = b.number(15), inside = b.number(16), gamma = b.number(17);
  const float r12 = (outside - film) / (outside + film), r23 = (film - inside) / (film + inside);
  Color4 out{0, 0, 0, 1};
  for (size_t i = 0; i < 3; ++i) {
    const float c = std::cos(4.0f * std::numbers::pi_v<float> * film * thickness / kThinFilmWavelengths[i]);
    const float cross = 2.0f * r12 * r23 * c;
    // The interference term enters both numerator and denominator. With indices 1, 1.5 and 1.5,
    // r12 is −0.2 and r23 is 0, which leaves 0.04 at every thickness.
    out[i] = (r12 * r12 + r23 * r23 + cross) / (1.0f + r12 * r12 * r23 * r23 + cross);
    if (gamma != 0.0f && gamma != 1.0f) out[i] = std::pow(out[i], 1.0f / gamma);
  }
  b.write(out, 4);
}

}  // namespace

void addContextKernels(std::map<std::string, NodeKernel>& kernels) {
  // Both strand samplers share one kernel. A name already present in the map is not replaced.
  kernels.insert({{"call_kelo_TexUVWGenToTexture", uvwGenToTexture},
                  {"call_kelo_TexMeshVertexColorChannel", vertexColorChannel},
                  {"call_kelo_TexHairSampler", strandSampler},
                  {"call_kelo_TexKeloFurSampler", strandSampler},
                  {"call_kelo_TexMaxHairInfo", hairInfo},
                  {"call_kelo_TexFresnel", fresnel},
                  {"call_kelo_TexComplexFresnel", complexFresnel},
                  {"call_kelo_TexFalloff", falloff},
                  {"call_kelo_TexThinFilm", thinFilm}});
}

}  // namespace gpu::shaders::node_kernels
