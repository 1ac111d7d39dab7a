// The application's side of imports and appends: what the import routing
// may do, the questions it asks, and the scene an append loads into.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "app/app_editing_session.h"
#include "app/material_commands.h"
#include "app/object_creation.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "kldx/render_log.h"
#include "props/app_props.h"

// Connects the import code to the rest of the application: it says whether an import may start,
// puts questions to the user, and passes appends and object edits to the renderer or the edit
// session. Window drag events go to windowDrops, while a material drag runs through the edit
// session from beginMaterialAssignDrag to endDrag. Download progress lives in one dialog, which
// showDownloads creates, refreshDownloads updates and closeDownloads deletes. Many methods can run
// without a renderer, main window or session and then return a neutral answer or do nothing.
void TirselApp::onFileImport(const std::string& path, Qt::KeyboardModifiers modifiers, bool dragDrop,
                             const int* importPartsFlags) {
  imports.importFile(QString::fromStdString(path), modifiers, dragDrop, importPartsFlags);
}

// Refuses while there is no renderer, while a scene is loading, and while the offline job is
// rendering or awaiting an update.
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

// Returns 1 for open, 2 for place, 3 for merge and 0 for cancel. In console or headless mode
// nobody can answer, so the question is only printed and the result is 0.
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
  // The three added buttons share AcceptRole, so the role cannot tell them apart; the clicked
  // button's pointer does. Cancel matches none of them and gives 0.
  const QAbstractButton* chosen = box.clickedButton();
  return chosen == open ? 1 : chosen == place ? 2 : chosen == merge ? 3 : 0;
}

// True means the caller may go on. An unmodified scene needs no question, and console mode goes on
// without asking even when there are changes. In the dialog, any answer but Yes keeps the current
// scene.
bool TirselApp::confirmDiscardChanges() {
  if (console || !sceneModified()) return true;
  return ask(QMessageBox::Question, QStringLiteral("Open new scene and lose changes?"),
             QStringLiteral("There are unsaved changes to the current scene. Discard them and open the new file?"),
             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// No conversion is run here: the failure is logged and a default-constructed result goes back to
// the caller.
FileImportHost::MeshConversion TirselApp::askMeshConversion(const QString& path) {
  kldx::logError("The mesh converter is missing: '%s' cannot be converted to a mesh cache.", path.toUtf8().constData());
  return {};
}

void TirselApp::countMeshConversion() {
  if (!props->telemetryEnabled()) return;
  telemetry::FeaturesUsed& features = usage.features();
  features.set_ply2klmesh_conversions(features.ply2klmesh_conversions() + 1);
}

// The area is overwritten on each call, so the usage record holds the latest one, as the numeric
// value of the Qt enum.
void TirselApp::onAmbrelBrowser(Qt::DockWidgetArea area) {
  if (!props->telemetryEnabled()) return;
  telemetry::FeaturesUsed& features = usage.features();
  features.set_ambrel_browser_used(true);
  features.set_ambrel_browser_area(static_cast<uint32_t>(area));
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

kldx::Material* TirselApp::draggedBrowserMaterial() { return materialDragSource ? materialDragSource() : nullptr; }

void TirselApp::beginMaterialAssignDrag(kldx::Material* material) {
  AppEditingSession* session = editing();
  if (!session) return;
  session->materialCommands().beginDragAssignment(material);
  if (mainWindow)
    mainWindow->showStatusMessage(
        tr("Hold Ctrl to assign to children or Alt to assign to all objects with the same material."), 0);
}

// Reads editSession directly instead of calling editing(), so that ending a drag never creates a
// session. The status text is cleared only if a material assignment was active, which leaves other
// messages alone when some other drag ends.
void TirselApp::endDrag(bool apply) {
  imports.endViewportDrag();
  if (AppEditingSession* session = editSession.get(); session && session->materialCommands().dragAssignmentActive()) {
    session->materialCommands().endDragAssignment(apply);
    if (mainWindow) mainWindow->showStatusMessage(QString(), 0);
  }
}

// Qt sends drag events instead of mouse moves during a drag and drop, so a move without buttons is
// built here and given to the viewport's normal mouse handling. The position arrives in main
// window coordinates and must be mapped to the viewport first.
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

namespace {

// The object kind of a decal among new objects.
constexpr int kDecalObjectKind = 5;
// The download bar's range.
constexpr int kDownloadSteps = 1000;

}  // namespace

bool TirselApp::appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) {
  return renderer && renderer->appendAssetToScene(request, info);
}

void TirselApp::createDecalObject(const QString& materialName) {
  NewObjectParamsApp params;
  params.materialName = materialName;
  onObjectsNew(kDecalObjectKind, params);
}

// Returns true only when Log In was clicked. Without a window to ask in, the text is printed and
// the answer is the same as for Cancel.
bool TirselApp::askAmbrelLogin(const QString& text) {
  if (headless || !mainWindow) {
    print(text.toUtf8() + '\n');
    return false;
  }
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Ambrel Login Required"), text, QMessageBox::NoButton,
                  mainWindow);
  box.setIconPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  QPushButton* logIn = box.addButton(QStringLiteral("Log In"), QMessageBox::AcceptRole);
  logIn->setObjectName(QStringLiteral("primaryButton"));
  box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("secondaryButton"));
  box.exec();
  return box.clickedButton() == logIn;
}

