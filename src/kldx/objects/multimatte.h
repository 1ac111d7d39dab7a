#pragma once
// The multimatte object: a render element that writes up to four masks into
// the channels of one image, each selecting the pixels whose object (or
// material) ID equals the channel's ID, restricted by the channel's own
// include/exclude list. It places no instances; the scene packs the enabled
// multimattes of its multimatte list into the buffer "MultiMatte data".

#include <array>
#include <cstdint>
#include <vector>

#include "kldx/objects/include_exclude_list.h"
#include "kldx/objects/listed_object_scene.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kutils/strings/charstring.h"

namespace kldx {

// The multimatte's properties, one pointer per key, as the declarations fill them.
struct MultiMatte {
  Property* enabled = nullptr;
  Property* red_id = nullptr;
  Property* green_id = nullptr;
  Property* blue_id = nullptr;
  Property* alpha_id = nullptr;
  Property* use_mtl_id = nullptr;
  Property* exclude_list_red_as_inclusive_set = nullptr;
  Property* exclude_list_green_as_inclusive_set = nullptr;
  Property* exclude_list_blue_as_inclusive_set = nullptr;
  Property* exclude_list_alpha_as_inclusive_set = nullptr;
  Property* red_with_children = nullptr;
  Property* green_with_children = nullptr;
  Property* blue_with_children = nullptr;
  Property* alpha_with_children = nullptr;
};

// One channel of the buffer "MultiMatte data".
struct MultiMatteChannelEntry {
  static constexpr uint32_t kMaterialId = 0x80000000;

  // The channel's ID; bit 31 when it is a material ID.
  uint32_t id = 0;
  uint32_t includeExcludeCode = 0;
};
static_assert(sizeof(MultiMatteChannelEntry) == 8);

KUtils::PooledStringRef createMultiMattePropertyDescs(PropertyDescriptionsManager& manager);

class MultiMatteEx final : public MultiMatte, public MovableObject {
 public:
  static constexpr const char* kSlotNames[] = {"redExcl", "greenExcl", "blueExcl", "alphaExcl"};
  static constexpr int kChannels = 4;

  MultiMatteEx(ListedObjectScene& scene, MovableUID id);
  ~MultiMatteEx() override = default;

  // The red, green and blue IDs and include modes and `use_mtl_id`; negative
  // IDs become 0 with one warning.
  void loadFromPlugin(RendererPlugin* plugin, const PropertyCopyContext& context);

  // Changes of properties and connections reach the GPU only when the scene
  // rebuilds its buffer, so neither marks the object.
  void onPropertyChanged(Property&) override {}
  void onGraphConnectionChanged(const Graph::ConnectionKey&, int64_t, bool) override {}
  MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFixedConnections) override;

  // Gives the channel lists' GPU sets back and empties them.
  void releaseChannelLists();
  // Rebuilds the four channel lists from their slots and appends their entries.
  void appendChannelEntries(std::vector<MultiMatteChannelEntry>& out);

 private:
  ListedObjectScene& listedScene_;
  std::array<IncludeExcludeHelper, kChannels> channelLists_;
};

// The content of "MultiMatte data": first the channel lists of every
// multimatte of the graph's multimatte list are released; then, when
// `collect` is set, the enabled ones in connection order, at most 16, give
// their node names and four entries each.
struct MultiMatteData {
  static constexpr int kMaxEnabled = 16;

  std::vector<MultiMatteChannelEntry> entries;
  std::vector<KUtils::CharString> names;
};
MultiMatteData collectMultiMatteData(Graph& graph, const TransformTree& tree, bool collect);
// How many names `collectMultiMatteData` would collect (the enabled listed
// multimattes, at most kMaxEnabled), changing nothing.
size_t enabledMultiMatteCount(Graph& graph, const TransformTree& tree);

}  // namespace kldx
