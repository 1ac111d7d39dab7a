/*
 * Arranges camera tiles in vertical lists and joins such a list with a foldable header to make a
 * group. The order of a list's `tiles` is the order on screen, so a change to it is followed by
 * rebuildLayout, while flat indices are given out separately by appendCameraOrder. On the header's
 * name a click folds the group and a double click starts a rename. Drops and deletion leave a
 * group as signals, because moving a camera between lists takes the lister that owns them.
 */
#include "gui/camera_lister/camera_groups.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QStackedWidget>

#include <algorithm>

#include "anim/camera_config.h"
#include "gui/widgets/render/camera_drag_data.h"
#include "gui/camera_lister/camera_kind.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_lister_host.h"
#include "gui/camera_lister/camera_tile.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/widgets/render/scene_states_chooser.h"

TirselCameraWidgetsList::TirselCameraWidgetsList(int groupIdx_, TirselCameraLister* lister_, CameraListerHost* app_,
                                                 QWidget* parent)
    : QWidget(parent), lister(lister_), app(app_), groupIdx(groupIdx_) {
  rebuildLayout();
}

void TirselCameraWidgetsList::rebuildLayout() {
  // A widget holds one layout at a time, so the old one has to go before the new grid is made.
  // Deleting a layout leaves its widgets alive.
  delete layout();
  auto* grid = new QGridLayout(this);
  grid->setSpacing(4);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int row = 0; row < tiles.size(); ++row) grid->addWidget(tiles[row], row, 0, 1, 2);
}

int TirselCameraWidgetsList::indexOfCamera(const CameraConfig* cam) const {
  for (int i = 0; i < tiles.size(); ++i)
    if (tiles[i]->cameraConfig() == cam) return i;
  return -1;
}

TirselCameraWidget* TirselCameraWidgetsList::addCamera(TirselCameraWidget* tile, CameraConfig* cam, int flatIndex,
                                                       CameraConfig* destCam, bool aboveDestCam) {
  // Noted before `tile` is filled in: only a new tile sets off the lister's filter and sort below,
  // while a moved one stays where it was put.
  const bool made = tile == nullptr;
  if (made)
    tile = new TirselCameraWidget(cam, flatIndex, lister, app, this);
  else
    tile->setParent(this);
  // With tiles A, B, C and `destCam` in B, the new tile goes to 1 when above and to 2 when below.
  // A `destCam` that this list lacks counts as the end, and the min keeps i + 1 from passing it.
  if (destCam != nullptr) {
    int i = indexOfCamera(destCam);
    if (i < 0) i = static_cast<int>(tiles.size());
    tiles.insert(std::min<qsizetype>(aboveDestCam ? i : i + 1, tiles.size()), tile);
  } else {
    tiles.append(tile);
  }
  if (made && lister != nullptr) lister->afterTileAdded();
  rebuildLayout();
  // setParent hides a widget, so a tile moved here from another list must be shown again.
  tile->show();
  return tile;
}

// The tile stays a child of this list until addCamera gives it a new parent, and a saved custom
// order may still name it; customOrderedWidgets passes over such entries.
TirselCameraWidget* TirselCameraWidgetsList::takeCameraWidget(const CameraConfig* cam) {
  const int i = indexOfCamera(cam);
  if (i < 0) return nullptr;
  TirselCameraWidget* tile = tiles.takeAt(i);
  rebuildLayout();
  return tile;
}

void TirselCameraWidgetsList::removeCamera(CameraConfig* cam) {
  const int i = indexOfCamera(cam);
  if (i < 0) return;
  TirselCameraWidget* tile = tiles.takeAt(i);
  tile->hide();
  // The call can come from the tile's own cameraDeleted signal, so the tile has to outlive this
  // function.
  tile->deleteLater();
  customOrder.removeAll(tile);
  rebuildLayout();
  if (app != nullptr) app->onCamDelete(cam);
}

