/*
 * Turns one of the final pass's inputs into a displayable colour for a chosen debug view. The view
 * id selects an input slot and a way to show it from a table; the output pixel is mapped to a
 * render pixel, the input is decoded from a texture or buffer, and the value becomes a colour
 * clamped to [0, 1]. The way of showing also steers the decoding, as elements of the same stride
 * can hold different data. Bad ids and absent inputs give opaque black.
 */
#include "post_debug_views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gpu/post/vector_half.h"
#include "gpu/view_readers.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace debug_views {

using float4 = gpu::float4;

enum class Shown { Colour, Count, Variance, Normal, Depth, Id, Velocity, Alpha, Grey, Position };

// A slot can appear in several views: slot 5 is shown once by its colour and once by the variance
// in its fourth component.
struct View {
  UINT slot;
  Shown shown;
};

// Views 1 to 29 by the input slot of "Final Pass" they read.
constexpr std::array<View, 29> kViews{{
    {1, Shown::Colour},     {3, Shown::Colour},  {4, Shown::Count},     {5, Shown::Colour},  {5, Shown::Variance},
    {6, Shown::Normal},     {6, Shown::Depth},   {19, Shown::Id},       {21, Shown::Colour}, {7, Shown::Velocity},
    {9, Shown::Colour},     {10, Shown::Colour}, {11, Shown::Count},    {12, Shown::Colour}, {12, Shown::Variance},
    {13, Shown::Normal},    {13, Shown::Depth},  {20, Shown::Id},       {21, Shown::Colour}, {14, Shown::Velocity},
    {2, Shown::Colour},     {8, Shown::Colour},  {0, Shown::Alpha},     {15, Shown::Grey},   {18, Shown::Position},
    {22, Shown::Colour},    {6, Shown::Normal},  {6, Shown::Depth},     {23, Shown::Depth},
}};

// An input at render pixel (x, y): a texture's texel, or a render-size
// buffer's element decoded by its stride (one float, four halves or two
// floats of motion, three or four floats).
float4 input(const Bindings& b, UINT slot, Shown shown, UINT x, UINT y, UINT renderWidth) {
  const ViewReader view(b, kSrv, slot);
  // A texture width of 0 means that the slot holds a buffer, indexed row by row at render width.
  if (view.textureSize()[0] > 0) return view.loadTyped(x, y);
  const UINT64 index = UINT64{y} * renderWidth + x;
  // A buffer shorter than the render size reads as zeros past its end.
  if (b.bufferElements(kSrv, slot) <= index) return {0, 0, 0, 0};
  switch (view.elementStride(0)) {
    case 4: {
      const auto word = view.load<UINT32>(index);
      float value;
      // The lone float is copied to all four components, because depth and variance are later
      // taken from the fourth and grey from the first.
      std::memcpy(&value, &word, sizeof value);
      // Ids are shown from their bits, everything else as the float it is.
      return shown == Shown::Id ? float4{static_cast<float>(word), 0, 0, 0} : float4{value, value, value, value};
    }
    case 8:
      // Eight bytes are ambiguous: two floats for velocity, four halves for everything else.
      if (shown == Shown::Velocity) {
        const auto v = view.load<std::array<float, 2>>(index);
        return {v[0], v[1], 0, 0};
      }
      return view.loadHalf4(index);
    case 12: {
      const auto v = view.load<std::array<float, 3>>(index);
      return {v[0], v[1], v[2], 0};
    }
    case 16:
      return view.load<float4>(index);
    default:
      return {0, 0, 0, 0};
  }
}

// A well-spread colour for an id (0 stays black: no surface).
float4 idColour(UINT32 id) {
  if (id == 0) return {0, 0, 0, 1};
  // The multiplications wrap at 2^32 and the shifts fold high bits into low ones, so neighbouring
  // ids differ in all three bytes used as colour.
  UINT32 h = id * 0x9E3779B1u;
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  return {static_cast<float>(h & 0xFF) / 255.0f, static_cast<float>((h >> 8) & 0xFF) / 255.0f,
          static_cast<float>((h >> 16) & 0xFF) / 255.0f, 1};
}

float4 grey(float v) { return {v, v, v, 1}; }

// Maps a decoded value to a colour, not yet clamped. A count of 8 gives 0.25 and 32 or more white;
// depth 0 is white and 3 gives 0.25; a velocity of 0 is mid-grey and plus or minus 10 reaches the
// ends of the range.
float4 shownAs(Shown shown, const float4& v) {
  switch (shown) {
    case Shown::Colour:
      return {v[0], v[1], v[2], 1};
    case Shown::Count:
      return grey(v[0] / 32.0f);
    case Shown::Variance:
    case Shown::Alpha:
      return grey(v[3]);
    case Shown::Normal:
      return {0.5f + 0.5f * v[0], 0.5f + 0.5f * v[1], 0.5f + 0.5f * v[2], 1};
    case Shown::Depth:
      return grey(1.0f / (1.0f + std::max(v[3], 0.0f)));
    case Shown::Id:
      return idColour(static_cast<UINT32>(v[0]));
    case Shown::Velocity:
      return {0.5f + v[0] / 20.0f, 0.5f + v[1] / 20.0f, 0.5f, 1};
    case Shown::Grey:
      return grey(v[0]);
    case Shown::Position: {
      // Shows the fraction of the distance from the origin, so the brightness repeats every unit:
      // 3.25 gives 0.25.
      const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      return grey(length - std::floor(length));
    }
  }
  return {0, 0, 0, 1};
}

}  // namespace debug_views
}  // namespace

gpu::float4 finalPassDebugView(const Bindings& b, const FinalPassConstants& c, int32_t id, UINT x, UINT y,
                               UINT outWidth, UINT outHeight) {
  using namespace debug_views;
  // Ids count from 1, so id 1 is the table's entry 0.
  if (id < 1 || id > static_cast<int32_t>(kViews.size())) return {0, 0, 0, 1};
  const View view = kViews[static_cast<size_t>(id - 1)];
  // Neither a texture nor a buffer with elements is bound, so there is nothing to decode.
  if (b.textureSize(kSrv, view.slot)[0] == 0 && b.bufferElements(kSrv, view.slot) == 0) return {0, 0, 0, 1};
  gpu::float4 value;
  // Slot 0 is read at the output pixel itself; the other slots are addressed at render size.
  if (view.slot == 0) {
    value = b.loadTyped(kSrv, 0, x, y);
  } else {
    const UINT renderWidth = std::max(c.renderWidth, 1u), renderHeight = std::max(c.renderHeight, 1u);
    // Nearest render pixel: with 960 render and 1920 output columns, x = 1001 reads column 500.
    // The max avoids a division by 0, and the min keeps the result inside the image.
    const UINT rx = std::min(x * renderWidth / std::max(outWidth, 1u), renderWidth - 1);
    const UINT ry = std::min(y * renderHeight / std::max(outHeight, 1u), renderHeight - 1);
    value = input(b, view.slot, view.shown, rx, ry, renderWidth);
    // The renderer-depth image holds its depth in its one channel.
    if (view.slot == 23 && view.shown == Shown::Depth) value[3] = value[0];
  }
  gpu::float4 shown = shownAs(view.shown, value);
  // NaN needs its own test, as std::clamp would pass it through; infinities end at 0 or 1. Alpha
  // is left alone.
  for (size_t i = 0; i < 3; ++i) shown[i] = std::isnan(shown[i]) ? 0.0f : std::clamp(shown[i], 0.0f, 1.0f);
  return shown;
}

}  // namespace gpu::shaders
