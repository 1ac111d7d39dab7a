#include "scatter/object/scatter_object.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "graph/kldx_graph.h"
#include "harnel/stop_exception.h"
#include "kldx/objects/decal.h"
#include "kldx/objects/object_scene.h"
#include "kldx/objects/property_callbacks.h"
#include "kldx/objects/transform_tree.h"
#include "kldx/render_log.h"
#include "scatter/object/scatter_input_gathering.h"
#include "scatter/props/scatter_param_bindings.h"

namespace kldx {

namespace {

// Sets `p` to `value` unless a user or a file set it.
void setUnlessModified(Property* p, const Variant& value) {
  if (p && (p->flags() & Property::Modified) == 0) p->setValue(value);
}

void copyProperty(const Property* from, Property* to) {
  if (!from || !to) return;
  to->setFlags(from->flags());
  to->setValue(from->value());
}

}  // namespace

ScatterObject::ScatterObject(ScatterScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kScatter, scene.objects(), id,
                    createMorvoScatterPropertyDescs(scene.objects().propertyDescriptions()), static_cast<ScatterPropertySlots*>(this),
                    kScatterLinkSlots),
      scatterScene_(scene) {
  resetPropertiesToDefaults(*properties());
}

void ScatterObject::applyVersionDefaults() {
  if (!version || version->value().asInt() < 1) return;
  setUnlessModified(includeChildrenOfModels, Variant(true));
  setUnlessModified(rotationPreserve, Variant(false));
  setUnlessModified(scalePreserve, Variant(false));
  setUnlessModified(targetsTangentMode, Variant(int32_t{1}));
}

void ScatterObject::onCreated() {
  if (version) {
    version->setValue(Variant(int32_t{1}));
    version->setFlags(version->flags() | Property::Modified);
  }
  applyVersionDefaults();
}

void ScatterObject::onPropertiesLoaded() {
  applyVersionDefaults();
  // A configuration's values meet the limits a scene file's do.
  clampAllToLimits(*properties());
}

MovableObject* ScatterObject::clone(MovableUID newId, int32_t, bool copyFlaggedConnections) {
  auto* copy = new ScatterObject(scatterScene_, newId);
  Graph& graph = scene().graph();
  for (const char* slot : kScatterLinkSlots) {
    Graph::ConnectionIterator connections(graph, {Graph::kMovable, id(), slot}, Graph::kIn, false);
    std::vector<std::pair<Graph::SlotKey, uint8_t>> sources;
    while (const Graph::Connection* c = connections.next()) {
      if (c->key.flag == 0 || copyFlaggedConnections) sources.emplace_back(c->key.out, static_cast<uint8_t>(c->key.flag));
    }
    for (const auto& [source, flag] : sources) {
      graph.connectKeys(source, graph.makeSlotKey({Graph::kMovable, newId, slot}), flag);
    }
  }
  copy->properties()->copyValuesFrom(*properties());
  // A clone scatters differently from its source.
  if (Property* seed = copy->properties()->find("common.seed")) seed->setValue(Variant(int32_t{std::rand() % 32000}));
  const ScatterFileData& from = data_;
  copy->data_ = from;
  copy->data_.overrideIdPacks = {};
  copy->data_.overrideTransforms = {};
  copy->textures_ = textures_;
  copyProperty(lookAtUseExternal, copy->lookAtUseExternal);
  copyProperty(lookAtExternalP1, copy->lookAtExternalP1);
  copyProperty(lookAtExternalP2, copy->lookAtExternalP2);
  return copy;
}

void ScatterObject::updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) {
  // A change of only the object's own transform (bit 4) or bit 8 leaves
  // its instances as they are.
  if ((changeBits & ~(ChangeBits::kTransform | ChangeBits::kMaterial)) == 0) return;
  releaseInstances();
  if (!enabled || !enabled->value().asBool()) return;
  // The engine lives for this update only: between updates the object keeps
  // its instance list, not the engine's records (about 200 bytes a copy).
  Harnel::SharedPtr<Harnel::Scatter::IScatterCore> engine = Harnel::Scatter::createScatterCore();
  if (!engine) return;
  try {
    GatheredScatterInput gathered = gatherScatterInput(*this, scatterScene_);
    for (const auto& [instanceId, transform] : gathered.overrides) engine->setInstanceOverride(instanceId, transform);
    const Harnel::Scatter::TransformsCachedConfig transforms =
        Harnel::Scatter::makeTransformsCachedConfig(gathered.input.userConfig.transforms);
    const ScatterAxisSwap swap = gathered.swap;
    const int32_t limit = gathered.input.userConfig.common.instanceCountLimit;
    engine->generate(std::move(gathered.input), [] { return true; });
    placeInstances(*engine, transforms, swap, toBuild);
    int32_t placed = 0;
    for (const InstanceRecord* r = instances(); r; r = r->next) ++placed;
    const KUtils::CharString name = scene().transformTree().getName(id());
    logInfo("Scatter \"%s\": %d of %d generated instances placed.", name.ptr(), placed, engine->getInstanceCount());
    // Said once a generation: a scatter asking for more than its limit
    // (its own, or the ceiling of every scatter) is cut without failing.
    if (const int64_t asked = engine->getRequestedInstanceCount(); asked > limit)
      logWarning("Scatter \"%s\": %lld instances asked for, %d placed: at most %d are placed (ceiling %d).",
                 name.ptr(), static_cast<long long>(asked), placed, limit, kScatterInstanceCeiling);
  } catch (const Harnel::StopException& stop) {
    logWarning("Scatter: generation stopped at %s:%d; the scatter has no instances.", stop.path().c_str(), stop.line());
    releaseInstances();
  } catch (const std::bad_alloc&) {
    logWarning("Scatter: out of memory while generating; the scatter has no instances.");
    releaseInstances();
  }
}

