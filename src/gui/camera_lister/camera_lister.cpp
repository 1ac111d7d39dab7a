/*
 * Presents the ungrouped list and the groups as one run of cameras, numbered by a flat index that
 * counts the ungrouped tiles first and then those of each group in turn. Signals from tiles and
 * groups come back here, and the move, removal or scroll is carried out on the list concerned.
 * Adding, moving and sorting end in collectCameraIndices, which renumbers the tiles and gives the
 * application the new order. A group index is used as a position in `groups`, with -1 for the
 * ungrouped list. rebuildLayout replaces the scroll area whenever the set of groups changes.
 */
#include "gui/camera_lister/camera_lister.h"

#include <QActionGroup>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpacerItem>

#include "anim/camera_config.h"
#include "gui/camera_lister/camera_lister_host.h"
#include "gui/camera_lister/camera_tile.h"
#include "app/shell_text.h"

namespace {

constexpr qint64 kScrollThrottleMs = 150;
constexpr int kStatusMs = 10000;

}  // namespace

TirselCameraLister::TirselCameraLister(CameraListerHost* app_, QWidget* parent) : QWidget(parent), app(app_) {
  // The list has to exist before rebuildLayout, which puts it into the first row.
  ungroupedList = new TirselCameraWidgetsList(-1, this, app, this);
  rebuildLayout();
}

int TirselCameraLister::cameraCount() const {
  int count = static_cast<int>(ungroupedList->tileList().size());
  for (const TirselCameraGroup* group : groups) count += static_cast<int>(group->tiles()->tileList().size());
  return count;
}

// Walks the lists and takes off the size of each one passed. With 3 ungrouped cameras, index 4
// leaves 1, the second tile of the first group. An index below 0 or past the end gives null.
CameraConfig* TirselCameraLister::cameraAt(int flatIndex) const {
  if (flatIndex < 0) return nullptr;
  int i = flatIndex;
  for (const TirselCameraWidgetsList* list : lists()) {
    if (i < list->tileList().size()) return list->tileList()[i]->cameraConfig();
    i -= static_cast<int>(list->tileList().size());
  }
  return nullptr;
}

// This order defines the flat index, so it must agree with flatIndexOf and collectCameraIndices.
QList<TirselCameraWidgetsList*> TirselCameraLister::lists() const {
  QList<TirselCameraWidgetsList*> all{ungroupedList};
  for (const TirselCameraGroup* group : groups) all.append(group->tiles());
  return all;
}

// A camera found in no list gives the camera count, one past the last index, and not -1.
int TirselCameraLister::flatIndexOf(const CameraConfig* cam) const {
  int start = 0;
  if (const int i = ungroupedList->indexOfCamera(cam); i >= 0) return i;
  start += static_cast<int>(ungroupedList->tileList().size());
  for (const TirselCameraGroup* group : groups) {
    if (const int i = group->tiles()->indexOfCamera(cam); i >= 0) return start + i;
    start += static_cast<int>(group->tiles()->tileList().size());
  }
  return cameraCount();
}

TirselCameraWidget* TirselCameraLister::tileOf(const CameraConfig* cam) const {
  if (const int i = ungroupedList->indexOfCamera(cam); i >= 0) return ungroupedList->tileList()[i];
  for (const TirselCameraGroup* group : groups)
    if (const int i = group->tiles()->indexOfCamera(cam); i >= 0) return group->tiles()->tileList()[i];
  return nullptr;
}

void TirselCameraLister::refreshSceneStateNames() {
  for (TirselCameraWidgetsList* list : lists())
    for (TirselCameraWidget* tile : list->tileList()) tile->refreshSceneStateName();
  for (TirselCameraGroup* group : groups) group->headerControl()->refreshSceneStateName();
}

// Tiles read the index again from their cameras, while a group's link lives in its header and is
// shifted there. The cameras must therefore hold their new indices before this call.
void TirselCameraLister::followInsertedSceneState(int index) {
  for (TirselCameraWidgetsList* list : lists())
    for (TirselCameraWidget* tile : list->tileList()) tile->showCameraSceneState();
  for (TirselCameraGroup* group : groups) group->headerControl()->followInsertedSceneState(index);
}

