#include "kelo/colour_space.h"

#include <map>
#include <mutex>

namespace KUtils {

namespace {

// The managers by sequence; frames of several sequences may be prepared at
// once.
struct Attachments {
  std::mutex mutex;
  std::map<const KeloSequenceData*, PluginBase*> managers;
};

Attachments& attachments() {
  static Attachments instance;
  return instance;
}

}  // namespace

PluginBase* getColorSpaceManager(const KeloSequenceData* sequence) {
  if (!sequence) return nullptr;
  Attachments& a = attachments();
  std::lock_guard lock(a.mutex);
  auto found = a.managers.find(sequence);
  return found == a.managers.end() ? nullptr : found->second;
}

void setColorSpaceManager(const KeloSequenceData* sequence, PluginBase* manager) {
  if (!sequence) return;
  Attachments& a = attachments();
  std::lock_guard lock(a.mutex);
  if (manager) {
    a.managers[sequence] = manager;
  } else {
    a.managers.erase(sequence);
  }
}

}  // namespace KUtils
