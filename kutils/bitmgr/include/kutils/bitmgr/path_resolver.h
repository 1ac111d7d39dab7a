#pragma once
// The asset path resolver as the bitmap manager and the name resolution
// call it: rewrite a name before it is looked up, confirm a name that was
// found, and look for one that was not.

#include <cstdint>

#include "kutils/strings/charstring.h"

namespace KUtils {

class PreTransferAssetCallback;

class BmpPathResolver {
 public:
  // May rewrite `name` before it is looked up.
  virtual void preResolve(CharString& name) = 0;
  // Runs the resolver's own search; non-zero when it found the file, whose
  // name it then writes into `name`.
  virtual int resolveMissing(CharString& name, int32_t reserved, int32_t unloadIfChanged,
                             PreTransferAssetCallback* callback) = 0;
  virtual int confirmFound(const CharString& name, PreTransferAssetCallback* callback) = 0;

 protected:
  ~BmpPathResolver() = default;
};

}  // namespace KUtils
