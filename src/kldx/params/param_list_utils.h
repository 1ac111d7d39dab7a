#pragma once
// Reading a transform-list parameter into a shared array, whether or not the
// parameter can hand out its list as a whole, and fitting a per-element int
// array to an element count.

#include <kelo/parameter.h>

namespace kldx {

// A list parameter's values at `time`: its list view when it hands one out,
// else its elements read one by one with `element` into new storage (a
// single value counts as one). A null parameter gives an empty array.
template <typename T, typename ListGetter, typename ElementGetter>
KUtils::SharedArray<T> readListParam(KUtils::KeloPluginParameter* param, double time, ListGetter list,
                                     ElementGetter element) {
  KUtils::SharedArray<T> out;
  if (!param) return out;
  out = list(*param, time);
  if (out.count() > 0) return out;
  int n = param->getCount(time);
  if (n == -1) n = 1;
  if (n < 1) return out;
  out.allocate(n);
  for (int i = 0; i < out.count(); ++i) out[i] = element(*param, i, time);
  return out;
}

// The parameter's transforms at `time`: its list view when it has one, else
// its elements read one by one into new storage (a single value counts as
// one). A null parameter gives an empty array.
void readTransformListParam(KUtils::SharedArray<KUtils::DoubleTransform>& out, KUtils::KeloPluginParameter* param,
                            double time);

// Makes `values` hold n ints unless it is empty or holds n or 2n already:
// the first values are kept, zeros fill the rest.
void fitIntArray(KUtils::SharedArray<int>& values, int n);

}  // namespace kldx
