/*
 * Runs a generation from input to finished instance list and then answers queries about the
 * result. generate links the models, lets the generator for the mode fill instances_, numbers the
 * records, removes colliding and filtered ones, appends linked copies and trims edges. The
 * generators read the configuration and models back through the core, so those are set first. Once
 * copies exist, roots fill the list up to rootInstanceCount_ and copies follow, tied to their
 * roots by index. Overrides are kept apart, sorted by instance id, and outlast clear.
 */
#include "scatter/engine/scatter_core.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "harnel/stop_exception.h"
#include "harnel/trace.h"
#include "scatter/engine/collision_avoidance.h"
#include "scatter/engine/instance_transform.h"
#include "scatter/engine/limit_filters.h"
#include "scatter/engine/random_streams.h"
#include "scatter/engine/scatter_library.h"
#include "scatter/engine/vector_helpers.h"

namespace Harnel::Scatter {

namespace {

constexpr uint64_t kIdTaskTag = 0x5edbb73fdf99e135ULL;
constexpr int64_t kIdGrain = 300000;
// Records destroyed per work item when the instance list is emptied.
constexpr int64_t kClearGrain = 65536;

// The axis-aligned box holding `box` mapped by `tm`.
Box3 mappedBox(const Box3& box, const AffineTm& tm) {
  // Starts from the corner of all minima; the loop adds the other seven, with bits 0, 1 and 2
  // choosing the maximum in x, y and z. Corner 5 is (max x, min y, max z). All eight are needed
  // because a rotation can make any of them the extreme.
  Box3 out{tm.transformPoint(box.min), tm.transformPoint(box.min)};
  for (int corner = 1; corner < 8; ++corner) {
    const Pos p = tm.transformPoint({corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                     corner & 4 ? box.max.z : box.min.z});
    for (int a = 0; a < 3; ++a) {
      out.min[a] = std::min(out.min[a], p[a]);
      out.max[a] = std::max(out.max[a], p[a]);
    }
  }
  return out;
}

}  // namespace

// Gives an empty pointer when the library is not started, so callers must test the result.
SharedPtr<IScatterCore> createScatterCore() {
  if (!isStarted()) return {};
  return makeSharedPtr<ScatterCore>(Scheduler::highPriorityInstance());
}

// The high half of an id comes from the mode, seed and target hash, the low half from the index,
// so ids within one list are distinct. targetIds must be in the order that targetIndex refers to.
// Records before `first` are left as they are.
void generateInstanceIds(ScatteringMode mode, int32_t seed, std::span<const uint64_t> targetIds, Scheduler& scheduler,
                         std::span<InstanceData> instances, int32_t first) {
  const Detail::TraceElapsedTime timing("ScatterCore/ScatterCore", "Harnel::Scatter::generateInstanceIds",
                                        "Scatter: Instance IDs");
  const uint64_t hm = integerHash(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mode))));
  const uint64_t hs = integerHash(static_cast<uint64_t>(static_cast<int64_t>(seed)));
  const uint64_t h = hm ^ (hs + 0x9e3779b9ULL + (hm << 6) + (hm >> 2));
  const auto number = [&](int64_t begin, int64_t end) {
    Scheduler::pushExecutionStack(kIdTaskTag);
    for (int64_t i = begin; i < end; ++i) {
      InstanceData& instance = instances[static_cast<size_t>(i)];
      const uint64_t target = targetIds[static_cast<size_t>(instance.targetIndex)];
      const uint64_t t = h ^ (target + 0x9e3779b9ULL + (h << 6) + (h >> 2));
      // With t = 0x0000000100000003 and i = 7 the high half is 1 ^ 3 = 2, so the id is
      // 0x0000000200000007.
      instance.instanceId = (((t >> 32) ^ (t & 0xFFFFFFFFULL)) << 32) | static_cast<uint32_t>(i);
    }
    Scheduler::popExecutionStack();
  };
  const auto end = static_cast<int64_t>(instances.size());
  if (end - first > kIdGrain) {
    parallelFor(scheduler, first, end, kIdGrain, number)->wait();
  } else {
    number(first, end);
  }
}

