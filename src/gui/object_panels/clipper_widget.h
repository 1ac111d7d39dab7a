#pragma once
// The Details panel of a clipper: its switches, the material ID override
// and the optional clipping mesh (a single-item list whose pick is also
// reported to the application), then the include/exclude list.

#include <QWidget>

#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/panel_page.h"

class QTabWidget;
class TirselObjectListWidget;

namespace kldx {
class ClipperEx;
}

class TirselClipperWidget final : public QWidget, public kldx::PropertyObserver, public TirselTabbedInterface {
  Q_OBJECT

 public:
  TirselClipperWidget(QWidget* parent, const ObjectPanelServices& services, kldx::ClipperEx& clipper);
  ~TirselClipperWidget() override;

  QTabWidget* tabWidget() const override { return tabs; }
  TirselObjectListWidget* meshList() const { return mesh; }
  TirselObjectListWidget* objectList() const { return list; }
  const RadioSwitch& includeSwitch() const { return radio; }

  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanged(kldx::Property& property) override;

 private:
  ObjectPanelServices services;
  kldx::ClipperEx& clipper;
  QTabWidget* tabs = nullptr;
  TirselObjectListWidget* mesh = nullptr;
  TirselObjectListWidget* list = nullptr;
  RadioSwitch radio;
  PanelObserverEntry entry;
};
