/*
 * Builds one camera's tile and turns mouse, rename, chooser and drag input into calls on the host
 * or signals that carry group indices. Clicks, overwrites and renames go straight to the host,
 * while a deletion or a drop is emitted as a signal and moves nothing here. The flat index ties
 * much of it together: it decides the key shown before the name, whether an ungrouped tile can be
 * deleted and which drops are accepted. Changes to the camera come back through its own signals,
 * which refresh the label, thumbnail and chooser. Most handlers test the camera pointer first, so
 * a tile without a camera stays inert.
 */
#include "gui/camera_lister/camera_tile.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <cmath>

#include "anim/camera_config.h"
#include "gui/camera_lister/camera_kind.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_lister_host.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/widgets/render/scene_states_chooser.h"

void TirselCameraThumbnail::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressPosition = event->position().toPoint();
  TirselClickableLabel::mousePressEvent(event);
}

void TirselCameraThumbnail::mouseMoveEvent(QMouseEvent* event) {
  // The drag starts once the Manhattan distance from the press reaches the platform threshold:
  // with a threshold of 10, an offset of (6, 5) counts as 11 and starts it, while (4, 5) still
  // counts as part of a click.
  if ((event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - pressPosition).manhattanLength() >= QApplication::startDragDistance())
    Q_EMIT dragStarted();
  QLabel::mouseMoveEvent(event);
}

// `cam` must not be null, since its name and signals are used unconditionally, whereas `app` may
// be null and is tested before use. The three setters at the end come last because they write to
// the child widgets created above them.
TirselCameraWidget::TirselCameraWidget(CameraConfig* cam, int flatIndex_, TirselCameraLister* lister_,
                                       CameraListerHost* app_, QWidget* parent)
    : QFrame(parent), lister(lister_), app(app_), camera(cam), flatIndex(flatIndex_) {
  setAcceptDrops(true);
  auto* update = new QAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")), tr("Update camera"), this);
  nameLabel = new TirselClickableLabel;
  nameLabel->setCursor(Qt::IBeamCursor);
  thumbnail = new TirselCameraThumbnail;
  thumbnail->setToolTip(tr("Double-click to switch to this camera"));
  thumbnail->clickOnRelease = true;
  updateButton = new QToolButton;
  updateButton->setDefaultAction(update);
  deleteButton = new TirselDeleteToolButton;
  nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  nameEdit = new QLineEdit(cam->objectName());
  nameEdit->hide();
  thumbnail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  thumbnail->setFixedSize(CameraConfig::thumbnailSize);
  for (QToolButton* button : {updateButton, static_cast<QToolButton*>(deleteButton)}) {
    button->setFixedSize(24, 24);
    button->setProperty("tighter", true);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setIconSize(QSize(24, 24));
  }
  // Has to follow the thumbnail's fixed size: the chooser is a child of the thumbnail and copies
  // its width.
  rebuildSceneStateChooser();

  auto* grid = new QGridLayout(this);
  grid->addWidget(thumbnail, 1, 0, 2, 2);
  grid->addWidget(updateButton, 1, 2, Qt::AlignCenter);
  grid->addWidget(deleteButton, 2, 2, Qt::AlignCenter);
  grid->addWidget(nameLabel, 3, 0, 1, 3);
  // Shares the grid cells of the name label; renaming swaps which of the two is visible, so the
  // tile keeps its layout.
  grid->addWidget(nameEdit, 3, 0, 1, 3);
  grid->setSpacing(2);
  grid->setContentsMargins(2, 2, 2, 2);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

  connect(nameLabel, &TirselClickableLabel::doubleClicked, this, &TirselCameraWidget::startRename);
  connect(nameEdit, &QLineEdit::editingFinished, this, &TirselCameraWidget::finishRename);
  connect(thumbnail, &TirselClickableLabel::clicked, this, [this] {
    if (app != nullptr && camera) app->onCamLoad(camera, false);
  });
  connect(thumbnail, &TirselClickableLabel::doubleClicked, this, [this] {
    if (app != nullptr && camera) app->onCamLoad(camera, true);
  });
  connect(thumbnail, &TirselCameraThumbnail::dragStarted, this, &TirselCameraWidget::startDrag);
  connect(update, &QAction::triggered, this, [this] {
    if (app != nullptr && camera) app->onCamOverwrite(camera);
    // Passing the unchanged index is a plain refresh: it evaluates the recorded state again for
    // the update button and rewrites the label.
    setFlatIndex(flatIndex);
  });
  connect(deleteButton, &TirselDeleteToolButton::deleteTriggered, this, [this] {
    // The group index is read when the button fires, not when the tile is built, so a tile that
    // has since moved reports its present group.
    if (camera) Q_EMIT cameraDeleted(camera, camera->cameraGroupIndex);
  });
  connect(cam, &QObject::objectNameChanged, this, [this](const QString& name) {
    setFlatIndex(flatIndex);
    thumbnail->setToolTip(name);
  });
  connect(cam, &CameraConfig::thumbnailUpdated, this, &TirselCameraWidget::setThumbnail);
  connect(cam, &CameraConfig::sceneStateUpdated, this, &TirselCameraWidget::onSceneStateUpdated);
  setThumbnail(cam->thumbnail);
  setFlatIndex(flatIndex);
  setCurrent(false);
}

