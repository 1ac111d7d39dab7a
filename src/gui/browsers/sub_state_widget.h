#pragma once
// The editor of one kind's sub-states (environment, lights, objects,
// materials, post) on that kind's side-bar page: a "Scene sub-state"
// rollout with an editable name box, Create, Update and Delete, and a
// status line that reports what was done for a moment. It only reports the
// user's intent; the scene-states panel makes the change and refills it.

#include <QString>
#include <QWidget>

class QAction;
class QComboBox;
class QLineEdit;
class QTimer;
class QToolButton;
class TirselDeleteToolButton;
class TirselRolloutButton;
class TirselStateStatusWidget;

class TirselSubStateWidget final : public QWidget {
  Q_OBJECT

 public:
  explicit TirselSubStateWidget(const QString& categoryName);

  // Empties the name box, which is then read-only.
  void clearSubStates();
  // Adds a name to the box without reporting a change.
  void addSubState(const QString& name);
  // Makes `name` current without reporting it; "NONE" changes nothing, and
  // the reserved scene names and a name the box lacks are read-only.
  void setCurrentSubState(const QString& name);
  void setNameEditable(bool wanted);
  // The window's operating mode (a live link edits no sub-states).
  void setEditingAllowed(bool allowed) { editingAllowed = allowed; }

  const QString& category() const { return categoryName; }
  QComboBox& names() const { return *nameBox; }
  TirselStateStatusWidget& statusLine() const { return *status; }
  QTimer& statusClock() const { return *statusTimer; }
  QToolButton& updateControl() const { return *updateButton; }
  TirselDeleteToolButton& deleteControl() const { return *deleteButton; }
  QAction& createControl() const { return *createAction; }
  TirselRolloutButton& rollout() const { return *rolloutButton; }

 Q_SIGNALS:
  void subStateCreated();
  void subStateUpdated(const QString& subStateName);
  void subStateDeleted(const QString& subStateName);
  void subStateRenamed(const QString& text);
  void subStateChanged(const QString& subStateName);

 public Q_SLOTS:
  void onCreateSubState();
  void onUpdateSubState();
  void onDeleteSubState();
  void onEditingFinished();
  void onChangeSubstate(int subStateIdx);

 private:
  void showStatus(int page);

  QString categoryName;
  TirselRolloutButton* rolloutButton = nullptr;
  QWidget* body = nullptr;
  QComboBox* nameBox = nullptr;
  QToolButton* createButton = nullptr;
  QToolButton* updateButton = nullptr;
  TirselDeleteToolButton* deleteButton = nullptr;
  QAction* createAction = nullptr;
  QAction* updateAction = nullptr;
  TirselStateStatusWidget* status = nullptr;
  QTimer* statusTimer = nullptr;
  int statusTimeout = 1500;
  bool editingAllowed = true;
  // The line edit whose end of editing is connected already.
  QLineEdit* connectedEditor = nullptr;
};
