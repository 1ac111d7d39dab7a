/*
 * Lays out a timeline widget for a root animation group and maps between times, pixels and the
 * items under the pointer. The visible range, viewStart to viewEnd in seconds, is the state that
 * wheel, go-to-time and span changes edit. After such an edit onTimelineChange() rebuilds the
 * ruler ticks and labels, then onChange() recomputes the row and handle rectangles and asks for a
 * repaint. A plain time change goes straight to onChange(), as the ruler does not depend on the
 * current time. The hit tests read the stored regions, so they are only as fresh as the last
 * layout.
 */
#include "gui/timeline/tirsel_animation_editor.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "anim/animation_group.h"
#include "anim/camera_animation.h"

namespace {

// The On and Off files follow the checked state of the action that carries the icon, so a toggle
// swaps pictures without further code.
QIcon trackIcon(const char* on, const char* off) {
  QIcon icon;
  icon.addFile(QStringLiteral(":/res/icons/") + QLatin1String(on), QSize(), QIcon::Normal, QIcon::On);
  icon.addFile(QStringLiteral(":/res/icons/") + QLatin1String(off), QSize(), QIcon::Normal, QIcon::Off);
  return icon;
}

}  // namespace

// Keeps a pointer to the root and references to the other two arguments, so these must outlive the
// editor. playButton may be null.
TirselAnimationEditor::TirselAnimationEditor(AnimationEditing& app_, QToolButton* playButton, MessageBoxes& boxes_)
    : root(&app_.animationRoot()), app(app_), boxes(boxes_) {
  setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  setAcceptDrops(true);

  connect(root, &AnimationGroup::animationAdded, this, &TirselAnimationEditor::onTrackAdded);
  connect(root, &AnimationGroup::animationRemoved, this, &TirselAnimationEditor::onTrackRemoved);
  connect(root, &Animation::timeChanged, this, &TirselAnimationEditor::onChange);
  connect(root, &Animation::spanChanged, this, &TirselAnimationEditor::onTimeSpanChange);

  toolbarSpacer = new QWidget;
  toolbarSpacer->setFixedHeight(toolbarSpacerHeight);
  toolbarSpacer->hide();
  const auto trackButton = [this] {
    auto* button = new QToolButton;
    button->setIconSize(QSize(24, trackRowHeight - 11));
    // An explicit hide survives the toolbar being shown, so the buttons stay out of sight until
    // setExpanded(true).
    button->hide();
    return button;
  };
  sceneTrackButton = trackButton();
  sunTrackButton = trackButton();
  camerasTrackButton = trackButton();
  // One arg() call fills both %1 marks, giving equal padding above and below.
  camerasTrackButton->setStyleSheet(QStringLiteral("QToolButton { padding-top: %1; padding-bottom:%1;}")
                                        .arg((cameraRowHeight - 24 - 4) / 2));

  // Created without a parent so it can be placed outside the editor. Adding playButton to its
  // layout makes the button a child of the column, so it is deleted along with the column.
  toolbar = new QWidget;
  auto* column = new QVBoxLayout(toolbar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(toolbarSpacing);
  if (playButton) column->addWidget(playButton);
  column->addWidget(toolbarSpacer);
  column->addWidget(sceneTrackButton);
  column->addWidget(sunTrackButton);
  column->addWidget(camerasTrackButton);
  column->addItem(new QSpacerItem(0, 0, QSizePolicy::Ignored, QSizePolicy::Expanding));

  sceneIcon = trackIcon("track_scene_icon.svg", "track_scene_disabled_icon.svg");
  sunIcon = trackIcon("track_sun_icon.svg", "track_sun_disabled_icon.svg");
  cameraIcon = trackIcon("track_camera_icon.svg", "track_camera_disabled_icon.svg");
  const auto trackToggle = [this](const char* text, const QIcon& icon, QToolButton* button) {
    auto* action = new QAction(icon, tr(text), this);
    action->setCheckable(true);
    action->setChecked(true);
    button->setDefaultAction(action);
    // triggered comes from user activation and not from setChecked(), so code may set the check
    // state without running onTrackToggled().
    connect(action, &QAction::triggered, this, &TirselAnimationEditor::onTrackToggled);
    return action;
  };
  sceneTrackAction = trackToggle("Toggle imported scene animation", sceneIcon, sceneTrackButton);
  sunTrackAction = trackToggle("Toggle sun animation", sunIcon, sunTrackButton);
  camerasTrackAction = trackToggle("Toggle cameras animation", cameraIcon, camerasTrackButton);

  // The tracks already in the root are taken as if they had just come.
  for (Animation* track : root->children()) onTrackAdded(track);
  // Sets the first visible range and lays out the ruler, once the toolbar and the tracks are in
  // place.
  onTimeSpanChange();
}

// QObject would drop these connections by itself, but only after this class's own members are
// gone. Cutting them first keeps late signals away from destroyed members.
TirselAnimationEditor::~TirselAnimationEditor() {
  disconnect(root, nullptr, this, nullptr);
  // The items the editor made go with it: their tracks must not call back
  // into an editor half taken down.
  for (Animation* track : root->children()) {
    disconnect(track, nullptr, this, nullptr);
    if (auto* group = qobject_cast<AnimationGroup*>(track))
      for (Animation* item : group->children()) disconnect(item, nullptr, this, nullptr);
  }
  pendingDeleteAction.reset();
  pendingEditAction.reset();
  // The toolbar column goes with the editor unless its new parent took it.
  delete toolbar.data();
}

// Index order is that of the root's children: scene, cameras, sun. The toolbar and the rows on
// screen put the sun before the cameras, so a row position cannot serve as the index.
QAction* TirselAnimationEditor::trackAction(int track) const {
  switch (track) {
    case 0: return sceneTrackAction;
    case 1: return camerasTrackAction;
    case 2: return sunTrackAction;
    default: return nullptr;
  }
}

bool TirselAnimationEditor::hasTracks() const {
  const QList<Animation*>& tracks = root->children();
  // The size test must come first, since begin() + 3 is only valid with three or more children.
  return tracks.size() >= 3 && std::all_of(tracks.begin(), tracks.begin() + 3, [](Animation* track) {
           return qobject_cast<AnimationGroupSequential*>(track) != nullptr;
         });
}

// Returns null for an index out of range and also for a child that is not a sequential group, so
// callers must check the result.
AnimationGroupSequential* TirselAnimationEditor::trackNumber(int index) const {
  if (index < 0 || index >= root->children().size()) return nullptr;
  return qobject_cast<AnimationGroupSequential*>(root->children()[index]);
}

QSize TirselAnimationEditor::minimumSizeHint() const {
  const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
  const int width = shown && shown->devicePixelRatio() > 1.0 ? 150 : 250;
  // This sum must match the stacking in layoutRegions(). Change a row there and the height here
  // has to follow; the expanded total leaves one rowSpacing below the scroll band.
  int height = headerHeight + 3 * rowSpacing + tickRowHeight + timeBarHeight;
  if (expanded)
    height += scrollBandHeight + 4 * rowSpacing + 2 * trackRowHeight + cameraRowHeight + rulerGap + bottomGap;
  return {width, height};
}

void TirselAnimationEditor::setExpanded(bool on) {
  // Goes back to the full range on collapse, since the wheel zooms only while the editor is
  // expanded.
  if (!on && zoom != 1.0) resetView();
  expanded = on;
  toolbarSpacer->setVisible(on);
  for (QToolButton* button : {sceneTrackButton, sunTrackButton, camerasTrackButton}) button->setVisible(on);
  updateGeometry();
  update();
}

void TirselAnimationEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  onTimelineChange();
}

