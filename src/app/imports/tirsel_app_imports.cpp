// The application's side of imports and appends: what the import routing
// may do, the questions it asks, and the scene an append loads into.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

#include "app/editing/app_editing_session.h"
#include "app/editing/material_commands.h"
#include "app/editing/object_creation.h"
#include "app/tirsel_app.h"
#include "app/imports/usd_import_dependencies.h"
#include "gui/dialogs/asset_download_dialog.h"
#include "gui/dialogs/file_dependencies_dialog.h"
#include "gui/dialogs/mesh_conversion_dialog.h"
#include "gui/dialogs/message_box.h"
#include "gui/dialogs/scene_import_dialog.h"
#include "gui/tirsel_main_window.h"
#include "gui/widgets/work_in_progress_popup.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene_edit_role.h"
#include "props/app_props.h"

void TirselApp::onFileImport(const std::string& path, Qt::KeyboardModifiers modifiers, bool dragDrop,
                             const int* importPartsFlags) {
  imports.importFile(QString::fromStdString(path), modifiers, dragDrop, importPartsFlags);
}

bool TirselApp::importsAllowed() const {
  if (!renderer || state() == StateLoadingScene) return false;
  return offlineJob.offlineState != OfflineAwaitingUpdate && offlineJob.offlineState != OfflineRendering;
}

void TirselApp::openTestFolder(const QString& path) { onFileOpenTestDir(path); }

bool TirselApp::startTestSuite(const QString& path) { return sceneTests.suite().startFromFile(path); }

void TirselApp::useEnvironmentImage(const QString& path) {
  renderer->setRendererOption("env_use_texture", 1);  // "Texture"
  renderer->setRendererOption("env_image_path", path);
}

void TirselApp::useColourLookUpTable(const QString& path) {
  renderer->setRendererOption("lut_path", path);
  renderer->setRendererOption("apply_lut", true);
}

int TirselApp::dropBehavior() const { return props->dropBehavior(); }

int TirselApp::askOpenOrMerge(bool dragDrop) {
  if (console || headless) {
    print(QByteArrayLiteral("Import scene: nobody to ask whether to open or merge; nothing is imported.\n"));
    return TirselImportKLsceneDialog::Cancelled;
  }
  TirselImportKLsceneDialog dialog(mainWindow, props.get(), dragDrop);
  dialog.exec();
  return dialog.choice;
}

