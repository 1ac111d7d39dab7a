#pragma once
// What the timeline editor asks of the application that owns the animation
// tree: new shots, transitions and pauses, the saved cameras, the scene's
// scale, and the undo records of its edits.

#include <QByteArray>
#include <QStringList>

#include <memory>

class AnimationGroupParallel;
class CameraAnimation;
class CameraConfig;
class CameraTransitionAnimation;
class NullAnimation;

// The timeline editor's view of the tracks, shown again after a restore.
class AnimationEditorView {
 public:
  virtual void onChange() = 0;

 protected:
  ~AnimationEditorView() = default;
};

// One edit of the tracks in the making: it took the tracks' state when it
// was opened and takes it again at the end.
class AnimationEditRecord {
 public:
  virtual ~AnimationEditRecord() = default;
  virtual void captureAfter() = 0;
  // The two states differ.
  virtual bool hasChanges() const = 0;

 protected:
  AnimationEditRecord() = default;
  AnimationEditRecord(const AnimationEditRecord&) = default;
  AnimationEditRecord& operator=(const AnimationEditRecord&) = default;
};

class AnimationEditing {
 public:
  virtual ~AnimationEditing() = default;
  // The parallel root of the scene, camera and sun tracks.
  virtual AnimationGroupParallel& animationRoot() = 0;
  virtual CameraAnimation* createCameraAnimation(CameraConfig* slot) = 0;
  virtual CameraTransitionAnimation* createCameraTransitionAnimation(CameraAnimation* before,
                                                                     CameraAnimation* after) = 0;
  virtual NullAnimation* createNullAnimation() = 0;
  // A new saved camera of the current view with a generated name; null
  // when no more can be saved.
  virtual CameraConfig* addCameraSlotOfView() = 0;
  virtual QStringList cameraNames() const = 0;
  virtual CameraConfig* findCameraByName(const QString& name) const = 0;
  // Metres per scene unit.
  virtual double sceneScale() const = 0;
  // Seconds a new shot of a camera without a recording lasts.
  virtual double transitionTime() const = 0;
  // A record that has taken the tracks' state as they stand.
  virtual std::unique_ptr<AnimationEditRecord> openEditRecord(AnimationEditorView* editor, const QByteArray& name,
                                                              bool notMergeable) = 0;
  // Onto the scene's undo history, merged into the step on top when that
  // takes it; `record` is one this role opened.
  virtual void addEditRecord(std::unique_ptr<AnimationEditRecord> record) = 0;

 protected:
  AnimationEditing() = default;
  AnimationEditing(const AnimationEditing&) = default;
  AnimationEditing& operator=(const AnimationEditing&) = default;
};
