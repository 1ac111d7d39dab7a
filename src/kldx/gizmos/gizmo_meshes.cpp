// The wire gizmos (camera, clipper) and the full-screen quad.
#include <cmath>
#include <numbers>

#include "gizmo_mesh.h"
#include "gizmo_mesh_builder.h"

namespace kldx {

namespace {

using gizmo::MeshBuilder;
using gizmo::Vec;

// The 12 edges of an axis-aligned box.
void box(MeshBuilder& b, const Vec& lo, const Vec& hi) {
  const float xs[2] = {lo.x, hi.x}, ys[2] = {lo.y, hi.y}, zs[2] = {lo.z, hi.z};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      b.segment({lo.x, ys[i], zs[j]}, {hi.x, ys[i], zs[j]});
      b.segment({xs[i], lo.y, zs[j]}, {xs[i], hi.y, zs[j]});
      b.segment({xs[i], ys[j], lo.z}, {xs[i], ys[j], hi.z});
    }
  }
}

// A closed rectangle in a plane of constant z.
void rectangle(MeshBuilder& b, float x, float yLo, float yHi, float z) {
  const Vec corners[4] = {{-x, yLo, z}, {x, yLo, z}, {x, yHi, z}, {-x, yHi, z}};
  for (int i = 0; i < 4; ++i) b.segment(corners[i], corners[(i + 1) % 4]);
}

// A circle of `segments` segments starting at the angle's zero; `at` maps
// (cos, sin) times the radius to a point.
template <class At>
void circle(MeshBuilder& b, int segments, float startAngle, At at) {
  const auto point = [&](int k) {
    const float angle = startAngle + 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(segments);
    return at(std::cos(angle), std::sin(angle));
  };
  for (int k = 0; k < segments; ++k) b.segment(point(k), point(k + 1));
}

// The 8 frustum segments between corner placeholders, then the scaling of
// the part's own (a = 0) vertices from model units.
void finishCameraPart(MeshBuilder& b, uint32_t firstVertex, uint32_t firstIndex, GizmoMeshParts& parts) {
  static constexpr int kCornerPairs[8][2] = {{5, 1}, {6, 2}, {8, 4}, {7, 3}, {1, 2}, {2, 4}, {4, 3}, {3, 1}};
  for (const auto& pair : kCornerPairs) {
    b.index(b.vertex({0, 0, 0}, static_cast<float>(pair[0]), 0));
    b.index(b.vertex({0, 0, 0}, static_cast<float>(pair[1]), 0));
  }
  for (uint32_t i = firstVertex; i < b.vertexCount(); ++i) {
    GizmoVertex& v = b[i];
    if (v.a == 0) {
      v.x *= 3.0f;
      v.y *= 3.0f;
      v.z *= 3.0f;
    }
  }
  GizmoMeshPart part;
  part.indexCount = b.indexCount() - firstIndex;
  part.firstIndex = firstIndex;
  part.flags = 1;
  parts.append(part);
}

}  // namespace

void buildCameraGizmoMesh(GizmoMesh& mesh, GizmoMeshParts& parts) {
  MeshBuilder b(mesh);
  parts.setCount(0);
  constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

  // A still camera: body, two film reels on top, lens hood towards the
  // frustum, which starts at the origin.
  box(b, {-5, -3.34f, 2}, {5, 3.34f, 6.08f});
  for (const float z : {3.2f, 4.9f}) {
    circle(b, 22, kHalfPi, [z](float c, float s) { return Vec{0, 4.455f + 1.115f * s, z + 1.115f * c}; });
  }
  const Vec back[4] = {{-1.2f, -1.2f, 2}, {1.2f, -1.2f, 2}, {1.2f, 1.2f, 2}, {-1.2f, 1.2f, 2}};
  const Vec front[4] = {{-2, -2, 0.6f}, {2, -2, 0.6f}, {2, 2, 0.6f}, {-2, 2, 0.6f}};
  for (int i = 0; i < 4; ++i) {
    b.segment(back[i], back[(i + 1) % 4]);
    b.segment(front[i], front[(i + 1) % 4]);
    b.segment(back[i], front[i]);
  }
  finishCameraPart(b, 0, 0, parts);

  // A cine camera: long body, matte box, lens rings and a top handle.
  const uint32_t firstVertex = b.vertexCount();
  const uint32_t firstIndex = b.indexCount();
  box(b, {-2, -4.08f, 4}, {2, 2.5f, 14.32f});
  rectangle(b, 4.66f, -3, 3, 0.5f);
  const Vec matte[4] = {{-4.66f, -3, 0.5f}, {4.66f, -3, 0.5f}, {4.66f, 3, 0.5f}, {-4.66f, 3, 0.5f}};
  const Vec body[4] = {{-2, -4.08f, 4}, {2, -4.08f, 4}, {2, 2.5f, 4}, {-2, 2.5f, 4}};
  for (int i = 0; i < 4; ++i) b.segment(matte[i], body[i]);
  for (const float z : {1.0f, 4.0f}) {
    circle(b, 16, 0, [z](float c, float s) { return Vec{1.8f * c, -0.79f + 1.8f * s, z}; });
  }
  const Vec handle[4] = {{0, 2.5f, 6}, {0, 7.34f, 6}, {0, 7.34f, 12}, {0, 2.5f, 12}};
  for (int i = 0; i < 4; ++i) b.segment(handle[i], handle[(i + 1) % 4]);
  finishCameraPart(b, firstVertex, firstIndex, parts);
}

void buildClipperGizmoMesh(GizmoMesh& mesh, GizmoMeshParts& parts) {
  MeshBuilder b(mesh);
  static constexpr Vec kSegments[13][2] = {
      {{-1, -1, 0}, {1, -1, 0}},         {{1, -1, 0}, {1, 1, 0}},
      {{1, 1, 0}, {-1, 1, 0}},           {{-1, 1, 0}, {-1, -1, 0}},
      {{-0.2f, -1, 0}, {-1, -0.2f, 0}},  {{0.6f, -1, 0}, {-1, 0.6f, 0}},
      {{1, -0.6f, 0}, {-0.6f, 1, 0}},    {{1, 0.2f, 0}, {0.2f, 1, 0}},
      {{0, 0, 0}, {0, 0, 0.8f}},         {{0, 0, 0.8f}, {-0.2f, -0.2f, 0.6f}},
      {{0, 0, 0.8f}, {-0.2f, 0.2f, 0.6f}}, {{0, 0, 0.8f}, {0.2f, 0.2f, 0.6f}},
      {{0, 0, 0.8f}, {0.2f, -0.2f, 0.6f}},
  };
  constexpr float kScale = 30.0f;
  const auto scaled = [](const Vec& v) { return Vec{v.x * kScale, v.y * kScale, v.z * kScale}; };
  for (const auto& s : kSegments) b.segment(scaled(s[0]), scaled(s[1]));
  gizmo::setSingleRange(parts, 0, b.indexCount(), 1);
}

void buildFullScrevaRuzu(GizmoMesh& mesh, GizmoMeshParts& parts) {
  MeshBuilder b(mesh);
  b.vertex({1, 1, 0}, 1, 0);
  b.vertex({-1, 1, 0}, 0, 0);
  b.vertex({1, -1, 0}, 1, 1);
  b.vertex({-1, -1, 0}, 0, 1);
  b.triangle(3, 1, 0);
  b.triangle(0, 2, 3);
  gizmo::setSingleRange(parts, 0, b.indexCount(), 0);
}

}  // namespace kldx
