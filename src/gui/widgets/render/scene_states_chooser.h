#pragma once
// A compact chooser over a camera's thumbnail: it shows the name of the
// scene state linked with the camera and, clicked, makes that state current
// and offers every scene state (and "NONE") in a menu. A pick applies the
// state, with no undo step, and is reported with its index.

#include <QString>
#include <QStringList>
#include <QWidget>

class QMenu;
class TirselClickableLabel;

// What the chooser reads of the scene states and how it applies one.
class SceneStateChoosing {
 public:
  // In list order, the temporary "CURRENT" included.
  virtual QStringList sceneStateNames() const = 0;
  virtual QString currentSceneStateName() const = 0;
  // Applies the scene state at `index` without an undo step; an index
  // outside the list applies nothing.
  virtual void applySceneState(int index) = 0;
  // The scene-states panel, the camera groups' labels and the readout.
  virtual void refreshSceneStateViews() = 0;

 protected:
  SceneStateChoosing() = default;
  SceneStateChoosing(const SceneStateChoosing&) = default;
  SceneStateChoosing& operator=(const SceneStateChoosing&) = default;
  ~SceneStateChoosing() = default;
};

class TirselSceneStatesChooserWidget final : public QWidget {
  Q_OBJECT

 public:
  // `sceneStateIndex` -1 shows "NONE".
  TirselSceneStatesChooserWidget(int sceneStateIndex, SceneStateChoosing& states, QWidget* parent = nullptr);

  int sceneStateIndex() const { return index; }
  // The owner links the camera with another state: its full name shown,
  // nothing applied.
  void setSceneStateIndex(int sceneStateIndex);
  TirselClickableLabel& label() const { return *nameLabel; }
  // The list of states changed: a chosen state's new name (or "NONE" for
  // one gone) is shown as a pick shows it; an unchanged name stays.
  void refreshName();
  // The chosen state moved in the list: the index follows, the name stays.
  void moveSceneStateIndex(int sceneStateIndex) { index = sceneStateIndex; }

  // The menu the label's click opens (after making the chosen state
  // current), at `where`; `run` false leaves it open for the caller.
  QMenu* showSceneStateMenu(const QPoint& where, bool run = true);
  // A pick: -1 for "NONE".
  void chooseSceneState(int pickedIndex, const QString& name);

 Q_SIGNALS:
  void sceneStateChanged(int ssIdx);

 private:
  // `name` elided in the middle, the full name as tool tip when cut.
  void showName(const QString& name);

  // The name at the chooser's index in `names`, or "NONE".
  QString nameAt(const QStringList& names) const;

  TirselClickableLabel* nameLabel = nullptr;
  QString shownName;  // the full name the label stands for
  int index = -1;
  SceneStateChoosing& states;
};
