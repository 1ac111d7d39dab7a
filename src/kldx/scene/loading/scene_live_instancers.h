#pragma once
// The copies a live link's instancers placed, kept by instancer id: the
// outermost instancer (or the node or included scene that holds one) of an
// expansion owns what it and the instancers nested in it placed, so a
// host's change or deletion of it takes its copies back.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/tasks/kldx_id_allocator.h"
#include "kldx/movable_uid.h"

namespace kldx {

class PendingLiveLinkRecords;

class LiveInstancers final : public InstancerItems {
 public:
  // One copy: its top-level instance, light and tree node (each -1 when
  // none).
  struct Item {
    int32_t instance = -1;
    int32_t light = -1;
    MovableUID node = -1;
    bool operator==(const Item&) const = default;
  };

  // While it lives, expansions that begin outside any other take an
  // instancer id and, once they end, are recorded in `records`.
  class Recording {
   public:
    Recording(LiveInstancers& instancers, PendingLiveLinkRecords& records);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

   private:
    LiveInstancers& instancers_;
    PendingLiveLinkRecords* previous_;
  };

  // While it lives (and `on` holds), the plug-ins placed are those of
  // another plug-in manager (an included file's), whose ids name none of
  // the host's: the copies are kept, the plug-ins not recorded.
  class OtherPlugins {
   public:
    OtherPlugins(LiveInstancers& instancers, bool on) : instancers_(on ? &instancers : nullptr) {
      if (instancers_) ++instancers_->otherPlugins_;
    }
    ~OtherPlugins() {
      if (instancers_) --instancers_->otherPlugins_;
    }
    OtherPlugins(const OtherPlugins&) = delete;
    OtherPlugins& operator=(const OtherPlugins&) = delete;

   private:
    LiveInstancers* instancers_;
  };

  void beginInstancer(const RendererPlugin* holder) override;
  void endInstancer(const RendererPlugin* holder) override;
  void itemMade(const RendererPlugin* placed, int32_t instance, MovableUID node) override;
  // A light an expansion placed; false outside a recorded expansion.
  bool lightMade(int32_t light, MovableUID node);

  // The next expansion to begin continues under `id` (an instancer expanded
  // again keeps its id); -1 takes a new one.
  void continueWith(int32_t id) { next_ = id; }
  bool expanding() const { return current_ >= 0; }
  // The copies of `id` in the order they were made; the id keeps its place
  // until it is released.
  std::vector<Item> take(int32_t id);
  void releaseId(int32_t id);
  // Forgets every expansion; the copies they placed, for the caller to
  // release.
  std::vector<Item> clear();

 private:
  struct Expansion {
    const RendererPlugin* holder = nullptr;
    std::vector<Item> items;
    std::unordered_set<uint64_t> placed;
  };

  IdAllocator ids_;
  std::unordered_map<int32_t, std::vector<Item>> items_;
  PendingLiveLinkRecords* records_ = nullptr;
  int32_t next_ = -1;
  int32_t current_ = -1;
  int32_t depth_ = 0;
  int32_t otherPlugins_ = 0;
  Expansion expansion_;
};

}  // namespace kldx
