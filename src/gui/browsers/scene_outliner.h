#pragma once
// The scene outliner of the Objects page: the scene's object hierarchy as a
// tree whose selection is the viewport's (each change made in the tree one
// undo step), with a check box per row that shows or hides the object,
// renaming of objects made in the program, deletion with or without
// children, creation buttons, a text and kind filter and a sort order.
// A row's box follows its object's "enabled" parameter wherever it is
// switched (the light lister, a panel, an undo). GUI thread only.

#include <QGroupBox>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gui/panels/lister_header.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/widgets/buttons/sort_tool_button.h"
#include "props/kldx_property.h"

class QMenu;
class QToolButton;

// One object of the scene's hierarchy as a row shows it.
struct OutlinedObject {
  int32_t id = -1;
  QString name;
  // 0 a plain node; 1 light, 2 scatter, 3 fur, 4 multimatte, 5 decal,
  // 6 camera, 7 clipper, 8 water surface.
  int kind = 0;
  bool visible = true;
  // Made in the program: it may be renamed.
  bool editable = false;
  // A light's type code (see its icon) and whether a rectangle is a disc.
  int lightType = -1;
  bool disc = false;
  // The root of an imported file, of an asset of the online library.
  bool importRoot = false;
  bool assetRoot = false;
  // A camera moved by an animation; a plain node with nothing to draw.
  bool animated = false;
  bool emptyBounds = false;
  // The scene's group of multimattes, hidden while it holds none.
  bool multimatteGroup = false;
  std::vector<OutlinedObject> children;
};

// What the outliner reads of the scene and how its edits reach it.
class SceneOutlining {
 public:
  virtual ~SceneOutlining() = default;
  // The objects below the scene's root with their subtrees, in hierarchy
  // order.
  virtual std::vector<OutlinedObject> outlinedObjects() const { return {}; }
  // One object with its subtree; none for an unknown id.
  virtual std::optional<OutlinedObject> outlinedObject(int32_t /*id*/) const { return std::nullopt; }
  // The object's parent, -1 for a top-level one.
  virtual int32_t outlinedParent(int32_t /*id*/) const { return -1; }
  // The name its row shows.
  virtual QString outlinedName(int32_t /*id*/) const { return {}; }
  // The selected objects, which a rebuilt tree shows selected.
  virtual std::vector<int32_t> outlinedSelection() const { return {}; }
  // Removes `deselected` from the selection and adds `selected`, as one
  // step of the scene history.
  virtual void changeObjectSelection(const std::vector<int32_t>& /*deselected*/,
                                     const std::vector<int32_t>& /*selected*/) {}
  // Shows or hides the objects with their descendants, as one step.
  virtual void setObjectsVisible(const std::vector<int32_t>& /*ids*/, bool /*visible*/) {}
  // The application renames and then shows the name it gave.
  virtual void onObjectRename(int32_t /*id*/, const QString& /*name*/) {}
  // The object (with its descendants) has clones left in the scene.
  virtual bool objectHasClones(int32_t /*id*/, bool /*withChildren*/) const { return false; }
  // A temporary object, which the user does not delete.
  virtual bool temporaryObject(int32_t /*id*/) const { return false; }
  // Removes the object (with its descendants) from the scene; a user
  // deletion clears the undo history.
  virtual void onObjectsDelete(int32_t /*id*/, bool /*withChildren*/, bool /*isUserAction*/) {}
  // The owner of the object's renderer parameters when they have an
  // "enabled" parameter (a light's); none otherwise.
  virtual kldx::PropertyOwner* enabledParameterOwner(int32_t /*id*/) { return nullptr; }

 protected:
  SceneOutlining() = default;
  SceneOutlining(const SceneOutlining&) = default;
  SceneOutlining& operator=(const SceneOutlining&) = default;
};

// The tree of the outliner with its id map, the only way from an id to a
// row. A name edited in column 0 is reported by `itemRenamed`.
class TirselTreeWidget final : public QTreeWidget {
  Q_OBJECT

 public:
  // Above this many items Ctrl+A selects nothing: it would take too long.
  static constexpr int kSelectAllLimit = 50000;
  // The rows the tree shows at least, however little room its page has.
  static constexpr int kMinimumRows = 8;

