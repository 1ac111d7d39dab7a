/*
 * Turns colour table text into a checked grid of RGB entries and maps colours through it by linear
 * interpolation. Loading clears the object, lets the reader for the format fill in size, domain,
 * mesh and entries, validates them, and only then resamples onto a uniform sRGB-indexed grid where
 * that is needed. The resampling uses the ordinary lookup, so the old table must stay in place
 * until the new one is complete. A failed load leaves an empty table, which maps colours to
 * themselves, and a reason in the error text.
 */
#include "color_lut.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "kutils/files/file_utils.h"
#include "kutils/files/outside_file.h"

namespace kldx {

namespace {

// Negative input takes the linear branch, so the power never sees a negative base.
float srgbEncode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

float srgbDecode(float y) { return y <= 0.04045f ? y / 12.92f : std::pow((y + 0.055f) / 1.055f, 2.4f); }

// The renderer's log curve ("Kelo Log.").
const float kLogQ = std::pow(10.0f, 0.31666666f);
const float kLogR = std::pow(10.0f, 2.2833335f) - kLogQ;

// Linear 0 encodes to 0.3167 / 3.41, about 0.093, and 1 to 2.2833 / 3.41, about 0.67. Inputs so
// negative that the logarithm has no value all become 0, and logDecode cannot bring those back.
float logEncode(float x) {
  const float v = kLogR * x + kLogQ;
  return v <= 0 ? 0.0f : std::log10(v) / 3.41f;
}

float logDecode(float y) { return (std::pow(10.0f, 3.41f * y) - kLogQ) / kLogR; }

}  // namespace

// Leaves the error text alone, so that a failing load can clear the table and still report its
// reason.
void ColorLUT::reset() {
  is3D_ = false;
  size_ = 0;
  stride_ = 0;
  nonUniformMesh_ = false;
  domainMin_ = {0, 0, 0};
  domainMax_ = {1, 1, 1};
  scale_ = {1, 1, 1};
  meshPositions_.freeMem();
  meshReciprocals_.freeMem();
  entries_.freeMem();
  sizeName_.clear();
}

bool ColorLUT::load(const char* path, int32_t colorSpace) {
  reset();
  error_.clear();
  if (!path || !*path) {
    error_ = "no file name";
    return false;
  }
  const std::string_view name(path);
  const size_t dot = name.rfind('.');
  const std::string_view extension = dot == name.npos ? std::string_view() : name.substr(dot + 1);
  const auto is = [extension](std::string_view wanted) {
    // The lengths are compared first because strncasecmp sees only the given number of characters:
    // without that, "cubes" would pass as "cube".
    return extension.size() == wanted.size() && strncasecmp(extension.data(), wanted.data(), wanted.size()) == 0;
  };
  Format format;
  if (is("cube")) {
    format = Format::Cube;
  } else if (is("3dl")) {
    format = Format::ThreeDL;
  } else if (is("look")) {
    format = Format::Look;
  } else {
    error_ = "unknown extension";
    return false;
  }
  std::string text;
  if (const std::string failure = KUtils::readOutsideFile(path, KUtils::kMaxProfileFileBytes, text);
      !failure.empty()) {
    error_ = "cannot read the file: " + failure;
    return false;
  }
  return loadText(text, format, colorSpace);
}

bool ColorLUT::loadText(std::string_view text, Format format, int32_t colorSpace) {
  reset();
  error_.clear();
  switch (format) {
    case Format::Cube:
      readCube(text);
      break;
    case Format::ThreeDL:
      read3dl(text);
      break;
    case Format::Look:
      readLook(text);
      break;
  }
  // Must precede the conversion, which divides by size - 1 and samples the entries.
  if (!validate()) {
    reset();
    return false;
  }
  convertToSRGBIndexed(colorSpace);
  return true;
}

bool ColorLUT::validate() {
  // A reason recorded by the reader wins over the more general ones below.
  if (!error_.empty()) return false;
  const std::string name = sizeName_.empty() ? "size" : sizeName_;
  if (size_ == 0) {
    error_ = "no LUT size";
    return false;
  }
  if (entries_.count() == 0) {
    error_ = "no entries";
    return false;
  }
  const int32_t maxSize = is3D_ ? kMax3DSize : kMax1DSize;
  if (size_ < 2 || size_ > maxSize) {
    error_ = name + " " + std::to_string(size_) + " outside 2 to " + std::to_string(maxSize);
    return false;
  }
  const int64_t s = size_;
  // A 3D table of size 33 needs 35937 entries, a 1D table of that size just 33.
  const int64_t expected = is3D_ ? s * s * s : s;
  if (entries_.count() != expected) {
    error_ = name + " " + std::to_string(size_) + " needs " + std::to_string(expected) + " entries, found " +
             std::to_string(entries_.count());
    return false;
  }
  if (domainMin_ == domainMax_) {
    error_ = "domain minimum equals maximum";
    return false;
  }
  stride_ = size_ * size_;
  // Maps the domain onto 0 to size - 1. Validation refuses only a domain whose ends agree on all
  // axes, so a single empty axis can get an infinite scale here, which locate clamps to one end of
  // the axis.
  for (int i = 0; i < 3; ++i) scale_[i] = static_cast<float>(size_ - 1) / (domainMax_[i] - domainMin_[i]);
  return true;
}

void ColorLUT::locate(float value, int32_t axis, int32_t& index, float& fraction) const {
  if (nonUniformMesh_) {
    const float* begin = meshPositions_.begin();
    const float* end = meshPositions_.end();
    // NaN compares false everywhere: it reads as the mesh start.
    if (!(value > begin[0])) {
      index = 0;
      fraction = 0;
      return;
    }
    // The value lies above the first position, so the result is at least the second one and the
    // index below cannot become negative. For the mesh 0, 0.25, 1 and the value 0.5 it finds
    // position 2, giving index 1 and fraction 0.25 / 0.75, about 0.33.
    const float* found = std::lower_bound(begin, end, value);
    if (found == end) {
      index = size_ - 2;
      fraction = 1;
      return;
    }
    index = static_cast<int32_t>(found - begin) - 1;
    fraction = (value - begin[index]) * meshReciprocals_[index];
    return;
  }
  float v = (value - domainMin_[axis]) * scale_[axis];
  // NaN (an empty axis, or a NaN colour) reads as the axis start.
  v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, static_cast<float>(size_ - 1));
  // The index stops at size - 2 so that index + 1 exists: the top of a 33-point axis yields index
  // 31 and fraction 1, which is the last entry.
  index = std::clamp(static_cast<int32_t>(std::floor(v)), 0, size_ - 2);
  fraction = v - static_cast<float>(index);
}

