/*
 * Evaluates colour curves on float colours and caches what is derived from them. sRGB goes through
 * polynomial-free roots on single values, gamma through a four-lane power, and other types leave
 * the colour alone. The integer tables are filled by running the same applyOne over the sample
 * values, so table reads and direct evaluation agree.
 */
#include "kutils/bitmaps/transfer_function.h"

#include <bit>
#include <cmath>
#include <mutex>

#include "kutils/maths/simd_pow.h"

namespace KUtils {
namespace {

float effectiveGammaOf(const TransferFunction::Description& d, int32_t inverse) {
  // Only the gamma type uses this exponent. Gamma 2.2 gives 2.2 forward and about 0.4545 inverted;
  // a gamma too close to zero gets a huge finite exponent instead of a division by zero.
  if (d.type != TransferFunction::kGamma) return 1.0f;
  if (!inverse) return d.gamma;
  return d.gamma > 1e-6f ? 1.0f / d.gamma : 1e18f;
}

// m * 2^e with m in [1, 2) for a positive finite normal float.
float splitExponent(float v, int& e) {
  // For example 6.0 has a stored exponent of 129, so e is 2 and the mantissa part is 1.5.
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  e = static_cast<int>((bits >> 23) & 0xFF) - 127;
  return std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
}

// The n-th root by Newton steps on the mantissa and a table for the part of
// the exponent that n does not divide.
template <int N>
float root(float v, float y, const float (&fractions)[N]) {
  // Written as a negated test so that NaN gives 0 as well as zero and negatives do.
  if (!(v > 0.0f)) return 0.0f;
  if (!std::isfinite(v)) return v;
  int e = 0;
  const float m = splitExponent(v, e);
  int q = e / N;
  int r = e % N;
  // C++ division truncates towards zero, but the fraction table needs r in 0..N-1. With N = 3 and
  // e = -4, q = -1 and r = -1 become q = -2 and r = 2.
  if (r < 0) {
    r += N;
    --q;
  }
  // The step count is fixed, so the caller's y must start near the root of a mantissa in [1, 2);
  // both callers pass the midpoint between 1 and the root of 2.
  for (int step = 0; step < 3; ++step) {
    float p = y;
    for (int k = 2; k < N; ++k) p *= y;
    y = (static_cast<float>(N - 1) * y + m / p) / static_cast<float>(N);
  }
  return std::ldexp(y * fractions[r], q);
}

// Entry r is 2^(r/N).
constexpr float kFifthRoots[5] = {1.0f, 1.1486983f, 1.3195079f, 1.5157166f, 1.7411011f};
constexpr float kCubeRoots[3] = {1.0f, 1.2599211f, 1.587401f};

}  // namespace

float srgbDecode(float x) {
  if (x < 0.04045f) return x * 0.07739938f;
  float c = (x + 0.055f) * 0.94786733f;
  // With c squared, its fifth root is the old c^0.4, so the product is c^2.4.
  c = c * c;
  return c * root(c, 1.0743492f, kFifthRoots);
}

float srgbEncode(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  const float v = root(x, 1.1299605f, kCubeRoots);
  // v is x^(1/3) and its fourth root x^(1/12); together they make x^(5/12), which is x^(1/2.4).
  return 1.055f * v * std::sqrt(std::sqrt(v)) - 0.055f;
}

TransferFunction::TransferFunction(const Description& description, int32_t inverse)
    : description_(description), inverse_(inverse), effectiveGamma_(effectiveGammaOf(description, inverse)) {}

TransferFunction::~TransferFunction() {
  for (IntegerLUT* lut : luts_) delete lut;
  luts_.freeMem();
}

TransferFunction* TransferFunction::fromDescription(int32_t type, float gamma) {
  if (type == kNone || type == 3) return nullptr;
  if (type == kGamma && std::fabs(gamma - 1.0f) < 1e-6f) return nullptr;
  return new TransferFunction(Description{type, gamma}, 1);
}

TransferFunction* TransferFunction::getInverse() {
  CriticalSectionGuard guard(lock_);
  // The inverse is owned here and has its own cache, so the inverse of the inverse is a further
  // object and not this one.
  if (!inverseFunction_) inverseFunction_ = std::make_unique<TransferFunction>(description_, inverse_ ? 0 : 1);
  return inverseFunction_.get();
}

const TransferFunction::IntegerLUT* TransferFunction::getIntegerLUT(int32_t kind) {
  if (kind == 0) return nullptr;
  CriticalSectionGuard guard(lock_);
  for (const IntegerLUT* lut : luts_) {
    if (lut->kind == kind) return lut;
  }
  auto lut = std::make_unique<IntegerLUT>();
  lut->kind = kind;
  const int32_t size = kind == 1 ? 256 : kind == 2 ? 65536 : 0;
  const float step = kind == 1 ? 0.003921569f : 1.5259022e-5f;
  lut->values = std::make_unique<float[]>(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) {
    const float x = static_cast<float>(i) * step;
    AColor c{{x, x, x}, 1.0f};
    applyOne(c);
    lut->values[i] = c.color.r;
  }
  luts_.setCount(luts_.count() + 1, true);
  luts_[luts_.count() - 1] = lut.get();
  return lut.release();
}

void TransferFunction::applyOne(AColor& c) const {
  if (description_.type == kSRGB) {
    applySRGB(c);
  } else if (description_.type == kGamma) {
    // Negative channels become 0 before the power; the fourth lane is padding, and alpha stays out
    // of it.
    alignas(16) float v[4] = {std::max(c.color.r, 0.0f), std::max(c.color.g, 0.0f), std::max(c.color.b, 0.0f), 0.0f};
    _mm_store_ps(v, pow_ps(_mm_load_ps(v), _mm_set1_ps(effectiveGamma_)));
    c.color = Color{v[0], v[1], v[2]};
  }
}

void TransferFunction::apply(AColor* colours, int32_t count) const {
  for (int32_t i = 0; i < count; ++i) applyOne(colours[i]);
}

void TransferFunction::applySRGB(AColor& c) const {
  float (*curve)(float) = inverse_ ? srgbDecode : srgbEncode;
  c.color = Color{curve(c.color.r), curve(c.color.g), curve(c.color.b)};
}

}  // namespace KUtils
