/*
 * Turns payload bytes into a wxImage and brings that image to the size a control can show.
 * decodeImage() picks a decoder by content, and scaleImageToFit() works out the target size and
 * passes it to resampleImage(). Reductions run there as two passes of filterLine(), rows and then
 * columns, over float RGBA samples. The factors come from a ResampleCache and are the reciprocals
 * of the weights distribute() adds up, so distribute() and filterLine() must keep the same
 * position arithmetic.
 */
#include "wizard_images.h"

#include <algorithm>
#include <cmath>

#include "gui_scale.h"
#include "image_loader.h"

namespace {

// The weights target samples receive from n source samples.
std::vector<float> distribute(int n, int m) {
  std::vector<float> weights(static_cast<size_t>(m), 0.0f);
  // One source sample would make the step below divide by zero. filterLine() has the matching
  // special case.
  if (n == 1) {
    std::fill(weights.begin(), weights.end(), 1.0f);
    return weights;
  }
  // The first and last samples land exactly on the first and last targets. For n = 5 and m = 3 the
  // step is 0.5, the positions are 0, 0.5, 1, 1.5 and 2, and the weights add up to 1.5, 2 and 1.5.
  const float step = static_cast<float>(m - 1) / static_cast<float>(n - 1);
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(i) * step;
    const int k = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(k);
    weights[static_cast<size_t>(k)] += 1.0f - f;
    // The last source sample falls on m - 1, which has no right neighbour to take a share.
    if (k + 1 < m) weights[static_cast<size_t>(k) + 1] += f;
  }
  return weights;
}

}  // namespace

const std::vector<float>& ResampleCache::factors(int sourceLength, int targetLength) {
  // The lock covers the search and the insertion, so two threads cannot add the same table twice.
  // The returned reference outlives the lock because a forward_list does not move its elements on
  // push_front() and no table is removed.
  std::lock_guard lock(mutex_);
  for (const Table& table : tables_)
    if (table.source == sourceLength && table.target == targetLength) return table.factors;
  std::vector<float> weights = distribute(sourceLength, targetLength);
  // A target that received no weight gets factor 0 instead of a division by zero.
  for (float& w : weights) w = w > 0.0f ? 1.0f / w : 0.0f;
  tables_.push_front({sourceLength, targetLength, std::move(weights)});
  return tables_.front().factors;
}

ResampleCache& ResampleCache::shared() {
  static ResampleCache cache;
  return cache;
}

// The stride counts floats and applies to source and target alike, which lets one routine walk
// along a row or down a column.
void filterLine(const float* source, int n, float* target, int m, int channels, int stride,
                const std::vector<float>& factors) {
  for (int k = 0; k < m; ++k)
    for (int c = 0; c < channels; ++c) target[k * stride + c] = 0.0f;
  if (n == 1) {
    for (int k = 0; k < m; ++k)
      for (int c = 0; c < channels; ++c) target[k * stride + c] = source[c];
    return;
  }
  const float step = static_cast<float>(m - 1) / static_cast<float>(n - 1);
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(i) * step;
    const int k = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(k);
    const float* s = source + i * stride;
    for (int c = 0; c < channels; ++c) target[k * stride + c] += (1.0f - f) * s[c];
    if (k + 1 < m)
      for (int c = 0; c < channels; ++c) target[(k + 1) * stride + c] += f * s[c];
  }
  for (int k = 0; k < m; ++k)
    for (int c = 0; c < channels; ++c) target[k * stride + c] *= factors[static_cast<size_t>(k)];
}

wxImage decodeImage(const uint8_t* bytes, int size) {
  if (!bytes || size <= 0) return wxImage();
  wxImageBuffer buffer;
  switch (detectImageFormat(bytes, size)) {
    case 1:
    case 2: {
      const KUtils::ErrorCode error = detectImageFormat(bytes, size) == 1
                                          ? ImageLoader::LoadPNGArray(bytes, size, buffer)
                                          : ImageLoader::LoadJPGArray(bytes, size, buffer);
      if (error) return wxImage();
      break;
    }
    // Whatever is not detected as format 1 or 2 is read as a raw array, whose two size words need
    // 8 bytes.
    default: {
      if (size < 8) return wxImage();
      const auto word = [bytes](int offset) {
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
               uint32_t(bytes[offset + 3]) << 24;
      };
      const uint32_t width = word(0);
      const uint32_t height = word(4);
      // A 2 x 3 picture needs (6 + 2) x 4 = 32 bytes. The side limit also keeps the pixel offsets
      // below within an int.
      if (width >= 6400 || height >= 6400 || uint64_t(size) < (uint64_t(width) * height + 2) * 4) return wxImage();
      buffer.setSize(static_cast<int>(width), static_cast<int>(height));
      if (!buffer.allocate(true)) return wxImage();
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          buffer.setPixel(static_cast<int>(x), static_cast<int>(y), word(static_cast<int>(8 + 4 * (y * width + x))));
    }
  }
  return buffer.toImage();
}

