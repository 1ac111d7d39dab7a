#pragma once
// The scene-states panel of the States page: the open scene's scene states
// as a list whose selection makes one current, with creation, in-place
// renaming, and a tool window over the hovered row that updates or deletes
// it. The panel keeps nothing of its own: every change is a step of the
// scene history made by the application, which then has the panel rebuilt
// from its model. GUI thread only.

#include <QMessageBox>
#include <QListWidget>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "scene_states/scene_states_model.h"

class QListWidgetItem;
class QToolButton;

// What the panel reads of the scene states and how its changes reach them.
class SceneStateEditing {
 public:
  virtual ~SceneStateEditing() = default;
  // The scene states in list order, the temporary "CURRENT" included.
  virtual std::vector<SceneStateEntry> sceneStateList() const { return {}; }
  virtual QString currentSceneStateName() const { return {}; }
  // `base` while no scene state bears it, else the first free "base N".
  virtual QString uniqueSceneStateName(const QString& base) const { return base; }
  // The kinds (by SubStateType) whose sub-state only the scene state at
  // `index` names.
  virtual std::array<bool, kSubStateTypeCount> exclusiveSubStates(int /*index*/) const { return {}; }
  // Each of these is one step of the scene history.
  virtual void changeSceneState(int /*previousIndex*/, int /*index*/) {}
  // Appended at `index` with the current sub-states, and made current.
  virtual void createSceneState(const QString& /*name*/, int /*index*/) {}
  // The scene state names the current sub-states from now on.
  virtual void updateSceneState(int /*index*/, const SubStateNames& /*previous*/) {}
  virtual void deleteSceneState(int /*index*/, const SubStateNames& /*names*/, const QString& /*name*/,
                                const std::array<bool, kSubStateTypeCount>& /*deleteSubStates*/) {}
  virtual void renameSceneState(const QString& /*previous*/, const QString& /*name*/) {}
  // The views of the scene states shown again from the model.
  virtual void refreshSceneStateViews() {}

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
  // (Yes keeps, No deletes, anything else cancels). An empty hook answers
  // "cancelled".
  struct Hooks {
    std::function<void()> openCreateDialog;
    std::function<void(const QString& title, const QString& text)> warn;
    std::function<QMessageBox::StandardButton()> askKeepSubStates;
  };

  TirselSceneStatesWidget(SceneStateEditing& states, Hooks hooks, QWidget* parent = nullptr);

  // Rebuilds the list from the model, the current scene state selected.
  void refreshFromModel();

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
  QListWidgetItem* hovered() const { return hoveredItem; }

 private:
  void onSelectionChanged();
  QListWidgetItem* itemOrCurrent(QListWidgetItem* item) const;

  SceneStateEditing& states;
  Hooks hooks;
  TirselSceneStatesListWidget* stateList = nullptr;
  QToolButton* create = nullptr;
  QWidget* hoverWindow = nullptr;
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