// --- Layout ---

void TirselAnimationEditor::layoutRegions() {
  const int W = width();
  const int m = marginX;
  const int s = rowSpacing;
  const int R = W - 1 - m;
  // Seconds per pixel. An empty range, or a widget no wider than its margins, fails the test below
  // and puts all three markers at 0.
  const double p = (viewEnd - viewStart) / (W - 2 * m);
  if (p > 0.0) {
    const auto x = [&](double t) { return static_cast<int>((t - viewStart) / p + m + 0.5); };
    currentTimeX = x(root->time());
    trimStartX = x(root->trimStart());
    trimEndX = x(root->end() - root->trimEnd());
  } else {
    currentTimeX = trimStartX = trimEndX = 0;
  }
  // At t == viewEnd the formula gives W - m, one pixel past the last column R, so markers at the
  // very end are pulled back. When the view stops before the root's end they may lie outside the
  // rows.
  if (viewEnd == root->end()) {
    currentTimeX = std::min(currentTimeX, R);
    trimEndX = std::min(trimEndX, R);
  }
  const auto set = [this](Region which, int left, int top, int right, int bottom) {
    // QRect built from two points includes both corners, hence the - 1 in the right and bottom
    // values passed in.
    regions[which].rect = QRect(QPoint(left, top), QPoint(right, bottom));
  };
  const int T = headerHeight + s;
  set(RegionTimeBar, m, T, R, T + timeBarHeight - 1);
  const int cursorLeft = currentTimeX - cursorHandleWidth / 2;
  set(RegionCursorHandle, cursorLeft, headerHeight, cursorLeft + cursorHandleWidth - 1,
      headerHeight + cursorHandleHeight - 1);
  const int startLeft = trimStartX - rangeHandleWidth / 2;
  set(RegionRangeStartHandle, startLeft, T, startLeft + rangeHandleWidth - 1, T + rangeHandleHeight - 1);
  const int endLeft = trimEndX - rangeHandleWidth / 2;
  set(RegionRangeEndHandle, endLeft, T, endLeft + rangeHandleWidth - 1, T + rangeHandleHeight - 1);
  const int K = T + timeBarHeight + s;
  set(RegionTicks, m, K, R, K + tickRowHeight - 1);
  const int S = K + tickRowHeight + s + rulerGap;
  set(RegionSceneTrack, m, S, R, S + trackRowHeight - 1);
  const int sun = S + trackRowHeight + s;
  set(RegionSunTrack, m, sun, R, sun + trackRowHeight - 1);
  // Skips two track rows, scene and sun, each with its spacing.
  const int C = S + 2 * (trackRowHeight + s);
  set(RegionCameraTrack, m, C, R, C + cameraRowHeight - 1);
  const int B = C + cameraRowHeight + s + bottomGap;
  set(RegionScrollBand, m, B, R, B + scrollBandHeight - 1);
}

