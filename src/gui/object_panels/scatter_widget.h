#pragma once
// The Details panel of a scatter object: ten tabs over its declared
// properties and its scatter settings (found by key; a key the object lacks
// gives no row), the object lists it scatters on and with, and its include
// and exclude areas. The method tabs follow the scattering selection, the
// Scale tab's Y and Z separators the uniform switch, and the look-at
// picker the look-at switches.

#include <QWidget>

#include <array>

#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/panel_page.h"

class QTabWidget;
class TirselObjectListWidget;

namespace kldx {
class MovableObject;
}

class TirselMorvoScatterWidget final : public QWidget, public kldx::PropertyObserver, public TirselTabbedInterface {
  Q_OBJECT

 public:
  // The scattering selection's methods.
  static constexpr int kSurface = 66;
  static constexpr int kVolume = 67;
  static constexpr int kSpline = 68;

  TirselMorvoScatterWidget(QWidget* parent, const ObjectPanelServices& services, kldx::MovableObject& scatter);
  ~TirselMorvoScatterWidget() override;

  QTabWidget* tabWidget() const override { return tabs; }
  int splineTab() const { return splineTabIndex; }
  int surfaceTab() const { return surfaceTabIndex; }
  int slopeTab() const { return slopeTabIndex; }
  int volumeTab() const { return volumeTabIndex; }
  TirselObjectListWidget* lookAtList() const { return lookAtPicker; }
  const std::array<QWidget*, 2>& scaleSeparators() const { return separators; }

  void updateMethodTabs();
  void updateScaleRows();
  void updateLookAtPicker();

  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanged(kldx::Property& property) override;

 private:
  kldx::Property* property(const char* key) const;

  kldx::MovableObject& scatter;
  QTabWidget* tabs = nullptr;
  int splineTabIndex = -1;
  int surfaceTabIndex = -1;
  int slopeTabIndex = -1;
  int volumeTabIndex = -1;
  std::array<QWidget*, 2> separators{};
  TirselObjectListWidget* lookAtPicker = nullptr;
  PanelObserverEntry entry;
};