std::vector<kldx::CameraGroupEntry> TirselCameraLister::groupEntries() const {
  std::vector<kldx::CameraGroupEntry> entries;
  for (const TirselCameraGroup* group : groups) {
    kldx::CameraGroupEntry entry;
    entry.name = charStringOf(group->headerControl()->groupName());
    entry.visible = group->headerControl()->isUnfolded();
    entry.sceneStateIndex = group->headerControl()->sceneStateIndex();
    // Members are found again through each camera's own group index, so no first position is
    // stored.
    entry.firstIndex = -1;
    entry.groupIndex = group->groupIndex();
    entry.count = static_cast<int32_t>(group->tiles()->tileList().size());
    entries.push_back(entry);
  }
  return entries;
}

void TirselCameraLister::collectCameraIndices() {
  QList<CameraConfig*> order;
  ungroupedList->appendCameraOrder(order, 0);
  // The size of `order` so far is the group's first flat index: after 3 ungrouped cameras the
  // first group starts at 3.
  for (TirselCameraGroup* group : groups) group->tiles()->appendCameraOrder(order, static_cast<int>(order.size()));
  if (app != nullptr) app->setCameraOrder(order);
}

// Any index that is no position in `groups`, -1 included, means the ungrouped list.
TirselCameraWidgetsList* TirselCameraLister::listOf(int groupIdx) const {
  return groupIdx >= 0 && groupIdx < groups.size() ? groups[groupIdx]->tiles() : ungroupedList;
}

void TirselCameraLister::setCurrentCamera(CameraConfig* cam) {
  if (currentTile != nullptr && currentTile->cameraConfig() == cam) return;
  if (currentTile != nullptr) currentTile->setCurrent(false);
  currentTile = tileOf(cam);
  // A camera without a tile leaves no tile current, and nothing is reported.
  if (currentTile == nullptr) return;
  currentTile->setCurrent(true);
  if (app != nullptr) app->showCameraStatus(QStringLiteral("Switched to camera %1").arg(cam->objectName()), kStatusMs);
  scrollArea->ensureWidgetVisible(currentTile, 0, 0);
  // ensureWidgetVisible may also scroll sideways, and with the horizontal bar switched off the
  // user couldn't scroll back.
  scrollArea->horizontalScrollBar()->setValue(0);
}

// Places a new tile, or one already taken out of its old list, and makes the camera's stored group
// agree. A new tile starts with the camera count as its index; collectCameraIndices then gives it
// the number of its real place.
TirselCameraWidget* TirselCameraLister::addCameraWidget(TirselCameraWidget* tile, CameraConfig* cam, int destGroupIdx,
                                                        bool makeCurrent, CameraConfig* destCam, bool aboveDestCam) {
  const bool made = tile == nullptr;
  TirselCameraWidget* placed = listOf(destGroupIdx)->addCamera(tile, cam, cameraCount(), destCam, aboveDestCam);
  cam->cameraGroupIndex = destGroupIdx;
  // The delete button follows the new group even where the index stays.
  placed->setFlatIndex(placed->flatIndexValue());
  if (makeCurrent) setCurrentCamera(cam);
  collectCameraIndices();
  // Only a request: onCamListRangeChange_internal scrolls once the scroll range has grown.
  scrollToNewCamera = true;
  // The first ungrouped tile sets a minimum height of about three tiles: a tile layout of 60
  // pixels with margins of 4 gives 3 * 60 + 2 * 4 = 188.
  if (ungroupedList->tileList().size() == 1) {
    const QLayout* grid = ungroupedList->tileList().front()->layout();
    setMinimumHeight(3 * grid->minimumSize().height() + 2 * grid->contentsMargins().left());
  }
  // A moved tile keeps its connections; connecting it again would run each slot twice.
  if (made) {
    connect(placed, &TirselCameraWidget::cameraDeleted, this, &TirselCameraLister::onDeleteCamera);
    connect(placed, &TirselCameraWidget::cameraGroupChanged, this, &TirselCameraLister::onCameraGroupChanged);
    connect(placed, &TirselCameraWidget::requestScroll, this, [this, placed] { throttledScroll(placed); });
  }
  return placed;
}