void TirselCameraWidgetsList::clear(bool handBack) {
  // The list is emptied before any camera is handed back, so a call that returns here from
  // onCamDelete finds no tile that is on its way out.
  const QList<TirselCameraWidget*> gone = std::exchange(tiles, {});
  customOrder.clear();
  for (TirselCameraWidget* tile : gone) {
    tile->hide();
    tile->deleteLater();
    if (handBack && app != nullptr && tile->cameraConfig() != nullptr) app->onCamDelete(tile->cameraConfig());
  }
  rebuildLayout();
}

// Numbers the tiles from `start`, the count of cameras in the lists before this one: two tiles
// with a start of 3 become 3 and 4. Only tiles whose number differs are touched.
void TirselCameraWidgetsList::appendCameraOrder(QList<CameraConfig*>& order, int start) {
  for (int i = 0; i < tiles.size(); ++i) {
    order.append(tiles[i]->cameraConfig());
    if (tiles[i]->flatIndexValue() != start + i) tiles[i]->setFlatIndex(start + i);
  }
}

void TirselCameraWidgetsList::moveCamera(const CameraConfig* sourceCam, const CameraConfig* destCam,
                                         bool aboveDestCam, int groupIdx_) {
  // `e` is where the tile is now, `d` the gap it should go to, counted while the tile is still in
  // the list.
  int e = -1, d = -1;
  for (int i = 0; i < tiles.size(); ++i) {
    if (tiles[i]->cameraConfig() == sourceCam) e = i;
    if (tiles[i]->cameraConfig() == destCam) d = aboveDestCam ? i : i + 1;
  }
  if (e < 0 || d < 0) return;
  // In the ungrouped list the first tile is fixed: it can't be moved, and nothing can be put above
  // it.
  if (groupIdx_ == -1 && (e <= 0 || d <= 0 || d == e)) return;
  TirselCameraWidget* tile = tiles.takeAt(e);
  // Taking the tile out shifts the later gaps up by one. Moving A below C in A, B, C, D gives e =
  // 0 and d = 3, then d = 2, and the result is B, C, A, D.
  if (e < d) --d;
  tiles.insert(std::min<qsizetype>(d, tiles.size()), tile);
  rebuildLayout();
}

bool TirselCameraWidgetsList::filter(const CameraFilter& f) {
  bool any = false;
  for (TirselCameraWidget* tile : tiles) {
    const CameraConfig* cam = tile->cameraConfig();
    bool shown = true;
    // A tile must pass both the type and the text test. An empty text is contained in each name,
    // so a filter by type alone shows all tiles of the chosen types.
    if (!f.allTypes || !f.text.isEmpty()) {
      if (!f.allTypes && !f.shown[static_cast<size_t>(cameraTypeOf(*cam))])
        shown = false;
      else
        shown = cam->objectName().contains(f.text, Qt::CaseInsensitive);
    }
    tile->setVisible(shown);
    any = any || shown;
  }
  return any;
}

// Method 1 compares names, with case; other methods compare the scene camera number. Descending
// swaps the operands instead of negating the result, because std::sort needs equal items to be
// less in neither direction.
bool TirselCameraWidgetsList::cameraLessThan(const SortChoice& choice, const TirselCameraWidget* a,
                                             const TirselCameraWidget* b) {
  if (choice.method == 1) {
    const QString& x = a->cameraConfig()->objectName();
    const QString& y = b->cameraConfig()->objectName();
    return choice.descending ? y < x : x < y;
  }
  const int x = a->cameraConfig()->sceneCamera;
  const int y = b->cameraConfig()->sceneCamera;
  return choice.descending ? y < x : x < y;
}

void TirselCameraWidgetsList::sortCameras(const SortChoice& choice, bool keepFirst) {
  // Method 2 is the saved custom order. The other methods sort in place, and tiles with equal keys
  // may change places, as std::sort is not stable.
  if (choice.method == 2) {
    tiles = customOrderedWidgets();
  } else {
    auto begin = tiles.begin();
    // The test for the end keeps an empty list from stepping past it.
    if (keepFirst && begin != tiles.end()) ++begin;
    std::sort(begin, tiles.end(),
              [&choice](const TirselCameraWidget* a, const TirselCameraWidget* b) { return cameraLessThan(choice, a, b); });
  }
  rebuildLayout();
}

