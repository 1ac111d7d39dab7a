#pragma once
// One saved camera in the camera lister: a 144 x 81 thumbnail (a click
// switches to the camera, a drag carries it elsewhere in the lister), the
// name line with its "[Home] " or "[F1] "-"[F12] " prefix (a double click
// renames), and buttons to update the camera from the view and to delete
// it. The scene-state chooser lies over the thumbnail's top edge.

#include <QFrame>
#include <QPoint>
#include <QPointer>

#include "gui/widgets/render/camera_drag_data.h"
#include "gui/widgets/buttons/clickable_label.h"

#include "anim/camera_config.h"
class CameraListerHost;
class QAction;
class QLineEdit;
class QToolButton;
class TirselCameraLister;
class TirselDeleteToolButton;
class TirselSceneStatesChooserWidget;

class TirselCameraThumbnail final : public TirselClickableLabel {
  Q_OBJECT

 public:
  using TirselClickableLabel::TirselClickableLabel;

 Q_SIGNALS:
  void dragStarted();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPoint pressPosition;
};

class TirselCameraWidget final : public QFrame {
  Q_OBJECT

 public:
  // `lister` answers the flat index of a dragged camera; may be null.
  TirselCameraWidget(CameraConfig* cam, int flatIndex, TirselCameraLister* lister, CameraListerHost* app,
                     QWidget* parent);

  CameraConfig* cameraConfig() const { return camera; }
  int flatIndexValue() const { return flatIndex; }
  void setFlatIndex(int index);
  void setCurrent(bool current);
  bool isCurrent() const { return current; }
  void setDropIndicator(int indicator);
  int dropIndicatorValue() const { return dropIndicator; }
  void setThumbnail(const QPixmap& pixmap);
  void startDrag();

  TirselClickableLabel* nameLine() const { return nameLabel; }
  QLineEdit* nameEditor() const { return nameEdit; }
  TirselCameraThumbnail* thumbnailLabel() const { return thumbnail; }
  QToolButton* updateCameraButton() const { return updateButton; }
  TirselDeleteToolButton* deleteCameraButton() const { return deleteButton; }
  // The scene-state chooser, a child of the thumbnail over its top edge,
  // (thumbnail width) x 24; null without a host.
  TirselSceneStatesChooserWidget* sceneStateChooserWidget() const { return sceneStateChooser; }
  // The chooser shows the name of the camera's state again (the list of
  // scene states changed).
  void refreshSceneStateName();
  // The chooser follows the camera's link, which the program moved.
  void showCameraSceneState();

  // The drop a drag over the tile at `position` would make: -1 refused,
  // else whether above this tile's camera. Moves the drop indicator.
  int dragMoveAt(const CameraConfigGroupIdxPair& dragged, QPoint position);

 Q_SIGNALS:
  void cameraDeleted(CameraConfig* cam, int camGroupIdx);
  void cameraGroupChanged(int sourceGroupIdx, CameraConfig* sourceCam, int destGroupIdx, CameraConfig* destCam,
                          bool aboveDestCam);
  void requestScroll();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void startRename();
  void finishRename();
  int flatIndexOf(CameraConfig* cam) const;
  void updateDeleteButton();
  void rebuildSceneStateChooser();
  // The camera was linked with another scene state elsewhere.
  void onSceneStateUpdated(int index);

  TirselSceneStatesChooserWidget* sceneStateChooser = nullptr;
  TirselClickableLabel* nameLabel = nullptr;
  QLineEdit* nameEdit = nullptr;
  TirselCameraThumbnail* thumbnail = nullptr;
  QToolButton* updateButton = nullptr;
  TirselDeleteToolButton* deleteButton = nullptr;
  int dropIndicator = 0;
  TirselCameraLister* lister;
  CameraListerHost* app;
  QPointer<CameraConfig> camera;
  int flatIndex = 0;
  bool current = false;
};
