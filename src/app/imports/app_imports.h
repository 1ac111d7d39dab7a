#pragma once
// The application's imports: the file import routing and what it may do and
// ask, the scene appends (the append task), files and materials dragged
// over the main window, and the main window's OLE drop target. GUI thread
// only.
//
// Imports by file kind come from File > Import and dropped files. Appended
// scene files go through the renderer's scene. The appended root is
// selected through the edit session as a "Select Objects" step that
// registering an append does not record (as the scene's own selections
// while it loads); its objects get their object-state records. No lights
// panel or material browser is shown to refresh.

#include <QPointF>
#include <QPointer>
#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/imports/scene_append.h"
#include "app/imports/scene_import.h"
#include "app/imports/tirsel_drop_target.h"

class AppAssetLibrary;
class CameraConfig;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class TirselApp;
class TirselMainWindow;
class TirselOleDropTarget;

class AppImports final : public FileImportHost, public SceneAppending, public DropTargetHost {
 public:
  // `experimental`: the file import's experimental kinds (see FileImport);
  // `headless`: no window is shown, so nobody is asked.
  AppImports(TirselApp& app, bool experimental, bool headless);
  ~AppImports() override;
  AppImports(const AppImports&) = delete;
  AppImports& operator=(const AppImports&) = delete;

  // Dropped asset-library packages and material drags go to `assets`; set
  // once, right after both exist.
  void connectAssetLibrary(AppAssetLibrary& assets);
  // The main window's OLE drop target, registered while `window` lives.
  void attachWindow(TirselMainWindow& window);
  void detachWindow();

  FileImport& files() { return imports; }
  SceneAppend& appends() { return sceneAppend; }

  // FileImportHost. The choice of the import dialog is asked with a
  // message box; headless runs print it and cancel. The mesh converter is
  // not part of this build: a conversion reports it missing and imports
  // nothing.
  bool importsAllowed() const override;
  void openTestFolder(const QString& path) override;
  bool startTestSuite(const QString& path) override;
  void addTask(std::shared_ptr<BaseTaskInfo> task) override;
  void useEnvironmentImage(const QString& path) override;
  void useColourLookUpTable(const QString& path) override;
  int dropBehavior() const override;
  int askOpenOrMerge(bool dragDrop) override;
  bool confirmDiscardChanges() override;
  bool confirmFolderRun(const QString& folder) override;
  MeshConversion askMeshConversion(const QString& path) override;
  void countMeshConversion() override;
  bool consoleMode() const override;
  bool experimentalImportWarned() const override;
  void setExperimentalImportWarned() override;
  void showWarning(const QString& title, const QString& text) override;
  // Opened by the user, a USD file first shows what it holds and needs
  // (File Contents); missing files are logged.
  void showUsdDependencies(const QString& path) override;
  bool focusViewport() override;
  void leavePlacementTool() override;
  void setGizmoDragFlags(bool dragging, bool alignToSurface) override;

  // Files dragged over the main window, through its drop handling; a move
  // reaches the viewport as a mouse move.
  void onWindowDragEnter(QDragEnterEvent& event);
  void onWindowDragMove(QDragMoveEvent& event);
  void onWindowDragLeave();
  void onWindowDrop(QDropEvent& event);

  // SceneAppending: through the renderer's scene.
  bool appendToScene(const QString& path, int32_t partsMask, const AppendLoadOptions& options,
                     AppendLoadInfo& info) override;
  bool appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) override;
  std::vector<std::pair<int32_t, QString>> sceneCameras() const override;
  bool upAxisIsZ() const override;
  KUtils::Vector objectPivot(int32_t object) const override;
  KUtils::Matrix objectMatrix(int32_t object) const override;
  void transformObject(int32_t object, const KUtils::Transform& transform) override;
  void selectObject(int32_t object) override;
  void recordAppend(const AppendedParts& parts, std::function<void(bool inEffect)> inEffect) override;
  void refreshObjectTree(int32_t object, bool markFirst, bool markChanged) override;
  void addAppendedCameraSlot(const QString& name, int32_t camera) override;
  void finishCameraSlots(const QString& fileName) override;
  void rebuildScenePanels() override;
  void restartFrameClock() override;
  int32_t importPartsMask() const override;
  bool importWithLoopedAnimation() const override;

  // DropTargetHost. The material browser's drag takes its material from
  // the drag source (its current material, null for none); without a
  // source no material drag is taken.
  void setMaterialDragSource(std::function<kldx::Material*()> source) { materialDragSource = std::move(source); }
  kldx::Material* draggedBrowserMaterial() override;
  void beginMaterialAssignDrag(kldx::Material* material) override;
  bool beginAmbrelMaterialDrag(const AmbrelImportUserParameters& package) override;
  void endDrag(bool apply) override;

 private:
  // A drag's position in the main window, as a mouse move over the viewport.
  void followWindowDrag(const QPointF& position, Qt::KeyboardModifiers modifiers);
  // An append undone (`withdrawn`) or redone: its objects leave or rejoin
  // the outliner and the Lights page, its cameras' slots the camera list,
  // kept in `slots` meanwhile.
  void withdrawAppend(const AppendedParts& parts, bool withdrawn, std::vector<QPointer<CameraConfig>>& slots);

  TirselApp& app;
  const bool headless;
  FileImport imports;
  std::function<kldx::Material*()> materialDragSource;
  AppAssetLibrary* assets = nullptr;
  // Made once the asset imports exist.
  std::optional<TirselDropTarget> windowDrops;
  // The same decider's OLE face, registered on the main window while it
  // lives.
  std::unique_ptr<TirselOleDropTarget> windowOleDrops;
  SceneAppend sceneAppend{*this};
};