void TirselAnimationEditor::onTimelineChange() {
  const int w = width() - 1 - 2 * marginX;
  const double span = viewEnd - viewStart;
  // Cleared before either layout runs, because both only append and both may return early, leaving
  // one tick and no labels.
  tickLabels.clear();
  if (timeDisplay == Frames)
    layoutFramesRuler(w, span);
  else
    layoutTimeRuler(w, span);
  onChange();
}

void TirselAnimationEditor::layoutFramesRuler(int w, double span) {
  const double fps = root->fps();
  const double frames = span * fps;
  if (frames <= 0.0 || w <= 0) {
    tickCount = 1;
    return;
  }
  // Pixels per frame. For example 240 frames over 1000 pixels give about 4.2; steps 1 and 2 are
  // too tight, step 10 gives about 41.7 pixels, so 25 ticks are laid out with every fifth
  // labelled.
  const double q = w / frames;
  labelEvery = 5;
  // Steps of 1 and 2 frames, then 10, 25, 100, 250 and on by tens, the
  // first that keeps ticks 20 pixels apart: the tick count stays bounded by
  // the ruler's width however long the view.
  double step = 1.0;
  for (double decade = 10.0; step * q < 20.0;) {
    if (step < 2.0) {
      step = 2.0;
    } else if (step < decade) {
      step = decade;
    } else {
      // From 10 this goes to 25 and raises decade to 100, so the next round takes 100, then 250.
      step = decade * 2.5;
      decade *= 10.0;
    }
  }
  tickSpacing = w / (frames / step);
  tickCount = static_cast<int>(frames / step + 1);
  if (step == 1) {
    if (tickSpacing > 40.0)
      labelEvery = 1;
    else if (tickSpacing > 30.0)
      labelEvery = 2;
  }
  // The view may start between frames. With step 1 and a start at frame 6.4, the first tick is
  // frame 7, set 0.6 of a frame to the right; with labelEvery 5 the first label is tick 3, frame
  // 10.
  const double e = viewStart * fps;
  const double first = std::ceil(e);
  firstTickOffset = q * (first - e);
  const int firstFrame = static_cast<int>(first);
  firstLabelTick = (labelEvery - firstFrame % labelEvery) % labelEvery;
  for (int i = firstLabelTick; i < tickCount; i += labelEvery)
    tickLabels.append(QString::number(firstFrame + step * i, 'f', 0));
}

