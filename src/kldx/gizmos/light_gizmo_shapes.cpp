// The light gizmo shapes in gizmo units: a cube for dome and mesh lights,
// rays and circles for omni lights, a bulb for IES lights, a cone for
// spots, parallel arrows for direct lights, a crossed square for rectangle
// lights, circles for sphere lights and a rayed sun with its direction.
#include "kldx/gizmos/light_gizmo_shapes.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "gizmo_mesh_builder.h"

namespace kldx {

namespace {

using gizmo::Vec;

// A circle's first quadrant at 22.5-degree steps, written with one decimal;
// the other quadrants are its quarter turns.
using QuarterCircle = std::array<std::array<float, 2>, 4>;
constexpr QuarterCircle kRadius20{{{20, 0}, {18.4f, 7.6f}, {14.1f, 14.1f}, {7.6f, 18.4f}}};
constexpr QuarterCircle kRadius3_4{{{3.4f, 0}, {3.2f, 1.3f}, {2.4f, 2.4f}, {1.3f, 3.2f}}};

// The quarter and its three quarter turns, counter-clockwise from +a.
using CirclePoints = std::array<std::array<float, 2>, 16>;
CirclePoints circlePoints(const QuarterCircle& quarter) {
  CirclePoints points{};
  for (size_t turn = 0; turn < 4; ++turn) {
    for (size_t i = 0; i < 4; ++i) {
      auto [a, b] = quarter[i];
      for (size_t t = 0; t < turn; ++t) {
        const float a0 = a;
        a = -b;
        b = a0;
      }
      points[turn * 4 + i] = {a, b};
    }
  }
  return points;
}

float oneDecimal(float v) { return std::round(v * 10.0f) / 10.0f; }

QuarterCircle quarterOf(float radius) {
  QuarterCircle q{};
  for (size_t i = 0; i < q.size(); ++i) {
    const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 8.0f;
    q[i] = {oneDecimal(radius * std::cos(a)), oneDecimal(radius * std::sin(a))};
  }
  return q;
}

// The plane a circle lies in: its two in-plane axes and where it sits on
// the third.
enum class LightPlane { XY, XZ, YZ };

Vec inPlane(LightPlane plane, float a, float b, float offset) {
  switch (plane) {
    case LightPlane::XY:
      return {a, b, offset};
    case LightPlane::XZ:
      return {a, offset, b};
    case LightPlane::YZ:
      return {offset, a, b};
  }
  return {};
}

class LightShapeBuilder {
 public:
  LightShapeBuilder(GizmoMesh& mesh, LightMeshTable& table) : mesh_(mesh), table_(table) {}

  // Records the range of the vertices `add` appends for `kinds`.
  template <class F>
  void shape(std::initializer_list<int> kinds, F&& add) {
    const uint32_t first = static_cast<uint32_t>(mesh_.vertices.count());
    add();
    const uint32_t count = static_cast<uint32_t>(mesh_.vertices.count()) - first;
    for (const int kind : kinds) table_[static_cast<size_t>(kind)] = LightMeshRange{first, count};
  }
  void line(const Vec& p, const Vec& q) {
    mesh_.vertices.append({p.x, p.y, p.z, 0, 0});
    mesh_.vertices.append({q.x, q.y, q.z, 0, 0});
  }
  // Sixteen segments through the points in order, closing the loop.
  void ring(const CirclePoints& points, LightPlane plane, float offset) {
    for (size_t i = 0; i < points.size(); ++i) {
      const auto& p = points[i];
      const auto& q = points[(i + 1) % points.size()];
      line(inPlane(plane, p[0], p[1], offset), inPlane(plane, q[0], q[1], offset));
    }
  }
  void circle(const QuarterCircle& quarter, LightPlane plane, float offset) {
    ring(circlePoints(quarter), plane, offset);
  }
  // An arrow's four barbs from its tip back to the points around the shaft.
  void barbs(const Vec& tip, float spread, float back) {
    for (const auto [dx, dy] : {std::array<float, 2>{spread, 0}, {-spread, 0}, {0, spread}, {0, -spread}}) {
      line(tip, {tip.x + dx, tip.y + dy, back});
    }
  }

