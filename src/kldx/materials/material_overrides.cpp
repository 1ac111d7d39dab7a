// The clay mode of the renderer options: per scene its options object, the
// graph drawing the clay's edges, and the restyled copy of the BRDF records
// that the GPU receives while it is on. The CPU records stay as converted.
#include <array>
#include <vector>

#include "kldx/materials/brdf_converter.h"
#include "kldx/materials/material_manager.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kldx/shading/shading_node.h"

namespace kldx {

namespace {

// A missing key or a value of another type counts as off, so callers can ask for options the
// object does not have.
bool optionOn(const PropertyOwner& options, const char* key) {
  const Property* p = options.properties().find(key);
  return p && p->value().type() == Variant::Type::Bool && p->value().asBool();
}

// An AColor gives up its alpha here. A missing key or a value of any other type yields a default
// Color, not an error.
KUtils::Color optionColor(const PropertyOwner& options, const char* key) {
  const Property* p = options.properties().find(key);
  if (!p) return {};
  if (p->value().type() == Variant::Type::AColor) return p->value().asAColor().color;
  return p->value().type() == Variant::Type::Color ? p->value().asColor() : KUtils::Color{};
}

// Only a Float is read: a value of another type yields 0 and is not converted.
float optionFloat(const PropertyOwner& options, const char* key) {
  const Property* p = options.properties().find(key);
  return p && p->value().type() == Variant::Type::Float ? p->value().asFloat() : 0.0f;
}

std::array<float, 3> rgb(const KUtils::Color& c) { return {c.r, c.g, c.b}; }

// The node is cleared along with the colour, so that no graph output stands in for the constant.
void setValue(HLSLValueSlot& slot, const KUtils::Color& color) {
  slot.value[0] = color.r;
  slot.value[1] = color.g;
  slot.value[2] = color.b;
  slot.node = -1;
}

// A texture slot reduced to a constant colour.
void setConstant(HLSLTextureSlot& slot, const KUtils::Color& color) {
  slot.color[0] = color.r;
  slot.color[1] = color.g;
  slot.color[2] = color.b;
  slot.amount = 0.0f;
  slot.texture = -1;
  slot.resultMultiplier = 1.0f;
}

constexpr KUtils::Color kBlack{0.0f, 0.0f, 0.0f};
constexpr KUtils::Color kWhite{1.0f, 1.0f, 1.0f};

}  // namespace

// Null options remove the scene's entry; otherwise the entry is created or pointed at the new
// object. Entries made here therefore hold non-null options, which the other override methods
// dereference without a check.
void MaterialManager::setOverrideObject(int32_t sceneKey, PropertyOwner* options) {
  const auto it = overrides_.find(sceneKey);
  if (it != overrides_.end()) {
    if (it->second.options == options) return;
    releaseOverrideObserver(it->second.options);
    if (!options) {
      // The edges graph is given back before the erase, since the entry holds the pointer needed
      // to destroy it.
      releaseOverrideEdges(it->second);
      overrides_.erase(it);
      return;
    }
    // An edges graph made under the previous options stays in the entry;
    // updateOverrideEdgesMaterial later restyles it from the new ones or releases it.
    it->second.options = options;
  } else {
    if (!options) return;
    overrides_[sceneKey].options = options;
  }
  // One observer registration however many scenes share the object.
  if (overrideObservers_[options]++ == 0) options->addObserver(this);
}

// With two scenes sharing an object the count is 2: the first release lowers it to 1 and returns,
// the second reaches 0, drops the count and detaches the observer.
void MaterialManager::releaseOverrideObserver(PropertyOwner* options) {
  const auto count = overrideObservers_.find(options);
  if (count == overrideObservers_.end() || --count->second > 0) return;
  overrideObservers_.erase(count);
  // The renderer options registered through setRendererOptions keep theirs.
  if (options != optionsOwner_) options->removeObserver(this);
}

// An entry without a graph returns before overridesChanged is raised, so calling this on every
// update of a scene without edges reports no change.
void MaterialManager::releaseOverrideEdges(OverrideEntry& entry) {
  if (!entry.edgesGraph) return;
  if (graphs_) graphs_->destroyGraph(entry.edgesGraph);
  entry.edgesGraph = nullptr;
  entry.edgesNode = nullptr;
  entry.edgesValid = false;
  overridesChanged = true;
}

bool MaterialManager::hasOverrideEdges() const {
  for (const auto& [key, entry] : overrides_) {
    if (entry.edgesValid && entry.edgesGraph && entry.edgesNode) return true;
  }
  return false;
}

// A scene needs both the override switch and the edges switch on; with either off its graph is
// released.
void MaterialManager::updateOverrideEdgesMaterial() {
  if (!gpuDirty || !graphs_) return;
  for (auto& [key, entry] : overrides_) {
    const PropertyOwner& options = *entry.options;
    if (!optionOn(options, "enable_material_override") || !optionOn(options, "mtl_override_enable_edges")) {
      releaseOverrideEdges(entry);
      continue;
    }
    if (!entry.edgesGraph) {
      entry.edgesGraph = graphs_->createGraph();
      entry.edgesNode = entry.edgesGraph->addEdgesNode();
      entry.edgesGraph->finalize("Material Override Edges", false);
      // A graph that fails these tests stays in the entry marked invalid. It is then not built
      // again on each update, and applyOverridesToBRDFs gives the scene plain clay without edges.
      entry.edgesValid = entry.edgesGraph->unsupportedTypes.empty() && !entry.edgesGraph->hasCycle &&
                         !entry.edgesGraph->overflow && !entry.edgesGraph->nodes.empty();
      overridesChanged = true;
    }
    // Changing the edges only restyles the node.
    if (entry.edgesNode) {
      // Runs for a new graph and an existing one alike, so the first styling and later edits take
      // the same path.
      ShadingGraph::setEdgesColors(*entry.edgesNode, rgb(optionColor(options, "mtl_override_color")),
                                   rgb(optionColor(options, "mtl_override_edges_color")),
                                   optionFloat(options, "mtl_override_edges_radius"));
    }
  }
}

// The id goes to every scene with an entry, whichever scene owns the material, so that one scene
// taking its set does not hide the change from another.
void MaterialManager::markMaterialChanged(int32_t id) {
  for (auto& [key, entry] : overrides_) entry.changed.insert(id);
}

// The swap hands over the gathered ids and leaves an empty set behind, so a change is reported
// once per scene. Clearing first keeps the caller's old ids out of the entry, and leaves the
// result empty for a scene without one.
void MaterialManager::takeChangedMaterials(int32_t sceneKey, std::unordered_set<int32_t>& ids) {
  ids.clear();
  if (const auto it = overrides_.find(sceneKey); it != overrides_.end()) ids.swap(it->second.changed);
}

bool MaterialManager::overridesActive() const {
  for (const auto& [key, entry] : overrides_) {
    if (optionOn(*entry.options, "enable_material_override")) return true;
  }
  return false;
}

// The CPU record is only read, for its id, kind and owner; changes go to the same slot of the
// copy. Both arrays must hold at least count records.
void MaterialManager::applyOverridesToBRDFs(std::vector<HLSLBRDFData>& copy, int32_t count) {
  for (int32_t slot = 0; slot < count; ++slot) {
    const MaterialEx& record = brdfs_.records[static_cast<size_t>(slot)];
    // Records with a nonzero paramKind keep their converted values; an ocean displacement record,
    // whose kind is 2, is one of them.
    if (record.id == NoneId || record.paramKind != 0) continue;
    // Records of no scene take the options of the first scene, without its
    // edges.
    const bool ownerless = record.owner == NoOwner;
    // With no entries begin() equals end(), so the check below also covers records of no scene.
    const auto entry = ownerless ? overrides_.begin() : overrides_.find(record.owner);
    if (entry == overrides_.end()) continue;
    const PropertyOwner& options = *entry->second.options;
    if (!optionOn(options, "enable_material_override")) continue;

    HLSLBRDFData& data = copy[static_cast<size_t>(slot)];
    const KUtils::Color clay = optionColor(options, "mtl_override_color");
    // This resets the diffuse node to -1, so it has to come before the edges branch, which sets
    // the node again.
    setValue(data.valueSlots[BRDFSlot::Diffuse], clay);
    setConstant(data.texSlots[BRDFSlot::Diffuse], clay);
    const OverrideEntry& edges = entry->second;
    if (!ownerless && edges.edgesValid && edges.edgesGraph && edges.edgesNode) {
      // The diffuse reads the edges over the clay; nothing else reads a graph.
      data.graphId = edges.edgesGraph->streamStart;
      data.valueSlots[BRDFSlot::Diffuse].node = edges.edgesNode->resultSlot;
      data.flags |= kOverrideEdgesFlags;
      // The other nodes were numbered in the record's own graph, which graphId no longer names, so
      // they must not be read. Starting at 1 relies on Diffuse being slot 0.
      for (int k = 1; k < BRDFSlot::ValueCount; ++k) data.valueSlots[k].node = -1;
      data.opacityNode = -1;
    }
    setConstant(data.texSlots[BRDFSlot::DiffuseAmount], kWhite);
    // Each "use" option lets one property of the original material through. Missing options count
    // as off, so an object with only the override enabled gives bare clay.
    if (!optionOn(options, "mtl_override_use_refl")) data.flags &= ~(BRDFFlag::Reflection | BRDFFlag::Coat);
    if (!optionOn(options, "mtl_override_use_refr")) data.flags &= ~BRDFFlag::Refractive;
    // Bump can come from a graph or from either texture, so all of these sources have to be
    // cleared.
    if (!optionOn(options, "mtl_override_use_bump")) {
      data.bumpGraphId = -1;
      data.graph2Id = -1;
      data.texSlots[BRDFSlot::Bump].texture = -1;
      data.texSlots[BRDFSlot::NormalMap].texture = -1;
    }
    if (!optionOn(options, "mtl_override_use_opacity")) {
      // White makes the clay fully opaque, and the node is cleared so that a graph cannot bring
      // cutouts back.
      setConstant(data.texSlots[BRDFSlot::Opacity], kWhite);
      data.opacityNode = -1;
    }
    if (!optionOn(options, "mtl_override_use_self_illum")) {
      setValue(data.valueSlots[BRDFSlot::SelfIllumination], kBlack);
      setConstant(data.texSlots[BRDFSlot::SelfIllumination], kBlack);
      setConstant(data.texSlots[BRDFSlot::SelfIlluminationAmount], kBlack);
    }
    // Clay has no translucency.
    data.flags &= ~BRDFFlag::TranslucencyVolume;
    for (const int k : {BRDFSlot::Translucency, BRDFSlot::TranslucencyAmount}) {
      setValue(data.valueSlots[k], kBlack);
      setConstant(data.texSlots[k], kBlack);
    }
  }
}

}  // namespace kldx