// Called by a list while it adds a new tile, before addCameraWidget has stored the camera's group
// or connected the tile. Filter and sort are optional and skipped when unset.
void TirselCameraLister::afterTileAdded() {
  if (currentFilter) filterCameras(currentFilter());
  if (sortButton != nullptr) sortCameras(sortButton->currentSort());
}

void TirselCameraLister::afterRename() {
  if (currentFilter) filterCameras(currentFilter());
  if (sortButton != nullptr) sortCameras(sortButton->currentSort());
}

void TirselCameraLister::sortCameras(const SortChoice& choice) {
  // The first ungrouped tile keeps its place in a sort, except in the custom order, which is taken
  // as saved. In groups all tiles take part.
  ungroupedList->sortCameras(choice, true);
  for (TirselCameraGroup* group : groups) group->tiles()->sortCameras(choice, false);
  collectCameraIndices();
}

void TirselCameraLister::onDeleteCamera(CameraConfig* cam, int camGroupIdx) {
  // Cleared first, since removeCamera schedules the tile for deletion and the pointer would be
  // left dangling.
  if (currentTile != nullptr && currentTile->cameraConfig() == cam) currentTile = nullptr;
  // Read before the camera is handed back: it is deleted later.
  const int32_t sceneObject = cam->sceneCamera;
  listOf(camGroupIdx)->removeCamera(cam);
  // The tile is gone first: the object's deletion finds no tile to delete.
  if (sceneObject >= 0 && deleteSceneObject) deleteSceneObject(sceneObject);
  collectCameraIndices();
}

void TirselCameraLister::deleteCamerasOfSceneObject(int32_t objectId) {
  // A negative number means that a camera has no scene object, so it must not match all such
  // cameras.
  if (objectId < 0) return;
  std::vector<TirselCameraWidget*> tied;
  for (const TirselCameraWidgetsList* list : lists())
    for (TirselCameraWidget* tile : list->tileList())
      if (tile->cameraConfig()->sceneCamera == objectId) tied.push_back(tile);
  // The tiles are gathered first because each signal removes one from the lists that were walked
  // above. Emitting the tile's own signal takes the same path as a deletion from the tile.
  for (TirselCameraWidget* tile : tied) {
    CameraConfig* cam = tile->cameraConfig();
    Q_EMIT tile->cameraDeleted(cam, cam->cameraGroupIndex);
  }
}

void TirselCameraLister::onCameraGroupChanged(int sourceGroupIdx, CameraConfig* sourceCam, int destGroupIdx,
                                              CameraConfig* destCam, bool aboveDestCam) {
  // Within one group the tile only changes places. Between groups it is taken out and added again,
  // and nothing happens when the source list doesn't hold it.
  if (sourceGroupIdx == destGroupIdx) {
    listOf(sourceGroupIdx)->moveCamera(sourceCam, destCam, aboveDestCam, sourceGroupIdx);
  } else if (TirselCameraWidget* tile = listOf(sourceGroupIdx)->takeCameraWidget(sourceCam)) {
    addCameraWidget(tile, sourceCam, destGroupIdx, tile == currentTile, destCam, aboveDestCam);
  }
  if (sortButton != nullptr) {
    // A drag sets the order by hand, so the button switches to custom and ascending. The blocked
    // signals keep whatever is connected to the action groups from running halfway through the
    // switch.
    const QSignalBlocker methods(sortButton->methodGroup);
    const QSignalBlocker orders(sortButton->orderGroup);
    sortButton->customOrderAction->setChecked(true);
    sortButton->ascendingAction->setChecked(true);
    sortButton->refreshSort(false);
  }
  // Must come before the sort below, which reads the saved order; otherwise the dragged tile would
  // jump back to its former place.
  saveCustomOrder();
  collectCameraIndices();
  if (sortButton != nullptr) sortCameras(sortButton->currentSort());
}

