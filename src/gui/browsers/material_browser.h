#pragma once
// The material browser of the Materials page: the scene's materials as a
// grid of named thumbnails, filtered by kind (Ctrl-click solos a kind) and
// by a search text, sorted by name or creation, in 1 to 4 columns. Its
// buttons assign the current material to the selection, select the objects
// that use it, and show the material of the selected object; the list's
// drag assigns a material in the viewport. Thumbnails are asked for by
// painting, rendered one per call of renderNextThumbnail (the application's
// idle tick, between viewport frames), kept per column layout and made
// stale by a generation counter. The "Thumbnail" button shows the settings
// window of the preview scene; the thumbnail options live in the browser's
// own property list, and every change of one that alters the pictures makes
// them stale. GUI thread only.

#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gui/browsers/material_browsing.h"
#include "gui/browsers/material_thumbnail_options.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QPushButton;
class TirselToolDialog;
class QLineEdit;
class QListWidgetItem;
class QModelIndex;
class QToolButton;
class QWidgetAction;
class RecentFilesAndMenu;
struct TirselRecentFiles;
class TirselComboBox;
class TirselMaterialListWidget;
class TirselSortToolButton;

class TirselMaterialBrowserWidget final : public QWidget, public kldx::PropertyOwner, public kldx::PropertyObserver {
  Q_OBJECT

 public:
  // Kinds 0 to 28; 17 names none.
  static constexpr int kKindCount = 29;
  static constexpr int kNoSoloKind = kKindCount;
  // Item data: the thumbnail stamps (+c) and pictures (+5+c) for c columns,
  // and the material.
  static constexpr int kStampRole = 256;
  static constexpr int kPixmapRole = 256 + 5;
  static constexpr int kMaterialRole = 256 + 10;
  // The revision of the material's look its pictures show.
  static constexpr int kRevisionRole = 256 + 11;

  struct MaterialEntry {
    ListedMaterial material;
    // Made the first time the material is listed; owned here.
    std::unique_ptr<QListWidgetItem> item;
    // Listed whatever the kind filter and the search text say.
    bool forceVisible = false;
  };
  struct MaterialKindFilter {
    bool enabled = true;
    bool savedEnabled = true;
    int count = 0;
    QWidgetAction* action = nullptr;
    QCheckBox* checkBox = nullptr;
  };
  struct ThumbnailRequest {
    kldx::Material* material = nullptr;
    QSize size;
    int columns = 2;
  };

  explicit TirselMaterialBrowserWidget(MaterialBrowsing& host, QWidget* parent = nullptr);
  ~TirselMaterialBrowserWidget() override;

  // Lists the scene's materials anew (after every load).
  void refill();
  void fill(const std::vector<ListedMaterial>& materials);
  // Every item out of the list and deleted; kind flags and solo stay.
  void clearItems();
  void rebuildFilterMenu();
  void rebuildList(bool resetForced);
  void updateSelectionInfo();
  // The scene's selection is empty or not: the buttons follow.
  void setObjectSelected(bool selected);
  bool objectSelected() const { return hasSelection; }

  void onSelectByMtl();
  void onAssignMtlToSel(bool withChildren);
  void onGetFromSelected();
  // A kind's box ticked or unticked; with `solo` (Ctrl held) the kind is
  // soloed, or the ticks before the solo come back.
  void onFilterToggled(int kind, bool ticked, bool solo);
  // The list's column count (1 to 4), through the option; the thumbnails
  // stay valid.
  void setColumns(int columns);
  int columns() const { return columnCount; }

  // Thumbnails: asked for by the list's painting.
  void requestThumbnail(const QModelIndex& index, QSize size, int columns);
  void clearThumbnailRequests() { thumbnailRequests.clear(); }
  // Renders the newest request; false when nothing was rendered. First the
  // pictures of materials whose look changed since they were drawn (a live
  // link's edit, a texture given new pixels, a material read anew) go stale.
  bool renderNextThumbnail();
  void invalidateThumbnails();
  int64_t generation() const { return thumbnailGeneration; }
  const std::vector<ThumbnailRequest>& pendingThumbnails() const { return thumbnailRequests; }
  const MaterialThumbnailOptions& thumbnailOptions() const { return options; }
  // Shows the settings window beside the browser, or hides it.
  void toggleSettingsWindow();
  // The recent preview scenes the scene row offers, and the recent
  // environment images of the environment texture row.
  void setRecentPreviewScenes(TirselRecentFiles& list);
  void setRecentEnvironments(TirselRecentFiles& list);
  // The preview choices: the target `index` of the mesh list is shown, the
  // others hidden; the camera `index` of the camera list renders.
  void applyPreviewMesh(int index);
  void applyPreviewCamera(int index);

  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanged(kldx::Property& property) override;

