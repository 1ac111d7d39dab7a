#pragma once
// The image-scaling upscaler's data, our own in place of the NVIDIA Image
// Scaling SDK's: the 256-byte configuration block the scaler reads, filled
// from the sharpness and the input and output sizes, and the 64-phase,
// 8-tap scaler and unsharp-mask coefficient tables. The tables are ours: a
// normalised 6-tap Lanczos-3 filter and zero-sum sharpening rows, holding
// the published rows of phases 0, 1, 32 and 63 (scaler) and 0 and 32
// (unsharp mask) exactly.
#include <array>
#include <cstdint>
#include <string>

namespace vendor::nis {

inline constexpr int kPhases = 64;
inline constexpr int kTaps = 8;
using Table = std::array<std::array<float, kTaps>, kPhases>;

// The block the scaler kernel reads as its constant buffer.
struct alignas(256) Config {
  float sharpness;       // 0 to 1
  float sharpStrength;   // how much of the unsharp mask is added
  float sharpLimit;      // the most a pixel may change by sharpening
  float scaleX;          // input pixels per output pixel
  float scaleY;
  float srcNormX;        // 1 / input texture size
  float srcNormY;
  float dstNormX;        // 1 / output texture size
  float dstNormY;
  uint32_t inputViewportOriginX;
  uint32_t inputViewportOriginY;
  uint32_t inputViewportWidth;
  uint32_t inputViewportHeight;
  uint32_t outputViewportOriginX;
  uint32_t outputViewportOriginY;
  uint32_t outputViewportWidth;
  uint32_t outputViewportHeight;
  uint32_t reserved[47];
};
static_assert(sizeof(Config) == 256);

// Fills `config` for upscaling the input viewport into the output one;
// false (leaving it unchanged) for an empty viewport or texture.
bool updateConfig(Config& config, float sharpness, uint32_t inputViewportOriginX, uint32_t inputViewportOriginY,
                  uint32_t inputViewportWidth, uint32_t inputViewportHeight, uint32_t inputTextureWidth,
                  uint32_t inputTextureHeight, uint32_t outputViewportOriginX, uint32_t outputViewportOriginY,
                  uint32_t outputViewportWidth, uint32_t outputViewportHeight, uint32_t outputTextureWidth,
                  uint32_t outputTextureHeight);

// The scaler as a compute kernel of the software GPU, in groups of 32 x 24
// output pixels: t0 the image, t1 and t2 the scaler and unsharp-mask tables
// (2 x 64 texels of four floats: a phase's eight taps), the configuration
// at b0 space 1, u0 the output. Each output pixel is the separable 6 x 6
// filter of the scaler rows at its phase around its source position, plus
// sharpStrength × the unsharp-mask detail (its rows in one direction with
// the scaler's in the other, both directions averaged) limited to
// ±sharpLimit, clamped to [0, 1]. The bytecode token registers it.
const std::string& scalerKernelToken();

const Table& scalerCoefficients();
const Table& usmCoefficients();

}  // namespace vendor::nis
