/*
 * Ties an observer's registration to one owner: a second attach is ignored until release, and
 * repeated releases do nothing.
 */
#include "gui/object_panels/object_panel_frame.h"

void PanelObserverEntry::attach(kldx::PropertyOwner* owner, kldx::PropertyObserver* observer) {
  if (owner == nullptr || registered) return;
  owner_ = owner;
  observer_ = observer;
  owner->addObserver(observer);
  registered = true;
}

void PanelObserverEntry::release() {
  if (registered) owner_->removeObserver(observer_);
  registered = false;
}