ScatterCore::ScatterCore() : ScatterCore(Scheduler::highPriorityInstance()) {}

ScatterCore::ScatterCore(Scheduler& scheduler)
    : config_(makeCachedConfig(UserConfigData{}, DependentConfig{})),
      splineScatter_(*this),
      meshScatter_(*this),
      scheduler_(scheduler) {}

// Overrides are not removed here, so they apply again wherever the next generation yields the same
// ids.
void ScatterCore::clear() {
  models_.clear();
  // A long list is destroyed on the workers: one pass over every record on
  // the calling thread would hold up each regeneration.
  instances_.clearDestroyed([this](int32_t begin, int32_t end) {
    InstanceData* records = instances_.data();
    const auto destroy = [records](int64_t first, int64_t last) { std::destroy(records + first, records + last); };
    if (end - begin > kClearGrain) {
      // Only making the task can fail (for want of memory), before any
      // record is destroyed: then this thread destroys them all.
      SharedPtr<Task> task;
      try {
        task = parallelFor(scheduler_, begin, end, kClearGrain, destroy);
      } catch (const std::bad_alloc&) {
      }
      if (task) {
        task->wait();
        return;
      }
    }
    // Reached for short lists and when the task could not be made.
    destroy(begin, end);
  });
  splineScatter_.clear();
  meshScatter_.clear();
  rootInstanceCount_ = 0;
}

// keepGoing is polled between stages, and a stop leaves the results of the stages already run. An
// empty function never stops the work. The input's lists are moved out along the way, so it cannot
// be used for a second run.
void ScatterCore::generate(InputData&& input, std::function<bool()> keepGoing) {
  const Detail::TraceElapsedTime timing("ScatterCore/ScatterCore", "Harnel::Scatter::ScatterCore::generate");
  const auto stopped = [&] { return keepGoing && !keepGoing(); };
  // Tested before clear, so a call that is stopped at once keeps the previous result.
  if (!isStarted() || stopped()) return;
  clear();
  dependent_ = input.dependentConfig.value_or(DependentConfig{});
  input.dependentConfig.reset();
  config_ = makeCachedConfig(input.userConfig, dependent_);
  for (ModelData& model : input.models) models_.push(std::move(model));
  input.models = {};
  // Must run before the bounds are read below: it points each linkable model at its root, sets its
  // pivot and grows the root's bounds.
  const bool anyLinked = linkModels();
  if (cumulativeFrequencies_.empty() || !(cumulativeFrequencies_[cumulativeFrequencies_.size() - 1] > 1e-6f)) return;
  if (stopped()) return;

  for (int32_t i = 0; i < models_.size(); ++i) {
    ModelData& model = models_[i];
    if (!model.linkedTo) {
      model.scatterBoundsMin = model.boundsMin;
      model.scatterBoundsMax = model.boundsMax;
    } else {
      const ModelData& root = models_[*model.linkedTo];
      // For a linkable model this product is the inverse of its link transform, which brings the
      // root's grown box into the model's own space. Its collision box thus covers the whole
      // linked group.
      const Box3 box = mappedBox({root.boundsMin, root.boundsMax}, model.pivotTm.inverse() * root.pivotTm);
      model.scatterBoundsMin = box.min;
      model.scatterBoundsMax = box.max;
    }
  }

  Stack<OrientedBoundingBox> boxes;
  std::vector<uint64_t> targetIds;
  switch (config_.scatteringMode) {
    case ScatteringMode::SurfaceRandom:
    case ScatteringMode::VolumeRandom: {
      // Moved into a local so that the target data is released at the end of this case, before the
      // later stages.
      const std::vector<DistributionObjectInput> targets = std::move(input.targets);
      meshScatter_.generateRandom(targets, config_.instanceCountLimit, instances_, boxes);
      for (const DistributionObject& o : meshScatter_.objects()) targetIds.push_back(o.hash);
      break;
    }
    case ScatteringMode::SurfaceUvGrid: {
      const std::vector<DistributionObjectInput> targets = std::move(input.targets);
      meshScatter_.generateUvGrid(targets, config_.instanceCountLimit, instances_, boxes);
      for (const DistributionObject& o : meshScatter_.objects()) targetIds.push_back(o.hash);
      break;
    }
    case ScatteringMode::Spline: {
      const std::vector<SplineObjectInput> splines = std::move(input.splines);
      splineScatter_.generate(splines, config_.instanceCountLimit, instances_, boxes);
      for (const SplineTarget& s : splineScatter_.splines()) targetIds.push_back(s.hash);
      break;
    }
    default:
      throwStopException("ScatterCore/ScatterCore", 849);
  }
  if (stopped()) return;
  // Ids are given before anything is removed. They contain the index, and collision avoidance and
  // the filters look up overrides by id.
  generateInstanceIds(config_.scatteringMode, config_.seed, targetIds, scheduler_,
                      std::span(instances_.data(), static_cast<size_t>(instances_.size())), 0);
  if (stopped()) return;
  if (config_.avoidCollisions()) avoidCollisions(boxes);
  if (stopped()) return;
  // The solver is shared by the area filter and the final pass, so it is made once here.
  const SharedPtr<const EdgeTrimmingSolver> solver = prepareEdgeTrimmingSolver();
  const SharedPtr<IncludeExcludeFilter> areas = makeIncludeExcludeFilter(input, solver);
  applyInstanceFilters(areas);
  // What is left now are the roots; this count marks where linked copies begin.
  rootInstanceCount_ = instances_.size();
  const int64_t requestedRoots = config_.scatteringMode == ScatteringMode::SurfaceRandom ||
                                         config_.scatteringMode == ScatteringMode::VolumeRandom ||
                                         config_.scatteringMode == ScatteringMode::SurfaceUvGrid
                                     ? meshScatter_.requestedCount()
                                 : config_.scatteringMode == ScatteringMode::Spline ? splineScatter_.requestedCount()
                                                                                     : 0;
  requestedInstanceCount_ = std::max<int64_t>(requestedRoots, rootInstanceCount_);
  if (anyLinked) {
    fitLinkedCopiesToLimit(requestedRoots);
    makeLinkedCopies();
    // Numbering starts behind the roots, which keep the ids their overrides refer to.
    generateInstanceIds(config_.scatteringMode, config_.seed, targetIds, scheduler_,
                        std::span(instances_.data(), static_cast<size_t>(instances_.size())), rootInstanceCount_);
  }
  // Runs after the copies are made so that they are trimmed as well.
  applyFinalFilters(areas, solver);
}

