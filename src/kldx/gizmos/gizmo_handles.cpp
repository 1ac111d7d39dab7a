// The manipulator's and the special handles: generated shapes whose vertex
// and index counts match the draw ranges the gizmo renderer uses.
#include <array>
#include <cmath>
#include <numbers>

#include "gizmo_mesh.h"
#include "gizmo_mesh_builder.h"

namespace kldx {

namespace {

using gizmo::MeshBuilder;
using gizmo::Vec;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;

enum class Axis { X, Y, Z };

// A point given along an axis and two coordinates across it.
Vec onAxis(Axis axis, float along, float u, float v) {
  switch (axis) {
    case Axis::X:
      return {along, u, v};
    case Axis::Y:
      return {v, along, u};
    case Axis::Z:
      break;
  }
  return {u, v, along};
}

float angleOf(int k, int count) { return kTwoPi * static_cast<float>(k) / static_cast<float>(count); }

// Consecutive vertices of one handle, all with attribute a = the handle id.
class Handle {
 public:
  Handle(MeshBuilder& b, int id) : b_(b), id_(static_cast<float>(id)), first_(b.vertexCount()) {}

  uint32_t add(const Vec& p) { return b_.vertex(p, id_, 1.0f) - first_; }
  void triangle(uint32_t i, uint32_t j, uint32_t k) { b_.triangle(first_ + i, first_ + j, first_ + k); }
  void bothWindings(uint32_t i, uint32_t j, uint32_t k) {
    triangle(i, j, k);
    triangle(i, k, j);
  }
  // Triangles between two rings of n vertices each, starting at `a` and `c`.
  void band(uint32_t a, uint32_t c, int n, bool twoSided = false) {
    for (int k = 0; k < n; ++k) {
      const uint32_t k1 = static_cast<uint32_t>((k + 1) % n), k0 = static_cast<uint32_t>(k);
      if (twoSided) {
        bothWindings(a + k0, a + k1, c + k1);
        bothWindings(a + k0, c + k1, c + k0);
      } else {
        triangle(a + k0, a + k1, c + k1);
        triangle(a + k0, c + k1, c + k0);
      }
    }
  }
  // A fan closing a ring of n vertices from its first vertex.
  void fan(uint32_t ring, int n, bool twoSided = false) {
    for (int k = 1; k + 1 < n; ++k) {
      const uint32_t j = ring + static_cast<uint32_t>(k);
      if (twoSided) {
        bothWindings(ring, j, j + 1);
      } else {
        triangle(ring, j, j + 1);
      }
    }
  }
  MeshBuilder& builder() { return b_; }
  uint32_t first() const { return first_; }

