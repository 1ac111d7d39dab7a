#pragma once
// Camera rays from the render camera's 288-byte GPU record, which the
// per-frame record (b6) carries from byte 48 (the previous frame's copy
// follows it). The frame kernels trace from here; the viewport's screen
// projection and picking invert the same mappings on the CPU.
//
// What each record field means here (byte offsets in the record):
//   0, 16, 32, 48  right, up, view direction, position (world space). The
//                  camera's own axes: x right, y up, z the view direction.
//   132            the effective horizontal field of view (radians): the
//                  film ratio F = 2 tan(fov / 2), the image plane's width
//                  over its distance. A perspective ray through normalised
//                  image point (sx, sy) has camera-space direction (sx F,
//                  sy F, 1) before the shifts below. The record's own film
//                  ratio (128) is the same for a camera whose lens values
//                  follow its field of view; the kernels do not read it.
//   136, 140       render width w and height h: pixel (px, py) is the
//                  normalised image point sx = px / w - 0.5, sy = (h / 2 -
//                  py) / w (y up, both scaled by the width).
//   152            1 when the world's up axis is Z, else Y (tilt correction).
//   160, 164       near and far clip distances, along the view direction:
//                  a camera ray starts on the near plane and sees nothing
//                  past the far plane (its path goes on as if it had left
//                  the scene). A far plane not beyond the near one clips
//                  nothing.
//   208            flags: the camera type in the low four bits, 0x10 depth
//                  of field, 0x20 polygonal aperture, 0x40 vertical tilt
//                  correction, 0x100 stereo eyes one above the other.
//   228, 232       vertical and horizontal shift t and s (lens shift): a
//                  perspective direction (x, y, 1) becomes (x / sqrt(s^2 +
//                  1), y / sqrt(t^2 + 1), 1 + x s + y t) as the camera's
//                  projection has it. With tilt correction the vertical
//                  shift follows from the camera's up vector, which keeps
//                  vertical lines vertical. For the stereo cube and stereo
//                  spherical types 228 is half the eye distance instead.
//   236, 240       image offsets (in units of the image width) subtracted
//                  from sx and sy; for the spherical types the panoramic
//                  field of view: longitude span, latitude span (radians,
//                  0 meaning 2 pi and pi).
//   244, 248       aperture diameter and focus distance (scene units) of
//                  depth of field: rays start on the lens disk and meet at
//                  the plane focusDist along the view direction.
//   256            centre-bias factor b: a lens sample's radius is
//                  u^(b / 2) (1 is uniform over the disk; below 1 puts more
//                  rays on the rim, above 1 at the centre).
//   260, 268       blade count and rotation (radians) of a polygonal
//                  aperture.
//   272            anisotropy a: the lens stretches by 1 + a across and
//                  1 - a along the vertical (each kept at 0 or more).
//   276            orthographic width: the view's width in scene units;
//                  rays are parallel to the view direction from the image
//                  plane through the position.
//   280            half the eye distance of the stereo perspective type (6).
//
// Camera types: 0 perspective; 1 cube 6 x 1: six square faces side by
// side, in order right, left, up, down, front, back of the camera, each a
// 90-degree perspective view (a face's image up is the camera's up, for the
// up and down faces its back and front); 3 spherical: longitude across,
// latitude down, the view direction at the centre; 5 orthographic; 2, 4
// and 6 the stereo forms of cube, spherical and perspective: the left eye
// in the left half (or the top with 0x100), the right eye in the other,
// each eye moved by half the eye distance across the view (for the
// spherical type across each ray's own longitude, so every direction is
// seen by two eyes).

#include <array>
#include <cstddef>
#include <optional>

#include "gpu/d3d12.h"
#include "gpu/shader_math.h"

