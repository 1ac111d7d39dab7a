#pragma once
// Watches option sets of the render core for the changes the application
// reacts to whoever makes them (the settings, a configuration, a recording),
// and leaves them again when it goes first.

#include <functional>
#include <initializer_list>
#include <vector>

#include "props/kldx_property.h"

class CoreOptionsObserver final : public kldx::PropertyObserver {
 public:
  using Reaction = std::function<void(kldx::Property&)>;

  // Null lists are skipped; a list watched twice reports once.
  CoreOptionsObserver(std::initializer_list<kldx::PropertyList*> lists, Reaction reaction);
  ~CoreOptionsObserver();
  CoreOptionsObserver(const CoreOptionsObserver&) = delete;
  CoreOptionsObserver& operator=(const CoreOptionsObserver&) = delete;

  void onPropertyChanged(kldx::Property& property) override { reaction_(property); }
  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;

 private:
  std::vector<kldx::PropertyOwner*> owners_;
  Reaction reaction_;
};
