/*
 * Declares the multimatte's properties, loads and clones the object, and packs the enabled
 * multimattes into channel entries for the GPU. Packing starts from the graph's multimatte list,
 * releases the include/exclude sets of all the listed objects, and then lets the enabled ones
 * rebuild their four lists and append an ID and a code per channel. The lists keep their GPU sets
 * between packings, so the release has to come before the rebuild. Property values are read at
 * packing time.
 */
#include "kldx/objects/multimatte.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "kldx/params/property_copy.h"
#include "kldx/objects/object_properties.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/property_callbacks.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/render_log.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// Expands to two arguments, the key and the offset of the member of the same name, so the two
// cannot drift apart.
#define MULTIMATTE_FIELD(key) #key, offsetof(MultiMatte, key)

std::vector<PropertyRow> multiMatteRows() {
  const auto channelId = [](const char* key, int64_t offset) {
    // The first range is the soft one, 0 to 100, and the second the hard one, 0 to 65535.
    return PropertyRow(key, offset, intValue(0), "ID").ranges(intRange(0, 100), intRange(0, 65535));
  };
  std::vector<PropertyRow> rows;
  rows.emplace_back(MULTIMATTE_FIELD(enabled), boolValue(true));
  rows.push_back(channelId(MULTIMATTE_FIELD(red_id)));
  rows.emplace_back(MULTIMATTE_FIELD(exclude_list_red_as_inclusive_set), boolValue(true), "Include mode");
  rows.emplace_back(MULTIMATTE_FIELD(red_with_children), boolValue(false), "With children");
  rows.push_back(channelId(MULTIMATTE_FIELD(green_id)));
  rows.emplace_back(MULTIMATTE_FIELD(exclude_list_green_as_inclusive_set), boolValue(true), "Include mode");
  rows.emplace_back(MULTIMATTE_FIELD(green_with_children), boolValue(false), "With children");
  rows.push_back(channelId(MULTIMATTE_FIELD(blue_id)));
  rows.emplace_back(MULTIMATTE_FIELD(exclude_list_blue_as_inclusive_set), boolValue(true), "Include mode");
  rows.emplace_back(MULTIMATTE_FIELD(blue_with_children), boolValue(false), "With children");
  rows.push_back(channelId(MULTIMATTE_FIELD(alpha_id)));
  rows.emplace_back(MULTIMATTE_FIELD(exclude_list_alpha_as_inclusive_set), boolValue(true), "Include mode");
  rows.emplace_back(MULTIMATTE_FIELD(alpha_with_children), boolValue(false), "With children");
  rows.emplace_back(MULTIMATTE_FIELD(use_mtl_id), boolValue(false), "Use material IDs");
  return rows;
}

#undef MULTIMATTE_FIELD

}  // namespace

KUtils::PooledStringRef createMultiMattePropertyDescs(PropertyDescriptionsManager& manager) {
  const std::vector<PropertyRow> rows = multiMatteRows();
  bool declaredNow = false;
  KUtils::PooledStringRef group = declareObjectKind(manager, "MultiMatte", rows, declaredNow);
  // Help texts are added only by the call that declared the rows; later calls just return the
  // group.
  if (!declaredNow) return group;
  for (const char* key : {"red_id", "green_id", "blue_id", "alpha_id"}) {
    manager.findDescription(group, key)
        ->setHelpText("Setting this ID to 0 disables the ID check and leaves only the include/exclude list check.");
  }
  manager.findDescription(group, "use_mtl_id")
      ->setHelpText("If checked, the Red/Green/Blue/Alpha IDs are material IDs instead of object IDs.");
  return group;
}

// MultiMatte is the first base class, so its pointers are already set to null when MovableObject's
// constructor receives the record. With the bases swapped, those initialisers would run later and
// wipe whatever had been stored there. The property offsets count from this MultiMatte part, hence
// the cast. The four helpers are built in place because they cannot be copied.
MultiMatteEx::MultiMatteEx(ListedObjectScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kMultiMatte, scene.objects(), id,
                    createMultiMattePropertyDescs(scene.objects().propertyDescriptions()),
                    static_cast<MultiMatte*>(this), kSlotNames),
      listedScene_(scene),
      channelLists_{IncludeExcludeHelper{scene.includeExcludeSets()}, IncludeExcludeHelper{scene.includeExcludeSets()},
                    IncludeExcludeHelper{scene.includeExcludeSets()},
                    IncludeExcludeHelper{scene.includeExcludeSets()}} {
  resetPropertiesToDefaults(*properties());
}

void MultiMatteEx::loadFromPlugin(RendererPlugin* plugin, const PropertyCopyContext& context) {
  const auto copy = [&](Property* p) {
    // The plug-in parameter is looked up by the property's own key, so the names must match on
    // both sides.
    loadPropertyFromPluginParamIndex(context, p, plugin, findParamIndex(plugin, p->desc().key.ptr()), -1, {});
  };
  bool negative = false;
  // The alpha channel is not read from the plug-in.
  for (const auto& [channelId, includeMode] :
       {std::pair{red_id, exclude_list_red_as_inclusive_set}, std::pair{green_id, exclude_list_green_as_inclusive_set},
        std::pair{blue_id, exclude_list_blue_as_inclusive_set}}) {
    copy(channelId);
    copy(includeMode);
    // The check follows the copy because it tests the loaded value: -5 becomes 0, which turns the
    // channel's ID check off. The flag gathers the three channels into a single warning.
    if (channelId->value().asInt() < 0) {
      channelId->setValue(intValue(0));
      negative = true;
    }
  }
  copy(use_mtl_id);
  if (negative) logWarning("Negative material ID number in '%s' ignored !", plugin->getPluginName());
}