// Tiles in the saved order come first, the rest follow as they stand now: tiles A, B, C with a
// saved order of C, A give C, A, B. Saved pointers are only compared, so one whose tile has left
// the list does no harm here.
QList<TirselCameraWidget*> TirselCameraWidgetsList::customOrderedWidgets() const {
  QList<TirselCameraWidget*> rest = tiles;
  QList<TirselCameraWidget*> ordered;
  for (TirselCameraWidget* tile : customOrder) {
    if (rest.removeOne(tile)) ordered.append(tile);
  }
  ordered.append(rest);
  return ordered;
}

ClickAndDoubleClickFilter::ClickAndDoubleClickFilter(QWidget* target_) : QObject(target_), target(target_) {
  // A tenth longer than the system's double-click time, so that a second press can still arrive
  // before the wait is taken for a single click: 400 ms gives 440 ms.
  timer.setInterval(static_cast<int>(QApplication::doubleClickInterval() * 1.1));
  connect(&timer, &QTimer::timeout, this, &ClickAndDoubleClickFilter::clickTrigger);
}

// One filter per widget: a second call finds the first filter among the direct children, so clicks
// aren't reported twice. The widget owns it.
ClickAndDoubleClickFilter* ClickAndDoubleClickFilter::attach(QWidget* widget) {
  if (auto* found = widget->findChild<ClickAndDoubleClickFilter*>(QString(), Qt::FindDirectChildrenOnly)) return found;
  auto* made = new ClickAndDoubleClickFilter(widget);
  widget->installEventFilter(made);
  return made;
}

bool ClickAndDoubleClickFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != target) return false;
  const auto type = event->type();
  // The cast below is valid only for these mouse events.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  switch (type) {
    case QEvent::MouseButtonPress:
      lastButton = static_cast<int>(mouse->button());
      break;
    case QEvent::MouseButtonRelease:
      // The first release only starts the wait; whether it was a single click is known when the
      // timer runs out.
      if (static_cast<int>(mouse->button()) == lastButton && !timer.isActive()) timer.start();
      break;
    case QEvent::MouseButtonDblClick:
      if (static_cast<int>(mouse->button()) == lastButton) {
        timer.stop();
        Q_EMIT doubleClicked();
        // Qt sends one more release after the double click. With the button cleared it matches
        // nothing and can't start the timer for a stray single click.
        lastButton = 0;
      }
      break;
    default:
      break;
  }
  // The event is watched, not consumed, so the widget still handles it.
  return false;
}

void ClickAndDoubleClickFilter::clickTrigger() {
  // The timer repeats by default, so without the stop one click would be reported again and again.
  timer.stop();
  Q_EMIT clicked();
  lastButton = 0;
}