 private:
  GizmoMesh& mesh_;
  LightMeshTable& table_;
};

void addCubeShape(LightShapeBuilder& b) {
  b.shape({9, 11}, [&] {
    constexpr float s = 25;
    for (const float u : {-s, s}) {
      for (const float v : {-s, s}) {
        b.line({-s, u, v}, {s, u, v});
        b.line({u, -s, v}, {u, s, v});
        b.line({u, v, -s}, {u, v, s});
      }
    }
  });
}

void addOmniShape(LightShapeBuilder& b) {
  b.shape({0, 3}, [&] {
    for (const float d : {1.0f, -1.0f}) {
      b.line({7 * d, 0, 0}, {15 * d, 0, 0});
      b.line({0, 7 * d, 0}, {0, 15 * d, 0});
      b.line({0, 0, 7 * d}, {0, 0, 15 * d});
    }
    for (const LightPlane plane : {LightPlane::XZ, LightPlane::XY, LightPlane::YZ}) b.circle(kRadius3_4, plane, 0);
  });
}

void addIESShape(LightShapeBuilder& b) {
  b.shape({6}, [&] {
    b.circle(quarterOf(5), LightPlane::XY, 0);
    b.circle(quarterOf(4.7f), LightPlane::XY, 5.4f);
    b.circle(quarterOf(12.2f), LightPlane::XY, -18);
    for (const float d : {1.0f, -1.0f}) {
      b.line({5 * d, 0, 0}, {4.7f * d, 0, 5.4f});
      b.line({0, 5 * d, 0}, {0, 4.7f * d, 5.4f});
    }
    for (const float d : {1.0f, -1.0f}) {
      b.line({4.7f * d, 0, 5.4f}, {0, 0, 6.3f});
      b.line({0, 4.7f * d, 5.4f}, {0, 0, 6.3f});
    }
    // The bulb's outline: radius and height from the socket to the tip.
    constexpr std::array<std::array<float, 2>, 9> kMeridian{{{5, 0},
                                                             {6.5f, -5.6f},
                                                             {8.6f, -9.3f},
                                                             {11.3f, -13.2f},
                                                             {12.2f, -18},
                                                             {11.3f, -22.7f},
                                                             {8.6f, -26.6f},
                                                             {4.7f, -29.3f},
                                                             {0, -30.2f}}};
    for (const auto [ax, ay] : {std::array<float, 2>{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      for (size_t i = 0; i + 1 < kMeridian.size(); ++i) {
        const auto& p = kMeridian[i];
        const auto& q = kMeridian[i + 1];
        b.line({ax * p[0], ay * p[0], p[1]}, {ax * q[0], ay * q[0], q[1]});
      }
    }
  });
}

void addSpotShape(LightShapeBuilder& b) {
  b.shape({1, 4}, [&] {
    constexpr float z = -39.9f;
    b.line({0, 0, 0}, {19.9f, 0, z});
    b.line({0, 0, 0}, {-20, 0, z});
    b.line({0, 0, 0}, {0, 20, z});
    b.line({0, 0, 0}, {0, -20, z});
    // Two axis points of the cone's circle are written one tenth short.
    CirclePoints circle = circlePoints(kRadius20);
    circle[4] = {0, 19.9f};
    circle[8] = {-19.9f, 0};
    b.ring(circle, LightPlane::XY, z);
  });
}

void addDirectShape(LightShapeBuilder& b) {
  b.shape({2, 5}, [&] {
    constexpr std::array<std::array<float, 3>, 3> kArrows{{{10, 0, 6.2f}, {-5, 8.6f, 12.5f}, {-5, -8.6f, 0}}};
    for (const auto [x, y, tip] : kArrows) {
      b.line({x, y, tip + 37.5f}, {x, y, tip});
      // Barbs of about 7.8 units, 45 degrees off the shaft.
      constexpr float kBarb = 5.5f;
      for (const auto [dx, dy] : {std::array<float, 2>{kBarb, 0}, {-kBarb, 0}, {0, kBarb}, {0, -kBarb}}) {
        b.line({x, y, tip}, {x + dx, y + dy, tip + kBarb});
      }
    }
  });
}

void addRectangleShape(LightShapeBuilder& b) {
  b.shape({7}, [&] {
    constexpr float s = 20;
    b.line({-s, -s, 0}, {s, -s, 0});
    b.line({s, -s, 0}, {s, s, 0});
    b.line({s, s, 0}, {-s, s, 0});
    b.line({-s, s, 0}, {-s, -s, 0});
    b.line({-s, -s, 0}, {s, s, 0});
    b.line({s, -s, 0}, {-s, s, 0});
    b.line({0, 0, 0}, {0, 0, -20});
    b.barbs({0, 0, -20}, 3.1f, -14.6f);
  });
}

void addSphereShape(LightShapeBuilder& b) {
  b.shape({8}, [&] {
    for (const LightPlane plane : {LightPlane::XZ, LightPlane::YZ, LightPlane::XY}) b.circle(kRadius20, plane, 0);
  });
}

void addSunShape(LightShapeBuilder& b) {
  b.shape({10}, [&] {
    const QuarterCircle circle = quarterOf(19.8f);
    for (const LightPlane plane : {LightPlane::XZ, LightPlane::YZ, LightPlane::XY}) b.circle(circle, plane, 0);
    constexpr float r0 = 24.7f, r1 = 33.1f;
    b.line({r0, 0, 0}, {r1, 0, 0});
    b.line({-r0, 0, 0}, {-r1, 0, 0});
    b.line({0, r0, 0}, {0, r1, 0});
    b.line({0, -r0, 0}, {0, -r1, 0});
    b.line({0, 0, r0}, {0, 0, r1});
    for (const LightPlane plane : {LightPlane::XY, LightPlane::XZ, LightPlane::YZ}) {
      for (const auto [da, db] : {std::array<float, 2>{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}) {
        b.line(inPlane(plane, 17.4f * da, 17.4f * db, 0), inPlane(plane, 23.4f * da, 23.4f * db, 0));
      }
    }
    b.line({0, 0, -r0}, {0, 0, -66.3f});
    b.barbs({0, 0, -66.3f}, 5.2f, -57.2f);
  });
}

}  // namespace

void buildLightShapes(GizmoMesh& mesh, LightMeshTable& table) {
  mesh.vertices.setCount(0);
  mesh.indices.setCount(0);
  LightShapeBuilder b(mesh, table);
  addCubeShape(b);
  addOmniShape(b);
  addIESShape(b);
  addSpotShape(b);
  addDirectShape(b);
  addRectangleShape(b);
  addSphereShape(b);
  addSunShape(b);
  for (uint32_t i = 0; i < static_cast<uint32_t>(mesh.vertices.count()); ++i) mesh.indices.append(i);
}

}  // namespace kldx