void TirselAnimationEditor::layoutTimeRuler(int w, double span) {
  const double f = timeDisplay == Combined ? 1.25 : 1.0;
  tickCount = w / static_cast<int>(minTickSpacing * f) + 1;
  if (span <= 0.0 || w <= 0) {
    tickCount = 1;
    return;
  }
  // Milliseconds covered by minTickSpacing pixels. At 300 the loop goes 100, 200, 500 and stops,
  // as 500 is the first step above it.
  const double perSpacing = minTickSpacing * span * 1000 / w;
  // Steps of 1, 2 and 5 times a power of ten milliseconds from 100, the
  // first above the spacing's: the tick count stays bounded by the width.
  double step = 100.0;
  for (int k = 0; step <= perSpacing; ++k) step *= k % 3 == 1 ? 2.5 : 2.0;
  const double stepSeconds = step / 1000.0;
  const double n = span / stepSeconds + 1;
  tickCount = static_cast<int>(n);
  tickSpacing = n > 1.0 ? w / (n - 1) : tickSpacing;
  labelEvery = 2;
  const double t0 = viewStart / stepSeconds;
  // Puts labels on even multiples of the step, so they keep to the same times while the view pans.
  // With t0 = 2.5 the first tick is multiple 3 and the label goes on tick 1, multiple 4.
  firstLabelTick = static_cast<int>(t0 + 0.9999) % 2;
  const double fr = t0 - static_cast<int>(t0);
  // Share of a step from viewStart to the first tick. A start within a thousandth of a multiple
  // counts as lying on it, so rounding error does not push the first tick a whole step away.
  const double a = (fr < 0.001 || fr > 0.999 || fr == 0.0) ? 0.0 : 1.0 - fr;
  firstTickOffset = a * tickSpacing;
  for (int i = firstLabelTick; i < tickCount; i += labelEvery)
    tickLabels.append(formatTime(viewStart + (i + a) * stepSeconds, 2, true));
}

// --- View and time text ---

void TirselAnimationEditor::setSnapFrames(int frames) {
  snapFrames = frames;
  // The length in seconds is worked out here from the current fps, so call this again if the fps
  // changes. Zero turns snapping off in snapTime().
  snapSeconds = root->fps() > 0.0 ? frames / root->fps() : 0.0;
}

void TirselAnimationEditor::setTimeDisplayMode(int mode) { timeDisplay = mode; }

void TirselAnimationEditor::setShotMode(bool on) {
  shotMode = on;
  zoom = 1.0;
  viewStart = root->start();
  viewEnd = root->end();
  onTimelineChange();
  onChange();
}

void TirselAnimationEditor::resetView() {
  zoom = 1.0;
  viewStart = root->start();
  viewEnd = root->end();
  onTimelineChange();
}

double TirselAnimationEditor::snapTime(double t) const {
  if (snapSeconds <= 0.0) return t;
  const double q = t / snapSeconds;
  double n = std::trunc(q);
  // An exact half goes down: with snapSeconds 0.5, 1.75 becomes 1.5 and 1.8 becomes 2.0.
  if (q - n > 0.5) n += 1.0;
  return n * snapSeconds;
}

