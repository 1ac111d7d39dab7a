/*
 * Loads a fur's settings from a renderer plug-in and turns them into hair instances, one source
 * after another. A change that touches more than transform and material releases all the old hair
 * and grows it again; a change of material only rewrites the flag words of the hair already
 * placed. Growing hands each source to the `FurScene`, which reports every placed instance back
 * through `recordHairInstance`. The instance records and the `instanceFlags` table must therefore
 * stay in step, and releasing empties both.
 */
#include "kldx/objects/fur.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "kldx/params/property_copy.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/property_callbacks.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/params/param_readers.h"
#include "kldx/options/option_values.h"
#include "kutils/system/precise_timer.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// Change bits that leave the hair as it is: only its placement or material.
constexpr uint32_t kFurKeepBits = ChangeBits::kTransform | ChangeBits::kMaterial;
// Tested on the flag word of a source's instance: `regrowHair` passes over a source that carries
// this bit or the light bit.
constexpr uint32_t kFurNoMaterialBit = 0x1000000;
constexpr uint32_t kFurLightBit = 0x8000000;
// The value of `getMaterial` that makes the fur fall back on its sources' flag words instead of
// packing a material id of its own.
constexpr int32_t kFurNoMaterial = 0x7FFFFFFF;

// Left without a general definition, so only the `int32_t` and `float` versions below can be used.
template <class T>
T furListElement(KUtils::KeloPluginParameter& p, int index);
template <>
int32_t furListElement<int32_t>(KUtils::KeloPluginParameter& p, int index) {
  return p.getInt(index, 0.0);
}
template <>
float furListElement<float>(KUtils::KeloPluginParameter& p, int index) {
  return p.getFloat(index, 0.0);
}

// A list parameter: its shared buffer when it offers one (copied when the
// plug-in only lends a view), else its elements one by one; a single value
// (count -1) is a list of one. Empty when the parameter is missing.
template <class T>
KUtils::RefCountedArray<T> readFurList(RendererPlugin* plugin, const char* name) {
  KUtils::RefCountedArray<T> list;
  KUtils::KeloPluginParameter* p = plugin ? plugin->getParameter(name) : nullptr;
  if (!p) return list;
  KUtils::SharedArray<T> shared;
  if constexpr (std::is_same_v<T, float>) {
    shared = p->getFloatList(0.0);
  } else {
    shared = p->getIntList(0.0);
  }
  if (shared.count() > 0 && shared.mode() != KUtils::SharedArray<T>::kBorrowed) return shared;
  // A count of -1 marks a single value and becomes one element, read at index 0; a count of 0
  // gives an empty list.
  const int count = shared.count() > 0 ? shared.count() : p->getCount(0.0);
  const int elements = count == -1 ? 1 : count;
  if (elements < 1) return list;
  list.allocate(elements);
  for (int i = 0; i < list.count(); ++i) {
    list[i] = shared.count() > 0 ? shared[i] : furListElement<T>(*p, count == -1 ? 0 : i);
  }
  return list;
}

int32_t readFurInt(const RendererPlugin* plugin, const char* name) {
  return readIntParam(plugin, findParamIndex(plugin, name), 0, 0.0);
}

}  // namespace

// `KeloFur` is the first base, so its null initialisers have already run when `MovableObject`
// receives the pointer to the properties. With the bases swapped they would run afterwards and
// wipe the filled pointers.
KeloFurEx::KeloFurEx(FurScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kFur, scene.objects(), id,
                    createKeloFurPropertyDescs(scene.objects().propertyDescriptions()),
                    static_cast<KeloFurProperties*>(this), kSlotNames),
      furScene_(scene) {
  resetPropertiesToDefaults(*properties());
}

KeloFurEx::~KeloFurEx() {
  if (baseMesh) furScene_.releaseBaseMesh(baseMesh);
  destroyShadingGraph();
}

// Can be called repeatedly, as the pointer is cleared. The nodes are cleared with the graph so
// that none of them is used after it is gone.
void KeloFurEx::destroyShadingGraph() {
  if (shadingGraph) furScene_.destroyGraph(shadingGraph);
  shadingGraph = nullptr;
  textureNodes.fill(nullptr);
}

