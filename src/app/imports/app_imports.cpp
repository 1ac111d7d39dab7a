// The application's side of imports and appends: what the import routing
// may do, the questions it asks, the scene an append loads into, and the
// drags over the main window.

#include "app/imports/app_imports.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStandardPaths>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/editing/materials/material_commands.h"
#include "app/editing/object_editing_host.h"
#include "app/editing/object_edit_commands.h"
#include "app/imports/app_asset_library.h"
#include "app/imports/file_kinds.h"
#include "app/imports/tirsel_ole_drop_target.h"
#include "app/imports/usd_import_dependencies.h"
#include "app/live_link/remote_update_value.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/tirsel_app.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/dialogs/file_dependencies_dialog.h"
#include "gui/dialogs/mesh_conversion_dialog.h"
#include "gui/dialogs/scene_import_dialog.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/render/viewport_widget.h"
#include "gui/widgets/windows/work_in_progress_popup.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "scene_states/program_scene_states.h"
#include "scene_states/sub_states_manager.h"
#include "undo/action.h"
#include "undo/property_change_actions.h"

namespace {

// A merge as one undo step: undone, the merged objects are hidden, leave
// the scene's panels and the merge is no longer recorded for a save; redone,
// all come back.
class AppendedSceneStep final : public Action {
 public:
  // Expects the merge to be in effect, with `hide` already undone, so that the first call to
  // arrive is undo().
  AppendedSceneStep(std::unique_ptr<Action> hide, std::function<void(bool)> withdraw)
      : hide(std::move(hide)), withdraw(std::move(withdraw)) {}
  // The wrapped step hides objects, so its direction is reversed: undoing it shows them. They show
  // again before withdraw(false) puts their rows and camera slots back.
  int32_t redo() override {
    hide->undo();
    withdraw(false);
    return 0;
  }
  int32_t undo() override {
    hide->redo();
    withdraw(true);
    return 0;
  }
  const char* name() const override { return "Merge Scene"; }

 private:
  std::unique_ptr<Action> hide;
  std::function<void(bool)> withdraw;
};

// The camera slots of an undone append, kept for its redo; the step gone
// (a new scene, the history full) while they are out, they go with it.
struct WithdrawnSlots {
  // Copying is barred because the destructor deletes the slots, and two copies would both claim
  // them.
  WithdrawnSlots() = default;
  WithdrawnSlots(const WithdrawnSlots&) = delete;
  WithdrawnSlots& operator=(const WithdrawnSlots&) = delete;
  // After a redo the list is empty and nothing is deleted here. A slot destroyed elsewhere in the
  // meantime has become a null QPointer and is passed over.
  ~WithdrawnSlots() {
    for (CameraConfig* slot : slots)
      if (slot) slot->deleteLater();
  }
  std::vector<QPointer<CameraConfig>> slots;
};

// `options` may be null when there is no option list to set; setOptionsAsOneStep then skips the
// entry.
struct OptionValue {
  kldx::PropertyList* options;
  const char* key;
  QVariant value;
};

// Sets renderer or post-processing options as one undo step, which marks
// the scene modified; options already holding their values are left out.
void setOptionsAsOneStep(TirselApp& app, std::initializer_list<OptionValue> values) {
  ProgramSceneStates* states = app.savedSceneStates();
  if (!states) return;
  auto change = std::make_unique<CorePropsChangeAction>(*states);
  for (const OptionValue& wanted : values) {
    // A missing list, an unknown key or a value that does not convert drops that one entry, while
    // the others are still set.
    kldx::Property* option = wanted.options ? wanted.options->find(wanted.key) : nullptr;
    const std::optional<kldx::Variant> converted =
        option ? qVariantToVariant(option->value(), wanted.value) : std::nullopt;
    if (!converted || *converted == option->value()) continue;
    change->addChange(option, option->value(), *converted, states->subStatesManager().kindOfProperty(*option));
  }
  // With no difference left no step is pushed, so dropping the image already in use neither adds
  // an undo entry nor marks the scene modified.
  if (change->changes().count() == 0) return;
  change->updateName();
  // The values take effect here, through the same redo() the history uses later, and the step is
  // pushed already done, as in recordAppend().
  change->redo();
  app.pushUndoAction(std::move(change), false);
}

}  // namespace