void ScatterObject::bakeTextureData(ScatterMapSlot which, const ScatterBakeRequest& request) {
  ScatterTextureData& slot = textures_[static_cast<size_t>(which)];
  const ScatterMapSource& source = slot.source;
  if (slot.baked() || !source.present()) return;
  std::vector<float> texels;
  int32_t rowPitch = 0;
  if (source.graph) {
    TextureBakeParams params;
    params.width = static_cast<uint32_t>(request.width);
    params.height = static_cast<uint32_t>(request.height);
    params.rectangle = {request.minU, request.maxU, request.minV, request.maxV};
    params.firstMap = request.kind == 1 ? 1 : 0;
    if (!scatterScene_.bakeMapGraph(*source.graph, params, texels, rowPitch)) return;
  } else if (!source.bitmapFile.empty()) {
    ScatterMapImage image;
    if (!scatterScene_.loadMapImage(source.bitmapFile, image)) return;
    texels = bakeMapImage(image, source, request, rowPitch);
  } else {
    logWarning("Scatter: the map \"%s\" cannot be baked; it has no effect.", source.textureName.c_str());
    return;
  }
  if (texels.empty()) return;
  slot.texels = std::make_shared<const std::vector<float>>(std::move(texels));
  slot.rowPitch = rowPitch;
  slot.width = request.width;
  slot.height = request.height;
  slot.minU = request.minU;
  slot.maxU = request.maxU;
  slot.minV = request.minV;
  slot.maxV = request.maxV;
  slot.kind = request.kind;
}

namespace {

// What a model's copies become: copies of its node's instance, of its decal
// or of its light; nothing for a model without any of them.
struct ModelPlacement {
  enum class Kind : uint8_t { kNothing, kInstance, kDecal, kLight };
  Kind kind = Kind::kNothing;
  MovableUID node = 0;
  DecalEx* decal = nullptr;
  int32_t instance = -1;
  int32_t triangles = 0;
};

// A copy as the workers work it out: its model, id, world transform and,
// when only some of its triangles show, their mask (empty when all show).
struct PlannedCopy {
  int32_t model = -1;
  uint32_t id = 0;
  bool hidden = false;  // every triangle trimmed away
  KUtils::Transform world;
  std::vector<uint32_t> mask;
};

// Copies are worked out on the workers a batch at a time, then added to the
// scene in order on this thread: the batch bounds what the plans hold.
constexpr int32_t kPlacementBatch = 1 << 16;
constexpr int32_t kPlacementGrain = 1024;

}  // namespace

