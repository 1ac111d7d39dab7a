#pragma once
// The scatter engine: one generation's models, instances and model links,
// the table of user overrides of instance transforms, and the queries the
// scatter object reads the result through.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "harnel/containers.h"
#include "harnel/geometry.h"
#include "harnel/scheduler.h"
#include "scatter/engine/cached_config.h"
#include "scatter/engine/edge_trimming.h"
#include "scatter/engine/engine_records.h"
#include "scatter/engine/include_exclude.h"
#include "scatter/engine/mesh_scatter.h"
#include "scatter/engine/spline_scatter.h"

namespace Harnel::Scatter {

// The input of one generation, consumed by it.
struct InputData {
  UserConfigData userConfig;
  Optional<DependentConfig> dependentConfig;
  std::vector<ModelData> models;
  std::vector<SplineObjectInput> splines;
  std::vector<DistributionObjectInput> targets;
  std::vector<SplineModifier> splineModifiers;
  std::vector<MeshModifier> meshModifiers;
};

struct InstanceInfo {
  uint64_t id = 0;
  int32_t modelIndex = -1;
  AffineTm transform;
  bool overridden = false;
};

class IScatterCore {
 public:
  virtual ~IScatterCore() = default;
  // Replaces the result; `keepGoing` false at one of its checks ends the
  // work there, keeping what was built (at the first check: the previous
  // result).
  virtual void generate(InputData&& input, std::function<bool()> keepGoing) = 0;
  virtual void clear() = 0;
  virtual Optional<int32_t> getRestPoseTime() const = 0;
  virtual int32_t getModelCount() const = 0;
  virtual const ModelData* getModelData(int32_t model) const = 0;
  virtual int32_t getInstanceCount() const = 0;
  virtual InstanceInfo getInstanceInfo(int32_t instance, const TransformsCachedConfig& transforms) const = 0;
  virtual int32_t getInstanceModelIndex(int32_t instance) const = 0;
  virtual Optional<bool> isInstanceTriangleVisible(int32_t instance, int32_t triangle) const = 0;
  virtual bool isInstanceElementVisible(int32_t instance, int32_t element) const = 0;
  virtual bool isWholeInstanceVisible(int32_t instance) const = 0;
  // With a transform, sets (or replaces) the override of `id`; without, removes it.
  virtual void setInstanceOverride(uint64_t id, Optional<AffineTm> tm) = 0;
  virtual void clearInstanceOverrides() = 0;
  virtual bool getLinkedInstancesInfo(int32_t instance, int32_t& first, int32_t& count) const = 0;
  virtual int32_t getRootInstanceCount() const = 0;
  // The copies the last generation was asked for, linked models' copies
  // included, before the instance limit cut them; at least the count made.
  virtual int64_t getRequestedInstanceCount() const = 0;
  // The override to store for the root of `instance` after moving it by `delta`.
  virtual AffineTm calculateOverrideTransform(int32_t instance, const AffineTm& delta) const = 0;
  virtual Optional<InstanceSurfaceLocation> getInstanceSurfaceLocation(int32_t instance) const = 0;
};

// Empty while the library is not started.
SharedPtr<IScatterCore> createScatterCore();

// Numbers instances[first..]: the high half from mode, seed and target,
// the low half the index.
void generateInstanceIds(ScatteringMode mode, int32_t seed, std::span<const uint64_t> targetIds, Scheduler& scheduler,
                         std::span<InstanceData> instances, int32_t first);

class ScatterCore final : public IScatterCore {
 public:
  ScatterCore();
  explicit ScatterCore(Scheduler& scheduler);

  void generate(InputData&& input, std::function<bool()> keepGoing) override;
  void clear() override;
  Optional<int32_t> getRestPoseTime() const override { return dependent_.restPoseTime; }
  int32_t getModelCount() const override { return models_.size(); }
  const ModelData* getModelData(int32_t model) const override { return &models_[model]; }
  int32_t getInstanceCount() const override { return instances_.size(); }
  InstanceInfo getInstanceInfo(int32_t instance, const TransformsCachedConfig& transforms) const override;
  int32_t getInstanceModelIndex(int32_t instance) const override { return instances_[instance].modelIndex; }
  Optional<bool> isInstanceTriangleVisible(int32_t instance, int32_t triangle) const override;
  bool isInstanceElementVisible(int32_t instance, int32_t element) const override;
  bool isWholeInstanceVisible(int32_t instance) const override;
  void setInstanceOverride(uint64_t id, Optional<AffineTm> tm) override;
  void clearInstanceOverrides() override { overrides_.clear(); }
  bool getLinkedInstancesInfo(int32_t instance, int32_t& first, int32_t& count) const override;
  int32_t getRootInstanceCount() const override { return rootInstanceCount_; }
  int64_t getRequestedInstanceCount() const override { return requestedInstanceCount_; }
  AffineTm calculateOverrideTransform(int32_t instance, const AffineTm& delta) const override;
  Optional<InstanceSurfaceLocation> getInstanceSurfaceLocation(int32_t instance) const override;

