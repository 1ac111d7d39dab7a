#pragma once
// The timeline of the animation panel: a time bar with the current time and
// the play range, a ruler and, expanded, one row for each track of the
// animation root (the scene, sun and camera tracks), edited with the mouse,
// menus and small dialogs, every edit one undo step. Beside it stands a
// toolbar column with the window's play button and the three track toggles.

#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

#include "gui/animation_bar.h"
#include "gui/timeline/animation_editing.h"

class Animation;
class AnimationGroup;
class AnimationGroupParallel;
class AnimationGroupSequential;
class CameraAnimation;
class CameraConfig;
class MessageBoxes;
class QAction;
class QFontMetrics;
class QMenu;
class QPainter;
class QToolButton;

class TirselAnimationEditor : public QWidget, public AnimationTimeline, public AnimationEditorView {
  Q_OBJECT

 public:
  enum TimeDisplay { Time = 0, Frames = 1, Combined = 2 };
  enum InteractionState {
    None = 0,
    TrimItemStart = 1,
    TrimItemEnd = 2,
    MoveItemBoundary = 3,
    MoveCamera = 4,
    DropCamera = 5,
    DragCursor = 6,
    TimeBar = 7,
    ScrollView = 8,
    ScrollShots = 9,
    DragRangeStart = 10,
    DragRangeEnd = 11,
    OverAddButton = 12,
  };
  enum PressPhase { Idle = 0, Pressed = 1, Dragging = 2 };
  enum AddButtonKind { SplitTransition = 0, InsertBefore = 1, InsertAfter = 2, Append = 3 };
  enum Region {
    RegionTimeBar = 0,
    RegionCursorHandle,
    RegionRangeStartHandle,
    RegionRangeEndHandle,
    RegionTicks,
    RegionSceneTrack,
    RegionSunTrack,
    RegionCameraTrack,
    RegionScrollBand,
    RegionCount
  };

  struct ItemRegion {
    QRect rect;
    Animation* animation = nullptr;
    QList<ItemRegion> children;
  };
  struct EditorRegion {
    QRect rect;
    ItemRegion content;
  };
  struct AddButton {
    int x = 0;
    int y = 0;
    Animation* item = nullptr;
    int kind = 0;
  };

  // `app` makes the items and takes the undo records; `boxes` asks the
  // confirmations. The play button goes to the top of the toolbar column.
  TirselAnimationEditor(AnimationEditing& app, QToolButton* playButton, MessageBoxes& boxes);
  ~TirselAnimationEditor() override;

  QWidget* toolbarWidget() const { return toolbar; }
  QSize minimumSizeHint() const override;

  // The track rows are shown (with the toolbar's track buttons).
  void setExpanded(bool on);
  bool isExpanded() const { return expanded; }

  // AnimationTimeline: the settings the animation bar drives.
  void setSnapFrames(int frames) override;
  void setTimeDisplayMode(int mode) override;
  void setShotMode(bool on) override;
  void setAutoTransition(bool on) override { autoTransition = on; }
  void onTimelineChange() override;

  // The whole animation in view.
  void resetView();
  double snapTime(double t) const;
  QString formatTime(double seconds, int decimals, bool withMinutes) const;

  // What the last paint and layout put where (for the window and tests).
  const EditorRegion& region(Region which) const { return regions[which]; }
  const QList<AddButton>& addButtonList() const { return addButtons; }
  double viewStartTime() const { return viewStart; }
  double viewEndTime() const { return viewEnd; }
  double zoomLevel() const { return zoom; }
  double shotScaleValue() const { return shotScale; }
  double shotScrollValue() const { return shotScroll; }
  int tickCountValue() const { return tickCount; }
  double tickSpacingValue() const { return tickSpacing; }
  const QStringList& tickLabelTexts() const { return tickLabels; }
  // One tick of the ruler as painted: its x in the ruler, its length, and
  // the label drawn beside it (-1 none) from `labelX`. A label stands a gap
  // right of its tick; the last one, when the ruler ends before it would,
  // stands left of its tick instead. A short tick under a label and a label
  // that would reach the next labelled tick, the one before or the ruler's
  // end are left out.
  struct RulerMark {
    int x = 0;
    int length = 0;
    int label = -1;
    int labelX = 0;
  };
  // The room between a tick and its label, and a labelled tick's length.
  static constexpr int kLabelGap = 4;
  static constexpr int kTickLength = 10;
  QList<RulerMark> rulerMarks(const QFontMetrics& metrics) const;
  int interaction() const { return interactionState; }
  Animation* selected() const { return selectedItem; }
  int dropInsertIndex() const { return dropIndex; }
  int defaultTransitionEasing() const { return defaultInterpolation; }
  QAction* trackAction(int track) const;

  AnimationGroup* trackAt(QPoint pos) const;
  AnimationGroup* trackOf(Animation* anim) const;
  Animation* itemAt(QPoint pos, QRect* outRect = nullptr) const;
  double itemStartTime(Animation* anim) const;

  // The item and add-button menus, built for a caller that runs them.
  QMenu* buildItemMenu(QPoint globalPos, AnimationGroup* track, Animation* item);
  QMenu* buildAddButtonMenu(int buttonIndex);
  void insertCameraInTransition(Animation* transition);

 Q_SIGNALS:
  void animationEdited(bool shotMode);

