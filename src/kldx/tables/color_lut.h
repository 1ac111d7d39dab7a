#pragma once
// Colour look-up tables of post-processing, read from .cube, .3dl and .look
// files and converted into the form the shader samples: a 1D or 3D table of
// RGB entries (red index fastest) indexed by sRGB-encoded colours through a
// domain minimum and a scale.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kutils/storage/table.h"

namespace kldx {

class ColorLUT {
 public:
  struct Rgb {
    float r, g, b;
  };
  using Vec3 = std::array<float, 3>;

  enum class Format { Cube, ThreeDL, Look };

  // Colour spaces of the table's input ("lut_colorspace").
  static constexpr int32_t kLinear = 0;
  static constexpr int32_t kSRGB = 1;
  static constexpr int32_t kKeloLog = 2;

  // Largest accepted sizes: 3D tables grow with the cube of theirs.
  static constexpr int32_t kMax3DSize = 256;
  static constexpr int32_t kMax1DSize = 65536;
  // The largest uniform mesh a non-uniform one is resampled onto.
  static constexpr int32_t kMaxResampledSize = 65;

  ColorLUT() = default;
  ColorLUT(const ColorLUT&) = delete;
  ColorLUT& operator=(const ColorLUT&) = delete;

  // Reads the file by its extension ("cube", "3dl", "look", any case) and
  // converts it for `colorSpace`. False, with the table reset and a short
  // reason in error(), when the file cannot be read, yields no size or no
  // entries, or fails validation.
  bool load(const char* path, int32_t colorSpace);
  // The same for file contents already in memory.
  bool loadText(std::string_view text, Format format, int32_t colorSpace);

  // Maps a colour through the table in place; nothing without entries.
  void apply(Vec3& colour) const;
  // Trilinear blend of the eight entries from index (r, g, b) to index + 1
  // on each axis; the indices must be below size - 1.
  Rgb sampleTrilinear(const std::array<int32_t, 3>& index, const Vec3& fraction) const;

  // Why the last load failed; empty after a successful one.
  const std::string& error() const { return error_; }

  bool is3D() const { return is3D_; }
  int32_t size() const { return size_; }
  int32_t stride() const { return stride_; }
  bool nonUniformMesh() const { return nonUniformMesh_; }
  const Vec3& domainMin() const { return domainMin_; }
  const Vec3& domainMax() const { return domainMax_; }
  const Vec3& scale() const { return scale_; }
  const KUtils::Table<float>& meshPositions() const { return meshPositions_; }
  const KUtils::Table<Rgb>& entries() const { return entries_; }

 private:
  void reset();
  void readCube(std::string_view text);
  void read3dl(std::string_view text);
  void readLook(std::string_view text);
  bool validate();
  // Into the sampled form: sRGB-encoded input on a uniform mesh.
  void convertToSRGBIndexed(int32_t colorSpace);
  // The size of the uniform mesh a table is sampled onto: its own, or for
  // a non-uniform mesh enough points for its narrowest step.
  int32_t resampledSize() const;
  // Index and fraction of one channel's value on its axis.
  void locate(float value, int32_t axis, int32_t& index, float& fraction) const;

  bool is3D_ = false;
  int32_t size_ = 0;
  int32_t stride_ = 0;
  bool nonUniformMesh_ = false;
  Vec3 domainMin_ = {0, 0, 0};
  Vec3 domainMax_ = {1, 1, 1};
  Vec3 scale_ = {1, 1, 1};
  KUtils::Table<float> meshPositions_;
  KUtils::Table<float> meshReciprocals_;
  KUtils::Table<Rgb> entries_;
  // The size keyword as the file wrote it, for messages.
  std::string sizeName_;
  std::string error_;
};

}  // namespace kldx