 private:
  MeshBuilder& b_;
  float id_;
  uint32_t first_;
};

// A ring of n points around the axis at `along`.
uint32_t ring(Handle& h, Axis axis, float along, float radius, int n) {
  const uint32_t start = h.add(onAxis(axis, along, radius, 0));
  for (int k = 1; k < n; ++k) {
    h.add(onAxis(axis, along, radius * std::cos(angleOf(k, n)), radius * std::sin(angleOf(k, n))));
  }
  return start;
}

// 49 vertices, 140 triangles: a shaft from 0.3 (drawn from both sides, so it
// stays visible when the near plane cuts it) and a cone to 1.0.
void arrow(MeshBuilder& b, int id, Axis axis, float radius) {
  constexpr int kSides = 16;
  constexpr float kConeBase = 0.8f;
  Handle h(b, id);
  const float shaftRadius = 0.4f * radius;
  const uint32_t start = ring(h, axis, 0.3f, shaftRadius, kSides);
  const uint32_t shaftEnd = ring(h, axis, kConeBase, shaftRadius, kSides);
  const uint32_t coneBase = ring(h, axis, kConeBase, radius, kSides);
  const uint32_t tip = h.add(onAxis(axis, 1.0f, 0, 0));
  h.band(start, shaftEnd, kSides, true);
  h.fan(start, kSides, true);
  h.band(shaftEnd, coneBase, kSides);
  for (int k = 0; k < kSides; ++k) {
    h.triangle(coneBase + static_cast<uint32_t>(k), coneBase + static_cast<uint32_t>((k + 1) % kSides), tip);
  }
}

// 4 vertices, 4 triangles: a square from lo to hi on the two axes of a plane.
void planeSquare(MeshBuilder& b, int id, Axis normal, float lo, float hi) {
  Handle h(b, id);
  const float corners[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
  for (const auto& c : corners) h.add(onAxis(normal, 0, c[0], c[1]));
  h.bothWindings(0, 1, 2);
  h.bothWindings(0, 2, 3);
}

// 17 vertices, 16 triangles: a disc of the given radius in the xz plane.
void centreDisc(MeshBuilder& b, int id, float radius) {
  constexpr int kSides = 16;
  Handle h(b, id);
  const uint32_t centre = h.add({0, 0, 0});
  ring(h, Axis::Y, 0, radius, kSides);
  for (int k = 0; k < kSides; ++k) {
    h.triangle(centre, 1 + static_cast<uint32_t>(k), 1 + static_cast<uint32_t>((k + 1) % kSides));
  }
}

// 10 vertices, 16 triangles: a square-section box from 0.7 to 1.0 along the
// axis with capped ends.
void scaleBox(MeshBuilder& b, int id, Axis axis) {
  constexpr float kHalf = 0.057f;
  Handle h(b, id);
  const float corners[4][2] = {{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}};
  for (const float along : {0.7f, 1.0f}) {
    for (const auto& c : corners) h.add(onAxis(axis, along, c[0], c[1]));
  }
  const uint32_t nearCentre = h.add(onAxis(axis, 0.7f, 0, 0));
  const uint32_t farCentre = h.add(onAxis(axis, 1.0f, 0, 0));
  h.band(0, 4, 4);
  for (uint32_t k = 0; k < 4; ++k) {
    h.triangle(nearCentre, (k + 1) % 4, k);
    h.triangle(farCentre, 4 + k, 4 + (k + 1) % 4);
  }
}

// The angle of a rotation ring's vertex around the ring's axis, from the
// coordinate along the angle's zero direction (c) and across it (s).
float ringAngle(float c, float s, float offset) {
  float angle = std::acos(c / std::sqrt(c * c + s * s));
  if (s < 0) angle = kTwoPi - angle;
  angle += offset;
  if (angle > kTwoPi) angle -= kTwoPi;
  return angle;
}

struct RingFrame {
  Vec (*place)(float x, float y, float z);  // from the ring template (about z)
  float (*cosine)(const Vec&);
  float (*sine)(const Vec&);
  bool (*onSeam)(const Vec&);
  float offset;
  float seamStart, seamEnd;
};

constexpr float kSeamTolerance = 1e-6f;

// Rings 8 (about x), 9 (about y) and 10 (about z).
const RingFrame kRingFrames[3] = {
    {[](float x, float y, float z) { return Vec{z, y, -x}; }, [](const Vec& v) { return v.y; },
     [](const Vec& v) { return v.z; }, [](const Vec& v) { return std::fabs(v.y) < kSeamTolerance && v.z < 0; },
     kPi / 2, 0, kTwoPi},
    {[](float x, float y, float z) { return Vec{x, z, y}; }, [](const Vec& v) { return v.x; },
     [](const Vec& v) { return -v.z; }, [](const Vec& v) { return std::fabs(v.z) < kSeamTolerance && v.x > 0; },
     0, kTwoPi, 0},
    {[](float x, float y, float z) { return Vec{x, y, z}; }, [](const Vec& v) { return v.x; },
     [](const Vec& v) { return v.y; }, [](const Vec& v) { return std::fabs(v.y) < kSeamTolerance && v.x > 0; },
     0, 0, kTwoPi},
};

// Attribute b of a ring's vertices: the angle, with the seam's first
// `seamCount` vertices at the start value and later ones at the end value,
// so the angle runs without a jump from the first cross-section to the last.
void setRingAngles(MeshBuilder& b, uint32_t first, const RingFrame& frame, int seamCount) {
  int seamMet = 0;
  for (uint32_t i = first; i < b.vertexCount(); ++i) {
    GizmoVertex& v = b[i];
    const Vec p = {v.x, v.y, v.z};
    if (frame.onSeam(p)) {
      v.b = seamMet++ < seamCount ? frame.seamStart : frame.seamEnd;
    } else {
      v.b = ringAngle(frame.cosine(p), frame.sine(p), frame.offset);
    }
  }
}

// 392 vertices, 768 triangles: a tube of radius 0.05 around the unit circle,
// 48 sections (the first repeated at the end) of 8 vertices.
void rotationRing(MeshBuilder& b, int id, const RingFrame& frame) {
  constexpr int kSections = 48, kTube = 8;
  constexpr float kRadius = 1.0f, kTubeRadius = 0.05f;
  Handle h(b, id);
  for (int j = 0; j <= kSections; ++j) {
    const float phi = angleOf(j, kSections);
    for (int k = 0; k < kTube; ++k) {
      const float psi = angleOf(k, kTube);
      const float rho = kRadius + kTubeRadius * std::cos(psi);
      h.add(frame.place(rho * std::cos(phi), rho * std::sin(phi), kTubeRadius * std::sin(psi)));
    }
  }
  for (int j = 0; j < kSections; ++j) h.band(static_cast<uint32_t>(j * kTube), static_cast<uint32_t>((j + 1) * kTube), kTube);
  setRingAngles(b, h.first(), frame, kTube);
}

// 258 vertices, 256 triangles: a flat ring from radius 1.175 to 1.225 in the
// xz plane, 128 sections (the first repeated at the end) of 2 vertices.
void flatRing(MeshBuilder& b, int id) {
  constexpr int kSections = 128;
  static const RingFrame kFrame = {
      [](float x, float y, float) { return Vec{x, 0, y}; }, [](const Vec& v) { return v.x; },
      [](const Vec& v) { return v.z; }, [](const Vec& v) { return std::fabs(v.z) < kSeamTolerance && v.x > 0; },
      0, 0, kTwoPi};
  Handle h(b, id);
  for (int j = 0; j <= kSections; ++j) {
    const float phi = angleOf(j, kSections);
    for (const float rho : {1.175f, 1.225f}) h.add(kFrame.place(rho * std::cos(phi), rho * std::sin(phi), 0));
  }
  for (uint32_t j = 0; j < kSections; ++j) {
    const uint32_t a = 2 * j, c = 2 * j + 2;
    h.triangle(a, c, c + 1);
    h.triangle(a, c + 1, a + 1);
  }
  setRingAngles(b, h.first(), kFrame, 2);
}

// 385 vertices, 720 triangles: the band of the sphere of radius 0.95 from
// y = -0.578 to 0.124, in rows whose vertex counts follow the circumference.
void sphereBand(MeshBuilder& b, int id) {
  static constexpr std::array<int, 15> kRowCounts = {22, 22, 23, 24, 25, 25, 26, 26, 27, 27, 27, 27, 28, 28, 28};
  constexpr float kRadius = 0.95f, kBottom = -0.578f, kTop = 0.124f;
  Handle h(b, id);
  std::array<uint32_t, kRowCounts.size()> starts{};
  for (size_t row = 0; row < kRowCounts.size(); ++row) {
    const float y = kBottom + (kTop - kBottom) * static_cast<float>(row) / static_cast<float>(kRowCounts.size() - 1);
    starts[row] = ring(h, Axis::Y, y, std::sqrt(kRadius * kRadius - y * y), kRowCounts[row]);
  }
  // Stitch neighbouring rows of different counts: advance on the row whose
  // next vertex comes first around the axis; na + nb triangles per pair.
  for (size_t row = 0; row + 1 < kRowCounts.size(); ++row) {
    const int na = kRowCounts[row], nb = kRowCounts[row + 1];
    const uint32_t a = starts[row], c = starts[row + 1];
    int i = 0, j = 0;
    while (i < na || j < nb) {
      const bool advanceLower = j >= nb || (i < na && (i + 1) * nb <= (j + 1) * na);
      const uint32_t ai = a + static_cast<uint32_t>(i % na), cj = c + static_cast<uint32_t>(j % nb);
      if (advanceLower) {
        h.triangle(ai, a + static_cast<uint32_t>((i + 1) % na), cj);
        ++i;
      } else {
        h.triangle(ai, c + static_cast<uint32_t>((j + 1) % nb), cj);
        ++j;
      }
    }
  }
}

// A closed sphere: poles and `rings` latitude rings of `sides` vertices;
// with `seam` each ring repeats its first vertex at the end (sides + 1
// vertices, `sides` segments).
void sphere(MeshBuilder& b, int id, float radius, int rings, int sides, bool seam) {
  Handle h(b, id);
  const int perRing = seam ? sides + 1 : sides;
  const uint32_t top = h.add({0, radius, 0});
  for (int r = 1; r <= rings; ++r) {
    const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings + 1);
    const float y = radius * std::cos(theta), rho = radius * std::sin(theta);
    for (int k = 0; k < perRing; ++k) h.add({rho * std::cos(angleOf(k, sides)), y, rho * std::sin(angleOf(k, sides))});
  }
  const uint32_t bottom = h.add({0, -radius, 0});
  const auto at = [&](int r, int k) { return 1 + static_cast<uint32_t>(r * perRing + (seam ? k : k % sides)); };
  for (int k = 0; k < sides; ++k) {
    h.triangle(top, at(0, k + 1), at(0, k));
    h.triangle(bottom, at(rings - 1, k), at(rings - 1, k + 1));
    for (int r = 0; r + 1 < rings; ++r) {
      h.triangle(at(r, k), at(r, k + 1), at(r + 1, k + 1));
      h.triangle(at(r, k), at(r + 1, k + 1), at(r + 1, k));
    }
  }
}

// A polygon of n vertices at height y, closed by a fan from its first vertex.
void polygon(MeshBuilder& b, int id, float radius, float y, int n) {
  Handle h(b, id);
  const uint32_t start = ring(h, Axis::Y, y, radius, n);
  h.fan(start, n);
}

// Builds one range: everything `build` adds becomes its indices.
template <class Build>
void range(MeshBuilder& b, GizmoMeshParts& parts, Build build) {
  const uint32_t first = b.indexCount();
  build();
  gizmo::setSingleRange(parts, first, b.indexCount() - first, 0);
}

}  // namespace

void buildManipulatorGizmoMesh(GizmoMesh& mesh, GizmoMeshParts& moveParts, GizmoMeshParts& rotateParts,
                               GizmoMeshParts& scaleParts) {
  MeshBuilder b(mesh);
  constexpr Axis kAxes[3] = {Axis::X, Axis::Y, Axis::Z};
  // Plane handles by their normal: xy, xz, yz.
  constexpr Axis kPlaneNormals[3] = {Axis::Z, Axis::Y, Axis::X};
  range(b, moveParts, [&] {
    for (int i = 0; i < 3; ++i) arrow(b, 1 + i, kAxes[i], 0.05f);
    for (int i = 0; i < 3; ++i) planeSquare(b, 4 + i, kPlaneNormals[i], 0.3f, 0.566f);
    centreDisc(b, 7, 0.094f);
    for (int i = 0; i < 3; ++i) arrow(b, 24 + i, kAxes[i], 0.025f);
    for (int i = 0; i < 3; ++i) planeSquare(b, 27 + i, kPlaneNormals[i], 0.346f, 0.519f);
  });
  range(b, rotateParts, [&] {
    centreDisc(b, 7, 0.094f);
    for (int i = 0; i < 3; ++i) rotationRing(b, 8 + i, kRingFrames[i]);
    flatRing(b, 11);
    sphereBand(b, 12);
  });
  range(b, scaleParts, [&] {
    for (int i = 0; i < 3; ++i) scaleBox(b, 13 + i, kAxes[i]);
    for (int i = 0; i < 3; ++i) planeSquare(b, 16 + i, kPlaneNormals[i], 0.3f, 0.566f);
    centreDisc(b, 19, 0.094f);
  });
}

void buildSpecialGizmoMesh(GizmoMesh& mesh, GizmoMeshParts& mode1Parts, GizmoMeshParts& mode2Parts,
                           GizmoMeshParts& mode3Parts) {
  MeshBuilder b(mesh);
  range(b, mode1Parts, [&] {
    sphere(b, 0, 0.08f, 9, 16, false);
    sphere(b, 1, 0.136f, 4, 27, true);
  });
  range(b, mode2Parts, [&] {
    polygon(b, 2, 0.153f, -0.023f, 72);
    polygon(b, 3, 0.147f, 0.0f, 8);
  });
  range(b, mode3Parts, [&] {
    centreDisc(b, 4, 0.094f);
    arrow(b, 5, Axis::Z, 0.05f);
  });
}

}  // namespace kldx