ColorLUT::Rgb ColorLUT::sampleTrilinear(const std::array<int32_t, 3>& index, const Vec3& fraction) const {
  const auto at = [&](int dr, int dg, int db) -> const Rgb& {
    return entries_[(index[0] + dr) + (index[1] + dg) * size_ + (index[2] + db) * stride_];
  };
  const auto mix = [](const Rgb& a, const Rgb& b, float t) {
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
  };
  const Rgb c00 = mix(at(0, 0, 0), at(1, 0, 0), fraction[0]);
  const Rgb c10 = mix(at(0, 1, 0), at(1, 1, 0), fraction[0]);
  const Rgb c01 = mix(at(0, 0, 1), at(1, 0, 1), fraction[0]);
  const Rgb c11 = mix(at(0, 1, 1), at(1, 1, 1), fraction[0]);
  return mix(mix(c00, c10, fraction[1]), mix(c01, c11, fraction[1]), fraction[2]);
}

void ColorLUT::apply(Vec3& colour) const {
  // Interpolation needs two points per axis.
  if (entries_.count() == 0 || size_ < 2) return;
  std::array<int32_t, 3> index;
  Vec3 fraction;
  for (int32_t axis = 0; axis < 3; ++axis) locate(colour[axis], axis, index[axis], fraction[axis]);
  if (is3D_) {
    const Rgb c = sampleTrilinear(index, fraction);
    colour = {c.r, c.g, c.b};
    return;
  }
  const auto channel = [](const Rgb& e, int axis) { return axis == 0 ? e.r : axis == 1 ? e.g : e.b; };
  // In a 1D table each channel has its own curve and reads only its own component of the entries.
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float a = channel(entries_[index[axis]], axis);
    const float b = channel(entries_[index[axis] + 1], axis);
    colour[axis] = a + (b - a) * fraction[axis];
  }
}

