#pragma once
// The camera as the ray-generation shaders read it from the scene
// constants: 288 bytes of 4-byte little-endian fields.

#include <cstddef>
#include <cstdint>

namespace kldx {

namespace CameraRecordFlags {
inline constexpr uint32_t kTypeMask = 0xF;  // the camera type, 0 to 6
inline constexpr uint32_t kEnableDof = 0x10;
inline constexpr uint32_t kCameraSidesOn = 0x20;
inline constexpr uint32_t kVerticalTiltCorrection = 0x40;
inline constexpr uint32_t kStereoRotationFocusMethod = 0x80;
inline constexpr uint32_t kStereoTopBottom = 0x100;
inline constexpr uint32_t kForceTestCodepath = 0x200;
}  // namespace CameraRecordFlags

struct CameraRecord {
  // Each vector is followed by 1.0.
  float right[4];
  float up[4];
  float dir[4];
  float position[4];
  // Columns 0 to 2 and the offset.
  float worldToCamera[4][4];
  float filmRatio;
  float fov;  // effective horizontal field of view, radians
  int32_t renderWidth;
  int32_t renderHeight;
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t upAxisZ;
  float outputScale;
  float nearClip;
  float farClip;
  float pixelAngle;      // 0 for the orthographic camera
  float orthoPixelSize;  // 0 for the other cameras
  float headsetView0[4];  // centre x, y, field of view x, y
  float headsetView1[4];
  uint32_t flags;
  float filmGate;  // scene units
  float apertureDist;
  float focalLength;  // scene units
  float zoomFactor;
  float verticalTilt;  // half the eye distance for the stereo cube and stereo spherical cameras
  float horizontalTilt;
  float horizontalShift;  // panoramic field of view x for the spherical cameras
  float verticalShift;    // panoramic field of view y for the spherical cameras
  float aperture;
  float focusDist;
  float centerBias;
  float centerBiasFactor;
  int32_t sidesNum;
  float bladesRotationDeg;
  float bladesRotation;  // radians
  float anisotropy;
  float orthoWidth;
  float stereoHalfEyeDistance;  // camera type 6 only
  uint32_t reserved;
};

static_assert(sizeof(CameraRecord) == 288);
static_assert(offsetof(CameraRecord, filmRatio) == 128);
static_assert(offsetof(CameraRecord, headsetView0) == 176);
static_assert(offsetof(CameraRecord, flags) == 208);
static_assert(offsetof(CameraRecord, centerBiasFactor) == 256);
static_assert(offsetof(CameraRecord, stereoHalfEyeDistance) == 280);

}  // namespace kldx
