#pragma once
// The scene-states panel of the States page: a Details box with the
// sub-state of every kind in force (switchable, with a warning while the
// kind holds unsaved edits), the open scene's scene states as a list whose
// selection makes one current, with creation, in-place renaming, and a tool
// window over the hovered row that updates or deletes it; and the five
// sub-state editors the type pages show. The panel keeps nothing of its
// own: every change is a step of the scene history made by the
// application, which then has the panel rebuilt from its model. GUI thread
// only.

#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QListWidget>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "gui/browsers/sub_state_widget.h"
#include "gui/widgets/render/scene_states_chooser.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "scene_states/scene_states_model.h"

class QComboBox;
class QLabel;
class QListWidgetItem;
class QToolButton;
class TirselComboBox;
class TirselDeleteToolButton;
class TirselStateStatusWidget;


// One kind's sub-states as the panel shows them.
struct SubStateKindView {
  QStringList names;  // in creation order
  QString current;
  bool modified = false;     // the kind holds edits its sub-state does not
  bool noneInForce = false;  // "NONE" was chosen for the kind
};

// What the panel reads of the scene states and how its changes reach them.
class SceneStateEditing : public SceneStateChoosing {
 public:
  virtual ~SceneStateEditing() = default;
  // The scene states in list order, the temporary "CURRENT" included.
  virtual std::vector<SceneStateEntry> sceneStateList() const { return {}; }
  QStringList sceneStateNames() const override;
  QString currentSceneStateName() const override { return {}; }
  void applySceneState(int /*index*/) override {}
  virtual SubStateKindView subStatesOf(SubStateType /*kind*/) const { return {}; }
  // The sub-states were switched one by one since the scene state was
  // applied.
  virtual bool sceneStateChangedByHand() const { return false; }
  // `base` while no scene state bears it, else the first free "base N".
  virtual QString uniqueSceneStateName(const QString& base) const { return base; }
  // The kinds (by SubStateType) whose sub-state only the scene state at
  // `index` names.
  virtual std::array<bool, kSubStateTypeCount> exclusiveSubStates(int /*index*/) const { return {}; }
  // Each of these is one step of the scene history.
  virtual void changeSceneState(int /*previousIndex*/, int /*index*/) {}
  // Appended at `index` with the current sub-states, and made current.
  virtual void createSceneState(const QString& /*name*/, int /*index*/) {}
  // The scene state names `names` from now on.
  virtual void updateSceneState(int /*index*/, const SubStateNames& /*previous*/, const SubStateNames& /*names*/) {}
  virtual void deleteSceneState(int /*index*/, const SubStateNames& /*names*/, const QString& /*name*/,
                                const std::array<bool, kSubStateTypeCount>& /*deleteSubStates*/) {}
  virtual void renameSceneState(const QString& /*previous*/, const QString& /*name*/) {}
  // Sub-state steps of the kind: switching, a new one from the kind's
  // contents (named "Sub State", made unique), storing the contents into
  // the current one, deleting and renaming.
  virtual void changeSubState(SubStateType /*kind*/, const QString& /*previous*/, const QString& /*name*/) {}
  virtual void createSubState(SubStateType /*kind*/) {}
  virtual void updateSubState(SubStateType /*kind*/) {}
  virtual void deleteSubState(SubStateType /*kind*/, const QString& /*name*/) {}
  virtual void renameSubState(SubStateType /*kind*/, const QString& /*previous*/, const QString& /*name*/) {}
  // The views of the scene states shown again from the model.
  void refreshSceneStateViews() override {}

 protected:
  SceneStateEditing() = default;
  SceneStateEditing(const SceneStateEditing&) = default;
  SceneStateEditing& operator=(const SceneStateEditing&) = default;
};

// The list of scene states: reports the pointer leaving it, and a double
// click on a reserved entry ("ORIGINAL SCENE", "SAVED SCENE") does nothing.
class TirselSceneStatesListWidget final : public QListWidget {
  Q_OBJECT

 public:
  using QListWidget::QListWidget;

 Q_SIGNALS:
  void leave();