AppImports::AppImports(TirselApp& app_, bool experimental, bool headless_)
    : app(app_), headless(headless_), imports(*this, experimental) {}

AppImports::~AppImports() = default;

// Has to run before attachWindow(), the window drag handlers and beginAmbrelMaterialDrag(), which
// use windowDrops and assets without testing them.
void AppImports::connectAssetLibrary(AppAssetLibrary& library) {
  assets = &library;
  windowDrops.emplace(imports, TirselDropTarget::Surface::MainWindow,
                      [this](const QPointF& position, Qt::KeyboardModifiers modifiers) {
                        followWindowDrag(position, modifiers);
                      },
                      &library.imports(), this);
}

void AppImports::attachWindow(TirselMainWindow& window) {
  windowOleDrops = std::make_unique<TirselOleDropTarget>(*windowDrops, window);
}

// The OLE target was made on the window, so this belongs before the window's destruction.
// windowDrops stays, and another window can be attached to it.
void AppImports::detachWindow() { windowOleDrops.reset(); }

// Imports change the scene, so they are refused without a renderer, while a scene loads, and while
// an offline job renders or awaits its update. Other offline states do not block them.
bool AppImports::importsAllowed() const {
  if (!app.viewportRenderer() || app.state() == StateLoadingScene) return false;
  const int offlineState = app.currentOfflineJob().offlineState;
  return offlineState != OfflineAwaitingUpdate && offlineState != OfflineRendering;
}

