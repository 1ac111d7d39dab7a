/*
 * Lays out the bar's controls and turns their signals into calls on the playback and, when there
 * is one, the timeline. The speed, frame-rate and force-resolution boxes reach the playback
 * through undo recorders; the other controls are connected directly. Width, height and aspect
 * depend on one another: editing a size rewrites its partner with that partner's signals blocked,
 * editing the aspect rewrites the width, and a changed size ends in applyForcedSize. The panels
 * have to be built before the recorders that refer to their boxes.
 */
#include "gui/animation_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "gui/main_window/main_window_texts.h"
#include "gui/widgets/theme/separators.h"

namespace {

// `icon` is a file name below :/res/icons/, and `parent` is dereferenced, so it must not be null.
QAction* animationBarAction(QObject* parent, const char* icon, const char* text, bool checkable) {
  QAction* action = newIconAction(*parent, text, QStringLiteral(":/res/icons/") + QString::fromLatin1(icon));
  action->setCheckable(checkable);
  return action;
}

// Every tool button of the bar: the action as its default, 24x24 icons.
QToolButton* makeToolButton(QAction* action) {
  // Made without a parent; the layout it is added to hands it to that layout's widget.
  auto* button = new QToolButton;
  button->setDefaultAction(action);
  button->setIconSize(QSize(24, 24));
  return button;
}

QSpinBox* animationSizeBox(int value) {
  auto* box = new QSpinBox;
  box->setMinimumWidth(50);
  // The range comes before the value: a new spin box stops at 99, so 1280 set first would be cut
  // to 99.
  box->setRange(128, 4096);
  box->setSingleStep(8);
  box->setValue(value);
  box->hide();
  return box;
}

// Looked up in a context of its own, so the "Time" of the mode switch can be translated
// differently from the "Time" of the display box.
QString editorModeText(const char* text) { return QCoreApplication::translate("editor mode", text); }

}  // namespace

AnimationBar::AnimationBar(AnimationPlayback& playback_, AnimationTimeline* timeline_,
                           QWidgetAutoActionCreator<QDoubleSpinBox>::Recorder record, QWidget* parent,
                           const UndoClock& clock)
    : QWidget(parent), playback(playback_), timeline(timeline_) {
  setObjectName(QStringLiteral("bgDark"));
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(10);

  editor = animationBarAction(this, "animation_editor.svg", "Toggle Animation Editor", true);
  grid->addWidget(makeToolButton(editor), 0, 0);
  grid->addWidget(new TirselVSeparator, 0, 1);

  speed = new QDoubleSpinBox;
  speed->setToolTip(windowText("Playback speed"));
  speed->setRange(0.01, 10.0);
  speed->setDecimals(3);
  speed->setSingleStep(0.001);
  speed->setSuffix(QStringLiteral(" x"));
  // Set before the recorder below exists, so this starting value does not call setSpeed.
  speed->setValue(1.0);
  grid->addWidget(speed, 0, 2);
  speedChanges = std::make_unique<QWidgetAutoActionCreator<QDoubleSpinBox>>(
      record, *speed, windowText("Playback speed changed"), [this](double value) { playback.setSpeed(value); }, clock);

  loop = animationBarAction(this, "loop.svg", "Loop animation", true);
  grid->addWidget(makeToolButton(loop), 0, 3);
  // triggered, unlike toggled, stays silent on setChecked, so code can show the loop state on the
  // action without writing it back to the playback.
  connect(loop, &QAction::triggered, this, [this](bool checked) { playback.setLooping(checked); });

  // The timeline editor places the play button itself; without one it
  // stands beside the loop button.
  play = animationBarAction(this, "play.svg", "Play", true);
  if (timeline == nullptr) grid->addWidget(makeToolButton(play), 0, 4);
  // toggled also follows setChecked, so text and icon match the check state whoever changes it,
  // while playTriggered passes on user activations alone.
  connect(play, &QAction::toggled, this, &AnimationBar::setPlayActionState);
  connect(play, &QAction::triggered, this, &AnimationBar::playTriggered);

  // The panels take row 1 at columns 0-3 and 6-8. Columns 4 and 5 stay free for placeTimeline;
  // without a timeline the play button sits in column 4.
  editorSettings = buildEditorSettings();
  grid->addWidget(editorSettings, 1, 0, 1, 4);
  playbackSettings = buildPlaybackSettings();
  grid->addWidget(playbackSettings, 1, 6, 1, 3);
  editorSettings->hide();
  playbackSettings->hide();

  // These two dereference fps and forceResolution, which buildPlaybackSettings creates, so they
  // cannot move above that call.
  fpsChanges = std::make_unique<QWidgetAutoActionCreator<QDoubleSpinBox>>(
      record, *fps, windowText("Animation FPS changed"), [this](double value) { onFpsChange(value); }, clock);
  forceResolutionChanges = std::make_unique<QWidgetAutoActionCreator<QCheckBox>>(
      record, *forceResolution, windowText("Force resolution changed"),
      [this](bool on) { onForceResolution(on); }, clock);
}

