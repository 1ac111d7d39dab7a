/*
 * Composites one source colour over one backdrop colour in a chosen layer mode, and converts
 * between colour spaces. A caller turns a four-character key into an index with findLayerBlendMode
 * and calls the function at that index of layerBlendModes. Those functions come from three
 * templates, which blend per channel, pick one whole colour, or swap HSL components through
 * rgbToHsl and hslToRgb. All three divide by the combined alpha, so colours go in and come out not
 * premultiplied. Nothing is remembered between calls; the mode table is constant.
 */
#include "kutils/imgfiles/blend_modes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KUtils {

namespace {

// The weights add up to 1, so a grey keeps its own value as its luminance.
float luminance(const BlendColor& c) { return std::fma(0.114f, c.b, std::fma(0.587f, c.g, 0.299f * c.r)); }

// Source-over with the blend B applied per channel.
template <float (*B)(float, float)>
void separable(const BlendColor& cb, const BlendColor& cs, BlendColor& out) {
  const float ab = cb.a, as = cs.a;
  // Combined coverage ab + as - ab * as: two alphas of 0.5 give 0.75.
  const float ao = std::fma(-as, ab, ab + as);
  // With both alphas 0 the division would be 1 / 0; k = 0 makes the colour black instead.
  const float k = (ab != 0.0f || as != 0.0f) ? 1.0f / ao : 0.0f;
  // Equals (1 - as) * ab * b + (1 - ab) * as * s + ab * as * B, so the blend counts only where
  // both layers cover. For normal with ab = 1, as = 0.5, b = 0.2, s = 0.8: 0.2 + 0.4 - 0.5 * 0.2 =
  // 0.5.
  auto mix = [&](float b, float s) { return (ab * b + as * s - ab * as * (b + s - B(b, s))) * k; };
  out = {mix(cb.r, cs.r), mix(cb.g, cs.g), mix(cb.b, cs.b), ao};
}

// Modes that choose a whole colour: the choice is made once, then blended as
// "normal" would blend it.
template <bool Darker>
void wholeColor(const BlendColor& cb, const BlendColor& cs, BlendColor& out) {
  // On equal luminance both variants take the source. With luminances 0.3 (backdrop) and 0.5
  // (source), the darker mode keeps the backdrop and the lighter one takes the source.
  const bool takeSource = Darker ? luminance(cb) >= luminance(cs) : !(luminance(cb) > luminance(cs));
  const float ab = cb.a, as = cs.a;
  const float ao = std::fma(-as, ab, ab + as);
  const float k = (ab != 0.0f || as != 0.0f) ? 1.0f / ao : 0.0f;
  auto mix = [&](float b, float s) { return (ab * b + as * s - ab * as * (b + s - (takeSource ? s : b))) * k; };
  out = {mix(cb.r, cs.r), mix(cb.g, cs.g), mix(cb.b, cs.b), ao};
}

enum class Component { Hue, Saturation, Color, Luminosity };

// The components that M names come from the source and the others from the backdrop; Color takes
// both hue and saturation from the source.
template <Component M>
void component(const BlendColor& cb, const BlendColor& cs, BlendColor& out) {
  float hb, sb, lb, hs, ss, ls;
  rgbToHsl(cb.r, cb.g, cb.b, hb, sb, lb);
  rgbToHsl(cs.r, cs.g, cs.b, hs, ss, ls);
  BlendColor x{};
  switch (M) {
    case Component::Hue: hslToRgb(hs, sb, lb, x.r, x.g, x.b); break;
    case Component::Saturation: hslToRgb(hb, ss, lb, x.r, x.g, x.b); break;
    case Component::Color: hslToRgb(hs, ss, lb, x.r, x.g, x.b); break;
    case Component::Luminosity: hslToRgb(hb, sb, ls, x.r, x.g, x.b); break;
  }
  const float ab = cb.a, as = cs.a;
  const float ao = std::fma(-as, ab, ab + as);
  const float k = (ab != 0.0f || as != 0.0f) ? 1.0f / ao : 0.0f;
  // Unlike in separable, the mixed colour x gets the full source weight as, and the source's own
  // colour does not appear.
  auto mix = [&](float xv, float b) { return (as * xv + ab * b - as * ab * b) * k; };
  out = {mix(x.r, cb.r), mix(x.g, cb.g), mix(x.b, cb.b), ao};
}

float normal(float, float s) { return s; }
float darken(float b, float s) { return std::min(b, s); }
float multiply(float b, float s) { return b * s; }
// A source of 0 cannot divide, so white stays white and anything else turns black. Otherwise b =
// 0.8, s = 0.5 gives 1 - 0.2 / 0.5 = 0.6.
float colorBurn(float b, float s) { return s != 0.0f ? std::max(0.0f, 1.0f - (1.0f - b) / s) : (b == 1.0f ? 1.0f : 0.0f); }
float linearBurn(float b, float s) { return std::max(b + s - 1.0f, 0.0f); }
float lighten(float b, float s) { return std::max(b, s); }
float screen(float b, float s) { return 1.0f - (1.0f - b) * (1.0f - s); }
// The test for b comes first, so black stays black even under s = 1; the second test avoids
// dividing by 0.
float colorDodge(float b, float s) { return b == 0.0f ? 0.0f : s == 1.0f ? 1.0f : std::min(1.0f, b / (1.0f - s)); }
float linearDodge(float b, float s) { return std::min(b + s, 1.0f); }
float overlay(float b, float s) { return b >= 0.5f ? 1.0f - 2.0f * (1.0f - b) * (1.0f - s) : 2.0f * b * s; }
// The branches meet at s = 0.5, where both return b.
float softLight(float b, float s) {
  return s >= 0.5f ? 2.0f * b * (1.0f - s) + std::sqrt(b) * (2.0f * s - 1.0f) : 2.0f * s * b + b * b * (1.0f - 2.0f * s);
}
// This is overlay with the two arguments exchanged: here the source picks the branch.
float hardLight(float b, float s) { return s >= 0.5f ? 1.0f - 2.0f * (1.0f - s) * (1.0f - b) : 2.0f * s * b; }
// Burns with 2s below one half and dodges with 2s - 1 from there on: b = 0.8, s = 0.25 gives 0.6,
// and b = 0.3, s = 0.75 also gives 0.6.
float vividLight(float b, float s) {
  if (s < 0.5f) {
    const float t = 2.0f * s;
    return t != 0.0f ? std::max(0.0f, 1.0f - (1.0f - b) / t) : 0.0f;
  }
  if (b == 0.0f) return 0.0f;
  const float t = ((s - 0.5f) + s) - 0.5f;
  return t == 1.0f ? 1.0f : std::min(1.0f, b / (1.0f - t));
}
// Both branches compute b + 2s - 1. For inputs in 0..1 the upper half can only overshoot 1 and the
// lower half only fall below 0, hence one bound each.
float linearLight(float b, float s) {
  return s >= 0.5f ? std::min((((s + b) - 0.5f) + s) - 0.5f, 1.0f) : std::max((2.0f * s + b) - 1.0f, 0.0f);
}
float pinLight(float b, float s) { return s >= 0.5f ? std::max(((s - 0.5f) + s) - 0.5f, b) : std::min(2.0f * s, b); }
// The backdrop picks the branch here, not the source. Apart from rounding, both come to 1 when b +
// s >= 1 and 0 otherwise, except that b = 0 stays 0.
float hardMix(float b, float s) {
  float v = 0.0f;
  if (b >= 0.5f) {
    const float t = ((s - 0.5f) + s) - 0.5f;
    v = t == 1.0f ? 1.0f : std::min(1.0f, b / (1.0f - t));
  } else {
    const float t = 2.0f * s;
    if (t != 0.0f && b != 0.0f) {
      const float burn = 1.0f - (1.0f - b) / t;
      v = burn > 0.0f ? burn : 0.0f;
    }
  }
  return v < 0.5f ? 0.0f : 1.0f;
}
float difference(float b, float s) { return std::fabs(b - s); }
float exclusion(float b, float s) { return std::max(s + b - 2.0f * s * b, 0.0f); }

// The order defines the indices that findLayerBlendMode returns, and normal must stay first
// because index 0 is also the answer for an unknown key. Keys are compared over four characters,
// so short ones end in a space.
constexpr LayerBlendMode kModes[kLayerBlendModeCount] = {
    {separable<normal>, {'n', 'o', 'r', 'm'}},      {separable<darken>, {'d', 'a', 'r', 'k'}},
    {separable<multiply>, {'m', 'u', 'l', ' '}},    {separable<colorBurn>, {'i', 'd', 'i', 'v'}},
    {separable<linearBurn>, {'l', 'b', 'r', 'n'}},  {wholeColor<true>, {'d', 'k', 'C', 'l'}},
    {separable<lighten>, {'l', 'i', 't', 'e'}},     {separable<screen>, {'s', 'c', 'r', 'n'}},
    {separable<colorDodge>, {'d', 'i', 'v', ' '}},  {separable<linearDodge>, {'l', 'd', 'd', 'g'}},
    {wholeColor<false>, {'l', 'g', 'C', 'l'}},      {separable<overlay>, {'o', 'v', 'e', 'r'}},
    {separable<softLight>, {'s', 'L', 'i', 't'}},   {separable<hardLight>, {'h', 'L', 'i', 't'}},
    {separable<vividLight>, {'v', 'L', 'i', 't'}},  {separable<linearLight>, {'l', 'L', 'i', 't'}},
    {separable<pinLight>, {'p', 'L', 'i', 't'}},    {separable<hardMix>, {'h', 'M', 'i', 'x'}},
    {separable<difference>, {'d', 'i', 'f', 'f'}},  {separable<exclusion>, {'s', 'm', 'u', 'd'}},
    {component<Component::Hue>, {'h', 'u', 'e', ' '}}, {component<Component::Saturation>, {'s', 'a', 't', ' '}},
    {component<Component::Color>, {'c', 'o', 'l', 'r'}}, {component<Component::Luminosity>, {'l', 'u', 'm', ' '}},
};

// Wraps t by one turn, then rises from p to q over the first sixth, holds q to one half, falls
// back by two thirds and stays at p. A NaN fails the comparisons and gives p.
float hue(float p, float q, float t) {
  if (t < 0.0f || std::isnan(t)) t += 1.0f;
  if (t > 1.0f) t -= 1.0f;
  if (t < 0.166667f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 0.666666f) return p + (q - p) * (0.666666f - t) * 6.0f;
  return p;
}

}  // namespace

