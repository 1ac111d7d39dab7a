#pragma once
// Inputs for the engine tests: flat targets made of triangles, models, and
// generation over a scheduler of a chosen worker count.
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "harnel/scheduler.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/engine/scatter_library.h"

namespace scatter_test {

using namespace Harnel;
using namespace Harnel::Scatter;

// Keeps the library started for a test.
class LibraryScope {
 public:
  LibraryScope() { startup(); }
  ~LibraryScope() { shutdown(); }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;
};

inline Triangle upTriangle(Pos a, Pos b, Pos c) {
  Triangle t;
  t.geometry.positions = {a, b, c};
  t.geometry.normals = {Dir{0, 0, 1}, Dir{0, 0, 1}, Dir{0, 0, 1}};
  t.geometry.tangents = {Dir{1, 0, 0}, Dir{1, 0, 0}, Dir{1, 0, 0}};
  // Channel 0: the position's x and y as UV.
  t.channels.push_back({Dir{a.x, a.y, 0}, Dir{b.x, b.y, 0}, Dir{c.x, c.y, 0}});
  return t;
}

// A flat n by n grid of unit squares (two triangles each) in z = 0.
inline DistributionObjectInput gridTarget(int n, const AffineTm& transform = {}) {
  DistributionObjectInput target;
  target.transform = transform;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
      target.triangles.push_back(upTriangle({fx, fy, 0}, {fx + 1, fy, 0}, {fx + 1, fy + 1, 0}));
      target.triangles.push_back(upTriangle({fx, fy, 0}, {fx + 1, fy + 1, 0}, {fx, fy + 1, 0}));
    }
  }
  return target;
}

inline ModelData unitModel(float frequency = 1) {
  ModelData model;
  model.boundsMin = {-0.5f, -0.5f, 0};
  model.boundsMax = {0.5f, 0.5f, 1};
  model.frequency = frequency;
  return model;
}

// Surface random, `count` instances, one model, one 4 by 4 grid target.
inline InputData surfaceInput(int32_t count, int32_t seed = 1) {
  InputData input;
  input.userConfig.common.seed = seed;
  input.userConfig.common.scatteringSelection = ScatteringSelection::TwoD;
  input.userConfig.surfaceScattering.mode = SurfaceMode::Random;
  input.userConfig.surfaceScattering.randomScattering.instanceCount = count;
  input.models.push_back(unitModel());
  input.targets.push_back(gridTarget(4));
  return input;
}

// A map whose value is the same everywhere.
class ConstantMap final : public IMapEvaluator {
 public:
  explicit ConstantMap(Dir value) : value_(value) {}
  AColor evaluateColor(const IShadeContext&) const override { return {value_.x, value_.y, value_.z, 1}; }
  std::array<float, 2> evaluateFloat(const IShadeContext&) const override { return {value_.x, 1}; }

 private:
  Dir value_;
};

// 1 on the squares of a checkerboard of `cells` per unit, else 0; read at
// the context's world position.
class CheckerMap final : public IMapEvaluator {
 public:
  explicit CheckerMap(float cells) : cells_(cells) {}
  AColor evaluateColor(const IShadeContext& c) const override {
    const float v = at(c);
    return {v, v, v, 1};
  }
  std::array<float, 2> evaluateFloat(const IShadeContext& c) const override { return {at(c), 1}; }

 private:
  float at(const IShadeContext& c) const {
    const DPos p = c.getPoint(0);
    const auto x = static_cast<int64_t>(std::floor(p[0] * cells_));
    const auto y = static_cast<int64_t>(std::floor(p[1] * cells_));
    return ((x + y) & 1) == 0 ? 1.0f : 0.0f;
  }
  float cells_;
};

// A map setting on a map that makes `E` evaluators.
template <typename E>
class TestMap final : public IMap {
 public:
  template <typename... A>
  explicit TestMap(A... args) : make_([=] { return makeSharedPtr<E>(args...); }) {}
  SharedPtr<const IMapEvaluator> createEvaluator() const override { return make_(); }

 private:
  std::function<SharedPtr<const IMapEvaluator>()> make_;
};
template <typename E, typename... A>
ColorOrMap::Evaluator mapOf(A... args) {
  return ColorOrMap(makeSharedPtr<TestMap<E>>(args...)).evaluator();
}

inline std::vector<InstanceData> generateOn(int32_t workers, std::function<InputData()> make) {
  Scheduler scheduler(workers);
  ScatterCore core(scheduler);
  core.generate(make(), {});
  return {core.instances().begin(), core.instances().end()};
}

}  // namespace scatter_test
