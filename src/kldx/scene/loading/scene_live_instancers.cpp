#include "scene_live_instancers.h"

#include <utility>

#include "scene_live_link_records.h"
#include "kutils/plugin_api/plugin_desc.h"

namespace kldx {

LiveInstancers::Recording::Recording(LiveInstancers& instancers, PendingLiveLinkRecords& records)
    : instancers_(instancers), previous_(std::exchange(instancers.records_, &records)) {}

LiveInstancers::Recording::~Recording() { instancers_.records_ = previous_; }

void LiveInstancers::beginInstancer(const RendererPlugin* holder) {
  if (current_ >= 0) {
    ++depth_;
    return;
  }
  const int32_t id = std::exchange(next_, -1);
  if (!records_ || !holder) return;
  // An id whose copies this scene does not keep (the scene was cleared
  // since) is not taken up again.
  current_ = id >= 0 && items_.contains(id) ? id : ids_.allocate();
  depth_ = 1;
  expansion_ = Expansion{holder, {}, {}};
}

void LiveInstancers::endInstancer(const RendererPlugin* holder) {
  (void)holder;  // the outermost holder was kept at the beginning
  if (current_ < 0 || --depth_ > 0) return;
  std::vector<int32_t> instances;
  for (const Item& item : expansion_.items) {
    if (item.instance != -1) instances.push_back(item.instance);
  }
  std::vector<Item>& kept = items_[current_];
  kept.insert(kept.end(), expansion_.items.begin(), expansion_.items.end());
  records_->recordInstancer(expansion_.holder->instanceId(), current_, std::move(instances),
                            {expansion_.placed.begin(), expansion_.placed.end()});
  expansion_ = {};
  current_ = -1;
}

void LiveInstancers::itemMade(const RendererPlugin* placed, int32_t instance, MovableUID node) {
  if (current_ < 0) return;
  if (instance != -1 || node >= 0) expansion_.items.push_back({instance, -1, node});
  if (placed && placed != expansion_.holder && otherPlugins_ == 0) expansion_.placed.insert(placed->instanceId());
}

bool LiveInstancers::lightMade(int32_t light, MovableUID node) {
  if (current_ < 0) return false;
  expansion_.items.push_back({-1, light, node});
  return true;
}

std::vector<LiveInstancers::Item> LiveInstancers::take(int32_t id) {
  const auto found = items_.find(id);
  if (found == items_.end()) return {};
  return std::exchange(found->second, {});
}

void LiveInstancers::releaseId(int32_t id) {
  if (items_.erase(id) != 0) ids_.release(id);
}

std::vector<LiveInstancers::Item> LiveInstancers::clear() {
  // The ids handed out stay taken: the host's records of the instancers
  // cleared still name them, and a later instancer under one of them would
  // be taken for one of those.
  std::vector<Item> placed;
  for (auto& [id, items] : items_) placed.insert(placed.end(), items.begin(), items.end());
  items_.clear();
  next_ = current_ = -1;
  depth_ = otherPlugins_ = 0;
  expansion_ = {};
  return placed;
}

}  // namespace kldx