// A drop on the group as a whole names no neighbour, so the camera goes to the end, also when it
// came from the same group.
void TirselCameraLister::onCameraDroppedInGroup(CameraConfig* cam, int srcGroupIdx, int destGroupIdx) {
  if (TirselCameraWidget* tile = listOf(srcGroupIdx)->takeCameraWidget(cam))
    addCameraWidget(tile, cam, destGroupIdx, tile == currentTile, nullptr, false);
  collectCameraIndices();
}

void TirselCameraLister::throttledScroll(QWidget* widget) {
  // Drag events ask for a scroll again and again; requests up to 150 ms after the last one are
  // dropped. rebuildLayout restarts the clock too, so a fresh layout gets the same pause.
  if (scrollThrottle.isValid() && scrollThrottle.elapsed() <= kScrollThrottleMs) return;
  onRequestScroll(widget);
  scrollThrottle.restart();
}

void TirselCameraLister::onRequestScroll(QWidget* widget) {
  // For a group the header is brought into view, as the whole group may be taller than the visible
  // area.
  if (auto* group = qobject_cast<TirselCameraGroup*>(widget))
    scrollArea->ensureWidgetVisible(group->headerControl(), 50, 50);
  else
    scrollArea->ensureWidgetVisible(widget, 50, 50);
}

int TirselCameraLister::onCreateGroup(const QString& groupName, int sceneStateIdx, int groupIdx) {
  // -1 and -2 both ask for the next free position. Any other index is kept as given, and as the
  // group is appended and listOf looks it up by position, it should equal the current number of
  // groups.
  const int index = groupIdx == -1 || groupIdx == -2 ? static_cast<int>(groups.size()) : groupIdx;
  auto* group = new TirselCameraGroup(groupName, groups, index, sceneStateIdx, this, app, this);
  groups.append(group);
  connect(group, &TirselCameraGroup::cameraDropped, this, &TirselCameraLister::onCameraDroppedInGroup);
  connect(group, &TirselCameraGroup::deleteGroup, this, &TirselCameraLister::onDeleteGroup);
  connect(group, &TirselCameraGroup::requestScroll, this, [this, group] { throttledScroll(group); });
  scrollToNewGroup = true;
  rebuildLayout();
  return index;
}

void TirselCameraLister::onCreateGroup() {
  // Counting starts at "Group 0". If groups 0, 1 and 2 exist and the first is deleted, the next
  // name would be "Group 2" again, and the header makes it "Group 2 #2".
  onCreateGroup(tr("Group %1").arg(groups.size()), -1, -1);
}

void TirselCameraLister::removeGroup(TirselCameraGroup* group) {
  groups.removeOne(group);
  // Cameras still in the group are handed back to the application, so those to be kept must be
  // moved out first. Renumbering the other groups is left to the caller.
  group->tiles()->clear();
  group->hide();
  group->deleteLater();
}

