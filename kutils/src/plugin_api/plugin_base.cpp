#include "kutils/plugin_api/plugin_base.h"

void PluginInterface::release() {
  if (PluginBase* owner = getOwner()) owner->releaseInterface(this);
}

PluginBase::~PluginBase() {
  // Entries are visited from the last (the oldest) to the first: reverse the
  // list in place, then walk it.
  InterfaceEntry* oldest = nullptr;
  while (interfaces_) {
    InterfaceEntry* e = interfaces_;
    interfaces_ = e->next;
    e->next = oldest;
    oldest = e;
  }
  while (oldest) {
    InterfaceEntry* e = oldest;
    oldest = e->next;
    if ((e->flags & kReleaseWithHolder) && e->iface) e->iface->release();
    delete e;
  }
}

PluginInterface* PluginBase::getInterface(uint64_t id) const {
  for (InterfaceEntry* e = interfaces_; e; e = e->next) {
    if (e->iface && e->iface->getInterfaceID() == id) return e->iface;
  }
  return nullptr;
}

void PluginBase::releaseInterface(PluginInterface*) {}

bool PluginBase::addInterface(PluginInterface* iface, int32_t flags) {
  interfaces_ = new InterfaceEntry{iface, flags, interfaces_};
  return true;
}

bool PluginBase::removeInterface(PluginInterface* iface) {
  for (InterfaceEntry** link = &interfaces_; *link; link = &(*link)->next) {
    if ((*link)->iface == iface) {
      InterfaceEntry* found = *link;
      *link = found->next;
      delete found;
      return true;
    }
  }
  return false;
}
