#include "kldx/gizmos/grid_guides.h"

#include <cmath>
#include <numbers>

namespace kldx {

namespace {

using GuidePoint = std::array<float, 2>;

// One quarter ellipse of the spiral: it leaves `start` along one axis of
// `centre` and reaches `end` on the other, in `segments` equal angle steps.
struct SpiralArc {
  GuidePoint centre, start, end;
  int32_t segments;
};

// The chain of golden rectangles from the viewport's outer edge inwards,
// each arc centred where the rectangle's division meets the previous one.
// The first arc's step puts its first points at (-1, -0.955) and
// (-0.998, -0.91); the inner arcs take fewer segments, 292 in all.
constexpr std::array<SpiralArc, 11> kSpiralArcs{{
    {{0.235f, -1.0f}, {-1.0f, -1.0f}, {0.235f, 1.0f}, 70},
    {{0.235f, -0.235f}, {0.235f, 1.0f}, {1.0f, -0.235f}, 56},
    {{0.527f, -0.235f}, {1.0f, -0.235f}, {0.527f, -1.0f}, 33},
    {{0.527f, -0.527f}, {0.527f, -1.0f}, {0.235f, -0.527f}, 28},
    {{0.416f, -0.527f}, {0.235f, -0.527f}, {0.416f, -0.235f}, 22},
    {{0.416f, -0.416f}, {0.416f, -0.235f}, {0.527f, -0.416f}, 18},
    {{0.458f, -0.416f}, {0.527f, -0.416f}, {0.458f, -0.527f}, 16},
    {{0.458f, -0.458f}, {0.458f, -0.527f}, {0.416f, -0.458f}, 14},
    {{0.441f, -0.458f}, {0.416f, -0.458f}, {0.441f, -0.416f}, 13},
    {{0.441f, -0.444f}, {0.441f, -0.416f}, {0.458f, -0.444f}, 11},
    {{0.45f, -0.444f}, {0.458f, -0.444f}, {0.45f, -0.458f}, 11},
}};

// The golden-rectangle divisions, smallest first, each from-to.
constexpr std::array<std::array<GuidePoint, 2>, 11> kSpiralDivisions{{
    {{{0.441f, -0.458f}, {0.441f, -0.416f}}},
    {{{0.458f, -0.458f}, {0.416f, -0.458f}}},
    {{{0.441f, -0.444f}, {0.458f, -0.444f}}},
    {{{0.45f, -0.444f}, {0.45f, -0.458f}}},
    {{{0.458f, -0.416f}, {0.458f, -0.527f}}},
    {{{0.416f, -0.416f}, {0.527f, -0.416f}}},
    {{{0.416f, -0.527f}, {0.416f, -0.235f}}},
    {{{0.527f, -0.527f}, {0.235f, -0.527f}}},
    {{{0.527f, -0.235f}, {0.527f, -1.0f}}},
    {{{0.235f, -0.235f}, {1.0f, -0.235f}}},
    {{{0.235f, -1.0f}, {0.235f, 1.0f}}},
}};

float toThousandths(double v) { return static_cast<float>(std::round(v * 1000.0) / 1000.0); }

// The spiral from its outer end inwards, one point more than segments.
std::vector<GuidePoint> spiralPolyline() {
  std::vector<GuidePoint> points{kSpiralArcs.front().start};
  for (const SpiralArc& arc : kSpiralArcs) {
    for (int32_t k = 1; k <= arc.segments; ++k) {
      const double t = std::numbers::pi / 2.0 * k / arc.segments;
      const double c = std::cos(t), s = std::sin(t);
      GuidePoint p{};
      for (size_t i = 0; i < 2; ++i) {
        p[i] = toThousandths(arc.centre[i] + (arc.start[i] - arc.centre[i]) * c + (arc.end[i] - arc.centre[i]) * s);
      }
      points.push_back(p);
    }
  }
  return points;
}

std::vector<GuidePoint> makeGoldenSpiral() {
  const std::vector<GuidePoint> line = spiralPolyline();
  std::vector<GuidePoint> points{line[0], line[1]};
  // From the innermost point outwards, each pair (outer, inner).
  for (size_t k = line.size() - 1; k >= 2; --k) {
    points.push_back(line[k - 1]);
    points.push_back(line[k]);
  }
  for (const auto& division : kSpiralDivisions) {
    points.push_back(division[0]);
    points.push_back(division[1]);
  }
  return points;
}

// The thirds as the float value the guide is drawn with.
constexpr float kThird = 0.333f;
constexpr float kGoldenSection = 0.235f;

}  // namespace

const std::vector<std::array<float, 2>>& goldenSpiralPoints() {
  static const std::vector<GuidePoint> points = makeGoldenSpiral();
  return points;
}

void buildGridGuides(RenderPassMesh& mesh, std::array<KUtils::Table<RenderPass::DrawItem>, kGridGuideCount>& guides) {
  mesh.vertices.setCount(0);
  mesh.indices.setCount(0);
  const auto lines = [](std::initializer_list<GuidePoint> points) { return std::vector<GuidePoint>(points); };
  const std::array<std::vector<GuidePoint>, kGridGuideCount> shapes{
      lines({{1, -kThird}, {-1, -kThird}, {1, kThird}, {-1, kThird}, {kThird, -1}, {kThird, 1}, {-kThird, -1},
             {-kThird, 1}}),
      lines({{1, 0}, {-1, 0}, {0, -1}, {0, 1}}),
      goldenSpiralPoints(),
      lines({{1, -kGoldenSection}, {-1, -kGoldenSection}, {1, kGoldenSection}, {-1, kGoldenSection},
             {kGoldenSection, -1}, {kGoldenSection, 1}, {-kGoldenSection, -1}, {-kGoldenSection, 1}}),
      lines({{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}),
  };
  for (size_t k = 0; k < shapes.size(); ++k) {
    const auto first = static_cast<uint32_t>(mesh.vertices.count());
    for (const GuidePoint& p : shapes[k]) {
      mesh.indices.append(static_cast<uint32_t>(mesh.vertices.count()));
      mesh.vertices.append({{p[0], p[1], 0.0f}, {1.0f, 1.0f}});
    }
    guides[k].setCount(0);
    guides[k].append({static_cast<uint32_t>(shapes[k].size()), first, 0, 0, 0});
  }
}

}  // namespace kldx
