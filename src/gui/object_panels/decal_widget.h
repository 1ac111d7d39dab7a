#pragma once
// The Details panel of a decal: its size and mask, its projection, and its
// options with the include/exclude list. Two buttons fit the decal's
// proportions to its material's or its mask's texture, one undo step each.

#include <QWidget>

#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/panel_page.h"

class QPushButton;
class QTabWidget;
class TirselObjectListWidget;

namespace kldx {
class DecalEx;
}

class TirselDecalWidget final : public QWidget, public kldx::PropertyObserver, public TirselTabbedInterface {
  Q_OBJECT

 public:
  TirselDecalWidget(QWidget* parent, const ObjectPanelServices& services, kldx::DecalEx& decal);
  ~TirselDecalWidget() override;

  QTabWidget* tabWidget() const override { return tabs; }
  const RadioSwitch& includeSwitch() const { return radio; }
  TirselObjectListWidget* objectList() const { return list; }
  QPushButton* fitToMaterialButton() const { return fitMaterial; }
  QPushButton* fitToMaskButton() const { return fitMask; }

  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanged(kldx::Property& property) override;

 private:
  void fit(bool toMask);

  ObjectPanelServices services;
  kldx::DecalEx& decal;
  QTabWidget* tabs = nullptr;
  RadioSwitch radio;
  PanelObserverEntry entry;
  TirselObjectListWidget* list = nullptr;
  QPushButton* fitMaterial = nullptr;
  QPushButton* fitMask = nullptr;
};
