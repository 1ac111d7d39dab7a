#pragma once
// The Details panel of a water surface: wave and appearance rows and the
// presets. The wave chooser shows on the General and the Advanced tab, the
// appearance chooser on the Appearance tab; a chosen preset writes its
// whole set as one undo step, and the choosers always show the preset the
// current values match, or "Custom".

#include <QWidget>

#include <array>

#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/panel_page.h"

class QLabel;
class QTabWidget;
class TirselComboBox;

namespace kldx {
class WaterSurfaceEx;
}

class TirselWaterSurfaceWidget final : public QWidget, public TirselTabbedInterface, public kldx::PropertyObserver {
  Q_OBJECT

 public:
  TirselWaterSurfaceWidget(QWidget* parent, const ObjectPanelServices& services, kldx::WaterSurfaceEx& water);
  ~TirselWaterSurfaceWidget() override;

  QTabWidget* tabWidget() const override { return tabs; }
  TirselComboBox* generalPresetChooser() const { return generalPresetBox; }
  TirselComboBox* advancedPresetChooser() const { return advancedPresetBox; }
  TirselComboBox* appearancePresetChooser() const { return appearancePresetBox; }

  void applyWavePreset(int index);
  void applyAppearancePreset(int index);
  // Selects the item of preset `id` (the first when none has it) without
  // signals.
  static void syncPresetBox(TirselComboBox* box, int id);
  void updateAppearanceRows();

  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanged(kldx::Property& property) override;

 private:
  void syncPresetBoxes();

  ObjectPanelServices services;
  kldx::WaterSurfaceEx& water;
  QTabWidget* tabs = nullptr;
  TirselComboBox* generalPresetBox = nullptr;
  TirselComboBox* advancedPresetBox = nullptr;
  TirselComboBox* appearancePresetBox = nullptr;
  QLabel* appearancePresetLabel = nullptr;
  std::array<QWidget*, 3> appearanceSeparators{};
  PanelObserverEntry entry;
};
