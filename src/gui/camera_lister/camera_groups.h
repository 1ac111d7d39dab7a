#pragma once
// The lists the camera lister arranges its tiles in: the ungrouped list and
// one list per camera group, with the group's header (fold, rename, scene
// state, delete), the filter and sort records the window drives them with,
// and the click filter that tells a header's single click from its double
// click.

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>

#include "gui/widgets/buttons/sort_tool_button.h"

class CameraConfig;
class CameraListerHost;
class QLabel;
class QLineEdit;
class QStackedWidget;
class TirselCameraGroup;
class TirselCameraLister;
class TirselCameraWidget;
class TirselClickableLabel;
class SceneStateChoosing;
class TirselDeleteToolButton;
class TirselSceneStatesChooserWidget;

struct CameraFilter {
  bool allTypes = true;
  std::array<bool, 3> shown{true, true, true};
  QString text;
};

class TirselCameraWidgetsList final : public QWidget {
  Q_OBJECT

 public:
  TirselCameraWidgetsList(int groupIdx, TirselCameraLister* lister, CameraListerHost* app, QWidget* parent);

  int groupIndex() const { return groupIdx; }
  void setGroupIndex(int index) { groupIdx = index; }
  const QList<TirselCameraWidget*>& tileList() const { return tiles; }
  void rebuildLayout();
  int indexOfCamera(const CameraConfig* cam) const;
  // Places `tile` (made when null) next to `destCam`'s tile, above it when
  // `aboveDestCam`; last without one.
  TirselCameraWidget* addCamera(TirselCameraWidget* tile, CameraConfig* cam, int flatIndex, CameraConfig* destCam,
                                bool aboveDestCam);
  TirselCameraWidget* takeCameraWidget(const CameraConfig* cam);
  void removeCamera(CameraConfig* cam);
  // Every tile goes; with `handBack` each camera goes to the application.
  void clear(bool handBack = true);
  void appendCameraOrder(QList<CameraConfig*>& order, int start);
  void moveCamera(const CameraConfig* sourceCam, const CameraConfig* destCam, bool aboveDestCam, int groupIdx);
  // Whether any tile is shown.
  bool filter(const CameraFilter& f);
  void sortCameras(const SortChoice& choice, bool keepFirst);
  static bool cameraLessThan(const SortChoice& choice, const TirselCameraWidget* a, const TirselCameraWidget* b);
  QList<TirselCameraWidget*> customOrderedWidgets() const;
  void saveCustomOrder() { customOrder = tiles; }

 private:
  TirselCameraLister* lister;
  CameraListerHost* app;
  int groupIdx;
  QList<TirselCameraWidget*> tiles;
  QList<TirselCameraWidget*> customOrder;
};

class ClickAndDoubleClickFilter final : public QObject {
  Q_OBJECT

 public:
  // The filter of `widget`, made and installed on first use.
  static ClickAndDoubleClickFilter* attach(QWidget* widget);

 Q_SIGNALS:
  void clicked();
  void doubleClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ClickAndDoubleClickFilter(QWidget* target);
  void clickTrigger();

  QTimer timer;
  QObject* target;
  int lastButton = 0;
};

class TirselCameraGroupControl final : public QFrame {
  Q_OBJECT

 public:
  // `states` offers the scene states of the group's chooser; null: no chooser.
  TirselCameraGroupControl(const QString& name, const QList<TirselCameraGroup*>& groups, int groupIdx,
                           int sceneStateIdx, SceneStateChoosing* states, QWidget* parent);

  const QString& groupName() const { return name; }
  void makeUniqueName(QString& name) const;
  void setName(const QString& text);
  bool isUnfolded() const { return unfolded; }
  int sceneStateIndex() const { return sceneStateIdx; }
  void setGroupIndex(int index) { groupIdx = index; }
  QLineEdit* nameEditor() const { return nameEdit; }
  TirselClickableLabel* nameLine() const { return nameLabel; }
  TirselDeleteToolButton* deleteGroupButton() const { return deleteButton; }
  // The group's scene-state chooser, between the name and the delete
  // button; null without scene states.
  TirselSceneStatesChooserWidget* sceneStateChooserWidget() const { return sceneStateChooser; }
  // The chooser shows the group's state's name again.
  void refreshSceneStateName();
  // A scene state was put into the list at `index`: a link at or after it
  // moves down with its state.
  void followInsertedSceneState(int index);

 Q_SIGNALS:
  void toggleGroupVisibility();
  void deleteGroup();

 public Q_SLOTS:
  void onToggleGroupVisibility();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private Q_SLOTS:
  void onGroupNameStartEdit();
  void onGroupNameEditingFinished();

 private:
  QPixmap foldedArrow, unfoldedArrow;
  const QList<TirselCameraGroup*>& groups;
  QLabel* arrowLabel = nullptr;
  QStackedWidget* nameStack = nullptr;
  QString name;
  QString renameHint;
  TirselClickableLabel* nameLabel = nullptr;
  QLineEdit* nameEdit = nullptr;
  TirselDeleteToolButton* deleteButton = nullptr;
  TirselSceneStatesChooserWidget* sceneStateChooser = nullptr;
  bool unfolded = true;
  int groupIdx;
  int sceneStateIdx;
};

class TirselCameraGroup final : public QWidget {
  Q_OBJECT

 public:
  TirselCameraGroup(const QString& name, const QList<TirselCameraGroup*>& groups, int groupIdx, int sceneStateIdx,
                    TirselCameraLister* lister, CameraListerHost* app, QWidget* parent);

  TirselCameraWidgetsList* tiles() const { return tileList; }
  TirselCameraGroupControl* headerControl() const { return header; }
  int groupIndex() const { return groupIdx; }
  void setGroupIndex(int index);
  void rebuildLayout();

 Q_SIGNALS:
  void cameraDropped(CameraConfig* cam, int srcGroupIdx, int destGroupIdx);
  void deleteGroup(TirselCameraGroup* group);
  void requestScroll();

 public Q_SLOTS:
  void onToggleCameraWidgetsVisibility();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TirselCameraWidgetsList* tileList = nullptr;
  int groupIdx;
  TirselCameraGroupControl* header = nullptr;
  TirselCameraLister* lister;
};