// Offers the instances to one filter in index order. Removals are flagged first and carried out
// afterwards, so the index pairs an instance with its box throughout the loop.
void ScatterCore::avoidCollisions(Stack<OrientedBoundingBox>& boxes) {
  const Detail::TraceElapsedTime timing("ScatterCore/ScatterCore", "Harnel::Scatter::ScatterCore::generate",
                                        "Scatter: Collision avoidance");
  // Every generator makes one box per instance when collisions are avoided.
  if (boxes.size() != instances_.size()) throwStopException("ScatterCore/ScatterCore", __LINE__);
  CollisionAvoidanceFilter filter(1, 20, 5, true);
  std::vector<uint8_t> removed(static_cast<size_t>(instances_.size()), 0);
  for (int32_t i = 0; i < instances_.size(); ++i) {
    // With checkOverrides, overridden instances are kept and block nothing.
    if (dependent_.checkOverrides && findOverride(instances_[i].instanceId)) continue;
    removed[static_cast<size_t>(i)] = filter.filterOrModify(instances_[i], boxes[i]) ? 0 : 1;
  }
  // Both lists are compacted by the same flags so that they stay aligned.
  Detail::compactFlagged(instances_, removed);
  Detail::compactFlagged(boxes, removed);
}

// The solver gets a view of models_ and a callback into this core, so neither may go away or
// change while it is in use.
SharedPtr<const EdgeTrimmingSolver> ScatterCore::prepareEdgeTrimmingSolver() const {
  if (!config_.edgeTrimmingPerformed) return {};
  return makeSharedPtr<const EdgeTrimmingSolver>(
      std::span<const ModelData>(models_.data(), static_cast<size_t>(models_.size())),
      [this](const InstanceData& instance) { return computeTransform(instance, config_.transforms); });
}

