// The application's side of imports and appends: what the import routing
// may do, the questions it asks, and the scene an append loads into.

#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include "app/app_editing_session.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "kldx/render_log.h"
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

bool TirselApp::startTestSuite(const QString& path) { return testRunner.startFromFile(path); }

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
  const QString title = dragDrop ? QStringLiteral("Dropped scene") : QStringLiteral("Import scene");
  const QString text = QStringLiteral("Open the file as the new scene, or merge it into the current one?");
  if (console || headless) {
    print((title + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8());
    return 0;
  }
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Cancel, mainWindow);
  QPushButton* open = box.addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
  QPushButton* place = box.addButton(QStringLiteral("Place"), QMessageBox::AcceptRole);
  QPushButton* merge = box.addButton(QStringLiteral("Merge"), QMessageBox::AcceptRole);
  box.exec();
  const QAbstractButton* chosen = box.clickedButton();
  return chosen == open ? 1 : chosen == place ? 2 : chosen == merge ? 3 : 0;
}

bool TirselApp::confirmDiscardChanges() {
  if (console || !sceneModified()) return true;
  return ask(QMessageBox::Question, QStringLiteral("Open new scene and lose changes?"),
             QStringLiteral("There are unsaved changes to the current scene. Discard them and open the new file?"),
             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

FileImportHost::MeshConversion TirselApp::askMeshConversion(const QString& path) {
  kldx::logError("The mesh converter is missing: '%s' cannot be converted to a mesh cache.", path.toUtf8().constData());
  return {};
}

void TirselApp::countMeshConversion() {
  if (!props->telemetryEnabled()) return;
  telemetry::FeaturesUsed& features = usage.features();
  features.set_ply2klmesh_conversions(features.ply2klmesh_conversions() + 1);
}

bool TirselApp::experimentalImportWarned() const { return props->assimpExperimentalWarned(); }

void TirselApp::setExperimentalImportWarned() { props->setAssimpExperimentalWarned(true); }

void TirselApp::showWarning(const QString& title, const QString& text) {
  ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void TirselApp::onWindowDragEnter(QDragEnterEvent& event) { windowDrops.dragEnter(event); }

void TirselApp::onWindowDragMove(QDragMoveEvent& event) { windowDrops.dragMove(event); }

void TirselApp::onWindowDragLeave() { windowDrops.dragLeave(); }

void TirselApp::onWindowDrop(QDropEvent& event) { windowDrops.drop(event); }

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
  return renderer && renderer->appendToScene(path, partsMask, options, info);
}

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
