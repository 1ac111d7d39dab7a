/*
 * Reads a parameter's transforms as one array, from its list or else element by element, and fits
 * integer arrays to an expected length.
 */
#include "kldx/param_list_utils.h"

#include <algorithm>

namespace kldx {

using namespace KUtils;

void readTransformListParam(SharedArray<DoubleTransform>& out, KeloPluginParameter* param, double time) {
  out = SharedArray<DoubleTransform>();
  if (!param) return;
  out = param->getTransformList(time);
  if (out.count() > 0) return;
  int n = param->getCount(time);
  // A count of -1 is read as a single transform, fetched with index 0.
  if (n == -1) n = 1;
  if (n < 1) return;
  out.allocate(n);
  for (int i = 0; i < out.count(); ++i) out[i] = param->getTransform(i, time);
}

// With n = 4, six values are cut to four, three gain one zero, and eight (2 * n) stay as they are;
// n <= 0 empties the array.
void fitIntArray(SharedArray<int>& values, int n) {
  const int c = values.count();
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