void ScatterObject::placeInstances(const Harnel::Scatter::IScatterCore& engine,
                                   const Harnel::Scatter::TransformsCachedConfig& transforms,
                                   const ScatterAxisSwap& swap, BLASBuildTable& toBuild) {
  TransformTree& tree = scene().transformTree();
  std::vector<ModelPlacement> models(static_cast<size_t>(std::max(engine.getModelCount(), 0)));
  for (int32_t m = 0; m < engine.getModelCount(); ++m) {
    const Harnel::Scatter::ModelData* model = engine.getModelData(m);
    if (!model) continue;
    ModelPlacement& placement = models[static_cast<size_t>(m)];
    placement.node = static_cast<MovableUID>(model->nodeId);
    MovableObject* source = tree.getObject(placement.node);
    placement.decal = source && source->kind() == ObjectKind::kDecal ? dynamic_cast<DecalEx*>(source) : nullptr;
    if (placement.decal) {
      placement.kind = ModelPlacement::Kind::kDecal;
    } else if (source && source->kind() == ObjectKind::kLight) {
      placement.kind = ModelPlacement::Kind::kLight;
    } else if ((placement.instance = tree.getInstanceId(placement.node)) >= 0) {
      placement.kind = ModelPlacement::Kind::kInstance;
      placement.triangles = scatterScene_.instanceTriangleCount(placement.instance);
    }
  }
  const auto plan = [&](int32_t l, PlannedCopy& copy) {
    const Harnel::Scatter::InstanceInfo info = engine.getInstanceInfo(l, transforms);
    copy.model = info.modelIndex >= 0 && info.modelIndex < engine.getModelCount() ? info.modelIndex : -1;
    copy.mask.clear();
    copy.hidden = false;
    if (copy.model < 0) return;
    copy.id = static_cast<uint32_t>(info.id);
    copy.world = toSceneTransform(swap.out(info.transform));
    const ModelPlacement& placement = models[static_cast<size_t>(copy.model)];
    if (placement.kind != ModelPlacement::Kind::kInstance || engine.isWholeInstanceVisible(l)) return;
    copy.mask = visibleTriangleMask(placement.triangles, [&](int32_t m) {
      const Harnel::Optional<bool> visible = engine.isInstanceTriangleVisible(l, m);
      return visible && *visible;
    });
    copy.hidden = copy.mask.empty();
  };
  const int32_t count = engine.getInstanceCount();
  std::array<std::vector<PlannedCopy>, 2> batches;
  for (std::vector<PlannedCopy>& batch : batches) batch.resize(static_cast<size_t>(std::min(count, kPlacementBatch)));
  const auto planBatch = [&](int32_t first, std::vector<PlannedCopy>& batch) {
    const int32_t size = std::min(kPlacementBatch, count - first);
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, size, kPlacementGrain), [&](const tbb::blocked_range<int32_t>& r) {
      for (int32_t k = r.begin(); k < r.end(); ++k) plan(first + k, batch[static_cast<size_t>(k)]);
    });
  };
  // Consecutive copies of one mesh model go to the top level together.
  std::vector<ScatterCopy> run;
  int32_t runModel = -1;
  std::vector<int32_t> placed;
  const auto addRun = [&] {
    if (run.empty()) return;
    placed.clear();
    scatterScene_.addInstancesOf(models[static_cast<size_t>(runModel)].instance, run, placed);
    for (const int32_t instance : placed) {
      if (instance >= 0) addInstance(instance, -1);
    }
    run.clear();
  };
  if (count > 0) planBatch(0, batches[0]);
  tbb::task_group planning;
  for (int32_t first = 0, b = 0; first < count; first += kPlacementBatch, b ^= 1) {
    const int32_t size = std::min(kPlacementBatch, count - first);
    // The workers plan the next batch while this thread adds this one.
    if (const int32_t next = first + kPlacementBatch; next < count) {
      planning.run([&planBatch, &batches, next, b] { planBatch(next, batches[static_cast<size_t>(b ^ 1)]); });
    }
    const std::vector<PlannedCopy>& batch = batches[static_cast<size_t>(b)];
    for (int32_t k = 0; k < size; ++k) {
      const PlannedCopy& copy = batch[static_cast<size_t>(k)];
      if (copy.model < 0 || copy.hidden) continue;
      const ModelPlacement& placement = models[static_cast<size_t>(copy.model)];
      if (placement.kind == ModelPlacement::Kind::kInstance) {
        if (copy.model != runModel) addRun();
        runModel = copy.model;
        run.push_back({copy.world, copy.id, copy.mask});
        continue;
      }
      addRun();
      switch (placement.kind) {
        case ModelPlacement::Kind::kDecal:
          if (const int32_t decal = placement.decal->placeInstance(copy.world, toBuild, false); decal >= 0)
            addInstance(decal, -1);
          break;
        case ModelPlacement::Kind::kLight:
          if (const int32_t light = scatterScene_.copyLight(placement.node, copy.world); light >= 0)
            addInstance(-1, light);
          break;
        case ModelPlacement::Kind::kInstance:
        case ModelPlacement::Kind::kNothing:
          break;
      }
    }
    // The run points into the batch's masks, which the batch after next
    // reuses.
    addRun();
    planning.wait();
  }
}

}  // namespace kldx