QString TirselAnimationEditor::formatTime(double seconds, int decimals, bool withMinutes) const {
  const auto timeText = [](double value, int places, bool minutes) {
    if (!minutes) return QStringLiteral("%1s").arg(value, 0, 'f', places);
    const int m = static_cast<int>(value / 60);
    value -= 60.0 * m;
    // Two digits before the point plus the point and decimals, zero padded: 75.5 with two places
    // reads 1m:15.50s.
    const int fieldWidth = places == 0 ? 2 : places + 3;
    return QStringLiteral("%1m:%2s").arg(m).arg(value, fieldWidth, 'f', places, QLatin1Char('0'));
  };
  const auto framesText = [this](double value) {
    // The cast cuts off the fraction, so the small addition saves products just under a whole
    // number: 0.29 * 100 is slightly below 29 in doubles and would show as 28.
    return QStringLiteral("%1f").arg(static_cast<int>(value * root->fps() + 0.001));
  };
  switch (timeDisplay) {
    case Time: return timeText(seconds, decimals, withMinutes);
    case Frames: return framesText(seconds);
    case Combined: return timeText(seconds, 0, withMinutes) + QStringLiteral("; ") + framesText(seconds);
    default: return {};
  }
}

void TirselAnimationEditor::onChange() {
  layoutRegions();
  shotScale = 1.0;
  if (shotMode && expanded && root->children().size() > 1) {
    double sum = 0.0;
    if (AnimationGroupSequential* cameras = trackNumber(1))
      for (Animation* item : cameras->children())
        sum += qobject_cast<CameraAnimation*>(item) ? shotCameraWidth : shotOtherWidth;
    const double x = sum / (width() - 1 - 2 * marginX);
    if (x >= 1.0)
      shotScale = static_cast<int>((x + 0.25) * 4) * 0.25;
    else
      shotScroll = 0.0;
  }
  update();
}

// Fits the view to a new span. An unzoomed view, or one left empty by the clamping, shows
// everything again; a zoomed one is kept within the root and zoom is recomputed. With a root now 0
// to 12, a view of 10 to 15 becomes 10 to 12 and zoom 6.
void TirselAnimationEditor::onTimeSpanChange() {
  const double D = root->duration();
  viewStart = std::min(viewStart, D);
  viewEnd = std::min(viewEnd, D);
  if (D == 0.0) {
    zoom = 1.0;
    viewStart = viewEnd = 0.0;
  } else if (viewStart == viewEnd || zoom == 1.0) {
    zoom = 1.0;
    viewStart = root->start();
    viewEnd = root->end();
  } else if (zoom > 1.0) {
    const double r = viewEnd - viewStart;
    if (viewEnd > root->end()) {
      viewEnd = root->end();
      viewStart = std::max(root->start(), viewEnd - r);
    } else if (root->start() > viewStart) {
      viewStart = root->start();
      viewEnd = std::min(root->end(), viewStart + r);
    }
    zoom = D / (viewEnd - viewStart);
  }
  onTimelineChange();
}

