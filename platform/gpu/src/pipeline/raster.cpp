// Drawing: vertices through the vertex kernel, triangles and lines cut to
// their part in front of the eye (primitive_clip.h) and rasterised with the
// top-left rule on pixel centres, then the pixel kernel,
// the depth test and blending into up to eight targets. The target is cut
// into tiles that the thread pool shares; inside a tile the primitives run
// in order, so every pixel comes out the same on every run.
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "pipeline/binding.h"
#include "device/device.h"
#include "raytracing/edge_quotients.h"
#include "device/format_info.h"
#include "gpu/cpu_features.h"
#include "device/half_encode.h"
#include "pipeline/pipeline_state.h"
#include "raytracing/primitive_clip.h"
#include "pipeline/root_signature.h"
#include "device/work.h"

namespace gpu {
namespace {

constexpr const char* kDraw = "ID3D12GraphicsCommandList::DrawIndexedInstanced";
constexpr INT64 kSubpixels = 256;  // vertex positions snap to 1/256 pixel
// Tiles are as wide as the longest run a kernel is handed and hold 256
// pixels.
constexpr LONG kRasterTileWidth = kMaxRowPixels;
static_assert(256 % kRasterTileWidth == 0, "a tile's rows must make up its 256 pixels");
constexpr LONG kRasterTileHeight = 256 / kRasterTileWidth;
// Draws of fewer vertices shade them on the calling thread.
constexpr UINT64 kPooledVertices = 256;

struct ScreenVertex {
  INT64 x, y;     // subpixels
  float fx, fy;   // pixels
  float z;        // viewport depth
  float invW;
  std::array<float, kMaxVaryings> varyings;  // divided by w
};

struct Primitive {
  std::array<ScreenVertex, 3> v;
  bool line;
  INT64 area;  // twice the signed area in subpixels squared, triangles only
  // Every vertex's depth in [0, 1/2], triangles only: no weighted sum of
  // them leaves [0, 1], so the depth clip passes every covered pixel.
  bool depthSafe;
  LONG minX, minY, maxX, maxY;  // pixel bounds, inclusive
};

// How a pixel's result reaches a target: integers copied, colours
// encoded over the texel, or blended with it (or masked) after reading it.
enum class TargetWrite : std::uint8_t { Integer, Encode, Blend };

struct Target {
  Resource* resource = nullptr;
  BYTE* bytes = nullptr;
  UINT rowPitch = 0;
  UINT texel = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT width = 0, height = 0;
  TargetWrite write = TargetWrite::Encode;
  // Half floats a texel for the run path's packed writes; 0 for any other
  // format.
  UINT halfChannels = 0;
};

UINT halfChannelsOf(DXGI_FORMAT format) {
  switch (inlineCodecOf(format)) {
    case InlineCodec::Half4: return 4;
    case InlineCodec::Half2: return 2;
    case InlineCodec::Half1: return 1;
    default: return 0;
  }
}

bool isIntegerFormat(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R32_SINT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R32G32_SINT:
    case DXGI_FORMAT_R32G32_UINT:
    case DXGI_FORMAT_R32G32B32A32_SINT:
    case DXGI_FORMAT_R32G32B32A32_UINT:
      return true;
    default:
      return false;
  }
}

bool compare(D3D12_COMPARISON_FUNC f, float a, float b) {
  switch (f) {
    case D3D12_COMPARISON_FUNC_NEVER: return false;
    case D3D12_COMPARISON_FUNC_LESS: return a < b;
    case D3D12_COMPARISON_FUNC_EQUAL: return a == b;
    case D3D12_COMPARISON_FUNC_LESS_EQUAL: return a <= b;
    case D3D12_COMPARISON_FUNC_GREATER: return a > b;
    case D3D12_COMPARISON_FUNC_NOT_EQUAL: return a != b;
    case D3D12_COMPARISON_FUNC_GREATER_EQUAL: return a >= b;
    default: return true;
  }
}

float factor(D3D12_BLEND b, const float4& src, const float4& dst, int channel) {
  switch (b) {
    case D3D12_BLEND_ZERO: return 0.0f;
    case D3D12_BLEND_ONE: return 1.0f;
    case D3D12_BLEND_SRC_COLOR: return src[channel];
    case D3D12_BLEND_INV_SRC_COLOR: return 1.0f - src[channel];
    case D3D12_BLEND_SRC_ALPHA: return src[3];
    case D3D12_BLEND_INV_SRC_ALPHA: return 1.0f - src[3];
    case D3D12_BLEND_DEST_ALPHA: return dst[3];
    case D3D12_BLEND_INV_DEST_ALPHA: return 1.0f - dst[3];
    case D3D12_BLEND_DEST_COLOR: return dst[channel];
    case D3D12_BLEND_INV_DEST_COLOR: return 1.0f - dst[channel];
  }
  return 1.0f;
}

float combine(D3D12_BLEND_OP op, float s, float d) {
  switch (op) {
    case D3D12_BLEND_OP_SUBTRACT: return s - d;
    case D3D12_BLEND_OP_REV_SUBTRACT: return d - s;
    case D3D12_BLEND_OP_MIN: return std::min(s, d);
    case D3D12_BLEND_OP_MAX: return std::max(s, d);
    default: return s + d;
  }
}

// Edge function of a -> b at p: positive on the inside of a triangle of
// positive area.
INT64 edge(const ScreenVertex& a, const ScreenVertex& b, INT64 px, INT64 py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Pixels on an edge belong to the triangle when the edge is a top edge (flat,
// going right) or a left edge (going up), for triangles of positive area.
bool topLeft(const ScreenVertex& a, const ScreenVertex& b) {
  const INT64 dy = b.y - a.y;
  return dy < 0 || (dy == 0 && b.x - a.x > 0);
}

// Quotients rounded down and up, for a positive divisor.
INT64 floorDiv(INT64 a, INT64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
INT64 ceilDiv(INT64 a, INT64 b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// Narrows [first, last] to the pixel offsets k an edge covers, whose
// function is at + k * step: above 0, or 0 on a top-left edge. The function
// is linear in k, so they are one run; with three edges, a row's covered
// pixels are the run all three keep.
void coveredSpan(INT64 at, INT64 step, bool topLeftEdge, INT64& first, INT64& last) {
  const INT64 least = topLeftEdge ? 0 : 1;  // the smallest value covered
  if (step > 0) {
    first = std::max(first, ceilDiv(least - at, step));
  } else if (step < 0) {
    last = std::min(last, floorDiv(at - least, -step));
  } else if (at < least) {
    last = first - 1;
  }
}

// The weights of a primitive's vertices at the centre of pixel (x, y), on
// the primitive's plane whether or not the pixel is covered.
std::array<float, 3> weightsAt(const Primitive& prim, LONG x, LONG y) {
  const auto& v = prim.v;
  if (prim.line) {
    const float dx = v[1].fx - v[0].fx, dy = v[1].fy - v[0].fy;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float along = static_cast<float>(xMajor ? x : y) + 0.5f - (xMajor ? v[0].fx : v[0].fy);
    const float t = along / (xMajor ? dx : dy);
    return {1.0f - t, t, 0.0f};
  }
  const INT64 px = INT64{x} * kSubpixels + kSubpixels / 2;
  const INT64 py = INT64{y} * kSubpixels + kSubpixels / 2;
  const double area = static_cast<double>(prim.area);
  return {static_cast<float>(edge(v[1], v[2], px, py) / area), static_cast<float>(edge(v[2], v[0], px, py) / area),
          static_cast<float>(edge(v[0], v[1], px, py) / area)};
}

// A vertex value (depth or 1/w) interpolated linearly in screen space
// under `weights`.
float interpolatedAt(const Primitive& prim, const std::array<float, 3>& weights, float ScreenVertex::*value) {
  const UINT per = prim.line ? 2 : 3;
  float sum = 0.0f;
  for (UINT j = 0; j < per; ++j) sum += weights[j] * prim.v[j].*value;
  return sum;
}

// The first `count` varyings under `weights` into `out`, whose later ones
// are left alone. Attributes were divided by w at the vertices; dividing the
// interpolated sums by the interpolated 1/w makes them perspective-correct.
void varyingsInto(const Primitive& prim, const std::array<float, 3>& weights, float invW, UINT count,
                  std::array<float, kMaxVaryings>& out) {
  const UINT per = prim.line ? 2 : 3;
  for (UINT k = 0; k < count; ++k) {
    float sum = 0.0f;
    for (UINT j = 0; j < per; ++j) sum += weights[j] * prim.v[j].varyings[k];
    out[k] = sum / invW;
  }
}

std::array<float, kMaxVaryings> varyingsAt(const Primitive& prim, const std::array<float, 3>& weights, UINT count) {
  std::array<float, kMaxVaryings> out{};
  varyingsInto(prim, weights, interpolatedAt(prim, weights, &ScreenVertex::invW), count, out);
  return out;
}

// The first `count` varyings' coarse derivatives over the 2 x 2 quad whose
// top-left pixel is (qx, qy), the same for each of its pixels. Only the
// first `count` are set and read: a tile's quads are made for every
// primitive it meets, so they are not zeroed.
struct QuadDerivatives {
  LONG qx = -1, qy = -1;  // the quad they were taken for; -1 for none yet
  std::array<float, kMaxVaryings> ddx;
  std::array<float, kMaxVaryings> ddy;
};

void takeQuadDerivatives(const Primitive& prim, LONG qx, LONG qy, UINT count, QuadDerivatives& out) {
  const auto corner = varyingsAt(prim, weightsAt(prim, qx, qy), count);
  const auto right = varyingsAt(prim, weightsAt(prim, qx + 1, qy), count);
  const auto below = varyingsAt(prim, weightsAt(prim, qx, qy + 1), count);
  for (UINT k = 0; k < count; ++k) {
    out.ddx[k] = right[k] - corner[k];
    out.ddy[k] = below[k] - corner[k];
  }
  out.qx = qx;
  out.qy = qy;
}

// The first `Channels` channels of target t's colour of outputs 0 to n - 1,
// one after another: a copy of a size known here, where a size known only
// at run time would be a library call per pixel.
template <size_t Channels>
void packColours(const std::array<PixelOutput, kMaxRowPixels>& outputs, size_t t, size_t n, float* values) {
  for (size_t i = 0; i < n; ++i) std::copy_n(outputs[i].colour[t].begin(), Channels, values + Channels * i);
}

// The edge functions of a run's first pixel and their steps one pixel right.
struct RunEdges {
  std::array<INT64, 3> at;
  std::array<INT64, 3> step;

  // Edge function j at the run's pixel i.
  double edgeAt(size_t j, INT64 i) const { return static_cast<double>(at[j] + i * step[j]); }
  // The vertices' weights at the run's pixel i, for a triangle of twice
  // this area.
  std::array<float, 3> weights(INT64 i, double area) const {
    return {static_cast<float>(edgeAt(0, i) / area), static_cast<float>(edgeAt(1, i) / area),
            static_cast<float>(edgeAt(2, i) / area)};
  }
};

// A triangle's depth, 1/w and varyings over a run of one row, each an array
// over the run's pixels: the steps of weightsAt, interpolatedAt and
// varyingsInto in their order, four pixels at a time where SSE2 is and
// eight where AVX2 is (the same operations lane by lane give the same
// bits). The arrays run on to a multiple of four (or eight) pixels, the
// pixels past the run extrapolated.
struct RunInterpolation {
  static_assert(kMaxRowPixels % 8 == 0, "runs are interpolated eight pixels at a time");
  std::array<std::array<float, kMaxRowPixels>, 3> weights;
  std::array<float, kMaxRowPixels> z, invW;
  std::array<std::array<float, kMaxRowPixels>, kMaxVaryings> varyings;

  void interpolate(const Primitive& prim, const RunEdges& edges, size_t n, UINT count) {
#if defined(__SSE2__)
    if (avx2Available()) return interpolateEights(prim, edges, n, count);
#endif
    const size_t lanes = (n + 3) & ~size_t{3};
    const double area = static_cast<double>(prim.area);
    const auto& v = prim.v;
#if defined(__SSE2__)
    for (size_t j = 0; j < 3; ++j) edgeQuotientsOfRun(edges.at[j], edges.step[j], lanes, area, weights[j].data());
    const auto sum = [&](size_t i, float a, float b, float c) {
      __m128 s = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_loadu_ps(&weights[0][i]), _mm_set1_ps(a)));
      s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(&weights[1][i]), _mm_set1_ps(b)));
      return _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(&weights[2][i]), _mm_set1_ps(c)));
    };
    for (size_t i = 0; i < lanes; i += 4) {
      _mm_storeu_ps(&z[i], sum(i, v[0].z, v[1].z, v[2].z));
      const __m128 w = sum(i, v[0].invW, v[1].invW, v[2].invW);
      _mm_storeu_ps(&invW[i], w);
      for (UINT k = 0; k < count; ++k) {
        _mm_storeu_ps(&varyings[k][i], _mm_div_ps(sum(i, v[0].varyings[k], v[1].varyings[k], v[2].varyings[k]), w));
      }
    }
#else
    for (size_t i = 0; i < lanes; ++i) {
      const std::array<float, 3> w = edges.weights(static_cast<INT64>(i), area);
      for (size_t j = 0; j < 3; ++j) weights[j][i] = w[j];
      z[i] = interpolatedAt(prim, w, &ScreenVertex::z);
      invW[i] = interpolatedAt(prim, w, &ScreenVertex::invW);
      std::array<float, kMaxVaryings> out;
      varyingsInto(prim, w, invW[i], count, out);
      for (UINT k = 0; k < count; ++k) varyings[k][i] = out[k];
    }
#endif
  }