// Members go before the QWidget base deletes its children, so the recorders are destroyed while
// the boxes they refer to still exist.
AnimationBar::~AnimationBar() = default;

QWidget* AnimationBar::buildEditorSettings() {
  auto* panel = new QWidget;
  auto* panelGrid = new QGridLayout(panel);
  panelGrid->setSpacing(4);
  panelGrid->setContentsMargins(2, 0, 2, 2);
  auto* group = new QGroupBox(windowText("Editor settings"));
  panelGrid->addWidget(group, 0, 2);
  auto* grid = new QGridLayout(group);

  auto* radioSwitch = new QWidget;
  radioSwitch->setObjectName(QStringLiteral("radioSwitch"));
  auto* radios = new QHBoxLayout(radioSwitch);
  radios->setSpacing(0);
  radios->setContentsMargins(0, 0, 0, 0);
  auto* time = new QRadioButton(editorModeText("Time"));
  time->setIcon(QIcon(QStringLiteral(":/res/icons/time_icon.svg")));
  time->setIconSize(QSize(16, 16));
  time->setToolTip(windowText("Time editor mode"));
  time->setChecked(true);
  shot = new QRadioButton(editorModeText("Shot"));
  shot->setIcon(QIcon(QStringLiteral(":/res/icons/shot_icon.svg")));
  shot->setIconSize(QSize(16, 16));
  shot->setToolTip(windowText("Shot editor mode"));
  // Both buttons get radioSwitch as their parent here, which makes them exclusive: checking one
  // unchecks the other. That is why connecting shot alone is enough; going back to Time arrives as
  // toggled(false).
  radios->addWidget(time);
  radios->addWidget(shot);
  grid->addWidget(radioSwitch, 0, 0, 1, 2);

  grid->addWidget(new QLabel(windowText("Time display")), 1, 0);
  timeDisplay = new QComboBox;
  // The item data is the mode number handed to setTimeDisplayMode, so entries may be reordered as
  // long as each keeps its number.
  timeDisplay->addItem(windowText("Time"), 0);
  timeDisplay->addItem(windowText("Frames"), 1);
  timeDisplay->addItem(windowText("Combined"), 2);
  timeDisplay->setCurrentIndex(0);
  timeDisplay->setMinimumContentsLength(9);
  grid->addWidget(timeDisplay, 1, 1);

  grid->addWidget(new QLabel(windowText("Snap at")), 2, 0);
  snap = new QSpinBox;
  snap->setRange(1, 999);
  snap->setSuffix(windowText(" fr"));
  grid->addWidget(snap, 2, 1);

  autoTransition = new QCheckBox(windowText("Auto transition"));
  autoTransition->setChecked(true);
  grid->addWidget(autoTransition, 3, 0, 1, 2);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), 4, 2);

  if (timeline != nullptr) {
    connect(snap, &QSpinBox::valueChanged, this, [this](int frames) { timeline->setSnapFrames(frames); });
    // The range has already raised the box from 0 to 1, before anything was connected, so the
    // timeline is given that first snap of 1 frame by hand.
    timeline->setSnapFrames(snap->value());
    connect(timeDisplay, &QComboBox::currentIndexChanged, this, [this](int index) {
      timeline->setTimeDisplayMode(timeDisplay->itemData(index).toInt());
      timeline->onTimelineChange();
    });
    connect(shot, &QRadioButton::toggled, this, [this](bool on) { timeline->setShotMode(on); });
    connect(autoTransition, &QCheckBox::toggled, this, [this](bool on) { timeline->setAutoTransition(on); });
  }
  return panel;
}

