/*
 * Lays out three tabs of water properties and keeps three preset choosers in step with them.
 * Choosing a preset writes to the water object inside an undo bracket; a property change arrives
 * at onPropertyChanged, which finds the matching preset and selects it with signals blocked.
 * Without that block, a selection made by the panel would apply a preset again. The choosers are
 * connected only after the first sync, so building the panel writes no preset.
 */
#include "gui/object_panels/water_surface_widget.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

#include "gui/property_links/property_edit_bracket.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/theme/separators.h"
#include "kldx/objects/water_surface.h"

namespace {

// Stores each preset's id as item data. Readers go through itemData and findData, so an id need
// not equal its position in the list.
TirselComboBox* presetChooser(std::initializer_list<std::pair<const char*, int>> items) {
  auto* box = new TirselComboBox;
  for (const auto& [text, id] : items) box->addItem(TirselWaterSurfaceWidget::tr(text), id);
  setIgnoredWidth(box);
  return box;
}

TirselComboBox* wavePresetChooser() { return presetChooser({{"Custom", 0}, {"Pool", 1}, {"Lake", 2}, {"Sea", 3}}); }

// Label and box share one grid row; only the second call steps page.row.
void addPresetRow(PanelPage& page, QLabel* label, TirselComboBox* box) {
  page.layout->addWidget(label, static_cast<int>(page.row), 0);
  page.layout->addWidget(box, static_cast<int>(page.row++), 1);
}

QWidget* separator(PanelPage& page) { return addSeparatorRow(page.layout, page.row++); }

}  // namespace

TirselWaterSurfaceWidget::TirselWaterSurfaceWidget(QWidget* parent, const ObjectPanelServices& services_,
                                                   kldx::WaterSurfaceEx& water_)
    : QWidget(parent), services(services_), water(water_) {
  entry.attach(&water, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tabs = new QTabWidget;
  column->addWidget(tabs);
  PropertyUILinksManager& links = *services.links;

  PanelPage general = newTitledPanelPage(tr("General"));
  generalPresetBox = wavePresetChooser();
  addPresetRow(general, new QLabel(tr("Preset")), generalPresetBox);
  separator(general);
  for (kldx::Property* property : {water.wind, water.bell, water.velcoh, water.windir, water.velmult})
    links.linkUI(general, property);

  PanelPage advanced = newTitledPanelPage(tr("Advanced"));
  advancedPresetBox = wavePresetChooser();
  addPresetRow(advanced, new QLabel(tr("Preset")), advancedPresetBox);
  separator(advanced);
  links.linkUI(advanced, water.usehqtess);
  separator(advanced);
  links.linkUI(advanced, water.lod);
  links.linkUI(advanced, water.sharpness);
  separator(advanced);
  links.linkUI(advanced, water.rgbmult);
  links.linkUI(advanced, water.scale);

  PanelPage appearance = newTitledPanelPage(tr("Appearance"));
  links.linkUI(appearance, water.useBuiltInMaterial, 4);
  separator(appearance);
  appearancePresetBox = presetChooser(
      {{"Custom", 0}, {"Clear", 1}, {"Turquoise", 2}, {"Deep Blue", 3}, {"Murky", 4}});
  // Kept in a member, unlike the wave preset labels, because updateAppearanceRows hides it
  // together with its box.
  appearancePresetLabel = new QLabel(tr("Appearance Preset"));
  addPresetRow(appearance, appearancePresetLabel, appearancePresetBox);
  // The three stored separators follow the built-in material switch. The one directly below that
  // switch is not stored and stays visible.
  appearanceSeparators[0] = separator(appearance);
  links.linkUI(appearance, water.fog_color);
  links.linkUI(appearance, water.fog_mult);
  appearanceSeparators[1] = separator(appearance);
  links.linkUI(appearance, water.refl_color);
  links.linkUI(appearance, water.refl_glossiness);
  appearanceSeparators[2] = separator(appearance);
  links.linkUI(appearance, water.refract_color);
  links.linkUI(appearance, water.refract_glossiness);

  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")), QString(), tr("Basic settings"),
                  general);
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/post_processing_settings.svg")), QString(),
                  tr("Advanced settings"), advanced);
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/materials_settings.svg")), QString(), tr("Appearance"),
                  appearance);
  syncPresetBoxes();
  updateAppearanceRows();

  for (TirselComboBox* box : {generalPresetBox, advancedPresetBox})
    connect(box, &QComboBox::currentIndexChanged, this, &TirselWaterSurfaceWidget::applyWavePreset);
  connect(appearancePresetBox, &QComboBox::currentIndexChanged, this,
          &TirselWaterSurfaceWidget::applyAppearancePreset);
}

TirselWaterSurfaceWidget::~TirselWaterSurfaceWidget() = default;

// Serves both wave choosers but reads the id from the General box. This works because
// wavePresetChooser fills both with the same items in the same order: index 2 picked on the
// Advanced tab reads id 2, Lake. Giving the boxes different lists would apply the wrong preset.
void TirselWaterSurfaceWidget::applyWavePreset(int index) {
  if (!entry.isRegistered()) return;
  const int id = generalPresetBox->itemData(index).toInt();
  {
    // The inner scope closes the bracket before the boxes are synced, so the match is made on the
    // finished values.
    const PropertyUndoAndStatesRAII bracket(services.links->recording(), &water);
    water.chooseWavePreset(id);
  }
  syncPresetBoxes();
}

void TirselWaterSurfaceWidget::applyAppearancePreset(int index) {
  if (!entry.isRegistered()) return;
  const int id = appearancePresetBox->itemData(index).toInt();
  {
    const PropertyUndoAndStatesRAII bracket(services.links->recording(), &water);
    water.chooseAppearancePreset(id);
  }
  syncPresetBoxes();
}

void TirselWaterSurfaceWidget::syncPresetBox(TirselComboBox* box, int id) {
  // The index test is needed because a box with no selection yields 0 from toInt, which would pass
  // for the id of "Custom".
  if (box->currentIndex() >= 0 && box->currentData().toInt() == id) return;
  const int found = box->findData(id);
  const QSignalBlocker blocker(box);
  // Item 0 is "Custom" in each chooser built here, so an unknown id falls back to it.
  box->setCurrentIndex(found >= 0 ? found : 0);
}

void TirselWaterSurfaceWidget::syncPresetBoxes() {
  if (!entry.isRegistered()) return;
  // One lookup serves both wave boxes, so they agree after each sync.
  const int wave = water.findMatchingWavePreset();
  syncPresetBox(generalPresetBox, wave);
  syncPresetBox(advancedPresetBox, wave);
  syncPresetBox(appearancePresetBox, water.findMatchingAppearancePreset());
}

void TirselWaterSurfaceWidget::updateAppearanceRows() {
  // Once the object has gone, the short circuit keeps the water from being read and the widgets
  // are hidden.
  const bool shown = entry.isRegistered() && water.useBuiltInMaterial->value().asBool();
  for (QWidget* widget : appearanceSeparators) widget->setVisible(shown);
  appearancePresetBox->setVisible(shown);
  appearancePresetLabel->setVisible(shown);
}

void TirselWaterSurfaceWidget::onPropertyOwnerDestroyed(kldx::PropertyList& /*list*/) { entry.ownerDestroyed(); }

// The key is not looked at: a change to any value may make or break a preset match.
void TirselWaterSurfaceWidget::onPropertyChanged(kldx::Property& /*property*/) {
  syncPresetBoxes();
  updateAppearanceRows();
}
