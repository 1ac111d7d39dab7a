/*
 * Builds the lists of the side pages and carries changes between them, the host and the window.
 * The connect methods mostly fill a set of hooks, hand it to a new widget and place that widget on
 * its page; the smaller methods then forward to the widgets. connectLists has to run before those,
 * because the light lister, the outliner and the scene-states panel are mostly used without a null
 * test. The material browser and the camera lister may be absent and are tested. A selection
 * change reaches onSelectionAvailable either through the outliner's hook or from
 * updateObjectSelection.
 */
#include "gui/main_window/window_side_pages.h"

#include <QMainWindow>
#include <QAbstractButton>
#include <QBoxLayout>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "gui/browsers/material_browser.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/main_window/window_menus.h"
#include "gui/panels/main_window_panels.h"
#include "gui/main_window/window_host.h"
#include "gui/object_panels/object_list_widget.h"
#include "gui/object_panels/object_panel_factory.h"
#include "gui/panels/camera/camera_lister_header.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/panels/side_pages.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/property_links/recent_files_and_menu.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/layout/tab.h"
#include "gui/widgets/windows/work_in_progress_popup.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// The outliner's object kind of lights.
constexpr int kOutlinedLightKind = 1;
constexpr size_t kRecentMaskTextureList = 7;
// The index is a bare position in kRecentFileArrays, so a reordering of that array stops the build
// here instead of silently picking another list.
static_assert(std::string_view(kRecentFileArrays[kRecentMaskTextureList]) == "RecentMaskTextures");

// The recent list of photometric files among the window's lists.
constexpr size_t kRecentPhotometricList = 5;
static_assert(std::string_view(kRecentFileArrays[kRecentPhotometricList]) == "RecentPhotometricFiles");
constexpr size_t kRecentLightTextureList = 6;
static_assert(std::string_view(kRecentFileArrays[kRecentLightTextureList]) == "RecentLightTexture");

// The import parts of the browser's import button: materials only.
constexpr int kImportMaterialParts = 4;
// The recent preview scenes of the thumbnails, "RecentMtlThumbnailKlscene".
constexpr size_t kRecentThumbnailSceneList = 4;
// The recent environment images, "RecentEnvs".
constexpr size_t kRecentThumbnailEnvironmentList = 2;

// The right side bar shows `page`, its tab `key` current.
void showRightPage(const MainWindowPanelWidgets& panels, QWidget* page, const QString& key) {
  auto* pages = qobject_cast<QStackedWidget*>(panels.rightSideBar);
  if (pages == nullptr || page == nullptr) return;
  // The page changes even when no tab carries the key; the tab bar is then left as it was.
  pages->setCurrentWidget(page);
  if (TirselSideBar* tabs = panels.rightTabs; tabs != nullptr)
    if (const int tab = tabs->tabIndexForKey(key); tab >= 0) tabs->setCurrentIndex(tab);
}

}  // namespace

WindowSidePages::WindowSidePages(WindowShell& window_, WindowHost& host_, AppProps& props_,
                                 MainWindowPanelWidgets& parts, WindowMenus& menus_)
    : WindowArea(window_, host_, props_), panelParts(parts), menus(menus_) {}

// Defined here because the unique_ptr members hold types that the header only declares; deleting
// them needs the full definitions included above.
WindowSidePages::~WindowSidePages() = default;

void WindowSidePages::connectLists() {
  connectLightLister();
  connectOutliner();
  connectSceneStates();
  connectMaterialBrowser();
}

void WindowSidePages::clearLists() {
  lights->clear();
  outliner->clear();
  // The browser is null when the host offers no material browsing or the window has no Materials
  // page.
  if (materials != nullptr) materials->fill({});
}

