/*
 * Registers one observer with the owners of the given lists and remembers them, so that the
 * destructor unregisters from those still alive.
 */
#include "app/render/settings/core_options_observer.h"

#include <algorithm>
#include <utility>

CoreOptionsObserver::CoreOptionsObserver(std::initializer_list<kldx::PropertyList*> lists, Reaction reaction)
    : reaction_(std::move(reaction)) {
  for (kldx::PropertyList* list : lists) {
    kldx::PropertyOwner* owner = list ? list->owner() : nullptr;
    // Compared by owner, not by list: two lists of one owner register once.
    if (!owner || std::find(owners_.begin(), owners_.end(), owner) != owners_.end()) continue;
    owner->addObserver(this);
    owners_.push_back(owner);
  }
}

CoreOptionsObserver::~CoreOptionsObserver() {
  for (kldx::PropertyOwner* owner : owners_) owner->removeObserver(this);
}

void CoreOptionsObserver::onPropertyOwnerDestroyed(kldx::PropertyList& list) {
  // A destroyed owner is not left again.
  std::erase(owners_, list.owner());
}