TirselCameraGroupControl::TirselCameraGroupControl(const QString& name_, const QList<TirselCameraGroup*>& groups_,
                                                   int groupIdx_, int sceneStateIdx_, SceneStateChoosing* states,
                                                   QWidget* parent)
    : QFrame(parent), groups(groups_), groupIdx(groupIdx_), sceneStateIdx(sceneStateIdx_) {
  foldedArrow = QIcon(QStringLiteral(":/res/icons/right_arrow_blue.svg")).pixmap(12, 12);
  unfoldedArrow = QIcon(QStringLiteral(":/res/icons/down_arrow_blue.svg")).pixmap(12, 12);
  auto* row = new QHBoxLayout(this);
  row->setSpacing(2);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSizeConstraint(QLayout::SetMinimumSize);
  const QPalette palette = makeDarkPalette();
  nameStack = new QStackedWidget(this);
  nameLabel = new TirselClickableLabel;
  nameStack->addWidget(nameLabel);
  // Must be set before setName, which puts it into the tool tip.
  renameHint = tr("\nDouble-click to rename");
  name = name_;
  // The group being built isn't in `groups` yet, so the name is compared with those of the groups
  // already there.
  makeUniqueName(name);
  nameLabel->setCursor(Qt::IBeamCursor);
  nameLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(palette.color(QPalette::Text).name()));
  ClickAndDoubleClickFilter* clicks = ClickAndDoubleClickFilter::attach(nameLabel);
  nameEdit = new QLineEdit;
  nameStack->addWidget(nameEdit);
  setName(name);
  nameStack->setCurrentWidget(nameLabel);
  auto* folder = new QLabel;
  folder->setPixmap(QIcon(QStringLiteral(":/res/icons/browse.svg")).pixmap(18, 18));
  arrowLabel = new QLabel;
  arrowLabel->setPixmap(unfoldedArrow);
  // The group's scene state, which the render setup and a saved
  // configuration read from here.
  if (states != nullptr) {
    sceneStateChooser = new TirselSceneStatesChooserWidget(sceneStateIdx, *states);
    connect(sceneStateChooser, &TirselSceneStatesChooserWidget::sceneStateChanged, this,
            [this](int index) { sceneStateIdx = index; });
  }
  deleteButton = new TirselDeleteToolButton;
  deleteButton->setFixedSize(24, 24);
  deleteButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  deleteButton->setStyleSheet(QStringLiteral("padding: 2"));
  deleteButton->setIconSize(QSize(24, 24));
  row->addWidget(arrowLabel);
  row->addWidget(folder);
  row->addWidget(nameStack);
  row->addStretch();
  if (sceneStateChooser != nullptr) row->addWidget(sceneStateChooser);
  row->addWidget(deleteButton);
  setStyleSheet(QStringLiteral("QFrame { background-color: %1; }").arg(palette.color(QPalette::Light).name()));
  connect(clicks, &ClickAndDoubleClickFilter::doubleClicked, this, &TirselCameraGroupControl::onGroupNameStartEdit);
  connect(clicks, &ClickAndDoubleClickFilter::clicked, this, &TirselCameraGroupControl::onToggleGroupVisibility);
  connect(nameEdit, &QLineEdit::editingFinished, this, &TirselCameraGroupControl::onGroupNameEditingFinished);
  connect(deleteButton, &TirselDeleteToolButton::deleteTriggered, this, &TirselCameraGroupControl::deleteGroup);
}

// Appends a number to the given name until no other group has it: with "Key" and "Key #2" taken,
// "Key" becomes "Key #3". The group's own entry is skipped, so that it can keep its name on a
// rename.
void TirselCameraGroupControl::makeUniqueName(QString& candidate) const {
  const QString base = candidate;
  const auto taken = [this](const QString& text) {
    for (int i = 0; i < groups.size(); ++i)
      if (i != groupIdx && groups[i]->headerControl()->groupName() == text) return true;
    return false;
  };
  for (int k = 2; taken(candidate); ++k) candidate = base + QStringLiteral(" #%1").arg(k);
}

void TirselCameraGroupControl::refreshSceneStateName() {
  if (sceneStateChooser != nullptr) sceneStateChooser->refreshName();
}

void TirselCameraGroupControl::followInsertedSceneState(int index) {
  // A link at 2 becomes 3 when a state goes in at 1 or 2, and stays when it goes in at 3. A group
  // with -1 is left alone for any real position.
  if (sceneStateIdx < index) return;
  ++sceneStateIdx;
  if (sceneStateChooser != nullptr) sceneStateChooser->moveSceneStateIndex(sceneStateIdx);
}

void TirselCameraGroupControl::setName(const QString& text) {
  // `name` keeps the full text, which the editor and the uniqueness test use; only the label is
  // shortened, to 100 pixels.
  name = text;
  nameLabel->setToolTip(text + renameHint);
  nameLabel->setText(nameLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, 100));
  nameLabel->adjustSize();
}

void TirselCameraGroupControl::onToggleGroupVisibility() {
  // The header tracks only its own state and arrow; the signal makes the group show or hide the
  // tiles. Folding must go through here, or the two fall out of step.
  unfolded = !unfolded;
  arrowLabel->setPixmap(unfolded ? unfoldedArrow : foldedArrow);
  setStyleSheet(QStringLiteral("QWidget { background-color: %1; }").arg(makeDarkPalette().color(QPalette::Light).name()));
  Q_EMIT toggleGroupVisibility();
}

void TirselCameraGroupControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) onToggleGroupVisibility();
}