void TirselAnimationEditor::wheelEvent(QWheelEvent* event) {
  event->accept();
  const bool alt = event->modifiers().testFlag(Qt::AltModifier);
  // A usual wheel notch is 120 units. With Alt held, Qt reports a vertical wheel as horizontal on
  // some platforms, hence the x delta.
  const int c = (alt ? event->angleDelta().x() : event->angleDelta().y()) / 120;
  if (expanded && shotMode) {
    if (shotScale > 1.0) {
      shotScroll = std::clamp(shotScroll + 0.1 * c, 0.0, 1.0);
      update();
    }
    return;
  }
  if (expanded && alt) {
    const int w = width() - 1 - 2 * marginX;
    const double r = viewEnd - viewStart;
    const double s = r / w;
    const double pointerX = std::clamp(event->position().x(), double(marginX), double(width() - 1 - marginX));
    const int k = static_cast<int>(pointerX - marginX);
    const double h = k * s;
    const double T = viewStart + h;
    // Halves the range while the time under the pointer stays at the same pixel: a view of 0 to 10
    // with the pointer at 4 becomes 2 to 7, and 4 is still 40 percent along. Zooming in stops at
    // one millisecond per pixel.
    if (c > 0 && s > 0.001) {
      zoom += 1.0;
      viewStart = T - h / 2;
      viewEnd = T + (r - h) / 2;
    } else if (c < 0 && zoom > 1.0) {
      zoom = std::max(1.0, zoom - 1.0);
      // The last step out takes the root's exact range rather than a doubled one, so no drift from
      // earlier clamping remains.
      if (zoom == 1.0) {
        viewStart = root->start();
        viewEnd = root->end();
      } else {
        viewStart = std::max(root->start(), T - 2 * h);
        viewEnd = std::min(root->end(), viewStart + 2 * r);
      }
    }
    onTimelineChange();
    return;
  }
  if (zoom <= 1.0 || c == 0) return;
  const double r = viewEnd - viewStart;
  // A quarter of the view per notch, later in time for positive c. Only the leading edge is
  // clamped and the other follows from r, so the length holds: 4 to 8 in a root ending at 9 stops
  // at 5 to 9.
  const double shift = 0.25 * r * c;
  double start = 0.0;
  double end = 0.0;
  if (shift < 0.0) {
    start = std::max(root->start(), viewStart + shift);
    end = start + r;
  } else {
    end = std::min(root->end(), viewEnd + shift);
    start = end - r;
  }
  if (start != viewStart) {
    viewStart = start;
    viewEnd = end;
    onTimelineChange();
  }
}

void TirselAnimationEditor::onGoToTime(double t) {
  root->setTime(t, false);
  const double d = viewEnd - viewStart;
  if (t < viewStart) {
    // Brings t to the middle of the view where the root's limits allow, keeping its length. A view
    // of 0 to 4 sent to 10 in a root ending at 11 becomes 7 to 11.
    viewStart = std::max(root->start(), t - d / 2);
    viewEnd = viewStart + d;
  } else if (t > viewEnd) {
    viewEnd = std::min(root->end(), t + d / 2);
    viewStart = viewEnd - d;
  } else {
    return;
  }
  onTimelineChange();
}

// --- Hit tests ---

AnimationGroup* TirselAnimationEditor::trackAt(QPoint pos) const {
  for (Region row : {RegionSceneTrack, RegionSunTrack, RegionCameraTrack})
    if (regions[row].rect.contains(pos)) return qobject_cast<AnimationGroup*>(regions[row].content.animation);
  return nullptr;
}

// Looks only at direct children of the root's groups, so a track itself, or an item nested deeper,
// gives null.
AnimationGroup* TirselAnimationEditor::trackOf(Animation* anim) const {
  if (!anim) return nullptr;
  for (Animation* child : root->children())
    if (auto* group = qobject_cast<AnimationGroup*>(child); group && group->children().contains(anim)) return group;
  return nullptr;
}

// outRect is written only on a hit; on a miss it keeps the caller's value. The first matching
// child wins where rectangles overlap.
Animation* TirselAnimationEditor::itemAt(QPoint pos, QRect* outRect) const {
  for (Region row : {RegionSceneTrack, RegionSunTrack, RegionCameraTrack}) {
    const ItemRegion& content = regions[row].content;
    if (!content.rect.contains(pos)) continue;
    for (const ItemRegion& child : content.children)
      if (child.rect.contains(pos)) {
        if (outRect) *outRect = child.rect;
        return child.animation;
      }
  }
  return nullptr;
}

double TirselAnimationEditor::itemStartTime(Animation* anim) const {
  AnimationGroup* track = trackOf(anim);
  if (!track) return 0.0;
  // Items play one after another, so a start is the track's start plus the trimmed lengths before
  // it: in a track starting at 2 with items of 3, 4 and 5 seconds, the third starts at 9. An item
  // in no track gives 0, the same value as a real start at 0.
  double t = track->start();
  for (Animation* child : track->children()) {
    if (child == anim) break;
    t += child->trimmedDuration();
  }
  return t;
}