 protected:
  void leaveEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TirselSceneStatesWidget final : public QWidget {
  Q_OBJECT

 public:
  // The window's side: its pop-up that names a new scene state (which
  // then comes back through `onCreateSceneState`), a warning, and the
  // question whether a deleted state keeps the sub-states only it names
  // ("Keep sub-states" answers Yes, "Delete sub-states" No, anything else
  // cancels). An empty hook answers "cancelled".
  struct Hooks {
    std::function<void()> openCreateDialog;
    std::function<void(const QString& title, const QString& text)> warn;
    std::function<QMessageBox::StandardButton()> askKeepSubStates;
  };

  TirselSceneStatesWidget(SceneStateEditing& states, Hooks hooks, QWidget* parent = nullptr);

  // Rebuilds the Details box, the editors and the list from the model, the
  // current scene state selected.
  void refreshFromModel();

  // A live-link scene: the lights and objects rows show only while the
  // host lets them be edited here, and the editors work only outside it.
  void setLinkedEditing(bool lightsShown, bool objectsShown, bool editorsAllowed);

  // The Details box's and the editors' steps.
  void onSubStateChange(const QString& subStateName, SubStateType type);
  void onSubStateSave(SubStateType type);
  void onSubStateUpdate(const QString& subStateName, SubStateType type);
  void onSubStateDelete(const QString& subStateName, SubStateType type);
  void onSubStateRename(const QString& text, SubStateType type);

  void onCreateSceneStateButtonClicked();
  void onCreateSceneState(const QString& newStateName);
  // Null: the list's current row, else the current scene state's.
  void onUpdateSceneState(QListWidgetItem* item = nullptr);
  void onDeleteSceneState(QListWidgetItem* item = nullptr);
  void onSceneStateNameStartEdit(QListWidgetItem* item);
  void onSceneStateNameFinishEdit(QWidget* editor);
  // The tool window over the hovered row (not over the reserved states).
  void onItemEntered(QListWidgetItem* item);
  // True, with a warning, for a reserved name or one a scene state bears.
  bool isNameForbidden(const QString& name);

  QListWidget& list() const { return *stateList; }
  QToolButton& createButton() const { return *create; }
  QWidget& toolWindow() const { return *hoverWindow; }
  QAction& updateControl() const { return *updateAction; }
  TirselDeleteToolButton& deleteControl() const { return *deleteButton; }
  QListWidgetItem* hovered() const { return hoveredItem; }
  // By kind (SubStateType).
  TirselComboBox& detailsComboBox(SubStateType type) const { return *kindRows[kindIndex(type)].comboBox; }
  QLabel& detailsLabel(SubStateType type) const { return *kindRows[kindIndex(type)].label; }
  QLabel& warningIcon(SubStateType type) const { return *kindRows[kindIndex(type)].warning; }
  TirselSubStateWidget& subStateEditor(SubStateType type) const { return *editors[kindIndex(type)]; }
  TirselStateStatusWidget& detailsStatus() const { return *detailsStatusLine; }
  TirselStateStatusWidget& listerStatus() const { return *listerStatusLine; }

 private:
  struct KindRow {
    QLabel* label = nullptr;
    TirselComboBox* comboBox = nullptr;
    QLabel* warning = nullptr;
    bool shown = true;
  };

  void createItemToolWindow();
  void createDetailsBox(class QGridLayout& grid);
  void createSubStateWidgets();
  void refreshKind(SubStateType type);
  void updateModifiedIndicators();
  void onSelectionChanged();
  void onListLeave();
  QListWidgetItem* itemOrCurrent(QListWidgetItem* item) const;

  SceneStateEditing& states;
  Hooks hooks;
  TirselSceneStatesListWidget* stateList = nullptr;
  QToolButton* create = nullptr;
  std::array<KindRow, kSubStateTypeCount> kindRows{};
  TirselStateStatusWidget* detailsStatusLine = nullptr;
  TirselStateStatusWidget* listerStatusLine = nullptr;
  // Children of the panel until the type pages take them.
  std::array<QPointer<TirselSubStateWidget>, kSubStateTypeCount> editors{};
  TirselToolDialog* hoverWindow = nullptr;
  QAction* updateAction = nullptr;
  TirselDeleteToolButton* deleteButton = nullptr;
  // What each row shows, as the model gave it at the last refresh; the
  // update and delete steps take a row's names from here.
  std::vector<SceneStateEntry> rows;
  QString nameBeforeEdit;
  // The row the panel made (or found) current last.
  int loadedRow = -1;
  QListWidgetItem* hoveredItem = nullptr;
};

// The five lines of a row's tool tip.
QString sceneStateToolTip(const SubStateNames& names);
// A row's strip of five kind icons (the "none" icon for a kind without a
// sub-state), for an icon size at least 13 pixels high.
QPixmap makeSceneStateIcon(const QSize& size, const SubStateNames& names);
