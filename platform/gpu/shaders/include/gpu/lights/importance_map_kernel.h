#pragma once
// The importance-map export, rayGenCreateImportanceMap. It reads the
// scene's binding layout:
//   u50, u51  s_tmpSAT            the map (index 0) and the working texture
//                                 (index 1), single 32-bit floats, each
//                                 (W + 32) x (H + 4) texels
//   u116      s_impMapInfoResult  one float: the mean importance
//   t25       s_texInfos          the texture records (one channel: grey)
//   t170+     s_textures          the scene textures, by texture index
//   b7        s_control           the dispatch constants (byte offsets below)
// Each pass reads the texture of index `read` and writes the one of index
// `written`; passes 2 to 5 work in place on the last written texture L.
//
// What each pass computes, for a map of W x H importance texels:
// - 0 (W x H launches): texel (x, y) of `written` gets the importance of the
//   source texel at (x * sw / W, y * sh / H) of the sw x sh source: its
//   luminance 0.2126 r + 0.7152 g + 0.0722 b, a grey texture's channel
//   itself (negative or non-finite: 0),
//   in mode 0 weighted by sin(pi (y + 0.5) / H), the cosine of the texel's
//   latitude in a latitude-longitude environment. With W = 1 the value also
//   goes to the totals column W.
// - 1 (W x H, step k): one step of the inclusive row prefix sum,
//   out(x) = in(x) + in(x - 2^k) where x >= 2^k; the last step also writes
//   each row's total to column W.
// - 2 (W x H): the row prefix sums become the row's distribution, divided by
//   the row total (a row of total 0 becomes uniform, (x + 1) / W); the row
//   total is copied to column W + 1, where the column scan starts. With
//   H = 1 the mean (total / (W H)) goes to s_impMapInfoResult.
// - 3 (1 x H, step k): one step of the inclusive prefix sum of the row
//   totals, from column W + 1 + (k & 1) to column W + 1 + ((k + 1) & 1); the
//   last step writes the mean, the grand total / (W H), to
//   s_impMapInfoResult.
// - 4 (1 x H): column W + 3 gets the distribution over the rows, the
//   scanned totals divided by the grand total (uniform when it is 0).
// - 5 (32 x (H + 1), launch (j, y)): guide tables for sampling. For j >= 4,
//   g = j - 4 of kImportanceGuideEntries: texel (W + j, y < H) is the first
//   column whose row distribution reaches g / kImportanceGuideEntries, and
//   texel (W + j, H) the first row whose distribution over the rows reaches
//   it. Texels (W, H) to (W + 3, H) get the grand total, the mean, W and H.
// The final layout, for y < H: columns 0 to W - 1 the row distributions,
// W the row totals, W + 1 and W + 2 the column scan's working values, W + 3
// the distribution over the rows, W + 4 to W + 31 the row guides; row H the
// summary and the row guide over the rows; rows H + 1 to H + 3 unused.

#include <optional>
#include <string>

#include "gpu/raytracing.h"

namespace gpu::shaders {

// Byte offsets of the pass's words in the dispatch constants.
inline constexpr UINT kImportanceSource = 144;
inline constexpr UINT kImportanceWidth = 148;
inline constexpr UINT kImportanceHeight = 152;
inline constexpr UINT kImportancePass = 156;
// Pass 0: the mode; passes 1 and 3: the step number.
inline constexpr UINT kImportanceModeOrStep = 160;
inline constexpr UINT kImportanceRead = 164;
inline constexpr UINT kImportanceWritten = 168;
inline constexpr UINT kImportanceLastStep = 172;

// The extra columns and rows of a map, and where pass 5 puts its values.
inline constexpr UINT kImportanceExtraColumns = 32;
inline constexpr UINT kImportanceExtraRows = 4;
inline constexpr UINT kImportanceTotalsColumn = 0;
inline constexpr UINT kImportanceRowDistributionColumn = 3;
inline constexpr UINT kImportanceGuideColumn = 4;
inline constexpr UINT kImportanceGuideEntries = kImportanceExtraColumns - kImportanceGuideColumn;

// The prefix-sum steps over n values: ceil(log2(n)).
inline UINT importanceSteps(UINT n) {
  UINT steps = 0;
  for (UINT64 s = 1; s < n; s *= 2) ++steps;
  return steps;
}

// The importance-map export's kernel, for that name only.
std::optional<ShaderExport> importanceMapKernel(const std::string& name);

}  // namespace gpu::shaders