void AppImports::openTestFolder(const QString& path) {
  // The run's images and results go where the program keeps its own files,
  // not into the folder that was dropped: a folder of its own named after
  // the dropped one's name as cleaned ("a/b/" and "a/b/.." name no folder
  // above it).
  const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString name = QFileInfo(cleaned).fileName();
  // Two folders of one name get folders of their own: the name is followed
  // by a short hash of the whole path.
  const QString tag = QString::fromLatin1(
      QCryptographicHash::hash(cleaned.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
  // A folder "scenes" gets "SceneTests/scenes-" and the first eight hex digits of the hash. A file
  // system root has no name of its own and goes under "root", where the hash still tells one drive
  // from another.
  const QString results =
      QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
          .filePath(QStringLiteral("SceneTests/%1-%2").arg(name.isEmpty() ? QStringLiteral("root") : name, tag));
  // The log line is written when the run was accepted, so a refused folder leaves no claim about
  // results.
  if (app.onFileOpenTestDir(path, results))
    kldx::logInfo("Scene test results of \"%s\" go to \"%s\"", path.toUtf8().constData(), results.toUtf8().constData());
}

bool AppImports::startTestSuite(const QString& path) { return app.testSuite().startFromFile(path); }

void AppImports::addTask(std::shared_ptr<BaseTaskInfo> task) { app.addTask(std::move(task)); }

void AppImports::useEnvironmentImage(const QString& path) {
  kldx::PropertyList* options = app.rendererOptions();
  // The switch to the texture and the path form one step, so a single undo brings back both the
  // former source and the former image.
  setOptionsAsOneStep(app, {{options, "env_use_texture", 1},  // "Texture"
                            {options, "env_image_path", path}});
}

void AppImports::useColourLookUpTable(const QString& path) {
  kldx::PropertyList* options = app.postProcessingOptions();
  // Setting the path alone would show nothing while the table is switched off, so both change
  // together and are undone together.
  setOptionsAsOneStep(app, {{options, "lut_path", path}, {options, "apply_lut", true}});
}

int AppImports::dropBehavior() const { return app.appProps().dropBehavior(); }

// Returns one of the dialog's choices. With nobody to ask it answers Cancelled, since either other
// choice would change the scene unasked.
int AppImports::askOpenOrMerge(bool dragDrop) {
  if (app.consoleMode() || headless) {
    app.print(QByteArrayLiteral("Import scene: nobody to ask whether to open or merge; nothing is imported.\n"));
    return TirselImportKLsceneDialog::Cancelled;
  }
  TirselImportKLsceneDialog dialog(app.window(), &app.appProps(), dragDrop);
  dialog.exec();
  return dialog.choice;
}

bool AppImports::confirmFolderRun(const QString& folder) {
  QString text = QStringLiteral("Run the scene tests of the folder \"%1\"? Each scene below it is loaded in turn in "
                                "place of the open scene.")
                     .arg(QDir::toNativeSeparators(folder));
  // The loss of changes is mentioned in this same question, so the user answers once for both the
  // run and the discard.
  if (app.sceneModified()) text += QStringLiteral("\n\nThe unsaved changes to the current scene are lost.");
  return app.ask(QMessageBox::Question, QStringLiteral("Run scene tests?"), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

// True means the caller may go on: at once in console mode or with an unmodified scene, otherwise
// after a Yes.
bool AppImports::confirmDiscardChanges() {
  if (app.consoleMode() || !app.sceneModified()) return true;
  return app.ask(QMessageBox::Question, QStringLiteral("Open new scene and lose changes?"),
                 QStringLiteral("There are unsaved changes to the current scene. Discard them and open the new file?"),
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

FileImportHost::MeshConversion AppImports::askMeshConversion(const QString& path) {
  // Without anyone to ask the file is imported as it is.
  if (app.consoleMode() || headless) return {FileImportHost::MeshConversion::ImportSource, QString()};
  // The cache goes to the program's cache folder, where the import looks
  // for it; its default flip follows the scene's up axis.
  const QString cache = meshCacheCompanion(path);
  // The dialog takes the output path without its suffix, so "cache/bunny.klmesh" is passed as
  // "cache/bunny". This relies on meshCacheCompanion() returning a name that ends in ".klmesh", as
  // the cut goes by length alone.
  TirselParseToKLmeshDialog dialog(app.window(), path.toStdString(), QString(),
                                   {cache.left(cache.size() - QStringLiteral(".klmesh").size()), upAxisIsZ()});
  dialog.exec();
  return {dialog.result, dialog.outputPath};
}

void AppImports::countMeshConversion() {
  if (!app.appProps().telemetryEnabled()) return;
  telemetry::FeaturesUsed& features = app.usageTelemetry().features();
  // The telemetry field is a running count, so it is read and written back one higher: 3 becomes
  // 4.
  features.set_ply2klmesh_conversions(features.ply2klmesh_conversions() + 1);
}

bool AppImports::consoleMode() const { return app.consoleMode(); }

bool AppImports::experimentalImportWarned() const { return app.appProps().assimpExperimentalWarned(); }

void AppImports::setExperimentalImportWarned() { app.appProps().setAssimpExperimentalWarned(true); }

void AppImports::showWarning(const QString& title, const QString& text) {
  app.ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
}

// Works in two parts: missing dependencies are logged in every kind of run, then a run with a
// window lists the preview's objects followed by all dependencies, missing ones flagged.
void AppImports::showUsdDependencies(const QString& path) {
  const std::vector<UsdImportDependency> found = usdImportDependencies(path);
  for (const UsdImportDependency& d : found) {
    if (d.missing) {
      kldx::logWarning("Import: \"%s\" needs \"%s\", which cannot be found.", path.toUtf8().constData(),
                       d.path.toUtf8().constData());
    }
  }
  // Without a window the preview is not parsed: nobody would see it.
  if (app.consoleMode() || headless) return;
  // The objects the file's preview shows come first.
  std::vector<TirselFileDependenciesDialog::Row> rows;
  for (const UsdPreviewObject& object : usdPreviewObjects(path)) {
    QString text = QStringLiteral("%1 (%2)").arg(object.path, object.type);
    // The counts are left out when both are zero. An object drawn with 500 of its 2000 triangles
    // and placed three times reads "/World/Tree (Mesh), 500 of 2000 triangles shown, placed 3
    // times".
    if (object.fullTriangles > 0 || object.drawnTriangles > 0)
      text += TirselApp::tr(", %1 of %2 triangles shown").arg(object.drawnTriangles).arg(object.fullTriangles);
    // One and several placements have separate texts so that each can be translated; a count of
    // zero adds nothing.
    if (object.placements == 1) text += TirselApp::tr(", placed once");
    if (object.placements > 1) text += TirselApp::tr(", placed %1 times").arg(object.placements);
    rows.push_back({TirselApp::tr("Object"), text, false, object.depth});
  }
  // Indexed by the dependency's kind below, so the order must follow the values of that kind, and
  // a new kind needs a new entry here. The texts are translated once, on first use.
  static const QString kKinds[] = {TirselApp::tr("Layer"), TirselApp::tr("Asset"), TirselApp::tr("Sequence")};
  for (const UsdImportDependency& d : found) rows.push_back({kKinds[d.kind], d.path, d.missing});
  // A file with neither preview objects nor dependencies opens no empty dialog.
  if (rows.empty()) return;
  TirselFileDependenciesDialog dialog(app.window(), path, rows);
  dialog.exec();
}

// False tells the caller that no visible window could take the focus.
bool AppImports::focusViewport() {
  TirselMainWindow* const window = app.window();
  if (!window || !window->isVisible()) return false;
  window->setFocus();
  return true;
}

void AppImports::leavePlacementTool() { app.leavePlacementTool(); }

void AppImports::setGizmoDragFlags(bool dragging, bool alignToSurface) {
  app.setGizmoDragFlags(dragging, alignToSurface);
}

// This handler and the three after it need connectAssetLibrary() to have run, since windowDrops is
// empty until then.
void AppImports::onWindowDragEnter(QDragEnterEvent& event) { windowDrops->dragEnter(event); }

void AppImports::onWindowDragMove(QDragMoveEvent& event) { windowDrops->dragMove(event); }

void AppImports::onWindowDragLeave() { windowDrops->dragLeave(); }

void AppImports::onWindowDrop(QDropEvent& event) { windowDrops->drop(event); }

void AppImports::followWindowDrag(const QPointF& position, Qt::KeyboardModifiers modifiers) {
  TirselMainWindow* const window = app.window();
  QWidget* const viewport = window ? window->viewport() : nullptr;
  if (!viewport) return;
  // The drop position is in the window's coordinates while the viewport expects its own. mapFrom()
  // needs the viewport to be a descendant of the window.
  const QPointF local = viewport->mapFrom(window, position);
  // During a drag the viewport gets no mouse moves of its own, so one is made up. It carries no
  // button, so it reads as hovering, and passes the modifiers on so that holding Ctrl or Alt takes
  // effect while dragging.
  const QMouseEvent move(QEvent::MouseMove, local, viewport->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         modifiers);
  app.handleViewportMouse(move);
}

bool AppImports::appendToScene(const QString& path, int32_t partsMask, const AppendLoadOptions& options,
                               AppendLoadInfo& info) {
  ViewportRendering* const renderer = app.viewportRenderer();
  if (!renderer) return false;
  // A merge leaves the view where the user took it.
  const ViewportRendering::CameraPose shown = renderer->renderCameraPose();
  const bool appended = renderer->appendToScene(path, partsMask, options, info);
  // The pose is put back whether or not the append succeeded, as a failed one may already have
  // moved the camera.
  renderer->placeCamera(shown.transform, shown.rollDegrees);
  return appended;
}

// Unlike appendToScene(), this neither saves nor restores the camera pose.
bool AppImports::appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) {
  ViewportRendering* const renderer = app.viewportRenderer();
  return renderer && renderer->appendAssetToScene(request, info);
}

std::vector<std::pair<int32_t, QString>> AppImports::sceneCameras() const {
  const ViewportRendering* const renderer = app.viewportRenderer();
  return renderer ? renderer->sceneCameras() : std::vector<std::pair<int32_t, QString>>{};
}

bool AppImports::upAxisIsZ() const {
  const ViewportRendering* const renderer = app.viewportRenderer();
  return renderer && renderer->upAxisIsZ();
}

KUtils::Vector AppImports::objectPivot(int32_t object) const {
  const ViewportRendering* const renderer = app.viewportRenderer();
  return renderer ? renderer->objectPivot(object) : KUtils::Vector{};
}

// Without a renderer the identity is returned, so a caller that multiplies by the result leaves
// its own transform unchanged.
KUtils::Matrix AppImports::objectMatrix(int32_t object) const {
  const ViewportRendering* const renderer = app.viewportRenderer();
  return renderer ? renderer->objectTransform(object).m : KUtils::Matrix::identity();
}

void AppImports::transformObject(int32_t object, const KUtils::Transform& transform) {
  if (ViewportRendering* const renderer = app.viewportRenderer()) renderer->transformObject(object, transform);
}

void AppImports::selectObject(int32_t object) {
  // With an editing session the selection goes through it, with undo recording suppressed until
  // the end of this block. Without one the renderer is told directly.
  if (AppEditingSession* session = app.editing()) {
    // Registering an append records no step.
    const UndoHistory::Suppression registering(app.undoHistory());
    session->selectExactly({object});
  } else if (ViewportRendering* const renderer = app.viewportRenderer()) {
    renderer->selectOnly(object);
  }
}

// Without an editing session no step is made: the merge stands and cannot be undone. `inEffect` is
// not called here, as the merge is already in effect; it gets false on each undo and true on each
// redo.
void AppImports::recordAppend(const AppendedParts& parts, std::function<void(bool inEffect)> inEffect) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  kldx::ObjectIdTable added;
  // The root alone is listed here, whereas withdrawAppend() gathers the whole subtree itself.
  added.append(parts.root);
  // The step that hides what the append added, taken back at once: the
  // merged objects show.
  std::unique_ptr<Action> hide = session->objectCommands().visibilityStep(added, false);
  hide->undo();
  // Shared because std::function needs a copyable callable and WithdrawnSlots cannot be copied.
  // The closure holds the last reference, so the slots are released when the history drops the
  // step.
  auto kept = std::make_shared<WithdrawnSlots>();
  // `parts` is copied, since the closure outlives this call. It also keeps `this`, so the undo
  // history must not run the step after this object is gone.
  auto withdraw = [this, parts, kept, inEffect = std::move(inEffect)](bool withdrawn) {
    withdrawAppend(parts, withdrawn, kept->slots);
    inEffect(!withdrawn);
  };
  app.pushUndoAction(std::make_unique<AppendedSceneStep>(std::move(hide), std::move(withdraw)), false);
}

// Serves both directions of the merge step. `slots` is filled when the append is withdrawn and
// emptied when it comes back, so the same list has to be passed both times.
void AppImports::withdrawAppend(const AppendedParts& parts, bool withdrawn,
                                std::vector<QPointer<CameraConfig>>& slots) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  std::vector<int32_t> subtree;
  std::set<int32_t> visited;
  appendSubtree(session->objects(), parts.root, subtree, visited);
  // The mark covers each object below the root and not just the root, and the same call clears it
  // again when `withdrawn` is false.
  app.objectStates().mark(subtree, object_state::kWithdrawn, withdrawn);
  if (withdrawn) {
    // The slots go before the rows: a camera object's row that goes takes
    // its slots' tiles with it as a deletion.
    slots = app.withdrawCameraSlots(parts.cameras);
    // Window and outliner are both tested because a run may have neither; the object marks and
    // camera slots are handled regardless.
    if (TirselMainWindow* const window = app.window(); window && window->sceneOutliner())
      window->sceneOutliner()->removeObjectSubtreeRows(parts.root);
  } else {
    // The exchange leaves the kept list empty. Otherwise WithdrawnSlots would delete slots that
    // are back in use once the step leaves the history.
    app.restoreCameraSlots(std::exchange(slots, {}), parts.fileName);
    if (TirselMainWindow* const window = app.window()) window->updateObjectTree(parts.root);
  }
  // Lights may be among the objects that went or came back, so their panel is rebuilt in both
  // directions.
  app.rebuildLightsUI();
}

void AppImports::refreshObjectTree(int32_t object, bool, bool) {
  // New objects are registered with the session before the tree shows them, so that a row the user
  // picks stands for an object the session knows.
  if (AppEditingSession* session = app.editing()) session->registerNewObjects();
  if (TirselMainWindow* const window = app.window()) window->updateObjectTree(object);
}

void AppImports::addAppendedCameraSlot(const QString& name, int32_t camera) {
  app.addAppendedCameraSlot(name, camera);
}

void AppImports::finishCameraSlots(const QString& fileName) { app.finishCameraSlots(fileName); }

void AppImports::rebuildScenePanels() {
  app.rebuildLightsUI();
  app.updateMaterialBrowser();
}

void AppImports::restartFrameClock() { app.restartFrameClock(); }

int32_t AppImports::importPartsMask() const {
  const AppProps& props = app.appProps();
  return appendPartsMask(props.importLights(), props.importMaterials(), props.importGeometry(),
                         props.importCameras());
}

bool AppImports::importWithLoopedAnimation() const { return app.appProps().importWithLoopedAnimation(); }

// Null when no drag source has been set, the same answer as for a source with no material.
kldx::Material* AppImports::draggedBrowserMaterial() { return materialDragSource ? materialDragSource() : nullptr; }

// Without an editing session no assignment starts and no hint is shown.
void AppImports::beginMaterialAssignDrag(kldx::Material* material) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  session->materialCommands().beginDragAssignment(material);
  if (TirselMainWindow* const window = app.window())
    window->showStatusMessage(
        TirselApp::tr("Hold Ctrl to assign to children or Alt to assign to all objects with the same material."), 0);
}

// Gets the package's material from the cache or by importing it, then starts either a decal
// placement or a material assignment, and last the viewport drag. False means that no drag was
// begun, and the user has been told why.
bool AppImports::beginAmbrelMaterialDrag(const AmbrelImportUserParameters& package) {
  AmbrelImport& ambrelImports = assets->imports();
  const QString key = ambrelCacheKey(package);
  // A lambda and not a stored iterator: the import below changes the cache, so the entry is looked
  // up afresh at each use.
  const auto cached = [&] { return ambrelImports.ambrelMaterials().find(key); };
  // Packages of other kinds are cached without a material.
  if (cached() == ambrelImports.ambrelMaterials().end() || cached()->second.material == kldx::kMaterialNoneId) {
    // The inner block ends the busy popup's life before the failure box opens, so the two never
    // show together.
    bool imported = false;
    {
      TirselMainWindow* const window = app.window();
      WorkInProgressPopup busy(TirselApp::tr("Loading Ambrel material..."), window ? window->viewport() : nullptr);
      WorkInProgressPopup::popup(&busy);
      float rowOffset = 0.0f;
      // The import is a single one, so the row offset it asks for starts at zero and its new value
      // is not used afterwards.
      imported = ambrelImports.importAmbrelAsset(package, imports.placementTransform(), false, false, nullptr,
                                                 rowOffset, true);
    }
    if (!imported) {
      showWarning(TirselApp::tr("Failed to import Ambrel asset"),
                  TirselApp::tr("Failed to import Ambrel asset!\nLook for more information in the log.\n\n") +
                      QStringLiteral("ID: ") + package.id);
      return false;
    }
    // The browser takes in the imported material before importedMaterial() searches the scene's
    // materials for it.
    app.updateMaterialBrowser();
  }
  // This can still be null with a cache entry present, namely when the cached id matches none of
  // the scene's materials.
  kldx::Material* const material = assets->importedMaterial(key);
  if (!material) {
    app.showCriticalError(TirselApp::tr("Unexpected: Missing material"), TirselApp::tr("Error"));
    return false;
  }
  // The entry can be read without a test, because importedMaterial() returned a material and does
  // so only for a key found in the cache.
  if (cached()->second.decal) {
    ambrelImports.createDecalForAmbrelMaterial(key);
  } else {
    // An active placement tool is left first, so that it does not react to the same mouse moves as
    // the assignment.
    app.leavePlacementTool();
    beginMaterialAssignDrag(material);
  }
  // Begun last, when the decal or the assignment it moves is in place. Both kinds use the material
  // drag.
  imports.beginViewportDrag(FileImport::DragMaterial);
  return true;
}

void AppImports::endDrag(bool apply) { app.endDrag(apply); }