void ColorLUT::convertToSRGBIndexed(int32_t colorSpace) {
  // An sRGB table on a uniform mesh is in the sampled form already; any
  // other is sampled through `apply` onto a uniform mesh of its size, so
  // that the shader's uniform indexing and `apply` agree.
  const bool srgb = colorSpace != kLinear && colorSpace != kKeloLog;
  if (srgb && !nonUniformMesh_) return;
  const bool log = colorSpace == kKeloLog;
  // Taken before anything is replaced, since it depends on the old mesh and size.
  const int32_t size = resampledSize();
  Vec3 newMin, newMax, step;
  for (int i = 0; i < 3; ++i) {
    // Encoding the ends lets the new grid span the same colours as the old domain.
    newMin[i] = srgb ? domainMin_[i] : srgbEncode(domainMin_[i]);
    newMax[i] = srgb ? domainMax_[i] : srgbEncode(domainMax_[i]);
    step[i] = (newMax[i] - newMin[i]) / static_cast<float>(size - 1);
  }
  const auto convert = [&](const Vec3& p) {
    Vec3 c = p;
    // A grid point is sRGB-encoded, so it is first taken to the space the table expects, and the
    // table's output is encoded back afterwards.
    if (!srgb)
      for (int i = 0; i < 3; ++i) c[i] = log ? logEncode(srgbDecode(p[i])) : srgbDecode(p[i]);
    apply(c);
    if (!srgb)
      for (int i = 0; i < 3; ++i) c[i] = srgbEncode(log ? logDecode(c[i]) : c[i]);
    return Rgb{c[0], c[1], c[2]};
  };
  KUtils::Table<Rgb> converted;
  converted.setCount(is3D_ ? size * size * size : size, true);
  int32_t n = 0;
  if (is3D_) {
    for (int32_t b = 0; b < size; ++b) {
      for (int32_t g = 0; g < size; ++g) {
        // Red runs innermost to match the index arithmetic of sampleTrilinear.
        for (int32_t r = 0; r < size; ++r) {
          converted[n++] = convert({newMin[0] + r * step[0], newMin[1] + g * step[1], newMin[2] + b * step[2]});
        }
      }
    }
  } else {
    for (int32_t i = 0; i < size; ++i) {
      converted[n++] = convert({newMin[0] + i * step[0], newMin[1] + i * step[1], newMin[2] + i * step[2]});
    }
  }
  // Swapped only now because every convert call above reads the old entries through apply.
  entries_.swap(converted);
  size_ = size;
  stride_ = size * size;
  domainMin_ = newMin;
  domainMax_ = newMax;
  for (int i = 0; i < 3; ++i) scale_[i] = static_cast<float>(size_ - 1) / (newMax[i] - newMin[i]);
  nonUniformMesh_ = false;
}

int32_t ColorLUT::resampledSize() const {
  if (!nonUniformMesh_ || meshPositions_.count() < 2) return size_;
  // Two uniform points for each of the mesh's narrowest steps across the
  // span, so that its dense parts keep their shape, within a bounded table.
  float narrowest = 1.0f;
  for (int32_t i = 0; i + 1 < meshPositions_.count(); ++i) {
    const float step = meshPositions_[i + 1] - meshPositions_[i];
    // Repeated mesh positions give a step of 0 and are passed over, which keeps the division below
    // defined.
    if (step > 0.0f) narrowest = std::min(narrowest, step);
  }
  const float span = meshPositions_[meshPositions_.count() - 1] - meshPositions_[0];
  // The mesh 0, 0.25, 1 has a narrowest step of 0.25, so 2 * 4 + 1 = 9 points are wanted.
  const float wanted = 2.0f * std::ceil(std::max(span, narrowest) / narrowest) + 1.0f;
  // The limit is applied before the cast, so a tiny step cannot overflow the integer. The result
  // never drops below the present size: a mesh of 100 points stays at 100.
  return std::clamp(static_cast<int32_t>(std::min(wanted, static_cast<float>(kMaxResampledSize))), size_,
                    std::max(size_, kMaxResampledSize));
}

}  // namespace kldx
