// The light lister of the Lights page and its header's commands.

#include <QAbstractButton>
#include <QColorDialog>

#include "gui/light_lister.h"
#include "gui/tirsel_main_window.h"
#include "gui/window_host.h"

void TirselMainWindow::connectLightLister() {
  LightLister::WindowHooks hooks;
  hooks.showStatus = [this](const QString& text, int timeoutMs) { showStatusMessage(text, timeoutMs); };
  hooks.chooseColor = [this](const QColor& current) { return QColorDialog::getColor(current, this); };
  hooks.modeUsed = [this](int mode) { Q_EMIT lightModeUsed(mode); };
  lights = std::make_unique<LightLister>(host, panelParts.lightLister, std::move(hooks));
  if (panelParts.ungroupLights != nullptr)
    connect(panelParts.ungroupLights, &QAbstractButton::clicked, this,
            &TirselMainWindow::onUngroupSelectedLights_internal);
}

void TirselMainWindow::rebuildLightsPanel() { lights->rebuild(); }

void TirselMainWindow::refreshLightValues() { lights->refreshLightValues(); }

void TirselMainWindow::onLightsMode_internal(int mode) { lights->onLightsMode(mode); }

void TirselMainWindow::onToggleAllLights_internal(bool lightsOn) { lights->onToggleAllLights(lightsOn); }

void TirselMainWindow::onExpandAllLights_internal(bool expand) { lights->onExpandAllLights(expand); }

void TirselMainWindow::onUngroupSelectedLights_internal() { lights->onUngroupSelectedLights(); }

void TirselMainWindow::sortLights() { lights->resort(); }

void TirselMainWindow::updateLightSelection(const std::vector<int32_t>& selected,
                                            const std::vector<int32_t>& deselected) {
  lights->updateLightSelection(selected, deselected);
  onSelectionAvailable(!host.selectedObjectIds().empty());
}
