#pragma once
// Shared by the kits' sources: the configured answers and what callers have
// done with them since they were set.

#include <algorithm>
#include <functional>
#include <string>

#include "vendor/cuda_testing.h"
#include "vendor/kits.h"
#include "vendor/optix_testing.h"

namespace vendor {

struct KitSession {
  int nvapiInitialisations = 0;
  bool cudaInitialised = false;
  CudaRecord cuda;
  OptixRecord optix;
  bool intelLibraryLoaded = false;
};

// Runs `f` under the kits' lock; setting the kits starts a new session.
void withKits(const std::function<void(const Kits&, KitSession&)>& f);

// Copies a text into a fixed buffer, always terminated.
template <size_t N>
void copyText(char (&out)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  text.copy(out, n);
  out[n] = '\0';
}

}  // namespace vendor