const LayerBlendMode* layerBlendModes() { return kModes; }

int findLayerBlendMode(const char key[4]) {
  for (int i = 0; i < kLayerBlendModeCount; ++i)
    if (std::strncmp(kModes[i].key, key, 4) == 0) return i;
  return 0;
}

void rgbToHsl(float r, float g, float b, float& h, float& s, float& l) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = (mx + mn) * 0.5f;
  const float c = mx - mn;
  // Greys leave here, before the divisions by c and by the saturation denominator, which could be
  // 0.
  if (c == 0.0f) {
    h = s = 0.0f;
    return;
  }
  s = l >= 0.5f ? c / (2.0f - mx - mn) : c / (mx + mn);
  // For (1, 0.5, 0): d(g) = 0.583 and d(b) = 0.667, so h = 0.083, one twelfth of a turn.
  auto d = [&](float x) { return ((mx - x) * 0.16666667f + c * 0.5f) / c; };
  if (r == mx)
    h = d(b) - d(g);
  else if (g == mx)
    h = d(r) + 0.3333333f - d(b);
  else
    h = d(g) + 0.666666f - d(r);
  if (h < 0.0f) h += 1.0f;
  if (h > 1.0f) h -= 1.0f;
}

void hslToRgb(float h, float s, float l, float& r, float& g, float& b) {
  if (s == 0.0f) {
    r = g = b = l;
    return;
  }
  const float q = l >= 0.5f ? l + s - l * s : l * s + l;
  const float p = 2.0f * l - q;
  r = hue(p, q, h + 0.333333f);
  g = hue(p, q, h);
  b = hue(p, q, h - 0.333333f);
}

