/*
 * Gives each distinct name the map's size before its insertion: 0, 1, 2.
 */
#include "channel_name_registry.h"

namespace kldx {

int32_t ChannelNameRegistry::getIndex(const char* name) {
  if (!name || !*name) return -1;
  std::lock_guard guard(lock_);
  const auto [it, added] = numbers_.try_emplace(name, static_cast<int32_t>(numbers_.size()));
  return it->second;
}

}  // namespace kldx