void TirselCameraWidget::setThumbnail(const QPixmap& pixmap) {
  QPixmap shown = pixmap;
  // A camera without a picture gets a black one, sized in device pixels: at a ratio of 1.5, a
  // logical width of 100 becomes 150 pixels, and setting the ratio on the pixmap brings it back to
  // 100 on screen.
  if (shown.isNull()) {
    const qreal ratio = screen() != nullptr ? screen()->devicePixelRatio() : 1.0;
    shown = QPixmap(QSize(static_cast<int>(std::lround(CameraConfig::thumbnailSize.width() * ratio)),
                          static_cast<int>(std::lround(CameraConfig::thumbnailSize.height() * ratio))));
    shown.setDevicePixelRatio(ratio);
    shown.fill(Qt::black);
  }
  thumbnail->setPixmap(shown);
  // The red border marks a recorded camera and is evaluated only here, so a change of that state
  // shows with the next thumbnail update.
  thumbnail->setStyleSheet(camera && cameraRecorded(*camera) ? QStringLiteral("QLabel { border: 1px solid red; }")
                                                             : QStringLiteral("QLabel { border: none; }"));
}

void TirselCameraWidget::rebuildSceneStateChooser() {
  delete sceneStateChooser;
  // Cleared before the early return, because the other methods take null to mean that there is no
  // chooser.
  sceneStateChooser = nullptr;
  if (app == nullptr || !camera) return;
  sceneStateChooser = new TirselSceneStatesChooserWidget(camera->sceneStateIndex, app->sceneStateChoosing(), thumbnail);
  sceneStateChooser->setFixedSize(thumbnail->width(), 24);
  sceneStateChooser->setEnabled(current);
  // A child added to a parent that is already visible stays hidden until it is shown explicitly.
  sceneStateChooser->show();
  // A pick links the camera with the state and makes the camera current.
  connect(sceneStateChooser, &TirselSceneStatesChooserWidget::sceneStateChanged, this, [this](int index) {
    sceneStateChooser->setFixedSize(thumbnail->width(), 24);
    if (!camera) return;
    // The link is stored before the camera becomes current, so whatever the host does in that call
    // already finds the new state.
    camera->sceneStateIndex = index;
    app->setCurrentCamera(camera);
  });
}

void TirselCameraWidget::refreshSceneStateName() {
  if (sceneStateChooser != nullptr) sceneStateChooser->refreshName();
}

// Brings the chooser in line with the link stored in the camera. Unlike `onSceneStateUpdated`, it
// does not itself emit `sceneStateChanged`.
void TirselCameraWidget::showCameraSceneState() {
  if (sceneStateChooser != nullptr && camera) sceneStateChooser->moveSceneStateIndex(camera->sceneStateIndex);
}