#if defined(__SSE2__)
  // interpolate's steps eight pixels at a time.
  __attribute__((target("avx2"))) void interpolateEights(const Primitive& prim, const RunEdges& edges, size_t n,
                                                         UINT count) {
    const size_t lanes = (n + 7) & ~size_t{7};
    const double area = static_cast<double>(prim.area);
    const auto& v = prim.v;
    for (size_t j = 0; j < 3; ++j) edgeQuotientsOfRun(edges.at[j], edges.step[j], lanes, area, weights[j].data());
    for (size_t i = 0; i < lanes; i += 8) {
      _mm256_storeu_ps(&z[i], eightSums(i, v[0].z, v[1].z, v[2].z));
      const __m256 w = eightSums(i, v[0].invW, v[1].invW, v[2].invW);
      _mm256_storeu_ps(&invW[i], w);
      for (UINT k = 0; k < count; ++k) {
        _mm256_storeu_ps(&varyings[k][i],
                         _mm256_div_ps(eightSums(i, v[0].varyings[k], v[1].varyings[k], v[2].varyings[k]), w));
      }
    }
  }

  // The vertices' values a, b and c under pixels i to i + 7's weights,
  // summed from 0 in the vertices' order.
  [[gnu::always_inline]] __attribute__((target("avx2"))) __m256 eightSums(size_t i, float a, float b, float c) const {
    __m256 s = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_loadu_ps(&weights[0][i]), _mm256_set1_ps(a)));
    s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_loadu_ps(&weights[1][i]), _mm256_set1_ps(b)));
    return _mm256_add_ps(s, _mm256_mul_ps(_mm256_loadu_ps(&weights[2][i]), _mm256_set1_ps(c)));
  }