void TirselCameraGroupControl::onGroupNameStartEdit() {
  nameEdit->setText(name);
  nameEdit->selectAll();
  nameEdit->setFocus();
  nameEdit->setStyleSheet(QStringLiteral("border: 1px solid %1;").arg(makeDarkPalette().color(QPalette::Highlight).name()));
  nameStack->setCurrentWidget(nameEdit);
}

void TirselCameraGroupControl::onGroupNameEditingFinished() {
  // editingFinished can come for Return and again when the editor loses focus. Once the label is
  // back, the second one ends here.
  if (nameStack->currentWidget() != nameEdit) return;
  QString text = nameEdit->text();
  makeUniqueName(text);
  const bool own = groupIdx >= 0 && groupIdx < groups.size();
  if (!own || text != groups[groupIdx]->headerControl()->groupName()) setName(text);
  nameStack->setCurrentWidget(nameLabel);
}

TirselCameraGroup::TirselCameraGroup(const QString& name, const QList<TirselCameraGroup*>& groups, int groupIdx_,
                                     int sceneStateIdx, TirselCameraLister* lister_, CameraListerHost* app,
                                     QWidget* parent)
    : QWidget(parent), groupIdx(groupIdx_), lister(lister_) {
  setAcceptDrops(true);
  header = new TirselCameraGroupControl(name, groups, groupIdx, sceneStateIdx,
                                        app != nullptr ? &app->sceneStateChoosing() : nullptr, this);
  tileList = new TirselCameraWidgetsList(groupIdx, lister, app, this);
  rebuildLayout();
  connect(header, &TirselCameraGroupControl::toggleGroupVisibility, this,
          &TirselCameraGroup::onToggleCameraWidgetsVisibility);
  connect(header, &TirselCameraGroupControl::deleteGroup, this, [this] { Q_EMIT deleteGroup(this); });
}

// The index is held by the group, its list, its header and each camera in it, and all four have to
// change together.
void TirselCameraGroup::setGroupIndex(int index) {
  groupIdx = index;
  tileList->setGroupIndex(index);
  header->setGroupIndex(index);
  for (TirselCameraWidget* tile : tileList->tileList()) tile->cameraConfig()->cameraGroupIndex = index;
}

void TirselCameraGroup::rebuildLayout() {
  delete layout();
  auto* grid = new QGridLayout(this);
  grid->setSpacing(4);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(header, 0, 0, 1, 2);
  // An empty first column of 12 pixels indents the tiles under the header.
  grid->addItem(new QSpacerItem(12, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 0);
  grid->addWidget(tileList, 1, 1);
}

// isHidden tells whether the list itself was hidden. isVisible would also be false while a parent
// isn't shown yet, as when groups are restored before the window opens.
void TirselCameraGroup::onToggleCameraWidgetsVisibility() { tileList->setVisible(tileList->isHidden()); }

void TirselCameraGroup::dragEnterEvent(QDragEnterEvent* event) {
  const CameraConfigGroupIdxPair* dragged = draggedCamera(event->mimeData());
  if (dragged == nullptr) {
    event->ignore();
    return;
  }
  Q_EMIT requestScroll();
  // The camera at flat index 0 stays in the ungrouped list, so a group refuses it here and again
  // on the drop.
  if (lister != nullptr && lister->flatIndexOf(dragged->cam) != 0)
    event->acceptProposedAction();
  else
    event->ignore();
}

void TirselCameraGroup::dragMoveEvent(QDragMoveEvent* event) {
  if (draggedCamera(event->mimeData()) == nullptr) return;
  Q_EMIT requestScroll();
  event->acceptProposedAction();
}

void TirselCameraGroup::dropEvent(QDropEvent* event) {
  const CameraConfigGroupIdxPair* dragged = draggedCamera(event->mimeData());
  if (dragged == nullptr || lister == nullptr || lister->flatIndexOf(dragged->cam) == 0) return;
  // A copy, as `dragged` points into the drag's data, while the receivers of cameraDropped work on
  // the lists.
  const CameraConfigGroupIdxPair carried = *dragged;
  event->acceptProposedAction();
  Q_EMIT cameraDropped(carried.cam, carried.groupIdx, groupIdx);
}
