/*
 * Prepares the data an NIS upscaling pass reads: a block of constants and two tables of filter
 * weights indexed by phase and tap. updateConfig validates the sizes and derives the constants.
 * The tables do not depend on it: each is computed on first request and then shared by reference
 * for the rest of the process. Both tables use the same tap layout, so one phase selects matching
 * rows from the two.
 */
#include "vendor/nis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vendor::nis {
namespace {

// Entries past the sixth stay 0 in every row.
constexpr int kUsedTaps = 6;

// The formula divides by x squared, so x = 0 gets its limit, 1, separately. At x = 1.5 the sines
// are -1 and 1, which gives -3 / 22.2, about -0.135.
float lanczos3(float x) {
  if (x == 0.0f) return 1.0f;
  if (std::fabs(x) >= 3.0f) return 0.0f;
  const double px = std::numbers::pi * x;
  return static_cast<float>(3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px));
}

// Phase p's taps lie at offsets -2 - p/64 ... 3 - p/64 from the sample.
Table makeScaler() {
  Table table{};
  for (int p = 0; p < kPhases; ++p) {
    const float t = static_cast<float>(p) / kPhases;
    float sum = 0.0f;
    for (int k = 0; k < kUsedTaps; ++k) sum += table[p][k] = lanczos3(static_cast<float>(k - 2) - t);
    // Six samples of the curve do not add up to exactly 1; dividing by their sum keeps a flat area
    // at its own brightness.
    for (int k = 0; k < kUsedTaps; ++k) table[p][k] /= sum;
  }
  // The published rows.
  table[0] = {0, 0, 1, 0, 0, 0, 0, 0};
  table[1] = {0.0029f, -0.0127f, 1.0000f, 0.0132f, -0.0034f, 0, 0, 0};
  table[32] = {0.0244f, -0.1357f, 0.6113f, 0.6113f, -0.1357f, 0.0244f, 0, 0};
  table[63] = {0, -0.0034f, 0.0132f, 1.0000f, -0.0127f, 0.0029f, 0, 0};
  return table;
}

// Between the published phases 0 and 32 the rows blend linearly; phases
// past 32 mirror those below it (phase 64 - p is phase p reversed over the
// six taps), as the scaler's do. Every row sums to 0.
Table makeUsm() {
  Table table{};
  const std::array<float, kTaps> first{0, -0.6001f, 1.2002f, -0.6001f, 0, 0, 0, 0};
  const std::array<float, kTaps> middle{0.0132f, -0.3394f, 0.3262f, 0.3262f, -0.3394f, 0.0132f, 0, 0};
  for (int p = 0; p <= 32; ++p) {
    const float w = static_cast<float>(p) / 32.0f;
    // Phase 16 has w = 0.5, so its tap 2 is (1.2002 + 0.3262) / 2 = 0.7632.
    for (int k = 0; k < kTaps; ++k) table[p][k] = (1.0f - w) * first[k] + w * middle[k];
  }
  // Runs after the blend because it reads rows 31 down to 1: phase 33 copies phase 31, and phase
  // 63 copies phase 1.
  for (int p = 33; p < kPhases; ++p) {
    for (int k = 0; k < kUsedTaps; ++k) table[p][k] = table[kPhases - p][kUsedTaps - 1 - k];
  }
  table[0] = first;
  table[32] = middle;
  return table;
}

}  // namespace

bool updateConfig(Config& config, float sharpness, uint32_t inputViewportOriginX, uint32_t inputViewportOriginY,
                  uint32_t inputViewportWidth, uint32_t inputViewportHeight, uint32_t inputTextureWidth,
                  uint32_t inputTextureHeight, uint32_t outputViewportOriginX, uint32_t outputViewportOriginY,
                  uint32_t outputViewportWidth, uint32_t outputViewportHeight, uint32_t outputTextureWidth,
                  uint32_t outputTextureHeight) {
  // Zero sizes are refused before they can become divisors, and the caller's config keeps its old
  // contents on failure.
  if (inputViewportWidth == 0 || inputViewportHeight == 0 || outputViewportWidth == 0 || outputViewportHeight == 0 ||
      inputTextureWidth == 0 || inputTextureHeight == 0 || outputTextureWidth == 0 || outputTextureHeight == 0)
    return false;
  Config made{};
  made.sharpness = std::clamp(sharpness, 0.0f, 1.0f);
  // Sharpening grows with the setting; its effect is bounded so that edges
  // do not ring.
  made.sharpStrength = 0.5f * made.sharpness;
  // A sharpness of 0.5 gives a strength of 0.25 and a limit of 0.125.
  made.sharpLimit = 0.25f * made.sharpness;
  // Source texels per output pixel: 1280 to 1920 gives about 0.667.
  made.scaleX = static_cast<float>(inputViewportWidth) / static_cast<float>(outputViewportWidth);
  made.scaleY = static_cast<float>(inputViewportHeight) / static_cast<float>(outputViewportHeight);
  made.srcNormX = 1.0f / static_cast<float>(inputTextureWidth);
  made.srcNormY = 1.0f / static_cast<float>(inputTextureHeight);
  made.dstNormX = 1.0f / static_cast<float>(outputTextureWidth);
  made.dstNormY = 1.0f / static_cast<float>(outputTextureHeight);
  made.inputViewportOriginX = inputViewportOriginX;
  made.inputViewportOriginY = inputViewportOriginY;
  made.inputViewportWidth = inputViewportWidth;
  made.inputViewportHeight = inputViewportHeight;
  made.outputViewportOriginX = outputViewportOriginX;
  made.outputViewportOriginY = outputViewportOriginY;
  made.outputViewportWidth = outputViewportWidth;
  made.outputViewportHeight = outputViewportHeight;
  config = made;
  return true;
}

const Table& scalerCoefficients() {
  static const Table table = makeScaler();
  return table;
}

const Table& usmCoefficients() {
  static const Table table = makeUsm();
  return table;
}

}  // namespace vendor::nis