bool TirselApp::confirmDiscardChanges() {
  if (console || !sceneModified()) return true;
  return ask(QMessageBox::Question, QStringLiteral("Open new scene and lose changes?"),
             QStringLiteral("There are unsaved changes to the current scene. Discard them and open the new file?"),
             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

FileImportHost::MeshConversion TirselApp::askMeshConversion(const QString& path) {
  // Without anyone to ask the file is imported as it is.
  if (console || headless) return {FileImportHost::MeshConversion::ImportSource, QString()};
  TirselParseToKLmeshDialog dialog(mainWindow, path.toStdString());
  dialog.exec();
  return {dialog.result, dialog.outputPath};
}

void TirselApp::countMeshConversion() {
  if (!props->telemetryEnabled()) return;
  telemetry::FeaturesUsed& features = appTelemetry->usage().features();
  features.set_ply2klmesh_conversions(features.ply2klmesh_conversions() + 1);
}

void TirselApp::onAmbrelBrowser(Qt::DockWidgetArea area) {
  if (!props->telemetryEnabled()) return;
  telemetry::FeaturesUsed& features = appTelemetry->usage().features();
  features.set_ambrel_browser_used(true);
  features.set_ambrel_browser_area(static_cast<uint32_t>(area));
}

bool TirselApp::experimentalImportWarned() const { return props->assimpExperimentalWarned(); }

void TirselApp::setExperimentalImportWarned() { props->setAssimpExperimentalWarned(true); }

void TirselApp::showWarning(const QString& title, const QString& text) {
  ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void TirselApp::showUsdDependencies(const QString& path) {
  const std::vector<UsdImportDependency> found = usdImportDependencies(path);
  for (const UsdImportDependency& d : found) {
    if (d.missing) {
      kldx::logWarning("Import: \"%s\" needs \"%s\", which cannot be found.", path.toUtf8().constData(),
                       d.path.toUtf8().constData());
    }
  }
  // Without a window the preview is not parsed: nobody would see it.
  if (console || headless) return;
  // The objects the file's preview shows come first.
  std::vector<TirselFileDependenciesDialog::Row> rows;
  for (const UsdPreviewObject& object : usdPreviewObjects(path)) {
    QString text = QStringLiteral("%1 (%2)").arg(object.path, object.type);
    if (object.fullTriangles > 0 || object.drawnTriangles > 0)
      text += tr(", %1 of %2 triangles shown").arg(object.drawnTriangles).arg(object.fullTriangles);
    if (object.placements == 1) text += tr(", placed once");
    if (object.placements > 1) text += tr(", placed %1 times").arg(object.placements);
    rows.push_back({tr("Object"), text, false, object.depth});
  }
  static const QString kKinds[] = {tr("Layer"), tr("Asset"), tr("Sequence")};
  for (const UsdImportDependency& d : found) rows.push_back({kKinds[d.kind], d.path, d.missing});
  if (rows.empty()) return;
  TirselFileDependenciesDialog dialog(mainWindow, path, rows);
  dialog.exec();
}

void TirselApp::onWindowDragEnter(QDragEnterEvent& event) { windowDrops.dragEnter(event); }

void TirselApp::onWindowDragMove(QDragMoveEvent& event) { windowDrops.dragMove(event); }

void TirselApp::onWindowDragLeave() { windowDrops.dragLeave(); }

void TirselApp::onWindowDrop(QDropEvent& event) { windowDrops.drop(event); }

kldx::Material* TirselApp::draggedBrowserMaterial() { return materialDragSource ? materialDragSource() : nullptr; }

void TirselApp::beginMaterialAssignDrag(kldx::Material* material) {
  AppEditingSession* session = editing();
  if (!session) return;
  session->materialCommands().beginDragAssignment(material);
  if (mainWindow)
    mainWindow->showStatusMessage(
        tr("Hold Ctrl to assign to children or Alt to assign to all objects with the same material."), 0);
}

bool TirselApp::beginAmbrelMaterialDrag(const AmbrelImportUserParameters& package) {
  const QString key = ambrelCacheKey(package);
  const auto cached = [&] { return ambrelImports.ambrelMaterials().find(key); };
  // Packages of other kinds are cached without a material.
  if (cached() == ambrelImports.ambrelMaterials().end() || cached()->second.material == kldx::kMaterialNoneId) {
    bool imported = false;
    {
      WorkInProgressPopup busy(tr("Loading Ambrel material..."), viewport);
      WorkInProgressPopup::popup(&busy);
      float rowOffset = 0.0f;
      imported = ambrelImports.importAmbrelAsset(package, imports.placementTransform(), false, false, nullptr,
                                                 rowOffset, true);
    }
    if (!imported) {
      showWarning(tr("Failed to import Ambrel asset"),
                  tr("Failed to import Ambrel asset!\nLook for more information in the log.\n\n") +
                      QStringLiteral("ID: ") + package.id);
      return false;
    }
    updateMaterialBrowser();
  }
  kldx::Material* const material = importedAmbrelMaterial(key);
  if (!material) {
    showCriticalError(tr("Unexpected: Missing material"), tr("Error"));
    return false;
  }
  if (cached()->second.decal) {
    ambrelImports.createDecalForAmbrelMaterial(key);
  } else {
    leavePlacementTool();
    beginMaterialAssignDrag(material);
  }
  imports.beginViewportDrag(FileImport::DragMaterial);
  return true;
}

void TirselApp::endDrag(bool apply) {
  imports.endViewportDrag();
  if (AppEditingSession* session = editSession.get(); session && session->materialCommands().dragAssignmentActive()) {
    session->materialCommands().endDragAssignment(apply);
    if (mainWindow) mainWindow->showStatusMessage(QString(), 0);
  }
}

void TirselApp::followWindowDrag(const QPointF& position, Qt::KeyboardModifiers modifiers) {
  if (!viewport || !mainWindow) return;
  const QPointF local = viewport->mapFrom(mainWindow.data(), position);
  const QMouseEvent move(QEvent::MouseMove, local, viewport->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         modifiers);
  handleViewportMouse(move);
}

bool TirselApp::focusViewport() {
  if (!mainWindow || !mainWindow->isVisible()) return false;
  mainWindow->setFocus();
  return true;
}

bool TirselApp::appendToScene(const QString& path, int32_t partsMask, const AppendLoadOptions& options,
                              AppendLoadInfo& info) {
  if (!renderer) return false;
  // A merge leaves the view where the user took it.
  const ViewportRendering::CameraPose shown = renderer->renderCameraPose();
  const bool appended = renderer->appendToScene(path, partsMask, options, info);
  renderer->placeCamera(shown.transform, shown.rollDegrees);
  return appended;
}

namespace {

// The object kind of a decal among new objects.
constexpr int kDecalObjectKind = 5;

}  // namespace

bool TirselApp::appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) {
  return renderer && renderer->appendAssetToScene(request, info);
}

kldx::Material* TirselApp::importedAmbrelMaterial(const QString& key) {
  const auto entry = ambrelImports.ambrelMaterials().find(key);
  if (entry == ambrelImports.ambrelMaterials().end()) return nullptr;
  for (const ListedMaterial& listed : sceneMaterials())
    if (listed.material && listed.material->id == entry->second.material) return listed.material;
  return nullptr;
}

void TirselApp::createDecalObject(const QString& materialName) {
  NewObjectParamsApp params;
  params.decalMaterial = importedAmbrelMaterial(materialName);
  if (params.decalMaterial) onObjectsNew(kDecalObjectKind, params);
}

bool TirselApp::askAmbrelLogin(const QString& text) {
  if (headless || !mainWindow) {
    print(text.toUtf8() + '\n');
    return false;
  }
  TirselMessageBox box(TirselMessageBox::Warning, QStringLiteral("Ambrel Login Required"), text, 0, mainWindow);
  auto* logIn = new QPushButton(QStringLiteral("Log In"));
  logIn->setObjectName(QStringLiteral("primaryButton"));
  box.addCustomButton(logIn, QMessageBox::Ok, QMessageBox::AcceptRole);
  box.setStandardButtons(QMessageBox::Cancel);
  return TirselMessageBox::run(box) == QMessageBox::Ok;
}

void TirselApp::openInBrowser(const QUrl& address) {
  const UrlOpener& open = openUrl ? openUrl : UrlOpener(&QDesktopServices::openUrl);
  open(address);
}

bool TirselApp::browserCertificateRefused() const {
  // Set at start-up when the browser's exception for the certificate failed.
  return qApp && qApp->property("ambrel_cert_exception_failed").toBool();
}

bool TirselApp::askAmbrelQuestion(const QString& title, const QString& text) {
  return ask(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TirselApp::showDownloads(const std::vector<AmbrelMissingPackage>& packages) {
  closeDownloads();
  downloadDialog = new TirselAmbrelDownloadDialog(mainWindow, packages);
  if (!headless) downloadDialog->open();
}

bool TirselApp::refreshDownloads(const std::vector<AmbrelMissingPackage>& packages) {
  if (!downloadDialog) return false;
  downloadDialog->updateProgress(packages);
  // The replay's own event passes leave out user input; the dialog's Cancel
  // must reach it, or a stalled download would hold the window for good.
  QCoreApplication::processEvents();
  // Cancel or the window's close hid the dialog: the wait ends.
  return downloadDialog && (headless || downloadDialog->isVisible());
}

void TirselApp::closeDownloads() { delete downloadDialog.data(); }

std::vector<std::pair<int32_t, QString>> TirselApp::sceneCameras() const {
  return renderer ? renderer->sceneCameras() : std::vector<std::pair<int32_t, QString>>{};
}

bool TirselApp::upAxisIsZ() const { return renderer && renderer->upAxisIsZ(); }

KUtils::Vector TirselApp::objectPivot(int32_t object) const {
  return renderer ? renderer->objectPivot(object) : KUtils::Vector{};
}

KUtils::Matrix TirselApp::objectMatrix(int32_t object) const {
  return renderer ? renderer->objectTransform(object).m : KUtils::Matrix::identity();
}

void TirselApp::transformObject(int32_t object, const KUtils::Transform& transform) {
  if (renderer) renderer->transformObject(object, transform);
}

void TirselApp::selectObject(int32_t object) {
  if (AppEditingSession* session = editing()) {
    // Registering an append records no step.
    const UndoHistory::Suppression registering(undo);
    session->selectExactly({object});
  } else if (renderer) {
    renderer->selectOnly(object);
  }
}

void TirselApp::refreshObjectTree(int32_t object, bool, bool) {
  if (AppEditingSession* session = editing()) session->registerNewObjects();
  if (mainWindow) mainWindow->updateObjectTree(object);
}

int32_t TirselApp::importPartsMask() const {
  return appendPartsMask(props->importLights(), props->importMaterials(), props->importGeometry(),
                         props->importCameras());
}

bool TirselApp::importWithLoopedAnimation() const { return props->importWithLoopedAnimation(); }
