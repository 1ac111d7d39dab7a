#pragma once
// One photometric profile read from an IES LM-63 text file: its angle lists,
// its candela table and what the lights derive from it (luminous opening
// shape, prescribed and integrated power, maximum intensity).

#include <cstdint>
#include <string_view>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/maths/vector.h"

namespace KUtils {

class ThreadManager;

class IESProfile {
 public:
  // Flag bits.
  static constexpr uint32_t kPhotometricTypeMask = 0x3;  // 1 type C, 2 type B, 3 type A
  static constexpr uint32_t kMirrorY = 1u << 2;          // mirror the lateral component
  static constexpr uint32_t kMirrorX = 1u << 3;
  static constexpr uint32_t kRotationallySymmetric = 1u << 4;
  static constexpr uint32_t kFeet = 1u << 5;
  static constexpr uint32_t kLM63_2002 = 1u << 8;
  static constexpr int kShapeShift = 10;
  static constexpr uint32_t kShapeMask = 0x1fu << kShapeShift;

  static constexpr int kTypeC = 1;
  static constexpr int kTypeB = 2;
  static constexpr int kTypeA = 3;

  // Evaluation modes.
  static constexpr int kNearest = 0;
  static constexpr int kBilinear = 1;
  static constexpr int kSmooth = 2;

  // Reads `fileName` with the "C" numeric locale; null on success.
  ErrorCode load(const char* fileName);

  // Back to the state of a profile that read nothing: type C, no angles.
  void clear();

  // Intensity toward the unit direction `d` (the light's space) divided by
  // pi, at least 0; 1 without a candela table.
  float evaluate(const Vector& d, int mode) const;

  // The intensity integrated over the sphere (bilinear samples of a
  // 1000 x 1000 grid), computed once and cached. Rows run on `pool` when
  // given.
  float getIntegratedLightPower(ThreadManager* pool = nullptr);

  uint32_t flags() const { return flags_; }
  int photometricType() const { return static_cast<int>(flags_ & kPhotometricTypeMask); }
  int shapeCode() const { return static_cast<int>((flags_ & kShapeMask) >> kShapeShift); }
  const std::vector<float>& horizontalAngles() const { return horizontal_; }
  const std::vector<float>& verticalAngles() const { return vertical_; }
  // One run of vertical values per horizontal angle.
  const std::vector<float>& candela() const { return candela_; }
  float maxCandela() const { return maxCandela_; }
  float horizontalOffset() const { return horizontalOffset_; }
  bool rotatesXY() const { return rotateXY_; }
  float prescribedPower() const { return prescribedPower_; }
  // Width, length and height of the luminous opening as classified, in the
  // file's units.
  float width() const { return width_; }
  float length() const { return length_; }
  float height() const { return height_; }

 private:
  friend ErrorCode readIESProfileBytes(IESProfile& profile, std::string_view bytes, const char* fileName);

  // Index of the largest angle at most `value` (0 below the first, the last
  // beyond the last); any order of the list stays inside it.
  static int findIndex(const std::vector<float>& angles, float value);
  float value(int h, int v) const { return candela_[static_cast<size_t>(h) * vertical_.size() + v]; }
  float interpolate(float phi, float theta, int mode) const;
  float smooth(float phi, float theta, int i, int j) const;

  uint32_t flags_ = kTypeB;
  std::vector<float> horizontal_;
  std::vector<float> vertical_;
  std::vector<float> candela_;
  float maxCandela_ = 0.0f;
  float horizontalOffset_ = 0.0f;
  bool rotateXY_ = false;
  float prescribedPower_ = 0.0f;
  float integratedPower_ = -1.0f;
  float width_ = 0.0f;
  float length_ = 0.0f;
  float height_ = 0.0f;
};

// Reads the file's bytes into `profile` (see IESProfile::load, which calls
// this with the "C" numeric locale).
ErrorCode readIESProfileBytes(IESProfile& profile, std::string_view bytes, const char* fileName);

}  // namespace KUtils

namespace kldx {

// Reads an IES file into `profile`; null on success, else a record with code
// -1 naming the field that could not be read.
KUtils::ErrorCode readIESProfile(KUtils::IESProfile& profile, const char* fileName);

}  // namespace kldx
