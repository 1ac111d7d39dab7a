// The importance-map kernel; what each pass computes is written in
// gpu/lights/importance_map_kernel.h.
#include "gpu/lights/importance_map_kernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gpu/path/scene_kernels.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Each name is the first register of its range: the map takes the two UAVs from 50 on, and a
// source texture sits at 170 plus the index held in the control words.
constexpr UINT kImportanceTextures = 50, kImportanceResult = 116, kImportanceControl = 7, kImportanceSources = 170;
constexpr char kImportanceMapExport[] = "rayGenCreateImportanceMap";

// One launch of a pass, with the pass's words.
struct ImportancePass {
  // `modeOrStep` is the weighting mode in pass 0 and the step number in the scans of passes 1 and
  // 3. `read` and `written` pick one of the two map textures, so they must be 0 or 1.
  const Bindings& b;
  UINT width, height, pass, modeOrStep, read, written, lastStep;

  // Reads go through the UAV, so a pass sees what earlier passes left in either texture.
  float at(UINT index, UINT x, UINT y) const { return b.loadTyped(kUav, kImportanceTextures + index, x, y)[0]; }
  void put(UINT index, UINT x, UINT y, float value) const {
    b.storeTyped(kImportanceTextures + index, x, y, {value, 0.0f, 0.0f, 1.0f});
  }
  // Both sides become floats before the product, so a large map can't overflow a UINT here.
  void putMean(float total) const {
    b.store(kImportanceResult, 0, total / (static_cast<float>(width) * static_cast<float>(height)));
  }
  // The column holding the finished scan of the row totals.
  UINT scannedColumn() const { return width + 1 + (importanceSteps(height) & 1); }
};

// Takes the nearest source texel rather than an average: with a source 1000 wide and a map 512
// wide, column 511 reads 511 * 1000 / 512 = 998. The 64-bit product keeps large sizes from
// wrapping.
float texelImportance(const ImportancePass& p, UINT x, UINT y) {
  const UINT source = kImportanceSources + p.b.constant<UINT>(kImportanceControl, kImportanceSource);
  const std::array<UINT, 2> size = p.b.textureSize(kSrv, source);
  if (size[0] == 0 || size[1] == 0) return 0.0f;
  const auto sx = static_cast<UINT>(std::min<UINT64>(UINT64{x} * size[0] / p.width, size[0] - 1));
  const auto sy = static_cast<UINT>(std::min<UINT64>(UINT64{y} * size[1] / p.height, size[1] - 1));
  const float4 texel = p.b.loadTyped(kSrv, source, sx, sy);
  // A grey texture's one channel is all three: its luminance is that channel.
  float value = sceneTextureIsGrey(p.b, p.b.constant<UINT>(kImportanceControl, kImportanceSource))
                    ? texel[0]
                    : 0.2126f * texel[0] + 0.7152f * texel[1] + 0.0722f * texel[2];
  // A NaN would spread into every later sum of the row, and a negative value would break the
  // non-decreasing order that firstReaching relies on.
  if (!std::isfinite(value) || value < 0.0f) return 0.0f;
  // Mode 0 weighs a row by the sine of its polar angle, as rows near the poles of a
  // latitude-longitude map cover less solid angle. With four rows the weights are about 0.38,
  // 0.92, 0.92 and 0.38.
  if (p.modeOrStep == 0) {
    value *= std::sin(std::numbers::pi_v<float> * (static_cast<float>(y) + 0.5f) / static_cast<float>(p.height));
  }
  return value;
}