  // What the generators read.
  const CachedConfig& config() const { return config_; }
  const DependentConfig& dependentConfig() const { return dependent_; }
  const Stack<ModelData>& models() const { return models_; }
  Scheduler& scheduler() const { return scheduler_; }
  // The engine works with z up.
  Dir upVector() const { return {0, 0, 1}; }
  // A root model for a uniform x in [0, 1); x must stay below 1.
  int32_t pickModel(float x) const;
  // True when a root model has a positive running weight.
  bool hasPickableModel() const;
  AffineTm computeTransform(const InstanceData& instance, const TransformsCachedConfig& transforms) const;
  OrientedBoundingBox computeInstanceBox(const InstanceData& instance) const;

  // Targets: distribution objects, or splines in spline mode.
  int32_t getTargetCount() const;
  // Null without distribution objects.
  const ColorOrMap::Evaluator* getTargetDiffuseMap(int32_t target) const;
  OpaqueHandle getTargetNativeObject(int32_t target) const;
  // With `localTriangle` the triangle index counts from its target's first.
  Optional<TrianglePoint> getInstanceTargetTrianglePoint(int32_t instance, bool localTriangle) const;
  // The context at a point of a distribution triangle.
  ShadeContext getTargetShadeContext(const TrianglePoint& point) const;

  const Stack<InstanceData>& instances() const { return instances_; }
  const MeshScatter& meshScatter() const { return meshScatter_; }
  const SplineScatter& splineScatter() const { return splineScatter_; }

 private:
  bool linkModels();
  // The copies of linked models each root instance gets.
  int32_t linkedCopyCount(const InstanceData& root) const;
  // Keeps the root instances whose own copies and linked models' copies
  // fit the instance limit; counts what was asked for.
  void fitLinkedCopiesToLimit(int64_t requestedRoots);
  void makeLinkedCopies();
  // Removes instances whose box meets the box of an earlier kept instance.
  void avoidCollisions(Stack<OrientedBoundingBox>& boxes);
  // Empty unless edge trimming is performed.
  SharedPtr<const EdgeTrimmingSolver> prepareEdgeTrimmingSolver() const;
  // Empty in spline mode and without modifiers.
  SharedPtr<IncludeExcludeFilter> makeIncludeExcludeFilter(InputData& input,
                                                           SharedPtr<const EdgeTrimmingSolver> solver) const;
  // Pass 1 over the root instances: slope, altitude, areas and camera;
  // overridden instances are kept without asking.
  void applyInstanceFilters(const SharedPtr<IncludeExcludeFilter>& areas);
  // Pass 2 over every instance: element trimming against the areas and
  // the target's edges.
  void applyFinalFilters(const SharedPtr<IncludeExcludeFilter>& areas,
                         const SharedPtr<const EdgeTrimmingSolver>& solver);
  AffineTm currentTransform(int32_t instance, const TransformsCachedConfig& transforms, bool& overridden) const;
  const AffineTm* findOverride(uint64_t id) const;

  DependentConfig dependent_;
  CachedConfig config_;
  Stack<ModelData> models_;
  Stack<InstanceData> instances_;
  // Sorted by id, no duplicates.
  std::vector<std::pair<uint64_t, AffineTm>> overrides_;
  SplineScatter splineScatter_;
  MeshScatter meshScatter_;
  Scheduler& scheduler_;
  Stack<float> cumulativeFrequencies_;
  Stack<int32_t> frequencyRoots_;
  Stack<ModelLink> links_;
  // Per root model, its linked models in the order they were found.
  std::vector<std::vector<int32_t>> linkedModels_;
  int32_t rootInstanceCount_ = 0;
  int64_t requestedInstanceCount_ = 0;
};

}  // namespace Harnel::Scatter