// Only property values are copied. The clone starts with empty channel lists and makes its own GPU
// sets when packed, so no set is owned by two objects.
MovableObject* MultiMatteEx::clone(MovableUID newId, int32_t, bool) {
  auto* copy = new MultiMatteEx(listedScene_, newId);
  copy->properties()->copyValuesFrom(*properties());
  return copy;
}

void MultiMatteEx::releaseChannelLists() {
  for (IncludeExcludeHelper& list : channelLists_) list.release();
}

void MultiMatteEx::appendChannelEntries(std::vector<MultiMatteChannelEntry>& out) {
  // These three arrays and kSlotNames share one channel order, red, green, blue, alpha; index j
  // must mean the same channel in all of them.
  const Property* const ids[kChannels] = {red_id, green_id, blue_id, alpha_id};
  const Property* const includeModes[kChannels] = {exclude_list_red_as_inclusive_set,
                                                    exclude_list_green_as_inclusive_set,
                                                    exclude_list_blue_as_inclusive_set,
                                                    exclude_list_alpha_as_inclusive_set};
  const Property* const withChildren[kChannels] = {red_with_children, green_with_children, blue_with_children,
                                                    alpha_with_children};
  const uint32_t idKind = use_mtl_id->value().asBool() ? MultiMatteChannelEntry::kMaterialId : 0;
  for (int j = 0; j < kChannels; ++j) {
    IncludeExcludeHelper& list = channelLists_[static_cast<size_t>(j)];
    // This must come before gpuCode below: it drops the previous set and refills the ids from
    // which the code is made.
    list.useConnectionsTo(scene().graph(), {Graph::kMovable, id(), kSlotNames[j]}, scene().transformTree(),
                          withChildren[j]->value().asBool());
    // Widening to 64 bits first keeps the absolute value defined even for the smallest 32-bit
    // integer. An ID of -7 is written as 7, or as 0x80000007 when material IDs are used; the mask
    // keeps bit 31 free for that flag.
    const auto magnitude = static_cast<uint32_t>(std::abs(static_cast<int64_t>(ids[j]->value().asInt())));
    out.push_back({(magnitude & ~MultiMatteChannelEntry::kMaterialId) | idKind,
                   list.gpuCode(includeModes[j]->value().asBool())});
  }
}

namespace {

// The multimattes connected into the scene's multimatte list.
std::vector<MultiMatteEx*> listedMultiMattes(Graph& graph, const TransformTree& tree) {
  std::vector<MultiMatteEx*> listed;
  Graph::ConnectionIterator connections(graph, {Graph::kMultimatteList, 0, nullptr}, Graph::kIn, false);
  while (const Graph::Connection* c = connections.next()) {
    if (c->key.out.nodeType != Graph::kMovable) continue;
    MovableObject* object = tree.getObject(c->key.out.nodeId);
    // The kind has to be checked before the downcast, since any movable object may be found at the
    // other end of a connection.
    if (object && object->kind() == ObjectKind::kMultiMatte) listed.push_back(static_cast<MultiMatteEx*>(object));
  }
  return listed;
}

}  // namespace

size_t enabledMultiMatteCount(Graph& graph, const TransformTree& tree) {
  const std::vector<MultiMatteEx*> listed = listedMultiMattes(graph, tree);
  const auto enabled = std::count_if(listed.begin(), listed.end(),
                                     [](const MultiMatteEx* matte) { return matte->enabled->value().asBool(); });
  // Twenty enabled multimattes count as 16, the same cap collectMultiMatteData applies.
  return std::min<size_t>(static_cast<size_t>(enabled), MultiMatteData::kMaxEnabled);
}

MultiMatteData collectMultiMatteData(Graph& graph, const TransformTree& tree, bool collect) {
  const std::vector<MultiMatteEx*> listed = listedMultiMattes(graph, tree);
  // All listed multimattes give their sets back before any is rebuilt, disabled ones included. The
  // 64 sets are shared, and 16 multimattes with four channels can ask for all of them, so sets
  // still held by later objects could leave earlier ones without. With `collect` off, this release
  // is the whole effect.
  for (MultiMatteEx* matte : listed) matte->releaseChannelLists();
  MultiMatteData data;
  if (!collect) return data;
  for (MultiMatteEx* matte : listed) {
    if (!matte->enabled->value().asBool()) continue;
    const KUtils::CharString name = tree.getName(matte->id());
    // Disabled multimattes were skipped above and do not use up the limit. The loop goes on after
    // the limit is reached, so that each further enabled one is named in a warning.
    if (static_cast<int>(data.names.size()) == MultiMatteData::kMaxEnabled) {
      logWarning("Reached maximum number of enabled multi matte render elements (%d), skipping '%s'.",
                 MultiMatteData::kMaxEnabled, name.ptr() ? name.ptr() : "");
      continue;
    }
    data.names.push_back(name);
    // Name i belongs to entries 4i to 4i + 3, so the name and the entries must be added together.
    matte->appendChannelEntries(data.entries);
  }
  return data;
}

}  // namespace kldx