#endif
};

class Draw {
 public:
  Draw(Execution& e, PipelineState& p, const DrawCall& call) : e_(e), p_(p), s_(p.settings()), call_(call) {}

  void run();

 private:
  void report(testing::MessageId id, const std::string& why) {
    e_.device().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, id,
                       std::string(kDraw) + ": " + why + " (list " + e_.listLabel() + ")");
  }
  bool bindTargets();
  // A buffer reached by GPU address, held and checked for `state`.
  BYTE* buffer(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size, D3D12_RESOURCE_STATES state);
  void shadeVertices(const Bindings& bindings);
  void assemble();
  // `quad` holds the derivatives of the pixel's quad when taken already;
  // else they are taken into it. `in` and `out` serve every pixel of one
  // primitive in one tile: the parts a pixel sets are set anew for each.
  void shadePixel(LONG x, LONG y, const std::array<float, 3>& weights, const Primitive& prim, QuadDerivatives& quad,
                  PixelInput& in, PixelOutput& out) const;
  // Covered pixels x to x + count - 1 of row y of a kernel that reads only
  // its position, where no depth test or clip needs the depth: their
  // centres straight to the kernel, through its row entry when it has one,
  // and the run's results written a target at a time.
  void shadeRun(LONG x, LONG y, LONG count, const PixelInput& in) const;
  // The same for a kernel that reads its varyings but no derivatives: each
  // pixel's weights, depth, 1/w and varyings as shadePixel takes them, from
  // `edges` (the edge functions at pixel x and their steps one pixel
  // right), through its interpolated row entry when it has one, and the
  // run's results written a target at a time.
  void shadeInterpolatedRun(LONG x, LONG y, LONG count, const Primitive& prim, const RunEdges& edges,
                            PixelInput& in) const;
  // Writes a run's outputs, whole where every pixel was written into a
  // half-float target the kernel's results are encoded into, else pixel by
  // pixel for those written.
  void writeRun(LONG x, LONG y, size_t count, const std::array<PixelOutput, kMaxRowPixels>& outputs,
                const std::array<bool, kMaxRowPixels>& written, bool all) const;
  // The kernel's entries for the targets in outputs[0..count), zeroed
  // before each pixel, a target at a time, but for the colours of the first
  // `setByKernel` targets, which the kernel sets whole.
  void clearOutputs(PixelOutput* outputs, size_t count, size_t setByKernel = 0) const;
  void writeTargets(LONG x, LONG y, const PixelOutput& out) const;
  void writeTarget(size_t i, LONG x, LONG y, const PixelOutput& out) const;
  void rasterise(const Bindings& bindings, const Primitive& prim, LONG x0, LONG y0, LONG x1, LONG y1) const;

  Execution& e_;
  PipelineState& p_;
  const GraphicsSettings& s_;
  const DrawCall call_;
  std::vector<Target> targets_;
  Target depth_;
  bool depthTest_ = false;
  D3D12_RECT clip_{};
  D3D12_VIEWPORT viewport_{};
  std::vector<VertexOutput> vertices_;
  std::vector<Primitive> primitives_;
  std::shared_ptr<const void> prepared_;  // the pixel kernel's draw-wide tables
  bool derivatives_ = true;               // whether the pixel kernel reads ddx and ddy
  bool interpolates_ = true;              // whether it reads varyings, depth or 1/w
  mutable std::atomic<bool> inputOutOfRange_{false};
  // Each thread's outputs of a run, made once a draw; no kernel waits on
  // pool work, so a thread runs one run at a time.
  mutable tbb::enumerable_thread_specific<std::array<PixelOutput, kMaxRowPixels>> runOutputs_;
};