void cmykToRgb(float c, float m, float y, float k, float& r, float& g, float& b) {
  // Works out to k * v, so 1 means no ink: c = 1 with k = 0.5 gives red 0.5.
  auto one = [k](float v) { return std::clamp(1.0f - ((k - k * v) + 1.0f - k), 0.0f, 1.0f); };
  r = one(c);
  g = one(m);
  b = one(y);
}

void xyzToSrgb(float x, float y, float z, float& r, float& g, float& b) {
  auto gamma = [](float v) {
    v = v > 0.0031308f ? 1.055f * std::pow(v, 0.416667f) - 0.055f : 12.92f * v;
    return std::clamp(v, 0.0f, 1.0f);
  };
  r = gamma(3.24079f * x - 1.53715f * y - 0.498535f * z);
  g = gamma(-0.969256f * x + 1.875992f * y + 0.041556f * z);
  b = gamma(0.055648f * x - 0.204043f * y + 1.057311f * z);
}

void labToRgb(float L, float a, float b, float& red, float& green, float& blue) {
  // L runs from 0 to 100. L = 100 with a = b = 0 makes all three terms 1, which is the D65 white
  // scaled in below, and so white in sRGB.
  const float fy = L * 0.00862069f + 0.13793103f;
  const float fx = a * 0.002f + fy;
  const float fz = fy - b * 0.005f;
  auto inverse = [](float t) {
    const float cube = t * t * t;
    return cube > 0.008856f ? cube : (t - 0.137931f) * 0.12841916f;
  };
  xyzToSrgb(inverse(fx) * 0.95047f, inverse(fy), inverse(fz) * 1.08883f, red, green, blue);
}

// A header of 0..127 copies that many bytes plus one, -1..-127 repeats the next byte 1 - h times,
// and -128 does nothing: FE AA 01 01 02 becomes AA AA AA 01 02. Input that ends early gives a
// shorter result and no error, so the caller must check the size.
std::vector<uint8_t> decodePackBits(const uint8_t* input, size_t length) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < length) {
    const auto h = static_cast<int8_t>(input[i++]);
    if (h >= 0) {
      const size_t n = std::min<size_t>(static_cast<size_t>(h) + 1, length - i);
      out.insert(out.end(), input + i, input + i + n);
      i += n;
    } else if (h != -128) {
      if (i >= length) break;
      out.insert(out.end(), static_cast<size_t>(1 - h), input[i++]);
    }
  }
  return out;
}

}  // namespace KUtils
