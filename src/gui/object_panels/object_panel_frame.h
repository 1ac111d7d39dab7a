#pragma once
// What the object panels of decals, clippers, fur, water surfaces,
// multimattes, cameras and scatter objects share: the services they are
// built with, their place in their object's observer table, and the
// two-option switch bound to a boolean property.

#include <QMetaObject>
#include <QString>

#include <functional>

#include "props/kldx_property.h"

class ObjectListPicking;
class PropertyUILinksManager;
class QIcon;
class QRadioButton;
class QWidget;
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

struct RadioSwitch {
  // The place in the access record of the bound property, read on every use.
  kldx::Property* const* property = nullptr;
  QWidget* widget = nullptr;
  QRadioButton* first = nullptr;
  QRadioButton* second = nullptr;
  int busy = 0;
  // The value the first button stands for.
  bool value = true;
  QMetaObject::Connection connection;
};

// Fills `radio` and builds its buttons; with `wrap` the switch sits in a
// container grid (spacing 4, margins 4). Toggling writes the property as
// one undo step through `links`' recording; `owner` is the object.
void makeRadioSwitch(PropertyUILinksManager* links, kldx::PropertyOwner* owner, RadioSwitch& radio,
                     kldx::Property* const* property, bool value, const QString& firstText, const QIcon& firstIcon,
                     const QString& secondText, const QIcon& secondIcon, bool wrap);
// After a change of `changed`: the buttons follow the bound property.
void syncRadioSwitch(RadioSwitch& radio, const kldx::Property& changed);
// The object went: a late toggle must not write to it.
void disconnectRadioSwitch(RadioSwitch& radio);