// The first of `count` non-decreasing values reaching `target`.
template <class Value>
float firstReaching(UINT count, float target, Value value) {
  // `count` must be at least 1, or `high` wraps. The last index is the answer when no value
  // reaches the target: 0.1, 0.4, 0.8, 1.0 with target 0.5 gives 2.
  UINT low = 0, high = count - 1;
  while (low < high) {
    const UINT mid = low + (high - low) / 2;
    if (value(mid) >= target) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return static_cast<float>(low);
}

// The passes build on each other: texel values, running sums along rows, rows divided by their
// totals, running sums of those totals, the row distribution, then the summary and guide entries.
// Each needs the results of the one before it in `map`.
void runImportancePass(const ImportancePass& p, UINT x, UINT y) {
  const UINT w = p.width, h = p.height, map = p.written;
  switch (p.pass) {
    case 0: {
      const float value = texelImportance(p, x, y);
      p.put(map, x, y, value);
      // A row of one texel is its own total, so it needs no scan to fill the totals column.
      if (w == 1) p.put(map, w + kImportanceTotalsColumn, y, value);
      break;
    }
    case 1: {
      // The running sum is built by doubling strides: 1, 2, 3, 4 becomes 1, 3, 5, 7 at stride 1
      // and 1, 3, 6, 10 at stride 2. Reading one texture and writing the other keeps a thread from
      // picking up a neighbour's new value.
      const UINT stride = 1u << p.modeOrStep;
      const float value = p.at(p.read, x, y) + (x >= stride ? p.at(p.read, x - stride, y) : 0.0f);
      p.put(map, x, y, value);
      if (p.lastStep != 0 && x == w - 1) p.put(map, w + kImportanceTotalsColumn, y, value);
      break;
    }
    case 2: {
      // The total comes from its own column because the row's last texel, which holds the same
      // sum, is divided in place by another thread of this pass.
      const float total = p.at(map, w + kImportanceTotalsColumn, y);
      // A row without light gets an even ramp, such as 0.25, 0.5, 0.75, 1 for four columns, so it
      // still ends at 1.
      p.put(map, x, y, total > 0.0f ? p.at(map, x, y) / total : static_cast<float>(x + 1) / static_cast<float>(w));
      if (x == 0) p.put(map, w + 1, y, total);
      if (h == 1 && x == 0) p.putMean(total);
      break;
    }
    case 3: {
      const UINT stride = 1u << p.modeOrStep;
      // Both columns lie in the same texture and swap roles at each step; scannedColumn must
      // follow the same parity to find the last one written.
      const UINT from = w + 1 + (p.modeOrStep & 1), to = w + 1 + ((p.modeOrStep + 1) & 1);
      const float value = p.at(map, from, y) + (y >= stride ? p.at(map, from, y - stride) : 0.0f);
      p.put(map, to, y, value);
      if (p.lastStep != 0 && y == h - 1) p.putMean(value);
      break;
    }
    case 4: {
      const UINT scanned = p.scannedColumn();
      const float total = p.at(map, scanned, h - 1);
      p.put(map, w + kImportanceRowDistributionColumn, y,
            total > 0.0f ? p.at(map, scanned, y) / total : static_cast<float>(y + 1) / static_cast<float>(h));
      break;
    }
    case 5: {
      if (x < kImportanceGuideColumn) {
        // In ordinary rows these columns hold the totals, scans and distribution, so only the row
        // below the map takes the summary. The array has four entries, so kImportanceGuideColumn
        // must not exceed 4.
        if (y < h) break;
        const float total = p.at(map, p.scannedColumn(), h - 1);
        const float summary[] = {total, total / (static_cast<float>(w) * static_cast<float>(h)),
                                 static_cast<float>(w), static_cast<float>(h)};
        p.put(map, w + x, y, summary[x]);
        break;
      }
      const float target =
          static_cast<float>(x - kImportanceGuideColumn) / static_cast<float>(kImportanceGuideEntries);
      // A guide entry stores where the search for its target ends: a column within a map row, or a
      // row of the map in the summary row.
      const float first =
          y < h ? firstReaching(w, target, [&](UINT c) { return p.at(map, c, y); })
                : firstReaching(h, target, [&](UINT r) { return p.at(map, w + kImportanceRowDistributionColumn, r); });
      p.put(map, w + x, y, first);
      break;
    }
    default:
      break;
  }
}

void importanceLaunch(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const auto word = [&b](UINT offset) { return b.constant<UINT>(kImportanceControl, offset); };
  const ImportancePass p{b,
                         word(kImportanceWidth),
                         word(kImportanceHeight),
                         word(kImportancePass),
                         word(kImportanceModeOrStep),
                         word(kImportanceRead) & 1,
                         word(kImportanceWritten) & 1,
                         word(kImportanceLastStep)};
  const UINT x = c.launchIndex[0], y = c.launchIndex[1];
  // Column passes launch one thread per row; pass 5 one per extra column
  // and row, the summary row included.
  const bool column = p.pass == 3 || p.pass == 4;
  const UINT columns = p.pass == 5 ? kImportanceExtraColumns : column ? 1 : p.width;
  const UINT rows = p.pass == 5 ? p.height + 1 : p.height;
  // Zero sizes must stop here, since the passes divide by them and search up to `count - 1`.
  if (p.width == 0 || p.height == 0 || x >= columns || y >= rows || p.pass > 5) return;
  runImportancePass(p, x, y);
}

}  // namespace

std::optional<ShaderExport> importanceMapKernel(const std::string& name) {
  if (name != kImportanceMapExport) return std::nullopt;
  return rayGeneration(kImportanceMapExport,
                       {{kUav, kImportanceTextures, 0, 2},
                        {kUav, kImportanceResult},
                        {kCbv, kImportanceControl},
                        {kSrv, kTextureInfoRegister},
                        {kSrv, kImportanceSources, 0, kUnboundedRegisters}},
                       importanceLaunch);
}

}  // namespace gpu::shaders
