#include "scatter/object/scatter_object.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "graph/kldx_graph.h"
#include "harnel/stop_exception.h"
#include "kldx/objects/decal.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/property_callbacks.h"
#include "kldx/objects/transforms/transform_tree.h"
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

namespace {

// Below this many copies a thread's start costs about what releasing them
// or their engine on it saves.
constexpr int32_t kThreadedCopies = 50000;

}  // namespace

void ScatterObject::updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) {
  // A change of only the object's own transform (bit 4) or bit 8 leaves
  // its instances as they are.
  if ((changeBits & ~(ChangeBits::kTransform | ChangeBits::kMaterial)) == 0) return;
  if (releasingEngine_.valid()) releasingEngine_.wait();
  // The engine lives for this update only: between updates the object keeps
  // its instance list, not the engine's records (about 200 bytes a copy).
  Harnel::SharedPtr<Harnel::Scatter::IScatterCore> engine;
  if (enabled && enabled->value().asBool()) engine = Harnel::Scatter::createScatterCore();
  if (!engine) {
    releaseInstances();
    placedRecords_ = 0;
    return;
  }
  try {
    // The input is read from the targets and models, not from the copies.
    GatheredScatterInput gathered = gatherScatterInput(*this, scatterScene_);
    for (const auto& [instanceId, transform] : gathered.overrides) engine->setInstanceOverride(instanceId, transform);
    const Harnel::Scatter::TransformsCachedConfig transforms =
        Harnel::Scatter::makeTransformsCachedConfig(gathered.input.userConfig.transforms);
    const ScatterAxisSwap swap = gathered.swap;
    const int32_t limit = gathered.input.userConfig.common.instanceCountLimit;
    {
      // The previous copies leave the scene on a thread of their own while
      // the engine, which reads only its input, generates on this one and
      // the workers: a million take a third of the generation, mostly on
      // one thread. (A few, or when no thread can start, leave first.)
      std::future<void> releasing;
      try {
        if (placedRecords_ >= kThreadedCopies)
          releasing = std::async(std::launch::async, [this] { releaseInstances(); });
      } catch (const std::system_error&) {
      }
      if (!releasing.valid()) releaseInstances();
      engine->generate(std::move(gathered.input), [] { return true; });
      if (releasing.valid()) releasing.get();
    }
    const int32_t placed = placeInstances(*engine, transforms, swap, toBuild);
    placedRecords_ = placed;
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
    placedRecords_ = 0;
  } catch (const std::bad_alloc&) {
    logWarning("Scatter: out of memory while generating; the scatter has no instances.");
    releaseInstances();
    placedRecords_ = 0;
  }
  // Giving a million copies' records back to the system takes a fifth of
  // their generation: a thread does it while the frame goes on (and, when
  // none can start, this one).
  if (engine->getInstanceCount() < kThreadedCopies) return;
  try {
    releasingEngine_ = std::async(std::launch::async, [released = std::move(engine)]() mutable { released.reset(); });
  } catch (const std::system_error&) {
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

// A batch of copies as the workers work them out: each copy's model (-1
// for none, or when every triangle is trimmed away) and, for the top level,
// its world transform, id and, when only some of its triangles show, their
// mask. Consecutive copies of one mesh model go to the top level as they
// stand here.
struct PlannedBatch {
  std::vector<int32_t> models;
  std::vector<ScatterCopy> copies;
  std::vector<std::vector<uint32_t>> masks;

  explicit PlannedBatch(size_t size) : models(size, -1), copies(size), masks(size) {}
};

// Copies are worked out on the workers a batch at a time, then added to the
// scene in order on this thread: the batch bounds what the plans hold.
constexpr int32_t kPlacementBatch = 1 << 14;
constexpr int32_t kPlacementGrain = 1024;

}  // namespace

int32_t ScatterObject::placeInstances(const Harnel::Scatter::IScatterCore& engine,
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
  const auto plan = [&](int32_t l, PlannedBatch& batch, size_t k) {
    const Harnel::Scatter::InstanceInfo info = engine.getInstanceInfo(l, transforms);
    const int32_t model = info.modelIndex >= 0 && info.modelIndex < engine.getModelCount() ? info.modelIndex : -1;
    std::vector<uint32_t>& mask = batch.masks[k];
    ScatterCopy& copy = batch.copies[k];
    mask.clear();
    copy.visibleTriangles = {};
    batch.models[k] = model;
    if (model < 0) return;
    copy.id = static_cast<uint32_t>(info.id);
    copy.world = toSceneTransform(swap.out(info.transform));
    const ModelPlacement& placement = models[static_cast<size_t>(model)];
    if (placement.kind != ModelPlacement::Kind::kInstance || engine.isWholeInstanceVisible(l)) return;
    mask = visibleTriangleMask(placement.triangles, [&](int32_t m) {
      const Harnel::Optional<bool> visible = engine.isInstanceTriangleVisible(l, m);
      return visible && *visible;
    });
    copy.visibleTriangles = mask;
    if (mask.empty()) batch.models[k] = -1;
  };
  const int32_t count = engine.getInstanceCount();
  const auto batchSize = static_cast<size_t>(std::min(count, kPlacementBatch));
  std::array<PlannedBatch, 2> batches{PlannedBatch(batchSize), PlannedBatch(batchSize)};
  const auto planBatch = [&](int32_t first, PlannedBatch& batch) {
    const int32_t size = std::min(kPlacementBatch, count - first);
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, size, kPlacementGrain), [&](const tbb::blocked_range<int32_t>& r) {
      for (int32_t k = r.begin(); k < r.end(); ++k) plan(first + k, batch, static_cast<size_t>(k));
    });
  };
  std::vector<int32_t> placed;
  int32_t records = 0;
  const auto record = [&](int32_t instance, int32_t light) { records += addInstance(instance, light) != nullptr; };
  const auto addRun = [&](int32_t model, std::span<const ScatterCopy> run) {
    placed.clear();
    scatterScene_.addInstancesOf(models[static_cast<size_t>(model)].instance, run, placed);
    for (const int32_t instance : placed) {
      if (instance >= 0) record(instance, -1);
    }
  };
  if (count > 0) planBatch(0, batches[0]);
  tbb::task_group planning;
  for (int32_t first = 0, b = 0; first < count; first += kPlacementBatch, b ^= 1) {
    const auto size = static_cast<size_t>(std::min(kPlacementBatch, count - first));
    // The workers plan the next batch while this thread adds this one.
    if (const int32_t next = first + kPlacementBatch; next < count) {
      planning.run([&planBatch, &batches, next, b] { planBatch(next, batches[static_cast<size_t>(b ^ 1)]); });
    }
    const PlannedBatch& batch = batches[static_cast<size_t>(b)];
    for (size_t k = 0; k < size;) {
      const int32_t model = batch.models[k];
      if (model < 0) {
        ++k;
        continue;
      }
      const ModelPlacement& placement = models[static_cast<size_t>(model)];
      const KUtils::Transform& world = batch.copies[k].world;
      switch (placement.kind) {
        case ModelPlacement::Kind::kInstance: {
          const size_t start = k;
          while (k < size && batch.models[k] == model) ++k;
          addRun(model, std::span<const ScatterCopy>(batch.copies).subspan(start, k - start));
          continue;
        }
        case ModelPlacement::Kind::kDecal:
          if (const int32_t decal = placement.decal->placeInstance(world, toBuild, false); decal >= 0)
            record(decal, -1);
          break;
        case ModelPlacement::Kind::kLight:
          if (const int32_t light = scatterScene_.copyLight(placement.node, world); light >= 0)
            record(-1, light);
          break;
        case ModelPlacement::Kind::kNothing:
          break;
      }
      ++k;
    }
    planning.wait();
  }
  return records;
}

}  // namespace kldx