BYTE* Draw::buffer(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size, D3D12_RESOURCE_STATES state) {
  return e_.bufferBytes(address, size, state, kDraw);
}

bool Draw::bindTargets() {
  const auto targetOf = [&](const TargetBinding& t, D3D12_RESOURCE_STATES state, Target& out) {
    TrackedObject* o = TrackedObject::acquire(t.resource);
    if (!o) return false;
    e_.hold(o);
    auto* r = static_cast<Resource*>(o);
    if (t.mip >= r->subresourceCount()) return false;
    e_.use(*r, t.mip, state, kDraw);
    const SubresourceLayout& l = r->layout(t.mip);
    out = Target{r, r->bytes() + l.placed.Offset, l.placed.Footprint.RowPitch, bytesPerTexel(t.format), t.format,
                 l.placed.Footprint.Width, l.placed.Footprint.Height};
    return true;
  };
  const UINT count = std::min<UINT>(s_.renderTargetCount, static_cast<UINT>(e_.bound.renderTargets.size()));
  clip_ = e_.bound.scissors.empty() ? D3D12_RECT{} : e_.bound.scissors[0];
  for (UINT i = 0; i < count; ++i) {
    Target t;
    if (!targetOf(e_.bound.renderTargets[i], D3D12_RESOURCE_STATE_RENDER_TARGET, t)) {
      report(testing::kMessageDestroyedObject, "render target " + std::to_string(i) + " no longer exists; skipped");
      return false;
    }
    if (t.format != s_.renderTargetFormats[i]) {
      report(testing::kMessageBadArgument, "render target " + std::to_string(i) +
                                               " has another format than the pipeline's; skipped");
      return false;
    }
    clip_.right = std::min<LONG>(clip_.right, static_cast<LONG>(t.width));
    clip_.bottom = std::min<LONG>(clip_.bottom, static_cast<LONG>(t.height));
    const auto& blend = s_.blend.RenderTarget[s_.blend.IndependentBlendEnable ? i : 0];
    t.write = isIntegerFormat(t.format)                                        ? TargetWrite::Integer
              : blend.BlendEnable || (blend.RenderTargetWriteMask & 0xF) != 0xF ? TargetWrite::Blend
                                                                                 : TargetWrite::Encode;
    t.halfChannels = halfChannelsOf(t.format);
    targets_.push_back(t);
  }
  depthTest_ = s_.depthStencil.DepthEnable && e_.bound.depthStencil.has_value();
  if (depthTest_) {
    const bool writes = s_.depthStencil.DepthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL;
    if (!targetOf(*e_.bound.depthStencil, writes ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_DEPTH_READ,
                  depth_)) {
      report(testing::kMessageDestroyedObject, "the depth buffer no longer exists; skipped");
      return false;
    }
    clip_.right = std::min<LONG>(clip_.right, static_cast<LONG>(depth_.width));
    clip_.bottom = std::min<LONG>(clip_.bottom, static_cast<LONG>(depth_.height));
  }
  clip_.left = std::max<LONG>(clip_.left, static_cast<LONG>(std::ceil(viewport_.TopLeftX - 0.5f)));
  clip_.top = std::max<LONG>(clip_.top, static_cast<LONG>(std::ceil(viewport_.TopLeftY - 0.5f)));
  clip_.right = std::min<LONG>(clip_.right, static_cast<LONG>(std::ceil(viewport_.TopLeftX + viewport_.Width - 0.5f)));
  clip_.bottom =
      std::min<LONG>(clip_.bottom, static_cast<LONG>(std::ceil(viewport_.TopLeftY + viewport_.Height - 0.5f)));
  clip_.left = std::max<LONG>(clip_.left, 0);
  clip_.top = std::max<LONG>(clip_.top, 0);
  return true;
}