// Moves the modifiers out of `input`, so it can be called once per input. Spline mode has no
// target triangles to test against.
SharedPtr<IncludeExcludeFilter> ScatterCore::makeIncludeExcludeFilter(
    InputData& input, SharedPtr<const EdgeTrimmingSolver> solver) const {
  if (config_.scatteringMode == ScatteringMode::Spline ||
      (input.splineModifiers.empty() && input.meshModifiers.empty())) {
    return {};
  }
  auto filter = makeSharedPtr<IncludeExcludeFilter>(meshScatter_.triangles(), std::move(input.splineModifiers),
                                                    std::move(input.meshModifiers), std::move(solver));
  // Without target triangles nothing is prepared, and there is nothing to filter.
  return filter->prepared() ? filter : nullptr;
}

void ScatterCore::applyInstanceFilters(const SharedPtr<IncludeExcludeFilter>& areas) {
  const Detail::TraceElapsedTime timing("ScatterCore/ScatterCore", "Harnel::Scatter::ScatterCore::applyInstanceFilters",
                                        "Scatter: Instance filtering");
  const TargetView targets{meshScatter_.objects(), meshScatter_.triangles()};
  InstanceFilterList filters;
  if (config_.slopeLimitation && config_.slopeLimitation->enabled) {
    filters.push_back(makeSharedPtr<const SlopeLimitationFilter>(targets, *config_.slopeLimitation));
  }
  if (config_.altitudeLimitation && config_.altitudeLimitation->enabled) {
    filters.push_back(makeSharedPtr<const AltitudeLimitationFilter>(targets, *config_.altitudeLimitation));
  }
  if (areas) {
    // One filter object serves two passes, and its mode has to be set before each of them;
    // applyFinalFilters switches it to edge trimming.
    areas->setModes(IncludeExcludeFilter::AreaTest);
    filters.push_back(areas);
  }
  if (config_.cameraClipping && dependent_.camera) {
    // Clipped where the instance ends up, its model's pivot included.
    const auto finalPosition = [this](const InstanceData& instance) {
      return computeTransform(instance, config_.transforms).translationPart();
    };
    filters.push_back(
        makeSharedPtr<const CameraClippingFilter>(*config_.cameraClipping, *dependent_.camera, finalPosition));
  }
  if (filters.empty()) return;
  const auto overridden = [this](const InstanceData& instance) { return findOverride(instance.instanceId) != nullptr; };
  parallelApplyInstanceFilters(overridden, filters, scheduler_, instances_);
}

void ScatterCore::applyFinalFilters(const SharedPtr<IncludeExcludeFilter>& areas,
                                    const SharedPtr<const EdgeTrimmingSolver>& solver) {
  if (!areas && !solver) return;
  InstanceFilterList filters;
  if (areas) {
    areas->setModes(IncludeExcludeFilter::EdgeTrimming);
    filters.push_back(areas);
  }
  if (solver) filters.push_back(makeSharedPtr<const TargetEdgeTrimmingFilter>(solver, meshScatter_.triangles()));
  // No override test is passed here, unlike in the first pass.
  parallelApplyInstanceFilters({}, filters, scheduler_, instances_);
}

