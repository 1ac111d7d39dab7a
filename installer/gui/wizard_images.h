#pragma once
// The wizard's pictures: payload bytes (PNG, JPEG or a raw ARGB array) into
// a wxImage, and scaling to the size a control asks for with an
// area-averaging filter for reductions.

#include <cstdint>
#include <forward_list>
#include <mutex>
#include <vector>

#include <wx/image.h>

// Normalisation factors of the line filter, one table per pair (source
// length, target length), computed on first use and kept for the process.
class ResampleCache {
 public:
  // One factor per target sample: the reciprocal of the weight it receives.
  const std::vector<float>& factors(int sourceLength, int targetLength);
  static ResampleCache& shared();

 private:
  struct Table {
    int source;
    int target;
    std::vector<float> factors;
  };
  std::mutex mutex_;
  std::forward_list<Table> tables_;
};

// Reduces `n` samples of `channels` floats each, `stride` floats apart, to
// `m` samples (m <= n) by spreading each source sample over the two nearest
// target positions and normalising. A single source sample is repeated.
void filterLine(const float* source, int n, float* target, int m, int channels, int stride,
                const std::vector<float>& factors);

// An empty image for missing bytes, size <= 0 or a failed decode. A raw
// array is: width, height (unsigned 32-bit little-endian), then width x
// height pixels 0xAARRGGBB; accepted when both sides are below 6400 and the
// size holds (width x height + 2) x 4 bytes.
wxImage decodeImage(const uint8_t* bytes, int size);

// The picture at its GUI-scaled size, limited by the box (0 or less: no
// limit on that side). With one limit the other side follows the aspect
// ratio of the side chosen. Within 2 pixels of the source size the source
// itself is answered.
wxImage scaleImageToFit(const wxImage& source, int maxWidth, int maxHeight);

// Exactly width x height: enlarging uses the toolkit's best scaling,
// reducing the area-averaging filter; alpha kept when the source has it.
wxImage resampleImage(ResampleCache& cache, const wxImage& source, int width, int height);
