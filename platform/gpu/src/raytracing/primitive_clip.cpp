#include "raytracing/primitive_clip.h"

#include <algorithm>
#include <cmath>

namespace gpu {
namespace {

// Clip-space x and y stay within this many times w: 64 viewports across,
// far outside anything seen, and small enough that positions snapped to
// subpixels of a 16384-pixel target keep edge products within 64 bits.
constexpr float kClipGuardBand = 64.0f;
// The least w kept in front of the eye.
constexpr float kClipLeastW = 1e-5f;
constexpr int kClipPlanes = 6;

// The signed distance of p inside plane `plane` (negative outside).
float clipInsideBy(int plane, const float4& p) {
  switch (plane) {
    case 0: return p[3] - kClipLeastW;
    case 1: return p[2];
    case 2: return kClipGuardBand * p[3] - p[0];
    case 3: return kClipGuardBand * p[3] + p[0];
    case 4: return kClipGuardBand * p[3] - p[1];
    default: return kClipGuardBand * p[3] + p[1];
  }
}

bool clipPlaneApplies(int plane, bool depthClip) { return plane != 1 || depthClip; }

VertexOutput clipBetween(const VertexOutput& a, const VertexOutput& b, float t, UINT varyings) {
  VertexOutput v;
  for (int c = 0; c < 4; ++c) v.position[c] = a.position[c] + t * (b.position[c] - a.position[c]);
  for (UINT k = 0; k < varyings; ++k) v.varyings[k] = a.varyings[k] + t * (b.varyings[k] - a.varyings[k]);
  return v;
}

// Edge a -> b's crossing of the plane, whose distances there are da and db
// of opposite signs. The crossing is always taken from the inside end, so
// an edge shared by two polygons is cut at the same bits from both.
VertexOutput clipCrossing(const VertexOutput& a, const VertexOutput& b, float da, float db, UINT varyings) {
  if (da >= 0.0f) return clipBetween(a, b, da / (da - db), varyings);
  return clipBetween(b, a, db / (db - da), varyings);
}

}  // namespace

bool needsClipping(const VertexOutput* const* vertices, size_t count, bool depthClip) {
  for (int plane = 0; plane < kClipPlanes; ++plane) {
    if (!clipPlaneApplies(plane, depthClip)) continue;
    for (size_t i = 0; i < count; ++i) {
      if (!(clipInsideBy(plane, vertices[i]->position) >= 0.0f)) return true;
    }
  }
  return false;
}

size_t clipPrimitive(const VertexOutput* const* vertices, size_t count, UINT varyings, bool depthClip,
                     ClippedVertices& out) {
  ClippedVertices scratch;
  for (size_t i = 0; i < count; ++i) out[i] = *vertices[i];
  size_t n = count;
  const bool line = count == 2;
  for (int plane = 0; plane < kClipPlanes && n > 0; ++plane) {
    if (!clipPlaneApplies(plane, depthClip)) continue;
    size_t kept = 0;
    const size_t edges = line ? 1 : n;
    for (size_t i = 0; i < edges; ++i) {
      const VertexOutput& a = out[i];
      const VertexOutput& b = out[(i + 1) % n];
      const float da = clipInsideBy(plane, a.position), db = clipInsideBy(plane, b.position);
      // NaN positions count as outside.
      const bool aIn = da >= 0.0f, bIn = db >= 0.0f;
      if (aIn) scratch[kept++] = a;
      if (aIn != bIn && !std::isnan(da) && !std::isnan(db)) scratch[kept++] = clipCrossing(a, b, da, db, varyings);
      if (line && bIn) scratch[kept++] = b;
    }
    // A triangle cut to a sliver of fewer than three vertices is empty.
    n = (line ? kept == 2 : kept >= 3) ? kept : 0;
    std::copy_n(scratch.begin(), n, out.begin());
  }
  return n;
}

}  // namespace gpu