  explicit TirselTreeWidget(QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;

  QTreeWidgetItem* itemOf(int32_t id) const { return idMap.value(id, nullptr); }
  QMap<int, QTreeWidgetItem*>& ids() { return idMap; }
  // True only while an edited name is written into its row.
  bool committingEdit() const { return committingName; }

  // Delete and Shift+Delete ask to delete the selection (with children for
  // Shift); the first refused Ctrl+A warns once.
  std::function<void(bool withChildren)> deleteSelected;
  std::function<void()> warnTooManyItems;

 public Q_SLOTS:
  // Ctrl+A selects every item; Delete deletes the selection.
  void keyPressEvent(QKeyEvent* event) override;
  // Expanding or collapsing a selected item does so for the whole
  // selection, and with Shift for all the item's descendants.
  void onItemExpanded(QTreeWidgetItem* item);
  void onItemCollapsed(QTreeWidgetItem* item);

 Q_SIGNALS:
  void itemRenamed(QTreeWidgetItem* item);

 private:
  friend class TirselTreeWidgetEditingDelegate;
  void selectEveryItem();
  void expandSelection(QTreeWidgetItem* item, bool expanded);

  QMap<int, QTreeWidgetItem*> idMap;
  bool committingName = false;
  bool tooManyWarned = false;
};

// Writes an edited name with the tree's committing flag set, then reports
// the finished edit.
class TirselTreeWidgetEditingDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TirselTreeWidgetEditingDelegate(TirselTreeWidget& tree);
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 Q_SIGNALS:
  void nameEditingFinished(const QModelIndex& index) const;

 private:
  TirselTreeWidget& tree;
};

// The filter the outliner applies: a text and the kinds shown (0 plain
// nodes, "Geometry", to 8).
struct OutlinerFilter {
  QString text;
  bool allKinds = true;
  std::array<bool, 9> kindShown{true, true, true, true, true, true, true, true, true};
};

// The resource of a row's icon.
QString outlinerIconPath(const QTreeWidgetItem& row);

// An icon the outliner's rows share, and its resource.
struct OutlinerRowIcon {
  QIcon image;
  QString path;
};

class TirselSceneOutlinerWidget final : public QGroupBox, public kldx::PropertyObserver {
  Q_OBJECT

 public:
  static constexpr int kKindCount = 9;
  // Above this many rows a filter change waits for a pause in typing.
  static constexpr int kFilterDelayRows = 100000;
  static constexpr int kFilterDelayMs = 350;
  // Above this many objects a full rebuild tells the status bar it works.
  static constexpr int kManyObjects = 100000;

  // The window's side; an empty hook does nothing (a deletion question
  // without an answer is a no).
  struct Hooks {
    // A create button: the kind, and for a light its type.
    std::function<void(int kind, const NewLightRequest& light)> createObject;
    std::function<bool()> confirmDelete;
    std::function<void(const QString& title, const QString& text)> showInfo;
    std::function<void(const QString& title, const QString& text)> showWarning;
    // The tree has a selection or has none.
    std::function<void(bool available)> selectionAvailable;
    // The property panel of the object `id` of `kind`, made as a child of
    // the Details box; null for a kind without one.
    std::function<QWidget*(int32_t id, int kind, QWidget& box)> makeDetailsPanel;
    // Pick mode, while an object list picks (`picking` true): a click on a
    // row gives its object to the list (Ctrl: removes it) and leaves the
    // selection alone; hovering a row asks whether its object may be
    // picked, which the cursor shows.
    std::function<bool()> picking;
    std::function<void(int32_t id, bool remove)> pickObject;
    std::function<bool(int32_t id)> hoverPickObject;
    // Ends pick mode: a deletion may take the picking list's object.
    std::function<void()> endPicking;
    // A status-bar message for `timeoutMs`; an empty text clears it.
    std::function<void(const QString& text, int timeoutMs)> showStatus;
    // The row of the object went: the window drops what else it shows of
    // it (a camera's tiles). The id has left the id map by then.
    std::function<void(int32_t id)> forgetObject;
  };

  // The Details box is made beside the outliner, a child of `parent` (of
  // the outliner without one) for the window to place.
  TirselSceneOutlinerWidget(SceneOutlining& scene, Hooks hooks, QWidget* parent = nullptr);
  ~TirselSceneOutlinerWidget() override;

  // The "enabled" parameter of an observed object changed.
  void onPropertyChanged(kldx::Property& property) override;
  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;

