/*
 * Reads transform lists through the shared list reader, and resizes int arrays to an element
 * count.
 */
#include "param_list_utils.h"

#include <algorithm>

namespace kldx {

using namespace KUtils;

void readTransformListParam(SharedArray<DoubleTransform>& out, KeloPluginParameter* param, double time) {
  out = readListParam<DoubleTransform>(
      param, time, [](KeloPluginParameter& p, double t) { return p.getTransformList(t); },
      [](KeloPluginParameter& p, int i, double t) { return p.getTransform(i, t); });
}

void fitIntArray(SharedArray<int>& values, int n) {
  const int c = values.count();
  // With n = 4, counts 0, 4 and 8 stay as they are, 6 is cut to 4, and 2 gains two zeros. With n =
  // 0, a non-empty array becomes empty.
  if (c == 0 || c == n || (n > 0 && c == 2 * n)) return;
  SharedArray<int> fitted;
  if (n > 0) {
    fitted.allocate(n);
    const int kept = std::min(c, fitted.count());
    std::copy_n(values.data(), kept, fitted.data());
    std::fill(fitted.data() + kept, fitted.data() + fitted.count(), 0);
  }
  values = std::move(fitted);
}

}  // namespace kldx