QWidget* AnimationBar::buildPlaybackSettings() {
  auto* panel = new QWidget;
  auto* panelGrid = new QGridLayout(panel);
  panelGrid->setSpacing(5);
  panelGrid->setContentsMargins(0, 0, 0, 0);
  panelGrid->setColumnMinimumWidth(0, 50);
  auto* group = new QGroupBox(windowText("Playback settings"));
  group->setMinimumWidth(138);
  panelGrid->addWidget(group, 0, 0, 1, 2);
  auto* grid = new QGridLayout(group);

  grid->addWidget(new QLabel(windowText("FPS")), 0, 0);
  fps = new QDoubleSpinBox;
  fps->setMinimumWidth(50);
  fps->setDecimals(2);
  fps->setRange(0.01, 1000.0);
  // The box rounds to two decimals: a rate of 23.976 is shown, and read back, as 23.98.
  fps->setValue(playback.fps());
  grid->addWidget(fps, 0, 1);

  forceResolution = new QCheckBox(windowText("Force resolution"));
  forceResolution->setChecked(true);
  grid->addWidget(forceResolution, 1, 0, 1, 2);
  width = animationSizeBox(1280);
  height = animationSizeBox(720);
  grid->addWidget(width, 2, 0);
  grid->addWidget(height, 2, 1);

  auto* aspectRow = new QHBoxLayout;
  aspectRow->setSpacing(2);
  aspect = new QDoubleSpinBox;
  aspect->hide();
  aspect->setMinimumWidth(50);
  aspect->setToolTip(windowText("Aspect ratio"));
  aspect->setRange(0.1, 10.0);
  aspect->setDecimals(4);
  aspect->setSingleStep(0.001);
  aspect->setSuffix(QStringLiteral(":1"));
  aspect->setEnabled(false);
  // 1280 / 720 is held as 1.7778 because of the four decimals. The signals are connected further
  // down, so filling the boxes here sends no forced size to the playback.
  aspect->setValue(static_cast<double>(width->value()) / height->value());
  lockAspect = animationBarAction(this, "lock.svg", "Lock aspect", true);
  lockAspect->setChecked(true);
  lockButton = new QToolButton;
  lockButton->setDefaultAction(lockAspect);
  lockButton->hide();
  lockButton->setAutoRaise(true);
  lockButton->setFixedSize(24, 24);
  aspectRow->addWidget(aspect);
  aspectRow->addWidget(lockButton);
  grid->addLayout(aspectRow, 3, 0, 1, 2);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), 5, 2);

  connect(width, &QSpinBox::valueChanged, this, &AnimationBar::onWidthChange);
  connect(height, &QSpinBox::valueChanged, this, &AnimationBar::onHeightChange);
  connect(aspect, &QDoubleSpinBox::valueChanged, this, &AnimationBar::onAspectChange);
  connect(lockAspect, &QAction::triggered, this, &AnimationBar::onLockAspect);
  return panel;
}

// The cast relies on the constructor having installed a QGridLayout. Column 5 takes all the spare
// width, so the editor grows with the bar while the controls keep their size.
void AnimationBar::placeTimeline(QWidget* toolbarColumn, QWidget* editor) {
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(toolbarColumn, 0, 4, 2, 1, Qt::AlignTop);
  grid->addWidget(editor, 0, 5, 2, 1, Qt::AlignTop);
  grid->setColumnStretch(5, 1);
}

void AnimationBar::showEditorPanels(bool shown) {
  editorSettings->setVisible(shown);
  playbackSettings->setVisible(shown);
}

