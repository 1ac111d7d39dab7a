#pragma once
// What the object panels of decals, clippers, fur, water surfaces,
// multimattes, cameras and scatter objects share: the services they are
// built with and their place in their object's observer table. Their
// two-option switches are the link layer's (property_links/radio_switch.h).

#include <functional>

#include "gui/property_links/radio_switch.h"
#include "props/kldx_property.h"

class ObjectListPicking;
class PropertyUILinksManager;
class RecentFilesAndMenu;

struct ObjectPanelServices {
  PropertyUILinksManager* links = nullptr;
  // The pick target's application; null: the lists cannot pick.
  ObjectListPicking* picking = nullptr;
  // The mask textures' recent files of a decal's file row; may be null.
  RecentFilesAndMenu* recentMaskTextures = nullptr;
  // A clipper's mesh list picked an object.
  std::function<void(int32_t objectId)> clipperMeshSelected;
};

// A panel's entry in its object's observer table. The entry is cleared,
// not erased, when the panel or its object goes; afterwards the panel no
// longer touches the object.
class PanelObserverEntry {
 public:
  PanelObserverEntry() = default;
  PanelObserverEntry(const PanelObserverEntry&) = delete;
  PanelObserverEntry& operator=(const PanelObserverEntry&) = delete;
  ~PanelObserverEntry() { release(); }

  void attach(kldx::PropertyOwner* owner, kldx::PropertyObserver* observer);
  void release();
  // The object goes: its entry is emptied (safe within its walk).
  void ownerDestroyed() { release(); }
  bool isRegistered() const { return registered; }
  kldx::PropertyOwner* owner() const { return registered ? owner_ : nullptr; }

 private:
  kldx::PropertyOwner* owner_ = nullptr;
  kldx::PropertyObserver* observer_ = nullptr;
  bool registered = false;
};