void TirselCameraLister::onDeleteGroup(TirselCameraGroup* group) {
  if (groups.contains(group)) {
    const QList<TirselCameraWidget*>& tiles = group->tiles()->tileList();
    const int n = static_cast<int>(tiles.size());
    if (n == 0) {
      removeGroup(group);
    } else {
      if (currentTile != nullptr && tiles.contains(currentTile)) currentTile = nullptr;
      const QString what = n == 1 ? tr("camera") : tr("cameras");
      const QString text =
          tr("You're about to delete a camera group.\nDo you want to keep the %1 out of the groups or delete %2?")
              .arg(what, n == 1 ? tr("it") : tr("them")) +
          tr("\n\nYes keeps the %1, No deletes the %1.").arg(what);
      // Without an application there is no one to ask, and the answer counts as Cancel, which
      // keeps the group.
      const QMessageBox::StandardButton answer =
          app != nullptr ? app->askCameraQuestion(text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                         : QMessageBox::Cancel;
      if (answer == QMessageBox::Yes) {
        // Each pass takes the front tile, so the list shrinks until it is empty and removeGroup
        // has no camera left to hand back.
        while (!group->tiles()->tileList().isEmpty()) {
          CameraConfig* cam = group->tiles()->tileList().front()->cameraConfig();
          TirselCameraWidget* tile = group->tiles()->takeCameraWidget(cam);
          addCameraWidget(tile, cam, -1, false, nullptr, false);
          collectCameraIndices();
        }
        removeGroup(group);
      } else if (answer == QMessageBox::No) {
        removeGroup(group);
      }
    }
  }
  rebuildLayout();
  // Closes the gap so that indices equal positions again: with group 1 of 0, 1, 2 removed, the
  // last one becomes 1, and so do its cameras' stored indices.
  for (int i = 0; i < groups.size(); ++i) groups[i]->setGroupIndex(i);
  collectCameraIndices();
}

void TirselCameraLister::restoreGroups(const std::vector<kldx::CameraGroupEntry>& entries) {
  if (entries.empty()) return;
  // The first entry decides for all. With -2 the members are a run of ungrouped cameras given by a
  // start and counts; otherwise each camera names its group itself.
  const bool legacy = entries.front().groupIndex == -2;
  const int first = entries.front().firstIndex;
  for (size_t i = 0; i < entries.size(); ++i) {
    const kldx::CameraGroupEntry& entry = entries[i];
    const bool exists = std::any_of(groups.begin(), groups.end(),
                                    [&entry](const TirselCameraGroup* g) { return g->groupIndex() == entry.groupIndex; });
    // A group with this index is there already, so it is neither made twice nor refilled.
    if (exists) continue;
    const QString name = QString::fromUtf8(entry.name.ptr() != nullptr ? entry.name.ptr() : "");
    // With a start of 4 and counts of 2 and 1, position 4 is taken three times: cameras 4 and 5 go
    // to the first group and camera 6 to the second.
    if (legacy) {
      const int index = onCreateGroup(name, entry.sceneStateIndex, -1);
      // The same position each time: every move shifts the next camera
      // up. The ungrouped list's end stops it, whatever the file's count.
      for (int n = 0; n < entry.count && first >= 0 && first < ungroupedList->tileList().size(); ++n) {
        CameraConfig* cam = ungroupedList->tileList()[first]->cameraConfig();
        TirselCameraWidget* tile = ungroupedList->takeCameraWidget(cam);
        addCameraWidget(tile, cam, index, tile == currentTile, nullptr, false);
      }
    } else {
      const int index = onCreateGroup(name, entry.sceneStateIndex, entry.groupIndex);
      // Collected before anything moves, as taking a tile changes the list being walked.
      QList<CameraConfig*> members;
      for (TirselCameraWidget* tile : ungroupedList->tileList())
        if (tile->cameraConfig()->cameraGroupIndex == entry.groupIndex) members.append(tile->cameraConfig());
      for (CameraConfig* cam : members) {
        TirselCameraWidget* tile = ungroupedList->takeCameraWidget(cam);
        addCameraWidget(tile, cam, index, tile == currentTile, nullptr, false);
      }
    }
    // onCreateGroup appends, so the last group is the one just made. It starts unfolded, and one
    // toggle folds it.
    if (!entry.visible) groups.back()->headerControl()->onToggleGroupVisibility();
  }
  collectCameraIndices();
}

// Resets the group of ungrouped cameras whose index no group has. It belongs after restoreGroups,
// which finds members by that index; run before, with no groups yet, it would wipe them all.
void TirselCameraLister::dropStaleGroupIndices() {
  for (TirselCameraWidget* tile : ungroupedList->tileList()) {
    CameraConfig* cam = tile->cameraConfig();
    const bool named = std::any_of(groups.begin(), groups.end(),
                                   [cam](const TirselCameraGroup* g) { return g->groupIndex() == cam->cameraGroupIndex; });
    if (cam->cameraGroupIndex != -1 && !named) cam->cameraGroupIndex = -1;
  }
}

void TirselCameraLister::filterCameras(const CameraFilter& f) {
  ungroupedList->filter(f);
  for (TirselCameraGroup* group : groups) {
    const bool tiles = group->tiles()->filter(f);
    // A group stays in view when one of its tiles passes, when the filter is off, so that empty
    // groups show too, or when its own name contains the text, even if all its tiles are hidden.
    group->setVisible(tiles || (f.allTypes && f.text.isEmpty()) ||
                      group->headerControl()->groupName().contains(f.text, Qt::CaseInsensitive));
  }
}

// Drops the tile without handing the camera to the application, unlike a deletion. Indices are not
// renumbered here; forgetCameras does that once for all.
void TirselCameraLister::forgetCamera(const CameraConfig* cam) {
  TirselCameraWidget* tile = tileOf(cam);
  if (tile == nullptr) return;
  if (tile == currentTile) currentTile = nullptr;
  for (TirselCameraWidgetsList* list : lists()) {
    if (TirselCameraWidget* taken = list->takeCameraWidget(cam)) {
      taken->hide();
      taken->deleteLater();
    }
  }
}

void TirselCameraLister::forgetCameras(const std::vector<const CameraConfig*>& cams) {
  // Noted before the tiles go, so that only groups emptied by this call are removed; one that was
  // empty already stays.
  QList<TirselCameraGroup*> holding;
  for (TirselCameraGroup* group : groups)
    for (const CameraConfig* cam : cams)
      if (group->tiles()->tileList().contains(tileOf(cam)) && !holding.contains(group)) holding.push_back(group);
  for (const CameraConfig* cam : cams) forgetCamera(cam);
  for (TirselCameraGroup* group : holding)
    if (group->tiles()->tileList().isEmpty()) removeGroup(group);
  collectCameraIndices();
  rebuildLayout();
}

void TirselCameraLister::saveCustomOrder() {
  ungroupedList->saveCustomOrder();
  for (TirselCameraGroup* group : groups) group->tiles()->saveCustomOrder();
}

void TirselCameraLister::clearAll() {
  currentTile = nullptr;
  // False: the tiles go, but no camera is handed back to the application.
  ungroupedList->clear(false);
  for (TirselCameraGroup* group : std::exchange(groups, {})) {
    group->tiles()->clear(false);
    group->hide();
    group->deleteLater();
  }
  rebuildLayout();
}

void TirselCameraLister::rebuildLayout() {
  delete layout();
  auto* content = new QWidget(this);
  auto* grid = new QGridLayout(content);
  grid->setSpacing(4);
  grid->setContentsMargins(0, 0, 0, 0);
  int row = 0;
  grid->addWidget(ungroupedList, row++, 0);
  for (TirselCameraGroup* group : groups) grid->addWidget(group, row++, 0);
  // The stretching last row takes the spare height and keeps the lists at the top.
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), row, 0, 1, 2);
  grid->setRowStretch(row, 1);
  QScrollArea* previous = scrollArea;
  scrollArea = new QScrollArea(this);
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->setFrameShadow(QFrame::Plain);
  scrollArea->setWidgetResizable(true);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setWidget(content);
  // Only now: adding the list and the groups to the new grid gave them a new parent. Deleted
  // earlier, the old scroll area would have taken them with it.
  delete previous;
  auto* outer = new QGridLayout(this);
  outer->setSpacing(4);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scrollArea);
  // The scroll bar is new after each rebuild, so it has to be connected again.
  connect(scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &TirselCameraLister::onCamListRangeChange_internal);
  scrollThrottle.restart();
}

// Scrolling waits for the range change, because until then a new widget may lie outside the range.
// Each flag is used up by one scroll, and a camera goes before a group, whose request then waits
// for the next change.
void TirselCameraLister::onCamListRangeChange_internal(int /*min*/, int /*max*/) {
  if (scrollToNewCamera && !ungroupedList->tileList().isEmpty()) {
    scrollArea->ensureWidgetVisible(ungroupedList->tileList().back(), 0, 0);
    scrollToNewCamera = false;
  } else if (scrollToNewGroup && !groups.isEmpty()) {
    scrollArea->ensureWidgetVisible(groups.back(), 0, 0);
    scrollToNewGroup = false;
  }
}
