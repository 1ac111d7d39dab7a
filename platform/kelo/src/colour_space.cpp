/*
 * Resolves a colour-space name into a transfer function and gamma, and keeps a process-wide table
 * that ties a manager to a sequence. Setting and looking up go through one mutex. The table stores
 * plain pointers and deletes no manager.
 */
#include "kelo/colour_space.h"

#include <kutils/colour/colour_space.h>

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

PluginInterface* NamedColorSpaceManager::getInterface(uint64_t id) const {
  if (id == kColorSpaceManagerInterfaceId) return const_cast<NamedColorSpaceManager*>(this);
  return PluginBase::getInterface(id);
}

PluginBase* NamedColorSpaceManager::getOwner() const { return const_cast<NamedColorSpaceManager*>(this); }

bool NamedColorSpaceManager::convert(const char* name, ColorSpaceRecord& record) {
  const std::optional<ColorSpaceEncoding> encoding = colorSpaceEncodingFromName(name);
  // A name without a known encoding leaves the record as it was.
  if (!encoding) return false;
  record.transferFunction = encoding->transferFunction;
  record.gamma = encoding->gamma;
  return true;
}

PluginBase* getColorSpaceManager(const KeloSequenceData* sequence) {
  if (!sequence) return nullptr;
  Attachments& a = attachments();
  // The lock covers the table only; the manager must outlive the use of the returned pointer.
  std::lock_guard lock(a.mutex);
  auto found = a.managers.find(sequence);
  return found == a.managers.end() ? nullptr : found->second;
}

void setColorSpaceManager(const KeloSequenceData* sequence, PluginBase* manager) {
  if (!sequence) return;
  Attachments& a = attachments();
  std::lock_guard lock(a.mutex);
  // A null manager detaches the sequence, so that a later sequence at the same address does not
  // find the old entry.
  if (manager) {
    a.managers[sequence] = manager;
  } else {
    a.managers.erase(sequence);
  }
}

}  // namespace KUtils