// Rebuilds the link and frequency tables. links_ and linkedModels_ are indexed by model, while the
// two frequency lists hold models without a link and are indexed together. Frequencies 1 and 3
// with a linked model between them give sums {1, 4} and roots {0, 2}.
bool ScatterCore::linkModels() {
  links_.clear();
  links_.resize(models_.size());
  cumulativeFrequencies_.clear();
  frequencyRoots_.clear();
  linkedModels_.assign(static_cast<size_t>(models_.size()), {});
  std::map<int32_t, int32_t> rootOf;
  float sum = 0;
  bool anyLinked = false;
  for (int32_t i = 0; i < models_.size(); ++i) {
    ModelData& model = models_[i];
    if (!model.linkedTo) {
      sum += model.frequency;
      model.cumulativeFrequency = sum;
      cumulativeFrequencies_.push(sum);
      frequencyRoots_.push(i);
      // A root that is not linkable has its place taken by the first linked model, which then is
      // no copy. Starting from -1, two linked models later in the list give a count of 1.
      if (!model.linkable) links_[i].linkCount = -1;
      continue;
    }
    // Such a model joins neither table, so it is neither picked nor copied.
    if (!model.linkable) continue;
    const int32_t start = *model.linkedTo;
    auto found = rootOf.find(start);
    if (found == rootOf.end()) {
      int32_t root = start;
      // A chain longer than the model list has a cycle.
      for (int32_t steps = 0; models_[root].linkedTo; ++steps) {
        if (steps > models_.size()) throwStopException("ScatterCore/ScatterCore", __LINE__);
        root = *models_[root].linkedTo;
      }
      found = rootOf.emplace(start, root).first;
    }
    const int32_t root = found->second;
    // Points straight at the root from here on, so later lookups need a single step.
    model.linkedTo = root;
    ModelData& rootModel = models_[root];
    // The model's place in the root's space: with a root at x = 10 and a model at x = 13, both
    // unrotated and unscaled, the offset is 3.
    const AffineTm linkTm = rootModel.worldTm.inverse() * model.worldTm;
    // Composed from the root's pivot, so that root and copy keep their relative placement when
    // they share the same instance values.
    model.pivotTm = rootModel.pivotTm * linkTm;
    const Box3 grown = mappedBox({model.boundsMin, model.boundsMax}, linkTm);
    for (int a = 0; a < 3; ++a) {
      // The root's box has to hold the whole group, because collisions are tested before any copy
      // exists.
      rootModel.boundsMin[a] = std::min(rootModel.boundsMin[a], grown.min[a]);
      rootModel.boundsMax[a] = std::max(rootModel.boundsMax[a], grown.max[a]);
    }
    links_[i].linkTm = linkTm;
    links_[i].linkTmInverse = linkTm.inverse();
    links_[root].linkCount += 1;
    linkedModels_[static_cast<size_t>(root)].push_back(i);
    anyLinked = true;
  }
  return anyLinked;
}

// Counts without changing anything. A root that is not linkable and has two linked models gives 1:
// the first replaces it and the second is a copy. The replacement happens at most once, as the
// listed models are all linkable.
int32_t ScatterCore::linkedCopyCount(const InstanceData& root) const {
  if (root.modelIndex < 0) return 0;
  // As makeLinkedCopies goes: a root whose model is not linkable takes the
  // next linked model in place of a copy.
  int32_t model = root.modelIndex;
  int32_t copies = 0;
  for (const int32_t k : linkedModels_[static_cast<size_t>(root.modelIndex)]) {
    if (!models_[model].linkable) {
      model = k;
      continue;
    }
    ++copies;
  }
  return copies;
}

// Drops whole roots, so that no group is left with part of its copies. With a limit of 10 and two
// copies per root, three roots are kept, making 9 instances.
void ScatterCore::fitLinkedCopiesToLimit(int64_t requestedRoots) {
  const int64_t limit = std::max(0, config_.instanceCountLimit);
  // Asked: every root made, each with its linked copies, and the roots the
  // limit left unmade with as many as the most linked root.
  int64_t asked = 0;
  int64_t linkedPerRoot = 0;
  int32_t kept = 0;
  for (int32_t j = 0; j < rootInstanceCount_; ++j) {
    const int64_t copies = linkedCopyCount(instances_[j]);
    linkedPerRoot = std::max(linkedPerRoot, copies);
    // `kept == j` holds only while no root has been refused, so the kept roots are an unbroken run
    // from the start and a later, smaller group cannot slip in.
    if (kept == j && asked + 1 + copies <= limit) ++kept;
    asked += 1 + copies;
  }
  asked += std::max<int64_t>(0, requestedRoots - rootInstanceCount_) * (1 + linkedPerRoot);
  requestedInstanceCount_ = std::max(requestedInstanceCount_, asked);
  if (kept == rootInstanceCount_) return;
  // Cutting the tail leaves the indices and ids of the kept roots unchanged.
  instances_.resize(kept);
  rootInstanceCount_ = kept;
}

