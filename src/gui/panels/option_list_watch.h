/*
 * Registers with the list's owner on construction, passes each property change to a callback, and
 * deregisters on destruction. If the owner goes first, its notice clears the pointer, so the
 * destructor does not touch a dead object.
 */
#pragma once
// Hears the changes of one option list for as long as both live.

#include <functional>

#include "props/kldx_property.h"

class OptionListWatch final : public kldx::PropertyObserver {
 public:
  OptionListWatch(kldx::PropertyList& list, std::function<void(kldx::Property&)> changed)
      : owner(list.owner()), onChanged(std::move(changed)) {
    if (owner != nullptr) owner->addObserver(this);
  }
  ~OptionListWatch() {
    if (owner != nullptr) owner->removeObserver(this);
  }
  // The owner holds this object's address, so a copy would not be registered itself.
  OptionListWatch(const OptionListWatch&) = delete;
  OptionListWatch& operator=(const OptionListWatch&) = delete;

  void onPropertyOwnerDestroyed(kldx::PropertyList& /*list*/) override { owner = nullptr; }
  void onPropertyChanged(kldx::Property& property) override { onChanged(property); }

 private:
  kldx::PropertyOwner* owner;
  std::function<void(kldx::Property&)> onChanged;
};
