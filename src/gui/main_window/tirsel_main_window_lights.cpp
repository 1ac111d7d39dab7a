// The light lister of the Lights page and its header's commands.

#include <QAbstractButton>
#include <QFileInfo>

#include <string_view>

#include "gui/panels/lights/light_lister.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// The recent list of photometric files among the window's lists.
constexpr size_t kRecentPhotometricList = 5;
// Ties the number to the list's name at compile time: if the array of recent lists is reordered,
// the build stops here instead of photometric files landing in another list.
static_assert(std::string_view(kRecentFileArrays[kRecentPhotometricList]) == "RecentPhotometricFiles");
constexpr size_t kRecentLightTextureList = 6;
static_assert(std::string_view(kRecentFileArrays[kRecentLightTextureList]) == "RecentLightTexture");

}  // namespace

// Has to run before the forwarding methods below, which use the lister without a null test. The
// hooks are filled completely first because they are moved into the lister when it is created.
void TirselMainWindow::connectLightLister() {
  LightLister::WindowHooks hooks;
  hooks.showStatus = [this](const QString& text, int timeoutMs) { showStatusMessage(text, timeoutMs); };
  hooks.modeUsed = [this](int mode) { Q_EMIT lightModeUsed(mode); };
  // The lister receives pointers to the window's own lists, not copies, so those lists must stay
  // in place for as long as it uses them.
  hooks.photometricFiles = &recentLists[kRecentPhotometricList];
  hooks.projectorFiles = &recentLists[kRecentLightTextureList];
  if (PropertyUILinksManager* links = host.propertyLinks()) {
    // Lets the property rows open files through the window's file chooser. The lambda looks up the
    // chooser when it is called.
    links->openFileName = [this](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
      return files->openFileName(parent, caption, folder, filter);
    };
  }
  hooks.showAllLights = [this] { return props.showAllLights(); };
  hooks.showBusy = [this](const QString& text) {
    // A note over the window while the rows are rebuilt.
    lightsBusy = std::make_unique<WorkInProgressPopup>(text, this);
    WorkInProgressPopup::popup(lightsBusy.get());
  };
  // Destroys the note. The next showBusy creates a new one, so the pointer is empty between
  // rebuilds.
  hooks.endBusy = [this] { lightsBusy.reset(); };
  lights = std::make_unique<LightLister>(host, panelParts.lightLister, std::move(hooks));
  if (panelParts.ungroupLights != nullptr)
    connect(panelParts.ungroupLights, &QAbstractButton::clicked, this,
            &TirselMainWindow::onUngroupSelectedLights_internal);
  connect(&props, &AppProps::showAllLightsChanged, this, &TirselMainWindow::onShowAllLightsChanged);
  // Length rows show the unit of the scene's metres per unit.
  connect(&host.sceneProps(), &SceneProps::renderMetersScaleChanged, this, [this] {
    // The links manager is fetched anew on each change of scale and may be null, in which case
    // there are no rows to mark.
    if (PropertyUILinksManager* links = host.propertyLinks()) links->markAllRows(RefreshLabels | RefreshValue);
  });
}

void TirselMainWindow::onShowAllLightsChanged(bool showAll) { lights->onShowAllLightsChanged(showAll); }


void TirselMainWindow::rebuildLightsPanel() { lights->rebuild(); }

void TirselMainWindow::onLightsMode_internal(int mode) { lights->onLightsMode(mode); }

void TirselMainWindow::onToggleAllLights_internal(bool lightsOn) { lights->onToggleAllLights(lightsOn); }

void TirselMainWindow::onExpandAllLights_internal(bool expand) { lights->onExpandAllLights(expand); }

void TirselMainWindow::onUngroupSelectedLights_internal() { lights->onUngroupSelectedLights(); }

void TirselMainWindow::sortLights() { lights->resort(); }



QString TirselMainWindow::askPhotometricFile() {
  const QStringList& recent = recentLists[kRecentPhotometricList].files;
  // Starts in the folder of the list's first file: /lights/a/spot.ies leads to /lights/a. With no
  // recent files, or when that file no longer exists, the folder is empty.
  const QString folder = recent.isEmpty() ? QString() : QFileInfo(recent.first()).canonicalPath();
  return files->openFileName(this, windowText("Open Photometric file"), folder,
                             windowText("Photometric files (*.ies)"));
}

void TirselMainWindow::addRecentPhotometricFile(const QString& path) { recentLists[kRecentPhotometricList].add(path); }