// Appends the copies behind the roots. The outer loop stops at rootInstanceCount_, so copies are
// not visited themselves.
void ScatterCore::makeLinkedCopies() {
  for (int32_t j = 0; j < rootInstanceCount_; ++j) {
    // Taken before the loop below may replace the root's model.
    const int32_t m = instances_[j].modelIndex;
    if (m < 0) continue;
    const std::vector<int32_t>& linked = linkedModels_[static_cast<size_t>(m)];
    instances_[j].setLinks(-1, instances_.size());
    for (const int32_t k : linked) {
      // Fetched anew on each pass, because push can move the storage.
      InstanceData& root = instances_[j];
      if (!models_[root.modelIndex].linkable) {
        root.modelIndex = k;
        // The replacement adds no record, so the first copy, if another linked model follows,
        // still lands at the current end.
        root.setLinks(-1, linked.size() < 2 ? -1 : instances_.size());
        continue;
      }
      InstanceData copy = root;
      copy.modelIndex = k;
      copy.setLinks(j, -1);
      copy.elementVisibility.clear();
      // Stays 0 until generate numbers the copies.
      copy.instanceId = 0;
      instances_.push(std::move(copy));
    }
  }
}

// Frequencies 1 and 3 sum to {1, 4}; x = 0.5 gives a target of 2, which falls in the second root.
// Roots of zero frequency are stepped over, and the clamp catches a product rounded up to the
// total. The list must not be empty, which hasPickableModel tells.
int32_t ScatterCore::pickModel(float x) const {
  const int32_t n = cumulativeFrequencies_.size();
  const float target = x * cumulativeFrequencies_[n - 1];
  const auto* begin = cumulativeFrequencies_.data();
  const auto found = static_cast<int32_t>(std::upper_bound(begin, begin + n, target) - begin);
  return frequencyRoots_[std::min(found, n - 1)];
}

bool ScatterCore::hasPickableModel() const {
  return !cumulativeFrequencies_.empty() && cumulativeFrequencies_[cumulativeFrequencies_.size() - 1] > 1e-6f;
}

AffineTm ScatterCore::computeTransform(const InstanceData& instance, const TransformsCachedConfig& transforms) const {
  // An index outside models_ falls back to a default pivot. The conditional gives a temporary, and
  // binding it to the reference keeps it alive to the end of the method.
  const AffineTm& pivot = instance.modelIndex >= 0 && instance.modelIndex < models_.size()
                              ? models_[instance.modelIndex].pivotTm
                              : AffineTm{};
  return computeInstanceTransform(instance, transforms, pivot);
}

// Called from the workers during generation, so it only reads. The scatter bounds must be set by
// then.
OrientedBoundingBox ScatterCore::computeInstanceBox(const InstanceData& instance) const {
  const ModelData& model = models_[instance.modelIndex];
  Box3 box{model.scatterBoundsMin, model.scatterBoundsMax};
  const float k = config_.collisionStrictness.value_or(1.0f);
  if (config_.avoidCollisions() && k != 1.0f) {
    const Dir half = (box.max - box.min) * 0.5f;
    const Pos centre = (box.max + box.min) * 0.5f;
    const float largest = std::max({half.x, half.y, half.z});
    Dir h;
    // Below 1 the box shrinks in proportion; above 1 each side grows by the same margin. For half
    // sizes (4, 1, 1), 0.5 gives (2, 0.5, 0.5) and 1.5 gives (6, 3, 3), so thin sides gain as much
    // room as the long one.
    for (int a = 0; a < 3; ++a) h[a] = std::max(k * half[a], half[a] + (k - 1) * largest);
    box = {centre - h, centre + h};
  }
  return OrientedBoundingBox(box, computeTransform(instance, config_.transforms));
}