 public Q_SLOTS:
  void onTrackToggled(bool checked);
  void onTrackAdded(Animation* animTrack);
  void onTrackRemoved(Animation* animTrack);
  void onTrackSubSequenceAdded(Animation* anim);
  void onTrackSubSequenceRemoved(Animation* anim);
  void onTimeSpanChange();
  void onChange() override;
  void onAddCamera(AnimationGroup* track, int position, CameraConfig* cam, bool shouldProduceUndoAction);
  void onAddTransition(AnimationGroup* track, CameraAnimation* before, CameraAnimation* after,
                       bool shouldProduceUndoAction);
  void onAddPause(AnimationGroup* track, Animation* before, Animation* after, bool shouldProduceUndoAction);
  void onDelete(AnimationGroup* track, Animation* anim, bool shouldProduceUndoAction);
  void onDeleteAllWithDialog(AnimationGroup* track);
  void onMakeTransient(CameraAnimation* anim);
  void onMakeNonTransient(CameraAnimation* anim);
  void onDurationDialog(QPoint globalPos, Animation* anim);
  void onTrimRangeDialog(QPoint globalPos, Animation* anim);
  void onGoToTime(double timeSeconds);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Runs `edit` as one undo step named `name` when `wanted`.
  template <typename Edit>
  void recorded(const char* name, bool notMergeable, bool wanted, Edit&& edit);
  void finishRecord(std::unique_ptr<AnimationEditRecord>& record);
  bool hasTracks() const;
  AnimationGroupSequential* trackNumber(int index) const;

  void layoutRegions();
  void layoutFramesRuler(int w, double span);
  void layoutTimeRuler(int w, double span);

  void paintTicks(QPainter& painter);
  void paintTimeBar(QPainter& painter);
  void paintScrollBand(QPainter& painter);
  void paintOverlays(QPainter& painter);
  void paintTrack(QPainter& painter, int trackIndex);

  double pixelsPerSecond() const;
  double timeAtX(int x) const;
  void updateHover(QPoint point);
  void setInteractionState(int state);
  void setPressPhase(int phase);
  void applyDrag(QPoint point, Qt::KeyboardModifiers modifiers);
  void runMenu(QMenu* menu, QPoint globalPos);

  bool untrimmedExtentX(Animation* item, int& left, int& right) const;
  static bool isTrimmable(const Animation* item);
  void itemDragLimits();
  void applyTrim(QPoint point, double dt);
  void updateDropTarget(Animation* draggedItem, AnimationGroup* expectedTrack, QPoint point);
  void completeCameraMove();
  void repairTransitions(AnimationGroup* track);

  // Layout metrics.
  const int marginX = 5;
  const int rowSpacing = 2;
  const int toolbarSpacerHeight = 6;
  const int toolbarSpacing = 2;
  const int headerHeight = 10;
  const int bottomGap = 6;
  const int rulerGap = 9;
  const int cameraRowHeight = 60;
  const int trackRowHeight = 35;
  const int timeBarHeight = 10;
  const int tickRowHeight = 10;
  const int minTickSpacing = 40;
  const int tickLength = kTickLength;
  const int scrollBandHeight = 7;
  const int addButtonInset = 8;
  const int cursorHandleWidth = 11;
  const int cursorHandleHeight = 13;
  const int rangeHandleWidth = 6;
  const int rangeHandleHeight = 10;
  const int shotCameraWidth = 103;
  const int shotOtherWidth = 64;

  // The window's layout may take the column and delete it first.
  QPointer<QWidget> toolbar;
  QWidget* toolbarSpacer = nullptr;
  QToolButton* sceneTrackButton = nullptr;
  QToolButton* camerasTrackButton = nullptr;
  QToolButton* sunTrackButton = nullptr;
  QAction* sceneTrackAction = nullptr;
  QAction* camerasTrackAction = nullptr;
  QAction* sunTrackAction = nullptr;
  QIcon sunIcon;
  QIcon cameraIcon;
  QIcon sceneIcon;
  AnimationGroupParallel* root;
  AnimationEditing& app;
  MessageBoxes& boxes;

  bool expanded = false;
  double viewStart = 0.0;
  double viewEnd = 0.0;
  double zoom = 1.0;
  double shotScale = 1.0;
  double shotScroll = 0.0;
  int snapFrames = 0;
  double snapSeconds = 0.0;
  int currentTimeX = 0;
  int trimStartX = 0;
  int trimEndX = 0;
  QPoint pressPos;
  QPoint lastPos;
  int dragMinX = 0;
  int dragMaxX = 0;
  int grabOffset = 0;
  bool scrubbing = false;
  double savedSpeed = 0.0;
  int interactionState = None;
  int pressPhase = Idle;
  Animation* selectedItem = nullptr;
  Animation* leftItem = nullptr;
  Animation* rightItem = nullptr;
  AnimationGroup* dropTrack = nullptr;
  int dropIndex = -1;
  int defaultInterpolation = 3;
  bool shotMode = false;
  int timeDisplay = Time;
  bool autoTransition = true;
  int tickCount = 0;
  int firstLabelTick = 0;
  int labelEvery = 2;
  double firstTickOffset = 0.0;
  double tickSpacing = 40.0;
  QStringList tickLabels;
  std::array<EditorRegion, RegionCount> regions;
  QList<AddButton> addButtons;
  std::unique_ptr<AnimationEditRecord> pendingEditAction;
  std::unique_ptr<AnimationEditRecord> pendingDeleteAction;
};

template <typename Edit>
void TirselAnimationEditor::recorded(const char* name, bool notMergeable, bool wanted, Edit&& edit) {
  std::unique_ptr<AnimationEditRecord> record = wanted ? app.openEditRecord(this, name, notMergeable) : nullptr;
  // Handed on (or dropped) also when the edit throws.
  struct Finish {
    TirselAnimationEditor& editor;
    std::unique_ptr<AnimationEditRecord>& record;
    ~Finish() { editor.finishRecord(record); }
  } finish{*this, record};
  edit();
}