  static kldx::Material* materialOfItem(const QListWidgetItem* item);
  kldx::Material* currentMaterial() const;
  const MaterialEntry* entryOf(const kldx::Material* material) const;
  const MaterialKindFilter& filter(int kind) const { return filters[static_cast<size_t>(kind)]; }
  int soloed() const { return soloKind; }
  MaterialBrowsing& browsing() const { return host; }

  TirselMaterialListWidget& list() const { return *listWidget; }
  QLineEdit& searchField() const { return *search; }
  QToolButton& filterButton() const { return *filterTool; }
  QToolButton& columnsButton() const { return *columnsTool; }
  TirselSortToolButton& sortButton() const { return *sort; }
  QToolButton& assignButton() const { return *assign; }
  QToolButton& selectObjectsButton() const { return *selectObjects; }
  QToolButton& getMaterialButton() const { return *getMaterial; }
  QToolButton& importButton() const { return *import; }
  QPushButton& thumbnailButton() const { return *thumbnailSettings; }
  TirselToolDialog& settingsWindow() const { return *settings; }
  QGroupBox& previewSceneBox() const { return *previewScene; }
  // Null until the settings rows are made.
  TirselComboBox* previewMeshList() const { return previewMeshCombo; }
  TirselComboBox* previewCameraList() const { return previewCameraCombo; }
  QWidget* environmentRows() const { return environmentPanel; }
  QWidget* lightRows() const { return lightsPanel; }

 Q_SIGNALS:
  void currentMaterialChanged(kldx::Material* material);
  // The import button: materials from supported files.
  void importRequested();

 private:
  MaterialEntry* entryFor(const kldx::Material* material);
  std::vector<MaterialEntry*>& sortedEntries(int method);
  void buildSettingsWindow();
  // The option rows replace the window's placeholder, once.
  void fillSettingsRows();
  // The rows that follow the preview scene: its meshes, cameras and lights.
  void fillPreviewSceneRows();
  void clearLightRows();
  // Told of the owner's changes until it or the browser goes.
  void observe(kldx::PropertyOwner& owner);
  void applyColumns(int columns);
  // The pictures of materials whose look changed since they were drawn go
  // stale and are asked for again.
  void staleChangedMaterials();
  // The preview scene of `klscene_path`, with a box for a scene that
  // cannot serve.
  void reloadThumbnailScene();

  MaterialBrowsing& host;
  std::vector<std::unique_ptr<MaterialEntry>> entries;
  std::unordered_map<const kldx::Material*, MaterialEntry*> entryByMaterial;
  std::vector<MaterialEntry*> sortedByName;
  std::vector<MaterialEntry*> sortedByCreation;
  std::array<MaterialKindFilter, kKindCount> filters;
  QAction* filterSeparator = nullptr;
  int soloKind = kNoSoloKind;
  bool hasSelection = false;
  int columnCount = 2;
  MaterialThumbnailOptions options;
  int reloadDepth = 0;
  // The thumbnail core has loaded its preview scene once.
  bool previewSceneLoaded = false;
  // A thumbnail is being rendered: the core's own option writes are no edits.
  bool renderingThumbnail = false;
  bool settingsRowsMade = false;
  int64_t thumbnailGeneration = 0;
  // The host's count of look changes the pictures were checked against.
  uint64_t checkedLookChanges = 0;
  std::vector<ThumbnailRequest> thumbnailRequests;

  QToolButton* assign = nullptr;
  QToolButton* selectObjects = nullptr;
  QToolButton* getMaterial = nullptr;
  QToolButton* import = nullptr;
  QPushButton* thumbnailSettings = nullptr;
  TirselToolDialog* settings = nullptr;
  std::unique_ptr<RecentFilesAndMenu> recentScenes;
  std::unique_ptr<RecentFilesAndMenu> recentEnvironments;
  TirselComboBox* previewMeshCombo = nullptr;
  TirselComboBox* previewCameraCombo = nullptr;
  QWidget* environmentPanel = nullptr;
  QWidget* lightsPanel = nullptr;
  // The option lists and lights the browser observes.
  std::vector<kldx::PropertyOwner*> observedOwners;
  // The viewport core's renderer options.
  kldx::PropertyOwner* viewportOptions = nullptr;
  QGroupBox* previewScene = nullptr;
  QLineEdit* search = nullptr;
  QToolButton* filterTool = nullptr;
  QToolButton* columnsTool = nullptr;
  std::array<QAction*, 4> columnActions{};
  TirselSortToolButton* sort = nullptr;
  TirselMaterialListWidget* listWidget = nullptr;
  QString assignTip;
  QString selectObjectsTip;
  QString getMaterialTip;
};
