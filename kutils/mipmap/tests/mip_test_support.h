/*
 * Builds in-memory buffers for the tests by loading stored pixels first and preparing the levels
 * afterwards.
 */
#pragma once
// Buffers filled from pixel arrays for the mip-map tests.

#include <memory>
#include <vector>

#include "kutils/mipmap/mip_map_bmp_buf.h"

namespace miptest {

// pixels must hold at least width * height entries, because its own size is not passed on. A
// failed load gives null.
template <class T>
std::unique_ptr<KUtils::MipMapBmpBuf<T>> makeBuffer(const std::vector<T>& pixels, int32_t width, int32_t height,
                                                   KUtils::TransferFunction* transfer = nullptr) {
  auto buffer = std::make_unique<KUtils::MipMapBmpBuf<T>>(nullptr, transfer, 0);
  if (buffer->loadFromMemory(pixels.data(), width, height, 0)) return nullptr;
  buffer->prepareFiltering(1);
  return buffer;
}

inline KUtils::AColor rgba(float r, float g, float b, float a) { return KUtils::AColor{{r, g, b}, a}; }

}  // namespace miptest
