/*
 * Passes the scene's live-link calls on to the distributed renderer's lock, batch state and
 * plug-in node map, keeping no state of its own beyond the receiver reference and the optional
 * clock. Only tryLock takes the lock here; the other calls forward without checking that it is
 * held. Plug-ins are keyed in the map by their instance id, not by pointer.
 */
#include "scene_live_link_receiver.h"

#include "kutils/plugin_api/plugin_desc.h"

#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"

namespace kldx {

namespace {

constexpr double kLiveLinkLockRetrySeconds = 0.001;

}  // namespace

// Returns true with the lock held, so the caller then owes one unlock. With 3 attempts it tries
// three times and sleeps twice, about 2 ms in all; zero or negative attempts return false without
// trying.
bool LiveLinkReceiverChanges::tryLock(int32_t attempts) {
  MonotonicSleepClock monotonic;
  // The fallback clock is a local of the whole function, so this reference stays valid through
  // every wait.
  SleepClock& clock = clock_ ? *clock_ : monotonic;
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (receiver_.lock().try_lock()) return true;
    // No wait after the last try.
    if (attempt + 1 < attempts) preciseSleep(kLiveLinkLockRetrySeconds, clock);
  }
  return false;
}

void LiveLinkReceiverChanges::unlock() { receiver_.lock().unlock(); }

bool LiveLinkReceiverChanges::hasPendingChanges() const { return receiver_.hasChangesToTake(); }

void LiveLinkReceiverChanges::collectChanges(CollectedChanges& changes) { receiver_.collectChanges(changes); }

void LiveLinkReceiverChanges::resetChanges() { receiver_.changesConsumed(); }

int32_t LiveLinkReceiverChanges::currentFrame() const { return receiver_.currentFrame; }

void LiveLinkReceiverChanges::recordConvertedNode(const Plugin* node, int32_t instance, int32_t objectId) {
  if (node) receiver_.nodeMap().registerNodeInstance(node->instanceId(), instance, objectId);
}

void LiveLinkReceiverChanges::recordConverted(uint64_t pluginId, int32_t kind, int32_t firstId, int32_t secondId) {
  receiver_.nodeMap().registerNode(pluginId, kind, firstId, secondId);
}

// Looks the record up by kind and first id, for callers that have no plug-in id at hand.
void LiveLinkReceiverChanges::forgetConverted(int32_t kind, int32_t firstId) {
  receiver_.nodeMap().removeIndexedNode(kind, firstId);
}

void LiveLinkReceiverChanges::recordDependency(uint64_t referrer, uint64_t referenced) {
  receiver_.nodeMap().addDependency(referrer, referenced);
}

void LiveLinkReceiverChanges::recordInstancer(uint64_t pluginId, int32_t id, const std::vector<int32_t>& instances,
                                              const std::vector<uint64_t>& placed) {
  receiver_.nodeMap().registerOwnedGroup(pluginId, id, instances, placed);
}

void LiveLinkReceiverChanges::forgetPlugin(const Plugin* plugin) {
  if (!plugin) return;
  PluginNodeMap& map = receiver_.nodeMap();
  // A plug-in the map doesn't know is left alone, so forgetting it twice does no harm.
  if (PluginNode* node = map.find(plugin->instanceId())) map.removeNode(node);
}

void LiveLinkReceiverChanges::recordInstance(const Plugin* node, int32_t instance) {
  if (node) receiver_.nodeMap().setInstanceId(node->instanceId(), instance);
}

int32_t LiveLinkReceiverChanges::nodeOf(const Plugin* node) const {
  const PluginNode* found = node ? receiver_.nodeMap().find(node->instanceId()) : nullptr;
  // secondId is read only for instance and light records; a null plug-in, an unrecorded one or
  // another kind gives -1.
  return found && (found->kind == kNodeInstance || found->kind == kNodeLight) ? found->secondId : -1;
}

}  // namespace kldx
