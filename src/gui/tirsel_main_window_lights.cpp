// The light lister of the Lights page and its header's commands.

#include <QAbstractButton>
#include <QColorDialog>
#include <QFileInfo>

#include <string_view>

#include "gui/light_lister.h"
#include "gui/main_window_texts.h"
#include "gui/tirsel_main_window.h"
#include "gui/window_host.h"
#include "props/app_props.h"
#include "props/scene_props.h"

// Must run before the forwarding methods below, which use the lister without a null check. The
// hooks are filled first because the lister takes them over by move.
void TirselMainWindow::connectLightLister() {
  LightLister::WindowHooks hooks;
  hooks.showStatus = [this](const QString& text, int timeoutMs) { showStatusMessage(text, timeoutMs); };
  // A cancelled dialog returns an invalid QColor, so the caller has to test isValid().
  hooks.chooseColor = [this](const QColor& current) { return QColorDialog::getColor(current, this); };
  hooks.modeUsed = [this](int mode) { Q_EMIT lightModeUsed(mode); };
  hooks.choosePath = [this](const LightPropertyView& view) {
    const QString current = view.value.toString();
    // The dialog opens in the folder of the current file; with no file set, the folder is left
    // empty.
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    return files->openFileName(this, view.dialogCaption, folder, view.dialogFilter);
  };
  hooks.showAllLights = [this] { return props.showAllLights(); };
  // The note stays up until endBusy destroys it; a second showBusy replaces the first note.
  hooks.showBusy = [this](const QString& text) {
    // A note over the window while the rows are rebuilt.
    lightsBusy = std::make_unique<WorkInProgressPopup>(text, this);
    WorkInProgressPopup::popup(lightsBusy.get());
  };
  hooks.endBusy = [this] { lightsBusy.reset(); };
  lights = std::make_unique<LightLister>(host, panelParts.lightLister, std::move(hooks));
  if (panelParts.ungroupLights != nullptr)
    connect(panelParts.ungroupLights, &QAbstractButton::clicked, this,
            &TirselMainWindow::onUngroupSelectedLights_internal);
  // Connected only once the lister exists, since the slot goes straight to it.
  connect(&props, &AppProps::showAllLightsChanged, this, &TirselMainWindow::onShowAllLightsChanged);
  // Length rows show the unit of the scene's metres per unit.
  connect(&host.sceneProps(), &SceneProps::renderMetersScaleChanged, this, [this] { lights->refreshLightValues(); });
}

void TirselMainWindow::onShowAllLightsChanged(bool showAll) { lights->onShowAllLightsChanged(showAll); }


void TirselMainWindow::rebuildLightsPanel() { lights->rebuild(); }

void TirselMainWindow::refreshLightValues() { lights->refreshLightValues(); }

void TirselMainWindow::onLightsMode_internal(int mode) { lights->onLightsMode(mode); }

void TirselMainWindow::onToggleAllLights_internal(bool lightsOn) { lights->onToggleAllLights(lightsOn); }

void TirselMainWindow::onExpandAllLights_internal(bool expand) { lights->onExpandAllLights(expand); }

void TirselMainWindow::onUngroupSelectedLights_internal() { lights->onUngroupSelectedLights(); }

void TirselMainWindow::sortLights() { lights->resort(); }


namespace {

// The recent list of photometric files among the window's lists.
constexpr size_t kRecentPhotometricList = 5;
// Ties the index to its name at compile time: reordering kRecentFileArrays stops the build here
// instead of sending photometric paths to another list.
static_assert(std::string_view(kRecentFileArrays[kRecentPhotometricList]) == "RecentPhotometricFiles");

}  // namespace

QString TirselMainWindow::askPhotometricFile() {
  const QStringList& recent = recentLists[kRecentPhotometricList].files;
  // canonicalPath() is empty when the file no longer exists, so a deleted recent file gives the
  // same empty folder as an empty list. Unlike absolutePath(), it also resolves symbolic links.
  const QString folder = recent.isEmpty() ? QString() : QFileInfo(recent.first()).canonicalPath();
  return files->openFileName(this, windowText("Open Photometric file"), folder,
                             windowText("Photometric files (*.ies)"));
}

// Adds to the same list whose first entry sets the starting folder in askPhotometricFile.
void TirselMainWindow::addRecentPhotometricFile(const QString& path) { recentLists[kRecentPhotometricList].add(path); }