// A binary search, which relies on overrides_ being sorted by id. The pointer is good until the
// overrides change.
const AffineTm* ScatterCore::findOverride(uint64_t id) const {
  const auto found = std::lower_bound(overrides_.begin(), overrides_.end(), id,
                                      [](const auto& entry, uint64_t key) { return entry.first < key; });
  return found != overrides_.end() && found->first == id ? &found->second : nullptr;
}

// An empty `tm` removes the override, and does nothing if there is none. Instances are not
// touched; the transform is looked up when it is asked for.
void ScatterCore::setInstanceOverride(uint64_t id, Optional<AffineTm> tm) {
  const auto found = std::lower_bound(overrides_.begin(), overrides_.end(), id,
                                      [](const auto& entry, uint64_t key) { return entry.first < key; });
  const bool present = found != overrides_.end() && found->first == id;
  if (!tm) {
    if (present) overrides_.erase(found);
  } else if (present) {
    found->second = *tm;
  } else {
    // Inserting at the position found keeps the list sorted and free of duplicate ids.
    overrides_.insert(found, {id, *tm});
  }
}

AffineTm ScatterCore::currentTransform(int32_t i, const TransformsCachedConfig& transforms, bool& overridden) const {
  const InstanceData& instance = instances_[i];
  // A copy follows its root's override, so the root's id is looked up and not the copy's own.
  const int32_t root = instance.rootInstance() >= 0 ? instance.rootInstance() : i;
  if (const AffineTm* tm = findOverride(instances_[root].instanceId)) {
    overridden = true;
    const ModelData& model = models_[instance.modelIndex];
    // Overrides are stored for the root model's placement. A linked model adds its link transform,
    // and so does a root that a linked model has replaced.
    return model.linkedTo ? *tm * links_[instance.modelIndex].linkTm : *tm;
  }
  overridden = false;
  return computeTransform(instance, transforms);
}

InstanceInfo ScatterCore::getInstanceInfo(int32_t i, const TransformsCachedConfig& transforms) const {
  InstanceInfo info;
  info.id = instances_[i].instanceId;
  info.modelIndex = instances_[i].modelIndex;
  info.transform = currentTransform(i, transforms, info.overridden);
  return info;
}

// Returns a transform in the form setInstanceOverride stores. The link transform is taken out
// first, because currentTransform puts it back when the override is read.
AffineTm ScatterCore::calculateOverrideTransform(int32_t i, const AffineTm& delta) const {
  bool overridden = false;
  AffineTm current = currentTransform(i, config_.transforms, overridden);
  const int32_t model = instances_[i].modelIndex;
  if (models_[model].linkedTo) current = current * links_[model].linkTmInverse;
  return delta * current;
}

// False for an instance out of range, true when the instance carries no flags, and empty when the
// triangle or its element is unknown.
Optional<bool> ScatterCore::isInstanceTriangleVisible(int32_t i, int32_t triangle) const {
  if (i < 0 || i >= instances_.size()) return false;
  const InstanceData& instance = instances_[i];
  if (instance.elementVisibility.empty()) return true;
  const std::vector<int32_t>& elements = models_[instance.modelIndex].elements;
  if (triangle < 0 || static_cast<size_t>(triangle) >= elements.size()) return std::nullopt;
  const auto element = static_cast<size_t>(elements[static_cast<size_t>(triangle)]);
  if (element >= instance.elementVisibility.size()) return std::nullopt;
  return instance.elementVisibility[element] != 0;
}

// Once flags exist, `element` must lie within them; it is not checked here.
bool ScatterCore::isInstanceElementVisible(int32_t i, int32_t element) const {
  if (i < 0 || i >= instances_.size()) return false;
  const std::vector<uint8_t>& visibility = instances_[i].elementVisibility;
  return visibility.empty() || visibility[static_cast<size_t>(element)] != 0;
}

bool ScatterCore::isWholeInstanceVisible(int32_t i) const {
  return i >= 0 && i < instances_.size() && instances_[i].elementVisibility.empty();
}