void AnimationBar::refreshFps() {
  if (fps->value() == playback.fps()) return;
  {
    // Without the blocker, showing the loaded rate would count as an edit and run onFpsChange.
    const QSignalBlocker blocked(fps);
    fps->setValue(playback.fps());
  }
  // The blocked signal cannot announce the new value, so the recorder is told directly.
  fpsChanges->seen(fps->value());
  if (timeline == nullptr) return;
  timeline->onTimelineChange();
  // The frame count has not changed, but its length in seconds depends on the rate, so it is sent
  // again, after onTimelineChange as in onFpsChange.
  timeline->setSnapFrames(snap->value());
}

// Changes only the look of the action, not its check state. The icon's path is stored beside the
// icon, and the two must change together.
void AnimationBar::setPlayActionState(bool playing) {
  const QString icon = playing ? QStringLiteral(":/res/icons/pause.svg") : QStringLiteral(":/res/icons/play.svg");
  play->setText(playing ? windowText("Pause") : windowText("Play"));
  play->setIcon(QIcon(icon));
  play->setProperty(kIconPathProperty, icon);
}

// The rate is stored first, so the timeline finds the new one when it is told of the change.
void AnimationBar::onFpsChange(double value) {
  playback.setFps(value);
  if (timeline == nullptr) return;
  timeline->onTimelineChange();
  // The snap keeps its frames; its length in seconds follows the new rate.
  timeline->setSnapFrames(snap->value());
}

void AnimationBar::onForceResolution(bool on) {
  for (QWidget* control : {static_cast<QWidget*>(width), static_cast<QWidget*>(height),
                           static_cast<QWidget*>(lockButton), static_cast<QWidget*>(aspect)})
    control->setVisible(on);
  // The aspect can be edited only while a size is forced and the lock is off; onLockAspect keeps
  // the same rule from the other side.
  aspect->setEnabled(on && !lockAspect->isChecked());
  if (!on) {
    playback.setForcedRenderSize(QSize(0, 0));
    return;
  }
  applyForcedSize();
}

void AnimationBar::applyForcedSize() {
  const QSize forced(width->value(), height->value());
  // The forced size is stored even during an offline render; only the request for a new resolution
  // is held back then, or when the render already has that size.
  playback.setForcedRenderSize(forced);
  if (playback.offlineRenderRunning() || forced.width() == 0 || forced.height() == 0) return;
  if (forced != playback.renderSize()) playback.onResolutionChange(forced.width(), forced.height());
}

// With the lock on, the height follows: 1920 / 1.7778 + 0.5 is 1080.49, cut to 1080. With it off,
// the aspect is recomputed instead. The blocker stops the partner's handler from answering with a
// second correction, and applyForcedSize runs once, after both values are settled.
void AnimationBar::onWidthChange(int value) {
  if (lockAspect->isChecked()) {
    const QSignalBlocker blocked(height);
    height->setValue(static_cast<int>(value / aspect->value() + 0.5));
  } else {
    const QSignalBlocker blocked(aspect);
    aspect->setValue(static_cast<double>(value) / height->value());
  }
  applyForcedSize();
}

// Mirror of onWidthChange: with the lock on, 1080 * 1.7778 + 0.5 is 1920.52, so the width becomes
// 1920. The divisor below cannot be zero, as the box starts at 128.
void AnimationBar::onHeightChange(int value) {
  if (lockAspect->isChecked()) {
    const QSignalBlocker blocked(width);
    width->setValue(static_cast<int>(aspect->value() * value + 0.5));
  } else {
    const QSignalBlocker blocked(aspect);
    aspect->setValue(static_cast<double>(width->value()) / value);
  }
  applyForcedSize();
}

// Signals stay on here, so a changed width goes through onWidthChange, which applies the size and,
// with the lock off, sets the aspect to what whole pixels give. At height 720, 1.777 yields width
// 1279 and the aspect becomes 1.7764. If the rounded width is unchanged, nothing further happens.
void AnimationBar::onAspectChange(double value) { width->setValue(static_cast<int>(height->value() * value + 0.5)); }

void AnimationBar::onLockAspect(bool locked) {
  // With no forced size the box stays disabled; onForceResolution reads the lock when the size is
  // forced again.
  if (forceResolution->isChecked()) aspect->setEnabled(!locked);
}
