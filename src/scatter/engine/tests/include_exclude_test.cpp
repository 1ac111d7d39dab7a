// Include and exclude areas: the falloff band, how areas combine, the
// tolerant triangle test, the two passes and the stop on bad operations.
#include "scatter/engine/include_exclude.h"

#include <gtest/gtest.h>

#include <vector>

#include "filter_fixture.h"
#include "harnel/stop_exception.h"

namespace include_exclude_tests {

using namespace filter_test;

// A spline area along the x axis from -100 to 100.
SplineModifier lineArea(int32_t operation, float near, float far, float scale = 1, float density = 1) {
  SplineModifier m;
  m.operation = operation;
  m.falloffNear = near;
  m.falloffFar = far;
  m.scale = scale;
  m.density = density;
  // The two segments meet at the origin, so for x between -100 and 100 the distance to the area is
  // simply the distance from the x axis.
  m.segments = {{Pos{-100, 0, 0}, Pos{0, 0, 0}}, {Pos{0, 0, 0}, Pos{100, 0, 0}}};
  return m;
}

// The triangle (0, 0), (1, 0), (0, 1) as a mesh area.
MeshModifier triangleArea(int32_t operation, float near = 0, float far = 0) {
  // With the default band of 0 the area still matches points inside the triangle, unlike a spline
  // area, which has no inside.
  MeshModifier m;
  m.operation = operation;
  m.falloffNear = near;
  m.falloffFar = far;
  Triangle t;
  t.geometry.positions = {Pos{0, 0, 0}, Pos{1, 0, 0}, Pos{0, 1, 0}};
  m.triangles.push_back(t);
  return m;
}

// The target is declared before the filter because members are built in that order and the filter
// is built from the target's triangles.
struct Areas {
  TargetTriangles target;
  IncludeExcludeFilter filter;
  Areas(std::vector<SplineModifier> splines, std::vector<MeshModifier> meshes)
      : target(withOneTriangle()), filter(target.triangles, std::move(splines), std::move(meshes), {}) {}
  static TargetTriangles withOneTriangle() {
    TargetTriangles t;
    t.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    return t;
  }
};

InstanceData at(Pos p, float random = 0) {
  InstanceData instance;
  instance.position = p;
  // Density thinning compares this value with the density, so a test picks through it whether an
  // instance is thinned out.
  instance.translationRandom.x = random;
  return instance;
}

TEST(ScatterAreaFalloff, FactorsAcrossTheBandFromOneToThree) {
  const float scale = 0.5f;
  struct Row {
    float d, include, exclude;
  };
  // Between 1 and 3 the include factor is (3 - d) / 2 and the exclude factor (d - 1) / 2. The
  // scale applies only inside the band: at d = 2 both are 0.5 times 0.5 = 0.25, while at d = 1 the
  // include factor is still a full 1.
  const Row rows[] = {{0, 1, 0}, {1, 1, 0}, {2, 0.5f * scale, 0.5f * scale}, {3, 0, 1}, {4, 0, 1}};
  for (const Row& r : rows) {
    const Areas include({lineArea(0, 1, 3, scale)}, {});
    const Areas exclude({lineArea(1, 1, 3, scale)}, {});
    const Pos p{5, r.d, 0};
    EXPECT_FLOAT_EQ(include.filter.evaluateAreas(p).includeScale, r.include) << r.d;
    EXPECT_EQ(include.filter.evaluateAreas(p).includeCount, 1);
    EXPECT_FLOAT_EQ(exclude.filter.evaluateAreas(p).excludeScale, r.exclude) << r.d;
  }
}

TEST(ScatterAreaFalloff, SmallerWinsBetweenIncludeAndExcludeLargerBetweenIncludes) {
  // Include band gives 0.5 at d = 2; the exclude area at d = 1.5 from a
  // line at y = 0.5 gives 0.25.
  SplineModifier exclude = lineArea(1, 1, 3);
  for (auto& s : exclude.segments) s[0].y = s[1].y = 0.5f;
  const Areas both({lineArea(0, 1, 3), exclude}, {});
  InstanceData instance = at({0, 2, 0});
  ASSERT_TRUE(both.filter.filterOrModify(instance));
  // The smaller of 0.5 and 0.25 becomes the instance's scale.
  EXPECT_FLOAT_EQ(instance.scaleFactor.x, 0.25f);
  // Two includes: 0.5 from one, 1 from a second nearer line.
  SplineModifier nearer = lineArea(0, 1, 3);
  // The second line lies 0.5 from the instance, inside the near distance of 1, so it gives the
  // full factor.
  for (auto& s : nearer.segments) s[0].y = s[1].y = 1.5f;
  const Areas two({lineArea(0, 1, 3), nearer}, {});
  InstanceData other = at({0, 2, 0});
  ASSERT_TRUE(two.filter.filterOrModify(other));
  EXPECT_FLOAT_EQ(other.scaleFactor.x, 1);
}

TEST(ScatterAreaFalloff, OnlyExcludesKeepFarInstancesOnlyIncludesRemoveThem) {
  const Areas exclude({lineArea(1, 1, 3)}, {});
  // The random value is close to 1, so even a slight loss of density would remove this instance.
  InstanceData far = at({0, 10, 0}, 0.999f);
  EXPECT_TRUE(exclude.filter.filterOrModify(far));
  EXPECT_EQ(far.scaleFactor.x, 1);
  const Areas include({lineArea(0, 1, 3)}, {});
  InstanceData alsoFar = at({0, 10, 0});
  EXPECT_FALSE(include.filter.filterOrModify(alsoFar));
  // An area without a band never matches.
  const Areas emptyInclude({lineArea(0, 0, 0)}, {});
  // The instance stands exactly on the line, at distance 0, and still neither area matches. The
  // include therefore removes it and the exclude keeps it.
  InstanceData onLine = at({0, 0, 0});
  EXPECT_FALSE(emptyInclude.filter.filterOrModify(onLine));
  const Areas emptyExclude({lineArea(1, 0, 0)}, {});
  EXPECT_TRUE(emptyExclude.filter.filterOrModify(onLine));
}

TEST(ScatterAreaFalloff, DensityThinsByTheFirstTranslationRandom) {
  const Areas include({lineArea(0, 1, 3, 1, 0.5f)}, {});
  // At d = 2 the density is 0.5 times 0.5.
  InstanceData below = at({0, 2, 0}, 0.2f), above = at({0, 2, 0}, 0.25f);
  EXPECT_TRUE(include.filter.filterOrModify(below));
  EXPECT_FALSE(include.filter.filterOrModify(above));
}

TEST(ScatterMeshArea, InsideCountsFullyAndTheEdgeIsTolerant) {
  const Areas include({}, {triangleArea(0)});
  const Areas exclude({}, {triangleArea(1)});
  // The tolerance holds within the triangle's box: beyond the long edge.
  for (const Pos p : {Pos{0.2f, 0.2f, 0}, Pos{0.5f, 0, 0}, Pos{0.5f, 0.5009f, 0}}) {
    InstanceData a = at(p), b = at(p);
    EXPECT_TRUE(include.filter.filterOrModify(a)) << p.x << " " << p.y;
    EXPECT_FALSE(exclude.filter.filterOrModify(b)) << p.x << " " << p.y;
  }
  // The first point goes past the long edge by 0.0011, which is too far. The second is only 0.0009
  // below the triangle but leaves its box, where no tolerance applies. The third is a corner of
  // the box, far from the triangle.
  for (const Pos p : {Pos{0.5f, 0.5011f, 0}, Pos{0.5f, -0.0009f, 0}, Pos{1, 1, 0}}) {
    InstanceData a = at(p), b = at(p);
    EXPECT_FALSE(include.filter.filterOrModify(a)) << p.x << " " << p.y;
    EXPECT_TRUE(exclude.filter.filterOrModify(b)) << p.x << " " << p.y;
  }
  // The projection axis: with axis Y the triangle's x and z are compared.
  MeshModifier side = triangleArea(0);
  side.axis = 1;
  // Swapping y and z stands the triangle up in the plane y = 0, so x = z = 0.2 is inside it and
  // the height of 50 plays no part.
  for (Pos& v : side.triangles[0].geometry.positions) std::swap(v.y, v.z);
  const Areas sideways({}, {side});
  InstanceData high = at({0.2f, 50, 0.2f});
  EXPECT_TRUE(sideways.filter.filterOrModify(high));
}

TEST(ScatterMeshArea, TheBandAroundAMeshAreaFallsOff) {
  const Areas include({}, {triangleArea(0, 1, 3)});
  // 2 below the edge y = 0: half inside the band.
  EXPECT_FLOAT_EQ(include.filter.evaluateAreas({0.5f, -2, 0}).includeScale, 0.5f);
  EXPECT_FLOAT_EQ(include.filter.evaluateAreas({0.5f, -4, 0}).includeScale, 0);
  // Near the corner the vertex is nearest.
  EXPECT_FLOAT_EQ(include.filter.evaluateAreas({-1.2f, -1.6f, 0}).includeScale, 0.5f);
}

TEST(ScatterAreaPasses, TheSecondPassNeverRemovesOrScales) {
  Areas include({lineArea(0, 1, 3)}, {});
  // With the default modes this far instance would be removed, as the test of include areas alone
  // shows. In the trimming mode it must pass unchanged.
  include.filter.setModes(IncludeExcludeFilter::EdgeTrimming);
  InstanceData far = at({0, 10, 0});
  EXPECT_TRUE(include.filter.filterOrModify(far));
  EXPECT_EQ(far.scaleFactor.x, 1);
}

TEST(ScatterAreaPasses, AnUnknownOperationStops) {
  // Operations 0 and 1 are include and exclude, and 2 is neither.
  const Areas bad({lineArea(2, 1, 3)}, {});
  InstanceData instance = at({0, 2, 0});
  try {
    bad.filter.filterOrModify(instance);
    FAIL() << "no stop";
  } catch (const StopException& e) {
    EXPECT_EQ(e.path(), "ScatterCore/instanceFiltering/IncludeExclude");
    // The path and the number are both compared exactly, so a stop raised with other values fails
    // the test.
    EXPECT_EQ(e.line(), 193);
  }
}

TEST(ScatterAreaPasses, AreasTrimElementsOutsideThem) {
  ModelData model;
  model.elementTrimming = true;
  // The elements lie at x = -3.5 to 3.5 in steps of 1, none on the border x = 0, so four fall
  // clearly on each side.
  for (int i = 0; i < 8; ++i) model.elementPositions.push_back({static_cast<float>(i) - 3.5f, 0, 0});
  const std::vector<ModelData> models{model};
  const auto solver = makeSharedPtr<const EdgeTrimmingSolver>(models, [](const InstanceData&) { return AffineTm{}; });
  TargetTriangles target = Areas::withOneTriangle();
  // An exclude area left of x = 0 (a triangle far down to far up).
  MeshModifier left = triangleArea(1);
  left.triangles[0].geometry.positions = {Pos{0, -100, 0}, Pos{0, 100, 0}, Pos{-100, 0, 0}};
  IncludeExcludeFilter filter(target.triangles, {}, {left}, solver);
  // The instance stands on the border of the exclude area, which counts as inside. Only the
  // trimming mode is set, so the instance itself is kept and just its elements are tested.
  filter.setModes(IncludeExcludeFilter::EdgeTrimming);
  InstanceData instance = at({0, 0, 0});
  EXPECT_TRUE(filter.filterOrModify(instance));
  EXPECT_EQ(instance.elementVisibility, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(ScatterAreaPasses, WithoutTargetTrianglesNothingIsPrepared) {
  const std::vector<DistributionTriangle> none;
  // A filter needs both target triangles and at least one area to be prepared. The first two
  // checks each leave one of them out.
  EXPECT_FALSE(IncludeExcludeFilter(none, {lineArea(0, 1, 3)}, {}, {}).prepared());
  TargetTriangles target = Areas::withOneTriangle();
  EXPECT_FALSE(IncludeExcludeFilter(target.triangles, {}, {}, {}).prepared());
  EXPECT_TRUE(IncludeExcludeFilter(target.triangles, {lineArea(0, 1, 3)}, {}, {}).prepared());
}

}  // namespace include_exclude_tests