void Draw::shadeVertices(const Bindings& bindings) {
  // Index and vertex bytes, each checked against its view's size.
  const BYTE* indices = nullptr;
  UINT64 indexBytes = 0;
  UINT indexSize = 4;
  if (call_.indexed) {
    const auto& ib = *e_.bound.indexBuffer;
    indexSize = ib.Format == DXGI_FORMAT_R16_UINT ? 2 : 4;
    indices = buffer(ib.BufferLocation, ib.SizeInBytes, D3D12_RESOURCE_STATE_INDEX_BUFFER);
    indexBytes = indices ? ib.SizeInBytes : 0;
  }
  std::array<const BYTE*, 16> slots{};
  for (const auto& element : s_.inputLayout) {
    const auto& vb = e_.bound.vertexBuffers[element.InputSlot];
    if (!slots[element.InputSlot] && vb.BufferLocation) {
      slots[element.InputSlot] =
          buffer(vb.BufferLocation, vb.SizeInBytes, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
    }
  }
  const UINT count = call_.vertexCount;
  vertices_.resize(UINT64{count} * call_.instanceCount);
  const auto shade = [&](UINT64 n) {
    const UINT instance = static_cast<UINT>(n / count);
    const UINT i = static_cast<UINT>(n % count);
    UINT vertexId = call_.startVertex + i;
    if (call_.indexed) {
      const UINT64 at = UINT64{call_.startVertex + i} * indexSize;
      UINT32 index = 0;
      if (at + indexSize <= indexBytes) {
        std::memcpy(&index, indices + at, indexSize);
      } else {
        inputOutOfRange_ = true;
      }
      vertexId = static_cast<UINT>(static_cast<INT64>(index) + call_.baseVertex);
    }
    const auto attribute = [&](UINT element) {
      float4 out{0, 0, 0, 1};
      if (element >= s_.inputLayout.size()) return out;
      const auto& el = s_.inputLayout[element];
      const auto& vb = e_.bound.vertexBuffers[el.InputSlot];
      const UINT64 item = el.InputSlotClass == D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA
                              ? call_.startInstance + (el.InstanceDataStepRate ? instance / el.InstanceDataStepRate : 0)
                              : vertexId;
      const UINT64 at = item * vb.StrideInBytes + el.AlignedByteOffset;
      if (!slots[el.InputSlot] || at + bytesPerTexel(el.Format) > vb.SizeInBytes) {
        inputOutOfRange_ = true;
        return out;
      }
      decodeTexel(el.Format, slots[el.InputSlot] + at, out.data());
      return out;
    };
    p_.vertex().vertex(VertexInput{vertexId, call_.startInstance + instance, attribute, bindings}, vertices_[n]);
  };
  // A few vertices (a full-screen pass's three) cost less than waking the
  // pool for them.
  if (vertices_.size() < kPooledVertices) {
    for (UINT64 n = 0; n < vertices_.size(); ++n) shade(n);
  } else {
    tbb::parallel_for(UINT64{0}, vertices_.size(), shade);
  }
}

void Draw::assemble() {
  const bool lines = e_.bound.topology == D3D_PRIMITIVE_TOPOLOGY_LINELIST;
  const UINT per = lines ? 2 : 3;
  const UINT varyings = p_.vertex().varyingCount;
  const auto toScreen = [&](const VertexOutput& o, ScreenVertex& out) {
    const float inv = 1.0f / o.position[3];  // clipping left w > 0
    out.fx = viewport_.TopLeftX + (o.position[0] * inv + 1.0f) * 0.5f * viewport_.Width;
    out.fy = viewport_.TopLeftY + (1.0f - o.position[1] * inv) * 0.5f * viewport_.Height;
    out.z = viewport_.MinDepth + o.position[2] * inv * (viewport_.MaxDepth - viewport_.MinDepth);
    out.invW = inv;
    out.x = std::llround(static_cast<double>(out.fx) * kSubpixels);
    out.y = std::llround(static_cast<double>(out.fy) * kSubpixels);
    for (UINT k = 0; k < varyings; ++k) out.varyings[k] = o.varyings[k] * inv;
  };
  const auto setUp = [&](const std::array<const VertexOutput*, 3>& corners) {
    Primitive prim{};
    prim.line = lines;
    for (UINT k = 0; k < per; ++k) toScreen(*corners[k], prim.v[k]);
    if (!lines) {
      prim.area = edge(prim.v[0], prim.v[1], prim.v[2].x, prim.v[2].y);
      if (prim.area == 0) return;
      // On screen (y down) a positive area runs clockwise.
      const bool clockwise = prim.area > 0;
      const bool front = s_.rasterizer.FrontCounterClockwise ? !clockwise : clockwise;
      if ((s_.rasterizer.CullMode == D3D12_CULL_MODE_BACK && !front) ||
          (s_.rasterizer.CullMode == D3D12_CULL_MODE_FRONT && front)) {
        return;
      }
      if (prim.area < 0) {
        std::swap(prim.v[1], prim.v[2]);
        prim.area = -prim.area;
      }
      prim.depthSafe = std::all_of(prim.v.begin(), prim.v.end(),
                                   [](const ScreenVertex& sv) { return sv.z >= 0.0f && sv.z <= 0.5f; });
    }
    float minX = prim.v[0].fx, maxX = minX, minY = prim.v[0].fy, maxY = minY;
    for (UINT k = 1; k < per; ++k) {
      minX = std::min(minX, prim.v[k].fx);
      maxX = std::max(maxX, prim.v[k].fx);
      minY = std::min(minY, prim.v[k].fy);
      maxY = std::max(maxY, prim.v[k].fy);
    }
    prim.minX = std::max<LONG>(clip_.left, static_cast<LONG>(std::floor(minX)) - 1);
    prim.minY = std::max<LONG>(clip_.top, static_cast<LONG>(std::floor(minY)) - 1);
    prim.maxX = std::min<LONG>(clip_.right - 1, static_cast<LONG>(std::ceil(maxX)) + 1);
    prim.maxY = std::min<LONG>(clip_.bottom - 1, static_cast<LONG>(std::ceil(maxY)) + 1);
    if (prim.minX <= prim.maxX && prim.minY <= prim.maxY) primitives_.push_back(prim);
  };
  const bool depthClip = s_.rasterizer.DepthClipEnable;
  const UINT count = call_.vertexCount;
  ClippedVertices clipped;
  for (UINT instance = 0; instance < call_.instanceCount; ++instance) {
    for (UINT i = 0; i + per <= count; i += per) {
      std::array<const VertexOutput*, 3> corners{};
      for (UINT k = 0; k < per; ++k) corners[k] = &vertices_[UINT64{instance} * count + i + k];
      if (!needsClipping(corners.data(), per, depthClip)) {
        setUp(corners);
        continue;
      }
      // What is left in front of the eye: a line's part, or a polygon
      // drawn as a fan of triangles sharing its first vertex.
      const size_t n = clipPrimitive(corners.data(), per, varyings, depthClip, clipped);
      if (lines && n == 2) setUp({&clipped[0], &clipped[1], nullptr});
      for (size_t k = 1; !lines && k + 1 < n; ++k) setUp({&clipped[0], &clipped[k], &clipped[k + 1]});
    }
  }
}

void Draw::shadePixel(LONG x, LONG y, const std::array<float, 3>& weights, const Primitive& prim,
                      QuadDerivatives& quad, PixelInput& in, PixelOutput& out) const {
  const float z = interpolatedAt(prim, weights, &ScreenVertex::z);
  const float invW = interpolatedAt(prim, weights, &ScreenVertex::invW);
  if (s_.rasterizer.DepthClipEnable && (z < 0.0f || z > 1.0f)) return;
  BYTE* depthTexel = nullptr;
  if (depthTest_) {
    depthTexel = depth_.bytes + UINT64(y) * depth_.rowPitch + UINT64(x) * depth_.texel;
    float stored[4];
    decodeTexel(depth_.format, depthTexel, stored);
    if (!compare(s_.depthStencil.DepthFunc, z, stored[0])) return;
  }
  const UINT count = interpolates_ ? p_.vertex().varyingCount : 0;
  // Varyings and derivatives past `count`, all of them when the pixel
  // kernel reads none, and all derivatives when it reads no derivatives,
  // stay at the zeros `in` was made with.
  in.position = {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, z, invW};
  varyingsInto(prim, weights, invW, count, in.varyings);
  if (count && derivatives_) {
    // The quad's top-left pixel and its right and lower neighbours.
    const LONG qx = x & ~LONG{1}, qy = y & ~LONG{1};
    if (quad.qx != qx || quad.qy != qy) takeQuadDerivatives(prim, qx, qy, count, quad);
    std::copy_n(quad.ddx.begin(), count, in.ddx.begin());
    std::copy_n(quad.ddy.begin(), count, in.ddy.begin());
  }
  clearOutputs(&out, 1);
  if (p_.pixel() && !p_.pixel()->pixel(in, out)) return;
  if (depthTest_ && s_.depthStencil.DepthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL) {
    const float value[4] = {z, 0, 0, 0};
    encodeTexel(depth_.format, value, depthTexel);
  }
  if (p_.pixel()) writeTargets(x, y, out);
}

void Draw::shadeRun(LONG x, LONG y, LONG count, const PixelInput& in) const {
  std::array<PixelOutput, kMaxRowPixels>& outputs = runOutputs_.local();
  const auto n = static_cast<size_t>(count);
  const GraphicsKernel& kernel = *p_.pixel();
  clearOutputs(outputs.data(), n, kernel.row ? kernel.rowColourTargets : 0);
  std::array<bool, kMaxRowPixels> written;
  bool all = true;
  const PixelRow row{static_cast<UINT>(x), static_cast<UINT>(y), static_cast<UINT>(count), in.bindings, in.prepared};
  if (kernel.row) {
    kernel.row(row, outputs.data());
    written.fill(true);
  } else {
    size_t i = 0;
    forEachPixelOf(row, outputs.data(), [&](const PixelInput& pixel, PixelOutput& out) {
      written[i] = kernel.pixel(pixel, out);
      all = all && written[i];
      ++i;
    });
  }
  writeRun(x, y, n, outputs, written, all);
}

void Draw::shadeInterpolatedRun(LONG x, LONG y, LONG count, const Primitive& prim, const RunEdges& edges,
                                PixelInput& in) const {
  std::array<PixelOutput, kMaxRowPixels>& outputs = runOutputs_.local();
  const auto n = static_cast<size_t>(count);
  const GraphicsKernel& kernel = *p_.pixel();
  const UINT varyings = p_.vertex().varyingCount;
  RunInterpolation run;
  run.interpolate(prim, edges, n, varyings);
  std::array<bool, kMaxRowPixels> written;
  if (kernel.interpolatedRow) {
    clearOutputs(outputs.data(), n, kernel.rowColourTargets);
    RowVaryings varyingsOfRun{};
    for (UINT k = 0; k < varyings; ++k) varyingsOfRun[k] = run.varyings[k].data();
    kernel.interpolatedRow(
        PixelRow{static_cast<UINT>(x), static_cast<UINT>(y), static_cast<UINT>(count), in.bindings, in.prepared},
        varyingsOfRun, outputs.data());
    written.fill(true);
    return writeRun(x, y, n, outputs, written, true);
  }
  bool all = true;
  for (size_t i = 0; i < n; ++i) {
    in.position = {static_cast<float>(x + static_cast<LONG>(i)) + 0.5f, static_cast<float>(y) + 0.5f, run.z[i],
                   run.invW[i]};
    for (UINT k = 0; k < varyings; ++k) in.varyings[k] = run.varyings[k][i];
    clearOutputs(&outputs[i], 1);
    written[i] = kernel.pixel(in, outputs[i]);
    all = all && written[i];
  }
  writeRun(x, y, n, outputs, written, all);
}

void Draw::writeRun(LONG x, LONG y, size_t n, const std::array<PixelOutput, kMaxRowPixels>& outputs,
                    const std::array<bool, kMaxRowPixels>& written, bool all) const {
  for (size_t t = 0; t < targets_.size(); ++t) {
    const Target& target = targets_[t];
    const UINT channels = target.halfChannels;
    BYTE* const first = target.bytes + UINT64(y) * target.rowPitch + UINT64(x) * target.texel;
    if (target.write == TargetWrite::Encode && target.format == DXGI_FORMAT_R8G8B8A8_UNORM) {
      // Eight-bit texels, each encoded in place.
      for (size_t i = 0; i < n; ++i) {
        if (written[i]) encodeRgba8(outputs[i].colour[t].data(), first + i * target.texel);
      }
      continue;
    }
    if (!all || target.write != TargetWrite::Encode || channels == 0) {
      for (size_t i = 0; i < n; ++i) {
        if (written[i]) writeTarget(t, x + static_cast<LONG>(i), y, outputs[i]);
      }
      continue;
    }
    // Half-float texels of the whole run packed at once.
    if (channels == 4) {
      coloursToHalves(outputs.data(), t, n, first);
      continue;
    }
    std::array<float, 4 * kMaxRowPixels> values;
    if (channels == 2) {
      packColours<2>(outputs, t, n, values.data());
    } else {
      packColours<1>(outputs, t, n, values.data());
    }
    floatsToHalves(values.data(), first, channels * n);
  }
}

void Draw::clearOutputs(PixelOutput* outputs, size_t count, size_t setByKernel) const {
  // The kernels only write their outputs: the targets' entries start at
  // zero for each pixel, the rest are never read (a target's colour or its
  // integers, by its kind).
  for (size_t t = 0; t < targets_.size(); ++t) {
    if (targets_[t].write == TargetWrite::Integer) {
      for (size_t i = 0; i < count; ++i) outputs[i].integer[t] = {};
    } else if (t >= setByKernel) {
      for (size_t i = 0; i < count; ++i) outputs[i].colour[t] = {};
    }
  }
}

void Draw::writeTargets(LONG x, LONG y, const PixelOutput& out) const {
  for (size_t i = 0; i < targets_.size(); ++i) writeTarget(i, x, y, out);
}

void Draw::writeTarget(size_t i, LONG x, LONG y, const PixelOutput& out) const {
  const Target& t = targets_[i];
  BYTE* texel = t.bytes + UINT64(y) * t.rowPitch + UINT64(x) * t.texel;
  if (t.write == TargetWrite::Integer) {
    std::memcpy(texel, out.integer[i].data(), t.texel);
    return;
  }
  if (t.write == TargetWrite::Encode) {
    encodeTexel(t.format, out.colour[i].data(), texel);
    return;
  }
  // Blending or a write mask: the target's texel is read.
  const auto& blend = s_.blend.RenderTarget[s_.blend.IndependentBlendEnable ? i : 0];
  float4 result = out.colour[i];
  float4 dst{};
  decodeTexel(t.format, texel, dst.data());
  if (blend.BlendEnable) {
    const float4& src = out.colour[i];
    for (int c = 0; c < 3; ++c) {
      result[c] = combine(blend.BlendOp, src[c] * factor(blend.SrcBlend, src, dst, c),
                          dst[c] * factor(blend.DestBlend, src, dst, c));
    }
    result[3] = combine(blend.BlendOpAlpha, src[3] * factor(blend.SrcBlendAlpha, src, dst, 3),
                        dst[3] * factor(blend.DestBlendAlpha, src, dst, 3));
  }
  for (int c = 0; c < 4; ++c) {
    if (!(blend.RenderTargetWriteMask & (1 << c))) result[c] = dst[c];
  }
  encodeTexel(t.format, result.data(), texel);
}

void Draw::rasterise(const Bindings& bindings, const Primitive& prim, LONG x0, LONG y0, LONG x1, LONG y1) const {
  x0 = std::max(x0, prim.minX);
  y0 = std::max(y0, prim.minY);
  x1 = std::min(x1, prim.maxX);
  y1 = std::min(y1, prim.maxY);
  if (x0 > x1 || y0 > y1) return;
  PixelInput in{{}, {}, bindings};
  in.prepared = prepared_.get();
  if (prim.line) {
    PixelOutput out;
    // One pixel per column (or row) along the major axis, the last pixel
    // left out so that joined lines do not draw their joints twice.
    const ScreenVertex& a = prim.v[0];
    const ScreenVertex& b = prim.v[1];
    const float dx = b.fx - a.fx, dy = b.fy - a.fy;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float length = xMajor ? dx : dy;
    if (length == 0.0f) return;
    const float from = xMajor ? a.fx : a.fy;
    const LONG first = static_cast<LONG>(std::ceil(std::min(from, from + length) - 0.5f));
    const LONG last = static_cast<LONG>(std::ceil(std::max(from, from + length) - 0.5f)) - 1;
    for (LONG m = first; m <= last; ++m) {
      const float t = (static_cast<float>(m) + 0.5f - from) / length;
      const float minor = xMajor ? a.fy + t * dy : a.fx + t * dx;
      const LONG n = static_cast<LONG>(std::floor(minor));
      const LONG x = xMajor ? m : n, y = xMajor ? n : m;
      if (x < x0 || x > x1 || y < y0 || y > y1) continue;
      QuadDerivatives quad;
      shadePixel(x, y, {1.0f - t, t, 0.0f}, prim, quad, in, out);
    }
    return;
  }
  const auto& v = prim.v;
  const bool tl0 = topLeft(v[1], v[2]), tl1 = topLeft(v[2], v[0]), tl2 = topLeft(v[0], v[1]);
  const double area = static_cast<double>(prim.area);
  // A kernel reading only its position needs no weights unless the depth
  // does: for the depth test, or the depth clip when the pixel's depth,
  // a weighted sum of the vertices', could leave [0, 1].
  // Unweighted pixels go to the kernel a run at a time.
  const bool depthFree = !depthTest_ && (!s_.rasterizer.DepthClipEnable || prim.depthSafe);
  const bool weighted = interpolates_ || !depthFree;
  // A kernel reading varyings but no derivatives, where no depth test or
  // clip can drop a pixel, gets its pixels a run at a time too.
  const bool interpolatedRuns = weighted && depthFree && p_.pixel() && !derivatives_;
  // The edge functions are exact integers, stepped by their x gradients
  // along a row: one pixel right adds -(b.y - a.y) subpixels per pixel.
  const INT64 step0 = -(v[2].y - v[1].y) * kSubpixels, step1 = -(v[0].y - v[2].y) * kSubpixels,
              step2 = -(v[1].y - v[0].y) * kSubpixels;
  const INT64 px0 = INT64{x0} * kSubpixels + kSubpixels / 2;
  // `shade(y, from, count, edges)` for each row's covered pixels, from x
  // = from on, with the edge functions at `from` and their steps.
  const auto eachRun = [&](auto&& shade) {
    for (LONG y = y0; y <= y1; ++y) {
      const INT64 py = INT64{y} * kSubpixels + kSubpixels / 2;
      const INT64 w0 = edge(v[1], v[2], px0, py);
      const INT64 w1 = edge(v[2], v[0], px0, py);
      const INT64 w2 = edge(v[0], v[1], px0, py);
      // The row's covered pixels, offsets from x0: where every edge covers.
      INT64 first = 0, last = x1 - x0;
      coveredSpan(w0, step0, tl0, first, last);
      coveredSpan(w1, step1, tl1, first, last);
      coveredSpan(w2, step2, tl2, first, last);
      if (first > last) continue;
      shade(y, static_cast<LONG>(x0 + first), static_cast<LONG>(last - first + 1),
            RunEdges{{w0 + first * step0, w1 + first * step1, w2 + first * step2}, {step0, step1, step2}});
    }
  };
  if (interpolatedRuns) {
    return eachRun([&](LONG y, LONG from, LONG count, const RunEdges& edges) {
      shadeInterpolatedRun(from, y, count, prim, edges, in);
    });
  }
  if (!weighted) return eachRun([&](LONG y, LONG from, LONG count, const RunEdges&) { shadeRun(from, y, count, in); });
  // Pixel by pixel: each quad's derivatives, taken once for its two rows.
  std::array<QuadDerivatives, kRasterTileWidth / 2 + 1> quads;
  const LONG firstQuad = x0 & ~LONG{1};
  PixelOutput out;
  eachRun([&](LONG y, LONG from, LONG count, const RunEdges& edges) {
    for (LONG i = 0; i < count; ++i) {
      const LONG x = from + i;
      shadePixel(x, y, edges.weights(i, area), prim, quads[static_cast<size_t>(((x & ~LONG{1}) - firstQuad) / 2)], in,
                 out);
    }
  });
}

void Draw::run() {
  viewport_ = e_.bound.viewports[0];
  if (!bindTargets()) return;
  const Bindings vertexBindings(resolveBindings(e_, e_.bound.graphics, p_.vertex().bindings,
                                                D3D12_SHADER_VISIBILITY_VERTEX,
                                                D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, kDraw));
  const std::vector<KernelBinding> none;
  const Bindings pixelBindings(resolveBindings(e_, e_.bound.graphics, p_.pixel() ? p_.pixel()->bindings : none,
                                               D3D12_SHADER_VISIBILITY_PIXEL,
                                               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, kDraw));
  shadeVertices(vertexBindings);
  assemble();
  if (clip_.left < clip_.right && clip_.top < clip_.bottom && !primitives_.empty()) {
    if (p_.pixel() && p_.pixel()->prepare) prepared_ = p_.pixel()->prepare(pixelBindings);
    derivatives_ = p_.pixel() && p_.pixel()->readsDerivatives;
    interpolates_ = !p_.pixel() || p_.pixel()->readsVaryings;
    const LONG tilesX = (clip_.right - clip_.left + kRasterTileWidth - 1) / kRasterTileWidth;
    const LONG tilesY = (clip_.bottom - clip_.top + kRasterTileHeight - 1) / kRasterTileHeight;
    tbb::parallel_for(LONG{0}, tilesX * tilesY, [&](LONG tile) {
      const LONG x0 = clip_.left + (tile % tilesX) * kRasterTileWidth;
      const LONG y0 = clip_.top + (tile / tilesX) * kRasterTileHeight;
      const LONG x1 = std::min(x0 + kRasterTileWidth, clip_.right) - 1;
      const LONG y1 = std::min(y0 + kRasterTileHeight, clip_.bottom) - 1;
      for (const Primitive& prim : primitives_) rasterise(pixelBindings, prim, x0, y0, x1, y1);
    });
  }
  std::string outside = vertexBindings.firstOutOfRange();
  if (outside.empty()) outside = pixelBindings.firstOutOfRange();
  if (inputOutOfRange_) outside = outside.empty() ? "the vertex or index buffer" : outside;
  if (!outside.empty()) {
    report(testing::kMessageOutOfBounds,
           "the draw reached " + outside + " outside its view; reads gave 0 and writes were dropped");
  }
  e_.journal("Draw('" + p_.vertex().name + "', " + std::to_string(call_.vertexCount) + ")");
}

}  // namespace

