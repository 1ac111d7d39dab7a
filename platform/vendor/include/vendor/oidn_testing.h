#pragma once
// What tests read back from the Open Image Denoise stand-in: the settings of
// the last filter that ran.

#include <cstddef>
#include <map>
#include <string>

#include "vendor/oidn.h"

namespace vendor {

struct OidnImage {
  OIDNBuffer buffer = nullptr;
  void* host = nullptr;  // a shared image's first pixel
  OIDNFormat format = OIDN_FORMAT_UNDEFINED;
  size_t width = 0;
  size_t height = 0;
  size_t byteOffset = 0;
  size_t pixelStride = 0;
  size_t rowStride = 0;
};

struct OidnFilterState {
  std::map<std::string, bool> bools;
  std::map<std::string, int> ints;
  std::map<std::string, OidnImage> images;
  int commits = 0;
  int executions = 0;
};

OidnFilterState lastOidnFilter();

}  // namespace vendor