namespace gpu::shaders {

inline constexpr UINT kCameraRecordBytes = 288;
// Where the per-frame record holds the current camera.
inline constexpr UINT kPerFrameCameraOffset = 48;

enum class CameraKind : UINT {
  Perspective = 0,
  Cube = 1,
  StereoCube = 2,
  Spherical = 3,
  StereoSpherical = 4,
  Orthographic = 5,
  StereoPerspective = 6,
};

inline constexpr UINT kCameraTypeBits = 0xF;
inline constexpr UINT kCameraDepthOfField = 0x10;
inline constexpr UINT kCameraBlades = 0x20;
inline constexpr UINT kCameraTiltCorrection = 0x40;
inline constexpr UINT kCameraStereoTopBottom = 0x100;

// The fields of the record the rays use.
struct CameraRecordView {
  float3 right{1, 0, 0}, up{0, 1, 0}, direction{0, 0, 1}, position{};
  // The horizontal field of view (radians) and the film ratio 2 tan(fov / 2)
  // that every ray and projection scales by, worked out once per view:
  // set both through setFov.
  float fov = 1.5707964f;
  float filmRatio = 2.0f;
  UINT width = 1, height = 1;
  bool upAxisZ = false;
  float nearClip = 0, farClip = 1e27f;
  UINT flags = 0;
  float lensShift = 0, horizontalShift = 0;
  float horizontalOffset = 0, verticalOffset = 0;
  float aperture = 0, focusDistance = 0;
  float centerBiasFactor = 1;
  INT blades = 0;
  float bladesRotation = 0;  // radians
  float anisotropy = 0;
  float orthoWidth = 0;
  float stereoHalfEye = 0;  // type 6

  CameraKind kind() const { return static_cast<CameraKind>(flags & kCameraTypeBits); }
  void setFov(float radians);
};

// The view of the record whose 288 bytes are `bytes`.
CameraRecordView cameraRecordView(const std::array<std::byte, kCameraRecordBytes>& bytes);

// A camera ray: it starts at `origin` and sees from `near` to `far` along
// `direction` (unit). A pixel point no ray goes through (outside a cube
// face strip, say) has none: `valid` false.
struct CameraRay {
  bool valid = false;
  float3 origin{};
  float3 direction{};
  float near = 0;
  float far = 1e27f;
};

// The ray through pixel point (px, py) of the render size (a pixel's centre
// is at + 0.5), with (lensU, lensV) in [0, 1)^2 choosing the lens point
// when the record has depth of field.
CameraRay cameraRay(const CameraRecordView& camera, float px, float py, float lensU = 0.5f, float lensV = 0.5f);

// The pixel point of the cube and spherical types (1 to 4) through which
// their ray sees world point `point`: the inverse of cameraRay, for the
// screen projection; for the stereo forms the first eye's pixel (left half,
// or top half with the eyes one above the other). None for the other
// types, for a point outside the spherical types' field of view, for the
// camera position itself and for a point within half the eye distance of
// a stereo spherical camera's axis.
std::optional<float2> panoramicPixel(const CameraRecordView& camera, const float3& point);

// The pixel point through which the camera (its lens centre) sees world
// point `point`: the inverse of cameraRay for the perspective and
// orthographic types, panoramicPixel for the cube and spherical ones; the
// stereo perspective type projects into its first eye's half (left, or top
// with the eyes one above the other) from that eye. None for a point a
// perspective camera does not see ahead of it.
std::optional<float2> cameraPixel(const CameraRecordView& camera, const float3& point);

// The parameters of the camera-ray callables
// (sp_callable_stage_generateCameraRay and its _test twin): they read the
// camera from the per-frame record (b6) and put the ray the path-tracing
// pass traces through `pixel` with lens point `lens` into `ray`.
struct CameraRayCall {
  float2 pixel{};
  float2 lens{0.5f, 0.5f};
  CameraRay ray;
};

// The angle one pixel of the view spans, for the width of the rays' cones.
float cameraPixelAngle(const CameraRecordView& camera);

}  // namespace gpu::shaders