void runDraw(Execution& e, const DrawCall& draw) {
  const auto report = [&](testing::MessageId id, const std::string& why) {
    e.device().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, id,
                      std::string(kDraw) + ": " + why + " (list " + e.listLabel() + ")");
  };
  PipelineState* pipeline = e.bound.pipeline;
  if (!pipeline || pipeline->isCompute()) return report(testing::kMessageNoPipeline, "no graphics pipeline is set; skipped");
  if (!e.bound.graphics.signature) return report(testing::kMessageNoPipeline, "no graphics root signature is set; skipped");
  const auto& s = pipeline->settings();
  const bool fits = (e.bound.topology == D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST &&
                     s.topologyType == D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE) ||
                    (e.bound.topology == D3D_PRIMITIVE_TOPOLOGY_LINELIST &&
                     s.topologyType == D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
  if (!fits) return report(testing::kMessageBadArgument, "only triangle and line lists of the pipeline's type are drawn; skipped");
  if (draw.indexed && !e.bound.indexBuffer) return report(testing::kMessageBadArgument, "no index buffer is set; skipped");
  if (e.bound.viewports.empty() || e.bound.scissors.empty()) {
    return report(testing::kMessageBadArgument, "no viewport or scissor rectangle is set; skipped");
  }
  Draw(e, *pipeline, draw).run();
}

}  // namespace gpu
