#pragma once
// The Details panel of a multimatte: a switch between object and material
// IDs above one tab per channel (red, green, blue, alpha), each with its ID,
// an include/exclude switch, its object list and its with-children switch.

#include <QWidget>

#include <array>

#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/panel_page.h"

class QTabWidget;
class TirselObjectListWidget;

namespace kldx {
class MultiMatteEx;
}

class TirselMultiMatteWidget final : public QWidget, public kldx::PropertyObserver, public TirselTabbedInterface {
  Q_OBJECT

 public:
  TirselMultiMatteWidget(QWidget* parent, const ObjectPanelServices& services, kldx::MultiMatteEx& matte);
  ~TirselMultiMatteWidget() override;

  QTabWidget* tabWidget() const override { return tabs; }
  const RadioSwitch& channelSwitch(int channel) const { return channelSwitches[static_cast<size_t>(channel)]; }
  const RadioSwitch& idSwitch() const { return idModeSwitch; }
  TirselObjectListWidget* channelList(int channel) const { return lists[static_cast<size_t>(channel)]; }

  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanged(kldx::Property& property) override;

 private:
  QTabWidget* tabs = nullptr;
  std::array<RadioSwitch, 4> channelSwitches;
  RadioSwitch idModeSwitch;
  std::array<TirselObjectListWidget*, 4> lists{};
  PanelObserverEntry entry;
};
