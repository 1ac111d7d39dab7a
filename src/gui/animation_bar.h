#pragma once
// The strip under the viewport with the main animation's controls (play,
// loop, speed), the timeline's editor settings and the playback settings
// (frame rate and a forced render size), each panel hidden until the
// editor is opened.

#include <QWidget>

#include <memory>

#include "gui/commands/widget_undo.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QRadioButton;
class QSpinBox;
class QToolButton;

// What the bar edits of the application: its main animation and the render
// size the playback forces.
class AnimationPlayback {
 public:
  virtual ~AnimationPlayback() = default;
  virtual double speed() const = 0;
  virtual void setSpeed(double speed) = 0;
  virtual bool looping() const = 0;
  virtual void setLooping(bool looping) = 0;
  virtual double fps() const = 0;
  virtual void setFps(double fps) = 0;
  virtual int frameCount() const = 0;
  // 0 x 0: no forced size.
  virtual void setForcedRenderSize(QSize size) = 0;
  virtual QSize renderSize() const = 0;
  virtual bool offlineRenderRunning() const = 0;
  // Asks the application for a new render resolution.
  virtual void onResolutionChange(int width, int height) = 0;

 protected:
  AnimationPlayback() = default;
  AnimationPlayback(const AnimationPlayback&) = default;
  AnimationPlayback& operator=(const AnimationPlayback&) = default;
};

// The timeline editor's settings the bar drives.
class AnimationTimeline {
 public:
  virtual ~AnimationTimeline() = default;
  // The snap in frames; the editor keeps its length in seconds at the
  // animation's frame rate.
  virtual void setSnapFrames(int frames) = 0;
  // 0 time, 1 frames, 2 both.
  virtual void setTimeDisplayMode(int mode) = 0;
  virtual void onTimelineChange() = 0;
  virtual void setShotMode(bool shotMode) = 0;
  virtual void setAutoTransition(bool autoTransition) = 0;

 protected:
  AnimationTimeline() = default;
  AnimationTimeline(const AnimationTimeline&) = default;
  AnimationTimeline& operator=(const AnimationTimeline&) = default;
};

class AnimationBar : public QWidget {
  Q_OBJECT

 public:
  // `timeline` may be null (no editor); `record` receives the undo steps of
  // the speed, the frame rate and the force-resolution switch.
  AnimationBar(AnimationPlayback& playback, AnimationTimeline* timeline,
               QWidgetAutoActionCreator<QDoubleSpinBox>::Recorder record, QWidget* parent,
               const UndoClock& clock = UndoClock::monotonic());
  ~AnimationBar() override;

  // "Pause" with its icon while playing, else "Play".
  void setPlayActionState(bool playing);
  // The timeline editor's toolbar column and the editor beside the loop
  // button, over both rows of the bar.
  void placeTimeline(QWidget* toolbarColumn, QWidget* editor);
  // The editor panels beside the bar shown or put away.
  void showEditorPanels(bool shown);
  // The frame-rate box shows the animation's rate again (after a load),
  // recording nothing.
  void refreshFps();

  QAction* playAction() const { return play; }
  QAction* loopAction() const { return loop; }
  QAction* editorAction() const { return editor; }
  QDoubleSpinBox* speedBox() const { return speed; }
  QDoubleSpinBox* fpsBox() const { return fps; }
  QCheckBox* forceResolutionBox() const { return forceResolution; }
  QSpinBox* widthBox() const { return width; }
  QSpinBox* heightBox() const { return height; }
  QDoubleSpinBox* aspectBox() const { return aspect; }
  QAction* lockAspectAction() const { return lockAspect; }
  QSpinBox* snapBox() const { return snap; }
  QComboBox* timeDisplayBox() const { return timeDisplay; }
  QRadioButton* shotButton() const { return shot; }
  QCheckBox* autoTransitionBox() const { return autoTransition; }
  QWidget* editorSettingsPanel() const { return editorSettings; }
  QWidget* playbackSettingsPanel() const { return playbackSettings; }

 Q_SIGNALS:
  // The play action was triggered (with its new check state).
  void playTriggered(bool checked);

 private:
  QWidget* buildEditorSettings();
  QWidget* buildPlaybackSettings();
  void onFpsChange(double value);
  void onForceResolution(bool on);
  void onWidthChange(int value);
  void onHeightChange(int value);
  void onAspectChange(double value);
  void onLockAspect(bool locked);
  // The size boxes as the forced render size, and a resolution change when
  // it differs from the render's and no offline render runs.
  void applyForcedSize();

  AnimationPlayback& playback;
  AnimationTimeline* timeline;
  QAction* editor = nullptr;
  QAction* play = nullptr;
  QAction* loop = nullptr;
  QDoubleSpinBox* speed = nullptr;
  QWidget* editorSettings = nullptr;
  QWidget* playbackSettings = nullptr;
  QRadioButton* shot = nullptr;
  QComboBox* timeDisplay = nullptr;
  QSpinBox* snap = nullptr;
  QCheckBox* autoTransition = nullptr;
  QDoubleSpinBox* fps = nullptr;
  QCheckBox* forceResolution = nullptr;
  QSpinBox* width = nullptr;
  QSpinBox* height = nullptr;
  QDoubleSpinBox* aspect = nullptr;
  QAction* lockAspect = nullptr;
  QToolButton* lockButton = nullptr;
  std::unique_ptr<QWidgetAutoActionCreator<QDoubleSpinBox>> speedChanges;
  std::unique_ptr<QWidgetAutoActionCreator<QDoubleSpinBox>> fpsChanges;
  std::unique_ptr<QWidgetAutoActionCreator<QCheckBox>> forceResolutionChanges;
};