// `first` and `count` are both -1 when the instance has no copy index.
bool ScatterCore::getLinkedInstancesInfo(int32_t i, int32_t& first, int32_t& count) const {
  const InstanceData& instance = instances_[i];
  first = instance.firstLinkedCopy();
  if (first == -1) {
    count = -1;
    return false;
  }
  const ModelData& model = models_[instance.modelIndex];
  // Counts are kept at the group's root model, so a replaced root looks there and not at its own
  // model.
  count = links_[model.linkedTo ? *model.linkedTo : instance.modelIndex].linkCount;
  // A root without linked models can still hold a start index from makeLinkedCopies; the count of
  // 0 rules it out.
  return first >= 0 && count >= 1;
}

int32_t ScatterCore::getTargetCount() const {
  // clear empties both generators and a generation fills one of them, so the larger size is the
  // one in use.
  return static_cast<int32_t>(std::max(splineScatter_.splines().size(), meshScatter_.objects().size()));
}

const ColorOrMap::Evaluator* ScatterCore::getTargetDiffuseMap(int32_t target) const {
  const std::vector<DistributionObject>& objects = meshScatter_.objects();
  return objects.empty() ? nullptr : &objects[static_cast<size_t>(target)].diffuseMap;
}

OpaqueHandle ScatterCore::getTargetNativeObject(int32_t target) const {
  const std::vector<DistributionObject>& objects = meshScatter_.objects();
  return objects.empty() ? splineScatter_.splines()[static_cast<size_t>(target)].identity
                         : objects[static_cast<size_t>(target)].handle;
}

Optional<TrianglePoint> ScatterCore::getInstanceTargetTrianglePoint(int32_t i, bool localTriangle) const {
  Optional<TrianglePoint> point = instances_[i].surfacePoint;
  if (point && localTriangle) {
    const DistributionTriangle& triangle = meshScatter_.triangles()[static_cast<size_t>(point->triangleIndex)];
    // Turns the index over all targets into one within the target: with targets of 10 and 5
    // triangles, 12 becomes 2. `point` is a copy, so the stored record keeps its index.
    point->triangleIndex -= meshScatter_.objects()[static_cast<size_t>(triangle.objectIndex)].firstTriangle;
  }
  return point;
}

// Needs the index over all targets, not the local one. u and v are the weights of vertices 1 and
// 2, as samplePointOnTriangle stores them. The point lies on the current pose, and the context
// refers to a stored triangle, so it must not be used after the next clear.
ShadeContext ScatterCore::getTargetShadeContext(const TrianglePoint& p) const {
  const DistributionTriangle& triangle = meshScatter_.triangles()[static_cast<size_t>(p.triangleIndex)];
  ShadeContext context = meshScatter_.objects()[static_cast<size_t>(triangle.objectIndex)].currentContext;
  const auto& g = triangle.currentGeometry;
  const float w0 = 1 - p.u - p.v;
  context.triangle = &triangle;
  context.flag = 0;
  context.position = g.positions[0] + (g.positions[1] - g.positions[0]) * p.u + (g.positions[2] - g.positions[0]) * p.v;
  context.normal = normalised(g.normals[1] * p.u + g.normals[2] * p.v + g.normals[0] * w0);
  context.uvw.clear();
  for (const auto& c : triangle.channels) context.uvw.push_back(c[0] * w0 + c[1] * p.u + c[2] * p.v);
  return context;
}

// Empty for volume instances, which have no surface point. The triangle index returned is the one
// within the target.
Optional<InstanceSurfaceLocation> ScatterCore::getInstanceSurfaceLocation(int32_t i) const {
  if (i < 0 || i >= instances_.size() || !instances_[i].surfacePoint) return std::nullopt;
  const TrianglePoint& p = *instances_[i].surfacePoint;
  const DistributionTriangle& triangle = meshScatter_.triangles()[static_cast<size_t>(p.triangleIndex)];
  const DistributionObject& object = meshScatter_.objects()[static_cast<size_t>(triangle.objectIndex)];
  return InstanceSurfaceLocation{instances_[i].targetIndex, p.triangleIndex - object.firstTriangle, p.u, p.v};
}

}  // namespace Harnel::Scatter