wxImage scaleImageToFit(const wxImage& source, int maxWidth, int maxHeight) {
  const int width = source.GetWidth();
  const int height = source.GetHeight();
  const int sw = scaled(width);
  const int sh = scaled(height);
  int targetWidth;
  int targetHeight;
  if (maxWidth == 0 && maxHeight > 0) {
    // Only a height limit: the width follows the height chosen.
    targetHeight = std::min(sh, maxHeight);
    // A 400 x 200 source held to a height of 100 gets the width 100 x 400 / 200 = 200; fractions
    // are cut off.
    targetWidth = height > 0 ? targetHeight * width / height : sw;
  } else if (maxHeight == 0 && maxWidth > 0) {
    targetWidth = std::min(sw, maxWidth);
    targetHeight = width > 0 ? targetWidth * height / width : sh;
  } else {
    targetWidth = maxWidth > 0 ? std::min(sw, maxWidth) : sw;
    targetHeight = maxHeight > 0 ? std::min(sh, maxHeight) : sh;
  }
  if (std::abs(targetWidth - width) <= 2 && std::abs(targetHeight - height) <= 2) return source;
  return resampleImage(ResampleCache::shared(), source, targetWidth, targetHeight);
}

wxImage resampleImage(ResampleCache& cache, const wxImage& source, int width, int height) {
  const int n = source.GetWidth();
  const int rows = source.GetHeight();
  if (width <= 0 || height <= 0 || n <= 0 || rows <= 0) return wxImage();
  // One growing side is enough to leave the filter, because filterLine() needs m <= n in both
  // passes.
  if (width > n || height > rows) return source.Scale(width, height, wxIMAGE_QUALITY_HIGH);

  const bool alpha = source.HasAlpha();
  const unsigned char* rgb = source.GetData();
  const unsigned char* a = alpha ? source.GetAlpha() : nullptr;
  // Four floats per pixel, with alpha 1 for an opaque source, so both passes can use the same four
  // channels.
  std::vector<float> pixels(static_cast<size_t>(n) * rows * 4);
  for (size_t i = 0; i < static_cast<size_t>(n) * rows; ++i) {
    pixels[4 * i] = rgb[3 * i] / 255.0f;
    pixels[4 * i + 1] = rgb[3 * i + 1] / 255.0f;
    pixels[4 * i + 2] = rgb[3 * i + 2] / 255.0f;
    pixels[4 * i + 3] = a ? a[i] / 255.0f : 1.0f;
  }
  // Rows first, then columns.
  std::vector<float> narrowed(static_cast<size_t>(width) * rows * 4);
  // This reference stays valid when the second factors() call below adds a table.
  const std::vector<float>& rowFactors = cache.factors(n, width);
  for (int y = 0; y < rows; ++y)
    filterLine(&pixels[static_cast<size_t>(y) * n * 4], n, &narrowed[static_cast<size_t>(y) * width * 4], width, 4, 4,
               rowFactors);
  std::vector<float> reduced(static_cast<size_t>(width) * height * 4);
  const std::vector<float>& columnFactors = cache.factors(rows, height);
  // Neighbours in a column lie one narrowed row apart, hence the stride of width x 4.
  for (int x = 0; x < width; ++x)
    filterLine(&narrowed[static_cast<size_t>(x) * 4], rows, &reduced[static_cast<size_t>(x) * 4], height, 4, width * 4,
               columnFactors);

  wxImage result(width, height, false);
  if (alpha) result.SetAlpha();
  unsigned char* out = result.GetData();
  unsigned char* outAlpha = alpha ? result.GetAlpha() : nullptr;
  // Scaling by 256 and cutting off returns an unchanged byte to itself: 100 / 255 x 256 is about
  // 100.4 and gives 100. Full intensity would reach 256 and is clamped to 255.
  const auto byte = [](float v) {
    return static_cast<unsigned char>(std::floor(std::clamp(v * 256.0f, 0.0f, 255.0f)));
  };
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    for (int c = 0; c < 3; ++c) out[3 * i + c] = byte(reduced[4 * i + c]);
    if (outAlpha) outAlpha[i] = byte(reduced[4 * i + 3]);
  }
  return result;
}