void TirselCameraWidget::onSceneStateUpdated(int index) {
  if (sceneStateChooser == nullptr) {
    rebuildSceneStateChooser();
    return;
  }
  sceneStateChooser->setSceneStateIndex(index);
  // Emitting on the chooser's behalf runs the same handler as a pick by the user: the index is
  // written to the camera and the camera becomes current. The branch above, which builds a missing
  // chooser, does not do this.
  Q_EMIT sceneStateChooser->sceneStateChanged(index);
}

// Needs a camera; `setFlatIndex` checks for one before calling. A grouped tile can always be
// deleted, an ungrouped one only if its camera is not from the scene file and it is not first in
// the flat order.
void TirselCameraWidget::updateDeleteButton() {
  const bool grouped = camera->cameraGroupIndex >= 0;
  deleteButton->setVisible(grouped || (!camera->sceneFileCamera && flatIndex > 0));
}

// Also serves as the general refresh after a rename or an overwrite. An ungrouped tile at 0 reads
// "[Home] ", index 5 gives "[F5] ", and from 13 on the name stands alone.
void TirselCameraWidget::setFlatIndex(int index) {
  flatIndex = index;
  if (!camera) return;
  updateDeleteButton();
  updateButton->setEnabled(!cameraRecorded(*camera));
  QString prefix;
  if (index == 0 && camera->cameraGroupIndex < 0)
    prefix = QStringLiteral("[Home] ");
  else if (index <= 12)
    prefix = QStringLiteral("[F%1] ").arg(index);
  nameLabel->setText(prefix + camera->objectName());
  nameLabel->setToolTip(camera->sceneFileCamera ? tr("Can't rename klscene camera") : tr("Double-click to rename"));
}

void TirselCameraWidget::setCurrent(bool current_) {
  current = current_;
  const QPalette palette = makeDarkPalette();
  nameLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: %2; background-color: none; }")
                               .arg(palette.color(current ? QPalette::Highlight : QPalette::Text).name(),
                                    current ? QStringLiteral("bold") : QStringLiteral("normal")));
  setStyleSheet(QStringLiteral("QFrame { background-color: %1; } QFrame:hover { background-color: #364951; }")
                    .arg(current ? QStringLiteral("#364951") : QStringLiteral("none")));
  if (sceneStateChooser != nullptr) sceneStateChooser->setEnabled(current);
}

void TirselCameraWidget::setDropIndicator(int indicator) {
  // Drag moves arrive in quick succession, so an unchanged indicator skips the costly style sheet
  // update. 1 draws the line on the top edge, 2 on the bottom edge, and other values remove it.
  if (indicator == dropIndicator) return;
  dropIndicator = indicator;
  const QString color = makeDarkPalette().color(QPalette::Highlight).name();
  if (indicator == 1)
    setStyleSheet(QStringLiteral("TirselCameraWidget { border-top: 2px solid ") + color +
                  QStringLiteral("; border-radius: 0; }"));
  else if (indicator == 2)
    setStyleSheet(QStringLiteral("TirselCameraWidget { border-bottom: 2px solid ") + color +
                  QStringLiteral("; border-radius: 0; }"));
  else
    setStyleSheet(QStringLiteral("TirselCameraWidget { border: none; }"));
}

void TirselCameraWidget::resizeEvent(QResizeEvent* event) {
  const auto* grid = static_cast<QGridLayout*>(layout());
  // The name spans from the thumbnail's left edge to just past the update button: with the button
  // at x 130 and 24 wide, spacing 2 and the thumbnail at x 2, the width is 154.
  nameLabel->setFixedSize(updateButton->x() + updateButton->width() + grid->spacing() - thumbnail->x(), 16);
  nameEdit->setFixedWidth(nameLabel->width());
  if (sceneStateChooser != nullptr) sceneStateChooser->setFixedSize(thumbnail->width(), 24);
  QWidget::resizeEvent(event);
}

void TirselCameraWidget::startRename() {
  if (!camera || camera->sceneFileCamera) return;
  nameLabel->hide();
  nameEdit->show();
}