void WindowSidePages::connectOutliner() {
  TirselSceneOutlinerWidget::Hooks hooks;
  hooks.createObject = [this](int kind, const NewLightRequest& light) { host.onObjectsNew(kind, light); };
  // Only an explicit Yes allows the deletion; whatever else the box returns counts as a refusal.
  hooks.confirmDelete = [this] {
    return window.ask(QMessageBox::Question, TirselSceneOutlinerWidget::tr("Confirm delete"),
               TirselSceneOutlinerWidget::tr("This action is irreversible (no undo). Continue?"),
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  hooks.showInfo = [this](const QString& title, const QString& text) {
    window.ask(QMessageBox::Information, title, text, QMessageBox::Ok);
  };
  hooks.showWarning = [this](const QString& title, const QString& text) {
    window.ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
  };
  hooks.selectionAvailable = [this](bool available) { onSelectionAvailable(available); };
  hooks.makeDetailsPanel = [this](int32_t id, int kind, QWidget& box) -> QWidget* {
    // Lights take their details panel from the light lister, other kinds from the panel factory.
    // The result is null when there is no lister or the host has no object for the id.
    if (kind == kOutlinedLightKind) return lights ? lights->makeDetailsPanel(id, box) : nullptr;
    kldx::MovableObject* object = host.panelObject(id);
    return object != nullptr ? makeObjectPanel(*object, objectPanelServices(), box) : nullptr;
  };
  // The tree's events still come while the window goes: these reach the
  // host, which outlives it.
  hooks.picking = [&host = host] { return host.objectListPickingActive(); };
  // The capture binds the host itself, so the call does not go through this object.
  hooks.pickObject = [&host = host](int32_t id, bool remove) { host.pickIntoObjectList(id, remove); };
  hooks.hoverPickObject = [&host = host](int32_t id) { return host.objectListAccepts(id); };
  hooks.endPicking = [&host = host] {
    if (ObjectListPicking* picking = host.objectListPicking()) picking->startObjectListPicking(nullptr);
  };
  hooks.showStatus = [this](const QString& text, int timeoutMs) { window.showStatusMessage(text, timeoutMs); };
  // A deleted camera object takes its saved cameras' tiles with it.
  hooks.forgetObject = [this](int32_t id) {
    // Tested at the time of the call, since the camera lister is made by connectCameraLister and
    // stays null when the Camera page has no grid.
    if (cameraListerWidget != nullptr) cameraListerWidget->deleteCamerasOfSceneObject(id);
  };
  QWidget* page = panelParts.objectsPage;
  outliner = new TirselSceneOutlinerWidget(host, std::move(hooks), page);
  // The outliner is made even without a page, because other methods call it unchecked; only its
  // placement is skipped. The tree has the stretch, so spare height goes to it and not to the
  // details box below.
  if (page != nullptr) {
    QBoxLayout& column = sidePageColumn(*page);
    column.insertWidget(0, outliner, 1);
    column.insertWidget(1, &outliner->detailsBox());
  }
}

ObjectPanelServices WindowSidePages::objectPanelServices() {
  ObjectPanelServices services;
  services.links = host.propertyLinks();
  services.picking = host.objectListPicking();
  // Made on the first call and reused by later panels. The services carry a plain pointer, so the
  // menu stays owned by this object.
  if (!maskTextureMenu) maskTextureMenu = std::make_unique<RecentFilesAndMenu>(window.recentFileLists()[kRecentMaskTextureList]);
  services.recentMaskTextures = maskTextureMenu.get();
  services.clipperMeshSelected = [this](int32_t id) { host.onClipperMeshSelected(id); };
  return services;
}

void WindowSidePages::updateObjectTree(int32_t objectId) { outliner->updateObjectTree(objectId); }

void WindowSidePages::updateObjectParent(int32_t uid, bool setAsCurrent) {
  outliner->updateObjectParent(uid, setAsCurrent);
}

void WindowSidePages::showObjectsVisible(const std::vector<int32_t>& ids, bool visible) {
  outliner->showObjectsVisible(ids, visible);
}

void WindowSidePages::removeObjectRows(const std::vector<int32_t>& ids) { outliner->removeObjectRows(ids); }

void WindowSidePages::setLockedObject(int32_t objectId) { outliner->setLockedObject(objectId); }

// Id 0 counts as a locked object; a negative id such as -1 means unlocked.
bool WindowSidePages::outlinerLocked() const { return outliner->lockedObjectId() >= 0; }

void WindowSidePages::updateObjectName(int32_t uid) {
  outliner->updateObjectName(uid, host.outlinedName(uid));
  lights->updateLightName(uid);
}

// Note that selectObjects takes the deselected ids first. When its result is not 2, availability
// comes from the host's whole selection and not from `selected`: if one of three selected objects
// is deselected, `selected` is empty, yet two objects remain and the buttons must stay enabled.
void WindowSidePages::updateObjectSelection(const std::vector<int32_t>& selected,
                                             const std::vector<int32_t>& deselected) {
  lights->updateLightSelection(selected, deselected);
  // The outliner reports its own changes as it makes them.
  if (outliner->selectObjects(deselected, selected) != 2) onSelectionAvailable(!host.selectedObjectIds().empty());
}

void WindowSidePages::connectSceneStates() {
  TirselSceneStatesWidget::Hooks hooks;
  hooks.openCreateDialog = [this] { window.onCreateSceneStateButtonClicked(false); };
  hooks.warn = [this](const QString& title, const QString& text) {
    window.ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
  };
  // The labels decide what the answers mean: Yes keeps the sub-states and No deletes them. Read
  // the result by these labels and not by the wording of the question.
  hooks.askKeepSubStates = [this] {
    return window.messageBoxes().showLabelled(
        QMessageBox::Warning, &window.widget(), windowTitleText(),
        TirselSceneStatesWidget::tr("You're about to delete a scene state.\nDo you want to delete the associated "
                                    "sub-states that are ONLY referenced in this scene state?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        {{QMessageBox::Yes, TirselSceneStatesWidget::tr("Keep sub-states"), QStringLiteral("primaryButton")},
         {QMessageBox::No, TirselSceneStatesWidget::tr("Delete sub-states"), QStringLiteral("primaryRedButton")}});
  };
  QWidget* page = panelParts.statesPage;
  sceneStates = new TirselSceneStatesWidget(host, std::move(hooks), page);
  if (page != nullptr) sidePageColumn(*page).addWidget(sceneStates, 1);
  // The editors belong to the panel just made, so they can be placed only after it exists.
  placeSubStateEditors();
  sceneStates->refreshFromModel();
}

// Three kinds find their page by its position: environment and lights are pages 0 and 1 on the
// right, post-processing is page 1 on the left. Reordering those pages means changing the numbers
// here. A side bar of another type, or an index past the last page, gives null and that editor is
// not placed.
void WindowSidePages::placeSubStateEditors() {
  auto* right = qobject_cast<QStackedWidget*>(panelParts.rightSideBar);
  auto* left = qobject_cast<QStackedWidget*>(panelParts.leftSideBar);
  // Each kind's editor heads its type page, below the page's caption.
  const std::pair<SubStateType, QWidget*> pages[] = {
      {SubStateType::Environment, right != nullptr ? right->widget(0) : nullptr},
      {SubStateType::Lights, right != nullptr ? right->widget(1) : nullptr},
      {SubStateType::Objects, panelParts.objectsPage},
      {SubStateType::Materials, panelParts.materialsPage},
      {SubStateType::PostProcessing, left != nullptr ? left->widget(1) : nullptr},
  };
  for (const auto& [kind, typePage] : pages) {
    if (typePage == nullptr) continue;
    TirselSubStateWidget& editor = sceneStates->subStateEditor(kind);
    sidePageTab(*typePage).headerLayout->addWidget(&editor, 1, 0, 1, 2);
    // Adding a widget to a layout can change its parent, and Qt hides a widget when its parent
    // changes, so the editor is shown explicitly.
    editor.show();
  }
}

void WindowSidePages::refreshSceneStatesPanel() {
  sceneStates->refreshFromModel();
  // The cameras' and groups' choosers name their states from the list.
  if (cameraListerWidget != nullptr) cameraListerWidget->refreshSceneStateNames();
}

void WindowSidePages::connectLightLister() {
  LightLister::WindowHooks hooks;
  hooks.showStatus = [this](const QString& text, int timeoutMs) { window.showStatusMessage(text, timeoutMs); };
  hooks.modeUsed = [this](int mode) { window.emitLightModeUsed(mode); };
  // These point into the window's own lists, the same storage that addRecentPhotometricFile adds
  // to, so the lists must stay in place while the lister uses them.
  hooks.photometricFiles = &window.recentFileLists()[kRecentPhotometricList];
  hooks.projectorFiles = &window.recentFileLists()[kRecentLightTextureList];
  // The same manager is handed to the outliner's object panels, so the file dialog set here
  // reaches beyond the light rows.
  if (PropertyUILinksManager* links = host.propertyLinks()) {
    links->openFileName = [this](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
      return window.fileDialogs().openFileName(parent, caption, folder, filter);
    };
  }
  // Read from the properties at each call, so the lister sees the current setting and not a copy
  // taken now.
  hooks.showAllLights = [this] { return props.showAllLights(); };
  hooks.showBusy = [this](const QString& text) {
    // A note over the window while the rows are rebuilt.
    lightsBusy = std::make_unique<WorkInProgressPopup>(text, &window.widget());
    WorkInProgressPopup::popup(lightsBusy.get());
  };
  // Destroys the note; when none is up, this has no effect.
  hooks.endBusy = [this] { lightsBusy.reset(); };
  // Has to come before the connections below, whose slots use `lights` without a test.
  lights = std::make_unique<LightLister>(host, panelParts.lightLister, std::move(hooks));
  if (panelParts.ungroupLights != nullptr)
    connect(panelParts.ungroupLights, &QAbstractButton::clicked, this,
            &WindowSidePages::onUngroupSelectedLights_internal);
  connect(&props, &AppProps::showAllLightsChanged, this, &WindowSidePages::onShowAllLightsChanged);
  // Length rows show the unit of the scene's metres per unit.
  connect(&host.sceneProps(), &SceneProps::renderMetersScaleChanged, this, [this] {
    // The manager is fetched anew at each change, and a host without one is simply skipped.
    if (PropertyUILinksManager* links = host.propertyLinks()) links->markAllRows(RefreshLabels | RefreshValue);
  });
}

void WindowSidePages::onShowAllLightsChanged(bool showAll) { lights->onShowAllLightsChanged(showAll); }

void WindowSidePages::rebuildLightsPanel() { lights->rebuild(); }

void WindowSidePages::onLightsMode_internal(int mode) { lights->onLightsMode(mode); }

void WindowSidePages::onToggleAllLights_internal(bool lightsOn) { lights->onToggleAllLights(lightsOn); }

void WindowSidePages::onExpandAllLights_internal(bool expand) { lights->onExpandAllLights(expand); }

void WindowSidePages::onUngroupSelectedLights_internal() { lights->onUngroupSelectedLights(); }

void WindowSidePages::sortLights() { lights->resort(); }

QString WindowSidePages::askPhotometricFile() {
  const QStringList& recent = window.recentFileLists()[kRecentPhotometricList].files;
  // canonicalPath drops the file name and resolves links, so /data/ies/lamp.ies gives /data/ies.
  // It is empty when that file no longer exists, and the dialog then gets no folder, just as with
  // an empty recent list.
  const QString folder = recent.isEmpty() ? QString() : QFileInfo(recent.first()).canonicalPath();
  return window.fileDialogs().openFileName(&window.widget(), windowText("Open Photometric file"), folder,
                             windowText("Photometric files (*.ies)"));
}

void WindowSidePages::addRecentPhotometricFile(const QString& path) { window.recentFileLists()[kRecentPhotometricList].add(path); }

void WindowSidePages::connectMaterialBrowser() {
  MaterialBrowsing* browsing = host.materialBrowsing();
  QWidget* page = panelParts.materialsPage;
  // Leaving here keeps `materials` null, which is why the methods that use the browser test it
  // first.
  if (browsing == nullptr || page == nullptr) return;
  auto* box = new TirselGroupBox(windowText("Material lister"), sidePageTab(*page).firstPageLayout()->parentWidget());
  box->setObjectName(QStringLiteral("materialLister"));
  auto* inside = new TirselGroupBoxLayout(box);
  materials = new TirselMaterialBrowserWidget(*browsing, box);
  materials->setRecentPreviewScenes(window.recentFileLists()[kRecentThumbnailSceneList]);
  materials->setRecentEnvironments(window.recentFileLists()[kRecentThumbnailEnvironmentList]);
  inside->addWidget(materials);
  // The box takes the page's height below the sub-state editor and the
  // clay mode area.
  QGridLayout* grid = sidePageTab(*page).firstPageLayout();
  // Read before the box is added, since adding it makes the grid grow. With 3 rows, rows 0 to 2
  // lose their stretch and the box goes into row 3 with stretch 1, across the full width of the
  // grid.
  const int row = grid->rowCount();
  for (int r = 0; r < row; ++r) grid->setRowStretch(r, 0);
  grid->addWidget(box, row, 0, 1, std::max(1, grid->columnCount()));
  grid->setRowStretch(row, 1);
  // The import parts are passed by address; the constant lives at namespace scope, so the pointer
  // remains valid after the handler returns.
  connect(materials, &TirselMaterialBrowserWidget::importRequested, this,
          [this] { menus.onFileImport(&kImportMaterialParts); });
}

void WindowSidePages::refreshMaterialBrowser() {
  if (materials != nullptr) materials->refill();
}

// Without a browser the answer is false, the same as when no thumbnail is pending.
bool WindowSidePages::renderNextThumbnail() { return materials != nullptr && materials->renderNextThumbnail(); }

// Can be called before the browser exists, because connectLists makes the outliner, whose hook
// leads here, ahead of it.
void WindowSidePages::onSelectionAvailable(bool selectionAvailable) {
  if (panelParts.ungroupLights != nullptr) panelParts.ungroupLights->setEnabled(selectionAvailable);
  if (materials != nullptr) materials->setObjectSelected(selectionAvailable);
}

void WindowSidePages::showObjectsTab() { showRightPage(panelParts, panelParts.objectsPage, QStringLiteral("Objects")); }

void WindowSidePages::showMaterialsTab() {
  showRightPage(panelParts, panelParts.materialsPage, QStringLiteral("Materials"));
}

kldx::Material* WindowSidePages::browserMaterialForDecal(bool onlyWhenShown) const {
  if (materials == nullptr) return nullptr;
  const auto* pages = qobject_cast<QStackedWidget*>(panelParts.rightSideBar);
  // Being the current page is not enough: a stack keeps its current page while it is hidden
  // itself, so its visibility counts too.
  const bool shown = pages != nullptr && panelParts.materialsPage != nullptr &&
                     pages->currentWidget() == panelParts.materialsPage && pages->isVisible();
  // Reads as (!onlyWhenShown || shown) ? material : null. With `onlyWhenShown` true and the
  // Objects page in front the result is null; with false the current material is returned
  // whichever page is in front.
  return !onlyWhenShown || shown ? materials->currentMaterial() : nullptr;
}

void WindowSidePages::connectCameraLister() {
  // The camera lister below its tools, which gain its new-group button.
  if (QGridLayout* grid = panelParts.cameraListerGrid; grid != nullptr) {
    cameraListerWidget = new TirselCameraLister(host.cameraListerHost(), grid->parentWidget());
    // The header takes a reference to the lister, so the lister is made first.
    cameraHeader = std::make_unique<CameraListerHeader>(*cameraListerWidget, *grid->parentWidget());
    // A camera deleted from its tile takes its scene object with it.
    cameraListerWidget->deleteSceneObject = [this](int32_t id) {
      if (outliner != nullptr) outliner->deleteObjectsById({id});
    };
    grid->addWidget(cameraHeader->row(), 2, 0);
    grid->addWidget(cameraListerWidget, 3, 0);
    // Beside the tools, the button that makes a camera group.
    auto* newGroup = new QPushButton(grid->parentWidget());
    const QString icon = QStringLiteral(":/res/icons/group_create_icon.svg");
    newGroup->setIcon(QIcon(icon));
    // A QIcon does not give back the file it was loaded from, so the path is kept on the button as
    // well.
    newGroup->setProperty(kIconPathProperty, icon);
    newGroup->setToolTip(windowText("Create a camera group"));
    newGroup->setObjectName(QStringLiteral("newCameraGroup"));
    newGroup->setFixedSize(20, 20);
    newGroup->setIconSize(QSize(20, 20));
    grid->addWidget(newGroup, 0, 1);
    // The empty qOverload picks the onCreateGroup that takes no arguments, so the button's checked
    // flag is dropped. Qt runs directly connected slots in the order they were connected, so the
    // group is requested before the window emits its signal; keep these two lines in this order.
    connect(newGroup, &QPushButton::clicked, cameraListerWidget, qOverload<>(&TirselCameraLister::onCreateGroup));
    connect(newGroup, &QPushButton::clicked, this, [this] { window.emitCameraGroupCreated(); });
  }
}