// Replaces the settings, placement lists and texture graph with those of the plug-in. It grows no
// hair itself, but ends by reporting the change to the scene.
void KeloFurEx::loadFromPlugin(RendererPlugin* plugin, const PropertyCopyContext& context) {
  for (Property* p : {length_base, thickness_base, gravity_base, bend, taper, scale, hair_knots, dir_var, length_var,
                      thickness_var, gravity_var, curl_radius_var, distribution}) {
    loadPropertyFromPluginParamIndex(context, p, plugin, findParamIndex(plugin, p->desc().key.ptr()), -1, {});
  }
  for (Property* p : {perFace, perArea, generate_w_coord, curl_enabled, curl_radius, curl_angle, gravity_vector}) {
    loadPropertyFromPluginParam(context, p, plugin, nullptr, {});
  }
  faceList = readFurList<int32_t>(plugin, "faceList");
  fixedAreas = readFurInt(plugin, "fixed_areas");
  areaList = readFurList<float>(plugin, "areaList");
  mtlIDList = readFurList<int32_t>(plugin, "mtlIDList");
  placement = readFurInt(plugin, "placement");
  mtlID = readFurInt(plugin, "mtlID");
  // The id counts only while its switch is on; otherwise 0 is stored, whatever id the plug-in
  // holds.
  overrideMtlID = readFurInt(plugin, "override_mtlID_on") != 0 ? readFurInt(plugin, "override_mtlID") : 0;
  // The plug-in may list the ids in any order, while the field is kept sorted ascending.
  std::sort(mtlIDList.begin(), mtlIDList.end());

  // The graph of an earlier load has to go first, since the next line overwrites the only pointer
  // to it.
  destroyShadingGraph();
  shadingGraph = furScene_.createGraph();
  // The order is fixed: position i here fills `textureNodes[i]`, and readers of that array rely on
  // the same positions.
  static constexpr const char* kTextureParameters[kTextureInputs] = {
      "bend_direction_tex", "initial_direction_tex", "length_tex", "thickness_tex",
      "gravity_tex",        "bend_tex",              "density_tex", "curl_tex"};
  for (int i = 0; i < kTextureInputs; ++i) {
    textureNodes[static_cast<size_t>(i)] =
        furScene_.addTexturedParam(shadingGraph, plugin, kTextureParameters[i], 1.0f);
  }
  const std::string graphName = std::string(plugin->getPluginName()) + " textures";
  // A graph that fails or holds no node is dropped, which leaves `shadingGraph` and all the
  // texture nodes null.
  if (!furScene_.finalizeGraph(shadingGraph, graphName.c_str())) destroyShadingGraph();
  if (id() >= 0) scene().onMovableObjectChanged(id(), ChangeBits::kAll);
}

// True also for no bits at all; a single bit outside the two kept ones makes it false.
// `updateInstances` uses the same test to choose between regrowing and keeping the hair.
bool KeloFurEx::wantsImmediateUpdate(uint32_t changeBits) const { return (changeBits & ~kFurKeepBits) == 0; }

// Works in a strict order: collect the hair structures, let the base class drop the instances,
// then release the structures. Collecting later would fail because the instance records would be
// gone.
void KeloFurEx::releaseInstances() {
  // The hair structures are the fur's own: they go with their instances.
  releasedHair_.clear();
  for (const InstanceRecord* r = instances(); r; r = r->next) {
    FurSourceInstance placed;
    if (r->lightIndex < 0 && furScene_.sourceInstance(r->instanceId, placed) && placed.geometry) {
      releasedHair_.push_back(placed.geometry);
    }
  }
  // While this runs, `keepsGeometry` answers true for the collected structures, so that they are
  // left for the fur to release.
  MovableObject::releaseInstances();
  // Empties the member before the structures are released, so `keepsGeometry` no longer claims
  // pointers that are about to become invalid.
  const std::vector<BLASWrapper*> hair = std::exchange(releasedHair_, {});
  if (!hair.empty()) furScene_.releaseHairStructures(hair);
  instanceFlags.setCount(0);
}

bool KeloFurEx::keepsGeometry(const BLASWrapper* geometry) const {
  return std::find(releasedHair_.begin(), releasedHair_.end(), geometry) != releasedHair_.end();
}

// The index is taken before the append: with three flag words stored, the record gets 3 and the
// word lands at position 3. If no record was made, no word is stored either.
void KeloFurEx::recordHairInstance(int32_t instance, uint32_t flags) {
  InstanceRecord* record = addInstance(instance, -1);
  if (!record) return;
  record->kindIndex = instanceFlags.count();
  instanceFlags.append(static_cast<int32_t>(flags));
}

// A limit of 50 gives 50,000,000 segments. Values outside 1 to 500 are pulled in first, so 0 gives
// one million and 900 gives 500 million.
int64_t KeloFurEx::segmentBudget() const {
  return std::clamp<int64_t>(segmentLimit->value().asInt(), 1, 500) * kSegmentsPerLimitUnit;
}