  // -1 rebuilds the tree; another id adds the object's row (with its
  // subtree) under its parent's row, or refreshes it when it has one.
  void updateObjectTree(int32_t objectId);
  // Mirrors a selection change made elsewhere (viewport, undo): 2 when the
  // outliner made it itself (nothing done), else 1 when the tree has no
  // selection afterwards and 0 when it has one.
  int selectObjects(const std::vector<int32_t>& deselected, const std::vector<int32_t>& selected);
  // The row shows the object's new name and moves to its sorted place.
  void updateObjectName(int32_t id, const QString& name);
  // The row moves under the row of the object's new parent (or to the top
  // level); the current row when `setAsCurrent`.
  void updateObjectParent(int32_t id, bool setAsCurrent);
  // Disables the tree with the object's row current while it is placed;
  // -1 enables it again.
  void setLockedObject(int32_t objectId);
  int32_t lockedObjectId() const { return lockedObject; }
  // Deletes the rows' objects; a user action asks first and refuses
  // objects with clones. Without `withChildren` the children move up into
  // the row's place.
  void deleteObjects(const QList<QTreeWidgetItem*>& items, bool withChildren, bool isUserAction);
  // Deletes the objects of the rows of `ids` without their children and
  // without asking; ids without a row are skipped.
  void deleteObjectsById(const std::vector<int32_t>& ids);
  // The rows' boxes show the objects shown or hidden; nothing is reported.
  void showObjectsVisible(const std::vector<int32_t>& ids, bool visible);
  // The rows of objects that left the scene go, their children staying.
  void removeObjectRows(const std::vector<int32_t>& ids);
  // The row of `root` goes with the rows below it (an undone append's).
  void removeObjectSubtreeRows(int32_t root);
  // The scene is closed: no rows, nothing locked, the Details box hidden
  // without a panel.
  void clear();
  // The tree's context menu for a click on `clicked` (null: no row).
  std::unique_ptr<QMenu> contextMenu(QTreeWidgetItem* clicked);

  OutlinerFilter currentFilter() const;
  // The waiting filter change of a large tree.
  const QTimer& filterDelay() const { return filterTimer; }
  void applyFilter(const OutlinerFilter& filter);
  // `role` Qt::UserRole sorts by creation (the id), Qt::DisplayRole by name.
  void sortTree(int role, bool descending);
  // The kind boxes of the filter menu labelled with the number of objects
  // of each kind, kinds without objects left out.
  void countKinds();

  TirselTreeWidget& tree() const { return *objectTree; }
  QLineEdit& filterField() const { return *header.search; }
  QToolButton& filterButton() const { return *header.filterButton; }
  const std::vector<QCheckBox*>& kindBoxes() const { return header.types; }
  TirselSortToolButton& sortButton() const { return *sort; }
  // In the order of the row above the tree.
  const std::vector<QToolButton*>& createButtons() const { return creators; }
  QMenu& lightMenu() const { return *lights; }
  // Shows the property panel of the current row's object, hidden when it
  // has none.
  QGroupBox& detailsBox() const { return *details; }
  QWidget* detailsPanel() const { return panel; }

 protected:
  // The tree's pick mode.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QTreeWidgetItem* makeItem(const OutlinedObject& object);
  // Shows the icon of `path`, tinted with the row's text colour where the
  // row has one. Each file is tinted once, with the colour of the first row
  // that shows it, and every row showing it shares that icon and path text:
  // a scene of a million objects has a million rows.
  void setRowIcon(QTreeWidgetItem& item, const QString& path);
  void forgetRows(QTreeWidgetItem* item);
  // Starts (once) or ends the observing of the object's "enabled" parameter.
  void observeEnabled(int32_t id);
  void stopObservingEnabled(int32_t id);
  void stopObservingAll();
  // Deletes the row and forgets it; without `withChildren` its children
  // move up into its place.
  void dropRow(QTreeWidgetItem& item, bool withChildren);
  void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  // The Details box shows the panel of the new current row's object.
  void onObjectCurrentChanged(QTreeWidgetItem* current);
  void dropDetailsPanel();
  // After rows went: the panel of a dropped row's object is replaced.
  void showDetailsOfRemainingRows();
  void onItemChanged(QTreeWidgetItem* item, int column);
  void onContextMenu(const QPoint& position);
  void reportSelection();
  // Without a selection no row is current, so the Details box is empty.
  void showNoDetailsWithoutSelection();
  // Re-sorts the item's siblings' place for it.
  void repositionItem(QTreeWidgetItem* item);
  int sortRole() const;

  SceneOutlining& scene;
  Hooks hooks;
  TirselTreeWidget* objectTree = nullptr;
  ListerHeaderWidgets header;
  std::unique_ptr<ListerHeader> filtering;
  QTimer filterTimer;
  TirselSortToolButton* sort = nullptr;
  std::vector<QToolButton*> creators;
  QMenu* lights = nullptr;
  std::array<QAction*, kKindCount> kindActions{};
  // Set while the outliner itself changes the selection or visibility.
  bool selectionSyncActive = false;
  // The objects whose "enabled" parameter the outliner observes, by the
  // owner of their parameters.
  std::unordered_map<kldx::PropertyOwner*, int32_t> enabledObservers;
  int32_t lockedObject = -1;
  QGroupBox* details = nullptr;
  QPointer<QWidget> panel;
  int32_t panelObject = -1;  // the object the panel shows
  // The tab the last panel showed, which the next one shows when it has
  // a tab of that text.
  QString panelTab;
  // The rows' icons by resource path (see setRowIcon); the rows point at
  // the entries, which a map keeps in place.
  std::map<QString, OutlinerRowIcon> rowIcons;
};
