#pragma once
// What the scene takes from the distributed renderer a live link feeds:
// its lock, whether changes wait, the recorded changes, the host's frame,
// and its records of what the scene makes of the host's plug-ins and lets
// go of, which the scene writes while it holds the lock.
#include <cstdint>

#include "kldx/livelink/collected_changes.h"
#include "kldx/scene/loading/scene_live_link_records.h"

namespace kldx {

class LiveLinkChangeSource : public LiveLinkRecords {
 public:
  // Up to `attempts` tries about a millisecond apart; true when locked.
  virtual bool tryLock(int32_t attempts) = 0;
  virtual void unlock() = 0;
  virtual bool hasPendingChanges() const = 0;
  virtual void collectChanges(CollectedChanges& changes) = 0;
  // The changes of the batch just applied are forgotten.
  virtual void resetChanges() = 0;
  virtual int32_t currentFrame() const = 0;
  // A plug-in the scene could not convert again leaves the records.
  virtual void forgetPlugin(const Plugin* plugin) = 0;
  // The top-level instance a node plug-in now draws (-1: none).
  virtual void recordInstance(const Plugin* node, int32_t instance) = 0;
  // The tree node the scene made of a node plug-in (-1: none).
  virtual int32_t nodeOf(const Plugin* node) const = 0;

 protected:
  ~LiveLinkChangeSource() = default;
};

}  // namespace kldx
