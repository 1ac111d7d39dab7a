#pragma once
// The camera lister of the Camera page: every saved camera as a tile, in
// the ungrouped list at the top or in named, foldable groups below it. Its
// flat order (the ungrouped tiles, then each group's) is the application's
// camera order: F1-F12, next and previous camera. It moves tiles on drag
// and drop, creates and deletes groups, marks the current camera, filters,
// and saves and restores the groups as `CameraGroupEntry` records.

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/camera_lister/camera_groups.h"
#include "kldx/config/saved_cameras.h"

class CameraConfig;
class CameraListerHost;
class QScrollArea;
class TirselCameraWidget;

class TirselCameraLister final : public QWidget {
  Q_OBJECT

 public:
  TirselCameraLister(CameraListerHost* app, QWidget* parent);

  int cameraCount() const;
  CameraConfig* cameraAt(int flatIndex) const;
  int flatIndexOf(const CameraConfig* cam) const;
  std::vector<kldx::CameraGroupEntry> groupEntries() const;
  void collectCameraIndices();
  void setCurrentCamera(CameraConfig* cam);
  TirselCameraWidget* currentCameraTile() const { return currentTile; }
  TirselCameraWidget* addCameraWidget(TirselCameraWidget* tile, CameraConfig* cam, int destGroupIdx, bool makeCurrent,
                                      CameraConfig* destCam, bool aboveDestCam);
  void restoreGroups(const std::vector<kldx::CameraGroupEntry>& entries);
  void dropStaleGroupIndices();
  void filterCameras(const CameraFilter& f);
  void saveCustomOrder();
  // Every tile and group goes; the cameras are not handed back (the
  // application drops them itself).
  void clearAll();
  // A camera the application deleted loses its tile.
  void forgetCamera(const CameraConfig* cam);
  // Cameras the application took out of the scene (an undone append's) lose
  // their tiles, and a group they leave empty goes with them.
  void forgetCameras(const std::vector<const CameraConfig*>& cams);
  // The scene camera object `objectId` is being deleted: every tile of a
  // camera tied to it reports its deletion as its delete button does.
  void deleteCamerasOfSceneObject(int32_t objectId);
  void rebuildLayout();
  // The ungrouped list, then every group's.
  void sortCameras(const SortChoice& choice);
  TirselCameraWidget* tileOf(const CameraConfig* cam) const;
  // Every tile's and group's scene-state chooser shows its state's name
  // again, after the list of scene states changed.
  void refreshSceneStateNames();
  // A scene state was put into the list at `index`: each tile shows its
  // camera's (moved) link again and each group's link follows.
  void followInsertedSceneState(int index);

  TirselCameraWidgetsList* ungrouped() const { return ungroupedList; }
  const QList<TirselCameraGroup*>& cameraGroups() const { return groups; }

  // The window's camera filter, applied after a tile is added or renamed;
  // the sort button's choice, switched to the custom order by a drop.
  std::function<CameraFilter()> currentFilter;
  TirselSortToolButton* sortButton = nullptr;
  // Deletes the scene camera object of a camera deleted from its tile
  // (without its children, without asking) when it still has one.
  std::function<void(int32_t objectId)> deleteSceneObject;

  // A tile's list added a new tile, a tile's camera got a new name.
  void afterTileAdded();
  void afterRename();

 public Q_SLOTS:
  void onDeleteCamera(CameraConfig* cam, int camGroupIdx);
  void onCameraGroupChanged(int sourceGroupIdx, CameraConfig* sourceCam, int destGroupIdx, CameraConfig* destCam,
                            bool aboveDestCam);
  void onCameraDroppedInGroup(CameraConfig* cam, int srcGroupIdx, int destGroupIdx);
  void onRequestScroll(QWidget* widget);
  int onCreateGroup(const QString& groupName, int sceneStateIdx, int groupIdx = -1);
  void onCreateGroup();
  void onDeleteGroup(TirselCameraGroup* group);

 private:
  TirselCameraWidgetsList* listOf(int groupIdx) const;
  // The ungrouped list, then each group's, in flat order.
  QList<TirselCameraWidgetsList*> lists() const;
  void removeGroup(TirselCameraGroup* group);
  void throttledScroll(QWidget* widget);
  void onCamListRangeChange_internal(int min, int max);

  CameraListerHost* app;
  TirselCameraWidgetsList* ungroupedList = nullptr;
  QList<TirselCameraGroup*> groups;
  QElapsedTimer scrollThrottle;
  TirselCameraWidget* currentTile = nullptr;
  QScrollArea* scrollArea = nullptr;
  bool scrollToNewCamera = false;
  bool scrollToNewGroup = false;
};
