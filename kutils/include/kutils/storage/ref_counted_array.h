#pragma once
// A shared array whose last holder frees it: the reference-counted array
// handle of this library under the name its scene-object users give it.

#include "kutils/storage/shared_array.h"

namespace KUtils {

template <class T>
using RefCountedArray = SharedArray<T>;

}  // namespace KUtils
