// The render camera's rays; what each record field means is written in
// gpu/path/camera_rays.h.
#include "gpu/path/camera_rays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gpu::shaders {
namespace {

constexpr float kPi = 3.14159265358979f;
// Shifts smaller than this leave the projection as it is, as the camera's
// screen projection does.
constexpr float kLeastShift = 0.0009f;
constexpr float kNoFarClip = 1e26f;

template <typename T>
T field(const std::array<std::byte, kCameraRecordBytes>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

float3 vectorField(const std::array<std::byte, kCameraRecordBytes>& bytes, size_t offset) {
  return {field<float>(bytes, offset), field<float>(bytes, offset + 4), field<float>(bytes, offset + 8)};
}

// The vertical shift that keeps vertical lines vertical: the tangent of the
// angle by which the camera's up vector leans off the world's up axis,
// positive when the camera looks up.
float tiltCorrection(const CameraRecordView& c) {
  const float3& u = c.up;
  const float lean = c.upAxisZ ? u.x * u.x + u.y * u.y : u.x * u.x + u.z * u.z;
  const float vertical = c.upAxisZ ? c.direction.z : c.direction.y;
  const float t = std::sqrt(lean) / std::sqrt(std::max(1.0f - lean, 1e-12f));
  return vertical > 0 ? t : -t;
}

float verticalShift(const CameraRecordView& c) {
  return (c.flags & kCameraTiltCorrection) ? tiltCorrection(c) : c.lensShift;
}

// The image plane's width over its distance, from the effective field of
// view (CameraRecordView::setFov): it follows every change of the view (an
// animated or tracked field of view among them), which the lens values
// behind the record's film ratio may not yet have taken.
float filmRatio(const CameraRecordView& c) { return c.filmRatio; }

// Camera-space direction of image point (sx, sy) in the perspective view.
float3 perspectiveDirection(const CameraRecordView& c, float sx, float sy) {
  const float f = filmRatio(c);
  float x = (sx - c.horizontalOffset) * f, y = (sy - c.verticalOffset) * f, z = 1;
  if (const float t = verticalShift(c); std::fabs(t) > kLeastShift) {
    y /= std::sqrt(t * t + 1);
    z += y * t;
  }
  if (const float s = c.horizontalShift; std::fabs(s) > kLeastShift) {
    x /= std::sqrt(s * s + 1);
    z += x * s;
  }
  return {x, y, z};
}

float3 toWorld(const CameraRecordView& c, const float3& v) { return c.right * v.x + c.up * v.y + c.direction * v.z; }

// A point of the lens in camera space (x right, y up), by the aperture's
// shape: a disk, or a regular polygon of the blades.
float2 lensPoint(const CameraRecordView& c, float u, float v) {
  const float radius = 0.5f * c.aperture;
  float2 p;
  if ((c.flags & kCameraBlades) && c.blades >= 3) {
    // A triangle of the polygon, chosen by v, and a point of it.
    const auto n = static_cast<float>(c.blades);
    const float sector = std::min(std::floor(v * n), n - 1);
    const float w = v * n - sector;
    const float a0 = c.bladesRotation + 2 * kPi * sector / n, a1 = a0 + 2 * kPi / n;
    const float r = std::pow(u, 0.5f * c.centerBiasFactor);
    const float2 e0{std::cos(a0), std::sin(a0)}, e1{std::cos(a1), std::sin(a1)};
    p = (e0 * (1 - w) + e1 * w) * r;
  } else {
    const float r = std::pow(u, 0.5f * c.centerBiasFactor), phi = 2 * kPi * v;
    p = {r * std::cos(phi), r * std::sin(phi)};
  }
  return {p.x * radius * std::max(0.0f, 1 + c.anisotropy), p.y * radius * std::max(0.0f, 1 - c.anisotropy)};
}

// The perspective ray of camera-space direction `d` from the camera moved
// by `eye` across the view; through the lens when depth of field is on.
CameraRay perspectiveRay(const CameraRecordView& c, const float3& d, float eye, float lensU, float lensV) {
  CameraRay ray;
  ray.valid = d.z > 0;
  if (!ray.valid) return ray;
  float3 origin{eye, 0, 0}, direction = d;
  if ((c.flags & kCameraDepthOfField) && c.aperture > 0 && c.focusDistance > 0) {
    const float2 lens = lensPoint(c, lensU, lensV);
    const float3 focus = d * (c.focusDistance / d.z) + origin;
    origin = origin + float3{lens.x, lens.y, 0};
    direction = focus - origin;
  }
  ray.origin = c.position + toWorld(c, origin);
  ray.direction = normalize(toWorld(c, direction));
  // The clip planes lie across the view direction.
  const float along = normalize(direction).z;
  ray.near = c.nearClip / along;
  ray.far = c.farClip >= kNoFarClip ? c.farClip : c.farClip / along;
  return ray;
}

// Camera-space direction of longitude `phi` (0 ahead, positive right) and
// latitude `theta` (positive up).
float3 sphereDirection(float phi, float theta) {
  return {std::cos(theta) * std::sin(phi), std::sin(theta), std::cos(theta) * std::cos(phi)};
}

// The longitude and latitude spans of the spherical types.
float2 sphereSpan(const CameraRecordView& c) {
  return {c.horizontalOffset > 0 ? c.horizontalOffset : 2 * kPi, c.verticalOffset > 0 ? c.verticalOffset : kPi};
}

// Camera-space direction of point (u, v) in [-1, 1]^2 (v up) of cube face
// `face`: right, left, up, down, front, back.
float3 cubeDirection(int face, float u, float v) {
  switch (face) {
    case 0: return {1, v, -u};
    case 1: return {-1, v, u};
    case 2: return {u, 1, -v};
    case 3: return {u, -1, v};
    case 4: return {u, v, 1};
    default: return {-u, v, -1};
  }
}

// A ray along camera-space direction `d` from the camera moved by `offset`
// (camera space); clip distances along the ray.
CameraRay panoramicRay(const CameraRecordView& c, const float3& d, const float3& offset) {
  CameraRay ray;
  ray.valid = true;
  ray.origin = c.position + toWorld(c, offset);
  ray.direction = normalize(toWorld(c, d));
  ray.near = c.nearClip;
  ray.far = c.farClip;
  return ray;
}

struct EyeView {
  float px, py, w, h;
  float eye;  // -1 left, +1 right, 0 one view
};

// The part of the image one eye sees, and the pixel point in it.
EyeView eyeView(const CameraRecordView& c, float px, float py, bool stereo) {
  const auto w = static_cast<float>(c.width), h = static_cast<float>(c.height);
  if (!stereo) return {px, py, w, h, 0};
  if (c.flags & kCameraStereoTopBottom) {
    const bool second = py >= h / 2;
    return {px, second ? py - h / 2 : py, w, h / 2, second ? 1.0f : -1.0f};
  }
  const bool second = px >= w / 2;
  return {second ? px - w / 2 : px, py, w / 2, h, second ? 1.0f : -1.0f};
}

}  // namespace

void CameraRecordView::setFov(float radians) {
  fov = radians;
  filmRatio = 2 * std::tan(radians / 2);
}

CameraRecordView cameraRecordView(const std::array<std::byte, kCameraRecordBytes>& bytes) {
  CameraRecordView c;
  c.right = vectorField(bytes, 0);
  c.up = vectorField(bytes, 16);
  c.direction = vectorField(bytes, 32);
  c.position = vectorField(bytes, 48);
  c.setFov(field<float>(bytes, 132));
  c.width = std::max(field<UINT>(bytes, 136), 1u);
  c.height = std::max(field<UINT>(bytes, 140), 1u);
  c.upAxisZ = field<INT>(bytes, 152) != 0;
  c.nearClip = field<float>(bytes, 160);
  c.farClip = field<float>(bytes, 164);
  c.flags = field<UINT>(bytes, 208);
  c.lensShift = field<float>(bytes, 228);
  c.horizontalShift = field<float>(bytes, 232);
  c.horizontalOffset = field<float>(bytes, 236);
  c.verticalOffset = field<float>(bytes, 240);
  c.aperture = field<float>(bytes, 244);
  c.focusDistance = field<float>(bytes, 248);
  c.centerBiasFactor = field<float>(bytes, 256);
  c.blades = field<INT>(bytes, 260);
  c.bladesRotation = field<float>(bytes, 268);
  c.anisotropy = field<float>(bytes, 272);
  c.orthoWidth = field<float>(bytes, 276);
  c.stereoHalfEye = field<float>(bytes, 280);
  // A record written without its axes keeps the defaults' orientation.
  if (dot(c.direction, c.direction) == 0) c = CameraRecordView{};
  c.right = normalize(c.right);
  c.up = normalize(c.up);
  c.direction = normalize(c.direction);
  if (!(c.centerBiasFactor > 0)) c.centerBiasFactor = 1;
  // A far plane not beyond the near one (a record without clipping written
  // as zeros) clips nothing.
  if (!(c.farClip > c.nearClip)) c.farClip = 1e27f;
  return c;
}

CameraRay cameraRay(const CameraRecordView& c, float px, float py, float lensU, float lensV) {
  switch (c.kind()) {
    case CameraKind::Orthographic: {
      const auto w = static_cast<float>(c.width), h = static_cast<float>(c.height);
      const float sx = px / w - 0.5f, sy = (h / 2 - py) / w;
      CameraRay ray;
      ray.valid = true;
      ray.origin = c.position + toWorld(c, {sx * c.orthoWidth, sy * c.orthoWidth, 0});
      ray.direction = c.direction;
      ray.near = c.nearClip;
      ray.far = c.farClip;
      return ray;
    }
    case CameraKind::Spherical:
    case CameraKind::StereoSpherical: {
      const bool stereo = c.kind() == CameraKind::StereoSpherical;
      const EyeView v = eyeView(c, px, py, stereo);
      // The spherical types keep their field of view where the others keep
      // the image offsets.
      const float2 span = sphereSpan(c);
      const float phi = (v.px / v.w - 0.5f) * span.x, theta = (0.5f - v.py / v.h) * span.y;
      const float half = stereo ? c.lensShift : 0.0f;
      return panoramicRay(c, sphereDirection(phi, theta), float3{std::cos(phi), 0, -std::sin(phi)} * (v.eye * half));
    }
    case CameraKind::Cube:
    case CameraKind::StereoCube: {
      const bool stereo = c.kind() == CameraKind::StereoCube;
      const EyeView v = eyeView(c, px, py, stereo);
      const float faceWidth = v.w / 6;
      const int face = std::clamp(static_cast<int>(std::floor(v.px / faceWidth)), 0, 5);
      const float u = 2 * (v.px - static_cast<float>(face) * faceWidth) / faceWidth - 1;
      const float s = 1 - 2 * v.py / v.h;
      const float half = stereo ? c.lensShift : 0.0f;
      return panoramicRay(c, cubeDirection(face, u, s), float3{v.eye * half, 0, 0});
    }
    case CameraKind::StereoPerspective: {
      const EyeView v = eyeView(c, px, py, true);
      const float sx = v.px / v.w - 0.5f, sy = (v.h / 2 - v.py) / v.w;
      return perspectiveRay(c, perspectiveDirection(c, sx, sy), v.eye * c.stereoHalfEye, lensU, lensV);
    }
    default: {
      const auto w = static_cast<float>(c.width), h = static_cast<float>(c.height);
      return perspectiveRay(c, perspectiveDirection(c, px / w - 0.5f, (h / 2 - py) / w), 0, lensU, lensV);
    }
  }
}

std::optional<float2> panoramicPixel(const CameraRecordView& c, const float3& point) {
  const CameraKind kind = c.kind();
  const bool stereo = kind == CameraKind::StereoSpherical || kind == CameraKind::StereoCube;
  const bool spherical = kind == CameraKind::Spherical || kind == CameraKind::StereoSpherical;
  if (!spherical && kind != CameraKind::Cube && kind != CameraKind::StereoCube) return std::nullopt;
  // A stereo layout projects into the first eye's half (left, or top with
  // the eyes one above the other), which starts at the image's corner.
  const EyeView view = eyeView(c, 0, 0, stereo);
  const float half = stereo ? c.lensShift : 0.0f;
  const float3 toPoint = point - c.position;
  const float3 p{dot(toPoint, c.right), dot(toPoint, c.up), dot(toPoint, c.direction)};
  if (spherical) {
    // The first eye sits half the eye distance to the left of its ray's
    // longitude, across the horizontal plane; a point within that circle
    // is seen by no ray of it.
    const float across = std::sqrt(p.x * p.x + p.z * p.z);
    if (dot(p, p) == 0 || (half > 0 && across <= half)) return std::nullopt;
    const float reach = std::sqrt(across * across - half * half);
    const float phi = std::atan2(p.x, p.z) + std::atan2(half, reach);
    const float theta = std::atan2(p.y, reach);
    const float2 span = sphereSpan(c);
    const float longitude = std::remainder(phi, 2 * kPi);
    if (std::fabs(longitude) > span.x / 2 || std::fabs(theta) > span.y / 2) return std::nullopt;
    return float2{(longitude / span.x + 0.5f) * view.w, (0.5f - theta / span.y) * view.h};
  }
  // The cube's first eye is moved left by half the eye distance.
  const float3 seen{p.x + half, p.y, p.z};
  if (dot(seen, seen) == 0) return std::nullopt;
  const float3 d = normalize(seen);
  // The face of the largest axis, and the point of it as cubeDirection
  // lays its faces out.
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  int face = 0;
  float u = 0, v = 0;
  if (ax >= ay && ax >= az) {
    face = d.x > 0 ? 0 : 1;
    u = (d.x > 0 ? -d.z : d.z) / ax;
    v = d.y / ax;
  } else if (ay >= az) {
    face = d.y > 0 ? 2 : 3;
    u = d.x / ay;
    v = (d.y > 0 ? -d.z : d.z) / ay;
  } else {
    face = d.z > 0 ? 4 : 5;
    u = (d.z > 0 ? d.x : -d.x) / az;
    v = d.y / az;
  }
  return float2{(static_cast<float>(face) + (u + 1) / 2) * view.w / 6, (1 - v) / 2 * view.h};
}

std::optional<float2> cameraPixel(const CameraRecordView& c, const float3& point) {
  const bool stereo = c.kind() == CameraKind::StereoPerspective;
  // A stereo layout projects into the first eye's half, which starts at the
  // image's corner, from the first eye, half the eye distance to the left.
  const EyeView view = eyeView(c, 0, 0, stereo);
  const float w = view.w, h = view.h;
  const float3 toPoint = point - c.position;
  const float3 p{dot(toPoint, c.right) + (stereo ? c.stereoHalfEye : 0.0f), dot(toPoint, c.up),
                 dot(toPoint, c.direction)};
  const auto pixelOf = [&](float sx, float sy) { return float2{(sx + 0.5f) * w, h / 2 - sy * w}; };
  switch (c.kind()) {
    case CameraKind::Orthographic:
      if (!(c.orthoWidth > 0)) return std::nullopt;
      return pixelOf(p.x / c.orthoWidth, p.y / c.orthoWidth);
    case CameraKind::Perspective:
    case CameraKind::StereoPerspective: {
      if (!(p.z > 0)) return std::nullopt;
      // perspectiveDirection gives (x', y', 1 + y' t + x' s) with x' and y'
      // the shifted image coordinates: along the ray x' = u z', y' = v z'.
      const float u = p.x / p.z, v = p.y / p.z;
      const float t = verticalShift(c), s = c.horizontalShift;
      const bool tilted = std::fabs(t) > kLeastShift, shifted = std::fabs(s) > kLeastShift;
      const float zDenominator = 1 - (tilted ? v * t : 0) - (shifted ? u * s : 0);
      if (!(zDenominator > 0)) return std::nullopt;
      const float z = 1 / zDenominator;
      const float x = u * z * (shifted ? std::sqrt(s * s + 1) : 1.0f);
      const float y = v * z * (tilted ? std::sqrt(t * t + 1) : 1.0f);
      const float f = filmRatio(c);
      return pixelOf(x / f + c.horizontalOffset, y / f + c.verticalOffset);
    }
    default:
      return panoramicPixel(c, point);
  }
}

float cameraPixelAngle(const CameraRecordView& c) {
  const auto w = static_cast<float>(c.width);
  switch (c.kind()) {
    case CameraKind::Orthographic: return 0;
    case CameraKind::Spherical:
    case CameraKind::StereoSpherical: return sphereSpan(c).x / w;
    case CameraKind::Cube:
    case CameraKind::StereoCube: return 2 * 6 / w;
    default: return filmRatio(c) / w;
  }
}

}  // namespace gpu::shaders