void TirselCameraWidget::finishRename() {
  // `editingFinished` can fire a second time when the editor loses focus after Return; by then the
  // editor is hidden, and this test stops a second rename.
  if (nameEdit->isHidden() || !camera) return;
  const QString text = nameEdit->text();
  // Empty or unchanged text renames nothing, but the editor still closes and the lister is still
  // told.
  if (!text.isEmpty() && text != camera->objectName() && app != nullptr) app->onCamRename(camera, text, true);
  nameLabel->show();
  nameEdit->hide();
  if (lister != nullptr) lister->afterRename();
}

void TirselCameraWidget::startDrag() {
  if (!camera) return;
  // The pair records the group the camera is in as the drag begins, and the drop later reports it
  // as the source group. The drag object takes ownership of the mime data.
  auto* data = new TirselMimeData(CameraConfigGroupIdxPair{camera, camera->cameraGroupIndex});
  data->setText(camera->objectName());
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(camera->thumbnail);
  drag->exec(Qt::MoveAction);
}

int TirselCameraWidget::flatIndexOf(CameraConfig* cam) const {
  return lister != nullptr ? lister->flatIndexOf(cam) : -1;
}

void TirselCameraWidget::focusOutEvent(QFocusEvent* event) {
  setDropIndicator(0);
  QFrame::focusOutEvent(event);
}

void TirselCameraWidget::dragLeaveEvent(QDragLeaveEvent* event) {
  setDropIndicator(0);
  QFrame::dragLeaveEvent(event);
}

void TirselCameraWidget::dragEnterEvent(QDragEnterEvent* event) {
  const CameraConfigGroupIdxPair* dragged = draggedCamera(event->mimeData());
  if (dragged == nullptr) return;
  Q_EMIT requestScroll();
  // The camera at flat index 0 keeps its place, so a tile refuses it on entry. An unknown camera
  // yields -1 and passes this test.
  if (flatIndexOf(dragged->cam) != 0) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// Returns 1 for a drop above this tile, 0 for one below it and -1 for a refusal. Positions that
// would change nothing are refused: over tile 4, camera 3 of the same group is refused in the
// upper half, as it already sits there, but accepted in the lower half. From another group both
// halves are accepted, since the drop changes the group.
int TirselCameraWidget::dragMoveAt(const CameraConfigGroupIdxPair& dragged, QPoint position) {
  const int k = flatIndexOf(dragged.cam);
  const bool sameGroup = camera && dragged.groupIdx == camera->cameraGroupIndex;
  // Nothing may go above the first tile, so its whole height means below.
  if (flatIndex == 0) {
    if (k == 1 && sameGroup) return -1;
    setDropIndicator(2);
    return 0;
  }
  if (dragged.cam == camera) return -1;
  if (position.y() < height() / 2) {
    if (flatIndex == k + 1 && sameGroup) return -1;
    setDropIndicator(1);
    return 1;
  }
  if (k == flatIndex + 1 && sameGroup) return -1;
  setDropIndicator(2);
  return 0;
}

void TirselCameraWidget::dragMoveEvent(QDragMoveEvent* event) {
  const CameraConfigGroupIdxPair* dragged = draggedCamera(event->mimeData());
  if (dragged == nullptr) return;
  Q_EMIT requestScroll();
  if (dragMoveAt(*dragged, event->position().toPoint()) < 0)
    event->ignore();
  else
    event->accept();
}

void TirselCameraWidget::dropEvent(QDropEvent* event) {
  const CameraConfigGroupIdxPair* dragged = draggedCamera(event->mimeData());
  if (dragged == nullptr || !camera) return;
  const bool above = flatIndex != 0 && event->position().y() < height() / 2.0;
  const CameraConfigGroupIdxPair carried = *dragged;
  // Qt sends no leave event after a drop, so the line has to be removed here.
  setDropIndicator(0);
  event->acceptProposedAction();
  Q_EMIT cameraGroupChanged(carried.groupIdx, carried.cam, camera->cameraGroupIndex, camera, above);
}
