#include "scatter/object/scatter_object.h"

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
  engine_.reset();
  if (!enabled || !enabled->value().asBool()) return;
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
    return;
  } catch (const std::bad_alloc&) {
    logWarning("Scatter: out of memory while generating; the scatter has no instances.");
    releaseInstances();
    return;
  }
  engine_ = std::move(engine);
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

void ScatterObject::placeInstances(const Harnel::Scatter::IScatterCore& engine,
                                   const Harnel::Scatter::TransformsCachedConfig& transforms,
                                   const ScatterAxisSwap& swap, BLASBuildTable& toBuild) {
  TransformTree& tree = scene().transformTree();
  for (int32_t l = 0; l < engine.getInstanceCount(); ++l) {
    const Harnel::Scatter::InstanceInfo info = engine.getInstanceInfo(l, transforms);
    if (info.modelIndex < 0 || info.modelIndex >= engine.getModelCount()) continue;
    const Harnel::Scatter::ModelData* model = engine.getModelData(info.modelIndex);
    if (!model) continue;
    const auto node = static_cast<MovableUID>(model->nodeId);
    const KUtils::Transform world = toSceneTransform(swap.out(info.transform));
    MovableObject* source = tree.getObject(node);
    if (auto* decal = source && source->kind() == ObjectKind::kDecal ? dynamic_cast<DecalEx*>(source) : nullptr) {
      const int32_t placed = decal->placeInstance(world, toBuild, false);
      if (placed >= 0) addInstance(placed, -1);
      continue;
    }
    if (source && source->kind() == ObjectKind::kLight) {
      const int32_t light = scatterScene_.copyLight(node, world);
      if (light >= 0) addInstance(-1, light);
      continue;
    }
    const int32_t instance = tree.getInstanceId(node);
    if (instance < 0) continue;
    std::vector<uint32_t> mask;
    if (!engine.isWholeInstanceVisible(l)) {
      mask = visibleTriangleMask(scatterScene_.instanceTriangleCount(instance), [&](int32_t m) {
        const Harnel::Optional<bool> visible = engine.isInstanceTriangleVisible(l, m);
        return visible && *visible;
      });
      if (mask.empty()) continue;
    }
    const int32_t placed = scatterScene_.addInstanceOf(instance, world, static_cast<uint32_t>(info.id), mask);
    if (placed >= 0) addInstance(placed, -1);
  }
}

}  // namespace kldx
