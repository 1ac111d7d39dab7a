#pragma once
// What a headless swap chain shows: the last presented image as RGBA8, for
// tests, for saving as PNG and for a view that displays it.

#include <functional>
#include <string>
#include <vector>

#include "gpu/dxgi.h"

namespace gpu {

struct PresentedImage {
  UINT width = 0;
  UINT height = 0;
  // The back buffer's format and the chain's colour space when presented.
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  DXGI_COLOR_SPACE_TYPE colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  // Presents that reached the image so far; 0 before the first.
  UINT64 frame = 0;
  // Rows top to bottom, 4 bytes a pixel. Float formats are clamped to [0, 1]
  // and sRGB-encoded; unsigned-normalised formats keep their encoding.
  std::vector<BYTE> rgba;
};

// The last image presented on `swapChain`, once the queue has run every
// Present made so far.
PresentedImage presentedImage(IDXGISwapChain* swapChain);

// The presents made on `swapChain` so far: the number the next image
// presented carries as its `frame` is one more.
UINT64 presentCount(IDXGISwapChain* swapChain);

// Called on the presenting queue's thread with each presented image.
using PresentSink = std::function<void(const PresentedImage&)>;
void setPresentSink(IDXGISwapChain* swapChain, PresentSink sink);

// Writes the image as an 8-bit RGBA PNG; the reason on failure, else empty.
std::string savePng(const PresentedImage& image, const std::string& path);
// Reads an 8-bit PNG back as RGBA (the colour space is not stored).
std::string loadPng(const std::string& path, PresentedImage& image);

}  // namespace gpu