void KeloFurEx::updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) {
  if ((changeBits & ~kFurKeepBits) != 0) {
    regrowHair(toBuild);
    return;
  }
  // A change of the transform alone needs no work here.
  if ((changeBits & ChangeBits::kMaterial) == 0) return;
  const int32_t material = scene().transformTree().getMaterial(id());
  for (const InstanceRecord* r = instances(); r; r = r->next) {
    if (r->lightIndex >= 0 || r->instanceId == -1) continue;
    // When the fur loses its material, each instance gets back the flag word it was made with,
    // provided its record points into the table.
    const bool own = material == kFurNoMaterial && r->kindIndex >= 0 && r->kindIndex < instanceFlags.count();
    furScene_.setInstanceFlags(r->instanceId, own ? static_cast<uint32_t>(instanceFlags[r->kindIndex])
                                                  : packMaterialId(material));
  }
}

void KeloFurEx::regrowHair(BLASBuildTable& toBuild) {
  const KUtils::PreciseTimer timer;
  // Comes before the test of `enabled`, so switching the fur off also removes the hair it had.
  releaseInstances();
  if (!enabled->value().asBool()) return;
  FurCounters counters;
  HairGenConstants constants;
  fillFurConstants(constants, *this);
  const int64_t budget = segmentBudget();
  const TransformTree& tree = scene().transformTree();
  const int32_t material = tree.getMaterial(id());
  const KUtils::CharString furName = tree.getName(id());

  if (ownMesh) {
    // The braces fill `FurSource` by position, so the values must follow the order of its members.
    // The instance is -1 because the base mesh is no placed object.
    FurSource source{baseMesh, -1, baseTransform, packMaterialId(material), true,
                     ownMeshName.ptr() ? ownMeshName.ptr() : "", static_cast<uint64_t>(budget), constants};
    fillHairGenConstants(source.constants, *this, -1, baseTransform, true);
    furScene_.generateForSource(*this, source, toBuild, counters);
  } else {
    Graph::ConnectionIterator connections(scene().graph(), {Graph::kMovable, id(), "src_objs"}, Graph::kIn, false);
    // Every connection shares the budget, also those that are skipped.
    const int64_t perSource = connections.count() > 0 ? budget / connections.count() : 0;
    while (const Graph::Connection* c = connections.next()) {
      if (c->key.out.nodeType != Graph::kMovable) continue;
      const MovableUID node = c->key.out.nodeId;
      const int32_t instance = tree.getInstanceId(node);
      FurSourceInstance found;
      if (instance < 0 || !furScene_.sourceInstance(instance, found)) continue;
      if (!found.geometry || (found.flags & (kFurNoMaterialBit | kFurLightBit)) != 0 || !found.hasSourceGeometry) {
        continue;
      }
      const KUtils::CharString sourceName = tree.getName(node);
      FurSource source;
      source.mesh = found.geometry;
      source.instance = instance;
      source.world = found.world;
      // The fur's own material wins; without one the hair takes over the flag word of the object
      // it grows on.
      source.flags = material != kFurNoMaterial ? packMaterialId(material) : found.flags;
      // The connection's flag word is its placement word: sources a loaded
      // scene connected take the fur's placement lists, sources connected in
      // the program grow over their whole surface.
      source.placementLists = c->key.flag != 0;
      source.name = std::string(furName.ptr() ? furName.ptr() : "") + " on " + (sourceName.ptr() ? sourceName.ptr() : "");
      source.segmentBudget = static_cast<uint64_t>(perSource);
      // Each source starts from a fresh copy of the per-fur constants, so the values filled in for
      // one source do not carry over to the next.
      source.constants = constants;
      fillHairGenConstants(source.constants, *this, instance, found.world, source.placementLists);
      furScene_.generateForSource(*this, source, toBuild, counters);
    }
  }
  // The timer is read in milliseconds and stored in seconds, so 2500 becomes 2.5. The counters
  // hold the sums over all sources.
  stat_gen_time_sec->setValue(floatValue(static_cast<float>(timer.elapsed(KUtils::PreciseTimer::kMilliseconds)) / 1000.0f));
  stat_num_gen_strands->setValue(intValue(static_cast<int32_t>(counters.strands)));
  stat_num_gen_segments->setValue(intValue(static_cast<int32_t>(counters.segments)));
  stat_num_blases->setValue(intValue(counters.structures));
}

MovableObject* KeloFurEx::clone(MovableUID newId, int32_t, bool) {
  auto* copy = new KeloFurEx(furScene_, newId);
  copy->placement = placement;
  copy->faceList = faceList;
  copy->areaList = areaList;
  // Has to follow the construction, which resets every property to its default.
  copy->properties()->copyValuesFrom(*properties());
  return copy;
}

}  // namespace kldx