void TirselApp::openInBrowser(const QUrl& address) {
  // The const reference keeps a temporary opener alive until the call below is done. A set openUrl
  // takes precedence over the desktop's own handler.
  const UrlOpener& open = openUrl ? openUrl : UrlOpener(&QDesktopServices::openUrl);
  open(address);
}

// A property that was never set converts to false, so the refusal has to be recorded explicitly.
bool TirselApp::browserCertificateRefused() const {
  // Set at start-up when the browser's exception for the certificate failed.
  return qApp && qApp->property("ambrel_cert_exception_failed").toBool();
}

bool TirselApp::askAmbrelQuestion(const QString& title, const QString& text) {
  return ask(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TirselApp::showDownloads(const std::vector<AmbrelMissingPackage>& packages) {
  // An earlier dialog must go first, because the assignment below would drop the only pointer to
  // it held here.
  closeDownloads();
  downloadProgress = new QProgressDialog(QStringLiteral("Downloading %1 Ambrel packages...").arg(packages.size()),
                                         QStringLiteral("Cancel"), 0, kDownloadSteps, mainWindow);
  downloadProgress->setWindowModality(Qt::NonModal);
  downloadProgress->setMinimumDuration(0);
  // The dialog object exists in headless mode too, since refreshDownloads reports false when there
  // is none.
  if (!headless) downloadProgress->show();
}

// Returns false once the dialog is cancelled or gone, which tells the caller to stop.
bool TirselApp::refreshDownloads(const std::vector<AmbrelMissingPackage>& packages) {
  if (!downloadProgress || downloadProgress->wasCanceled()) return false;
  uint64_t size = 0;
  uint64_t downloaded = 0;
  for (const AmbrelMissingPackage& package : packages) {
    size += package.size;
    // Each package counts for at most its own size, so an overrun cannot hide what another still
    // lacks. With sizes 300 and 100 and downloads of 150 and 120, the sum is 250 of 400 and the
    // bar stands at 625 of 1000.
    downloaded += std::min(package.downloaded, package.size);
  }
  // A total size of zero would divide by zero, so the bar stays at 0. The arithmetic is in double
  // because integer division would lose the fraction.
  downloadProgress->setValue(size == 0 ? 0 : static_cast<int>(static_cast<double>(downloaded) * kDownloadSteps / static_cast<double>(size)));
  // The replay's own event passes leave out user input; the dialog's Cancel
  // must reach it, or a stalled download would hold the window for good.
  QCoreApplication::processEvents();
  // The pointer is tested again because the events just processed may have cancelled or deleted
  // the dialog.
  return downloadProgress && !downloadProgress->wasCanceled();
}

// Deleting null does nothing, so this may be called with no dialog open, as showDownloads does the
// first time.
void TirselApp::closeDownloads() { delete downloadProgress.data(); }

std::vector<std::pair<int32_t, QString>> TirselApp::sceneCameras() const {
  return renderer ? renderer->sceneCameras() : std::vector<std::pair<int32_t, QString>>{};
}

bool TirselApp::upAxisIsZ() const { return renderer && renderer->upAxisIsZ(); }

KUtils::Vector TirselApp::objectPivot(int32_t object) const {
  return renderer ? renderer->objectPivot(object) : KUtils::Vector{};
}

// Without a renderer the identity is returned, which leaves anything multiplied by it unchanged.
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
    // The suppression lasts until the end of this block, so the selection has to change inside it
    // to stay out of the undo history. Without a session the renderer selects the object directly.
    session->selectExactly({object});
  } else if (renderer) {
    renderer->selectOnly(object);
  }
}

// New objects are registered with the session before the window updates its tree. The two flags
// are ignored.
void TirselApp::refreshObjectTree(int32_t object, bool, bool) {
  if (AppEditingSession* session = editing()) session->registerNewObjects();
  if (mainWindow) mainWindow->updateObjectTree(object);
}

int32_t TirselApp::importPartsMask() const {
  return appendPartsMask(props->importLights(), props->importMaterials(), props->importGeometry(),
                         props->importCameras());
}

bool TirselApp::importWithLoopedAnimation() const { return props->importWithLoopedAnimation(); }
