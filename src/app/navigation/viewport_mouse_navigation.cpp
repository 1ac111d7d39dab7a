// The viewport's mouse navigation: gestures chosen by the preset's chords,
// measured from an anchor the cursor is held on, applied to the renderer's
// camera.
#include "app/navigation/viewport_mouse_navigation.h"

#include <QCursor>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <span>
#include <utility>

#include "app/render/viewport/viewport_rendering.h"
#include "gui/commands/shortcut_bindings.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "win32/system_info.h"

namespace {

// A chord is one int: Qt's mouse button bits joined with its keyboard modifier bits. The two sets
// share no bits, so each combination has its own value and chords can be compared with a plain
// equality test.
constexpr int kNavRight = Qt::RightButton;
constexpr int kNavAlt = Qt::AltModifier;
constexpr int kNavCtrl = Qt::ControlModifier;
constexpr int kNavNone = -1;
// The wheel's turns of one zoom come closer together than this.
constexpr int kWheelZoomPauseMs = 400;

using NavigationChordRow = std::array<int, 7>;

// The shortcut command that binds each gesture (pan, orbit, dolly, field of
// view, look, wheel zoom, roll); look and wheel zoom have none.
constexpr std::array<int, 7> kGestureCommandIds{3, 4, 5, 2, 0, 0, 6};

// The chord of each gesture under a preset: the navigation commands'
// defaults of that preset, where 0 binds nothing as -1 does (else a plain
// move without buttons would match it). Free look changes only the field
// of view.
NavigationChordRow navigationChordRow(int preset) {
  NavigationChordRow row;
  row.fill(kNavNone);
  if (preset == ViewportMouseNavigation::kFreeLookPreset) {
    row[ViewportMouseNavigation::FieldOfView] = kNavAlt | kNavRight;
    return row;
  }
  const std::span<const ShortcutCommand> commands = shortcutCommands();
  for (size_t gesture = 0; gesture < row.size(); ++gesture) {
    const int id = kGestureCommandIds[gesture];
    // The lookup goes by id, so the order of the command table does not matter. An id that is not
    // in the table leaves its gesture unbound.
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [id](const ShortcutCommand& entry) { return entry.id == id; });
    if (id == 0 || command == commands.end()) continue;
    // The preset is 0 to 2 here: selectMode leaves early on -1, and the free look row has already
    // returned above. A new preset needs a default in every navigation command.
    const int chord = command->defaults.at(static_cast<size_t>(preset));
    if (chord != 0) row[gesture] = chord;
  }
  return row;
}

constexpr int kMayaMousePreset = 1;
constexpr int kNavigationOrthographicType = 5;

// Maya's dolly and roll read the drag diagonally: |dx| + |dy|, negative up
// and left, positive down and right, 0 across.
int diagonalDelta(int dx, int dy) {
  // A drag of (-3, -4) gives -7, (3, 4) gives 7 and (3, -4) gives 0. No movement at all takes this
  // first branch and also gives 0.
  if (dx <= 0 && dy <= 0) return -(std::abs(dx) + std::abs(dy));
  if (dx >= 0 && dy >= 0) return std::abs(dx) + std::abs(dy);
  return 0;
}

// A remote session, or KLDX_REMOTE_DESKTOP set to a non-zero number.
bool remoteDesktopRequested() {
  if (GetSystemMetrics(SM_REMOTESESSION) != 0) return true;
  bool ok = false;
  const int value = qEnvironmentVariableIntValue("KLDX_REMOTE_DESKTOP", &ok);
  // `ok` stays false when the variable is missing or is not a number, so such a value counts as
  // not requested.
  return ok && value != 0;
}

constexpr float kUnsetPivotComponent = std::numeric_limits<float>::max();
constexpr KUtils::Vector kUnsetPivot{kUnsetPivotComponent, kUnsetPivotComponent, kUnsetPivotComponent};

// Exact float comparison works here because the marker is only ever assigned whole, never
// computed. All three components must match.
bool pivotUnset(const KUtils::Vector& pivot) {
  return pivot.x == kUnsetPivotComponent && pivot.y == kUnsetPivotComponent && pivot.z == kUnsetPivotComponent;
}

// The tools under which the selection is no pivot: none and the focus
// picker.
constexpr int kNoTool = 0;
constexpr int kFocusPickerTool = 9;

}  // namespace

ViewportMouseNavigation::ViewportMouseNavigation(ViewportRendering& renderer_, QWidget& viewport_,
                                                 SceneProps& sceneProps_, AppProps& appProps_,
                                                 PropertyChange changeProperty_, GestureEnd gestureEnded_,
                                                 RenderSize renderSize_)
    : renderer(renderer_),
      viewport(&viewport_),
      sceneProps(sceneProps_),
      appProps(appProps_),
      changeProperty(std::move(changeProperty_)),
      gestureEnded(std::move(gestureEnded_)),
      renderSize(std::move(renderSize_)),
      pivotType(appProps_.navigationPivotType()),
      pivot(kUnsetPivot),
      remoteDesktop(remoteDesktopRequested()) {
  setPreset(appProps.navigationPreset());
  wheelPause.setSingleShot(true);
  wheelPause.setInterval(kWheelZoomPauseMs);
  // The lambda holds a bare `this`. That is sound because the timer is a member: it is destroyed
  // with this object and cannot fire afterwards.
  QObject::connect(&wheelPause, &QTimer::timeout, [this] { endWheelZoom(); });
}

// Gives the widget its own cursor back if a gesture is still running. Flags that are not set are
// skipped, and a viewport that is already gone is handled by the QPointer; no gesture end is
// reported.
ViewportMouseNavigation::~ViewportMouseNavigation() {
  restoreCursor(CursorHidden);
  restoreCursor(PanCursor);
  restoreCursor(RollCursor);
}

// A value outside 0 to 2, such as 7, becomes -1, with which selectMode ignores all input. During
// free look only the stored preset changes; it takes effect once free look ends.
void ViewportMouseNavigation::setPreset(int value) {
  preset = value >= 0 && value <= 2 ? value : kNavNone;
  if (activePreset != kFreeLookPreset) activePreset = preset;
}

void ViewportMouseNavigation::setFreeLook(bool on) {
  // This must come before the assignment below, because endNavigation itself sets activePreset
  // back to the stored preset.
  endNavigation();
  activePreset = on ? kFreeLookPreset : preset;
  if (on) {
    // Turning free look on twice keeps the first pose, so the reported move covers the whole
    // stretch.
    if (!freeLookStart) freeLookStart = renderer.renderCameraPose();
    return;
  }
  // Taking the pose out leaves the member empty, so one free look is reported once, and turning it
  // off when it was not on reports nothing.
  const std::optional<ViewportRendering::CameraPose> start = std::exchange(freeLookStart, std::nullopt);
  // A look leaves the width alone (a wheel turn meanwhile is a gesture of its own).
  if (start && gestureEnded) gestureEnded(start->transform, start->rollDegrees, sceneProps.camOrthoWidth());
}

void ViewportMouseNavigation::resetAfterSceneLoad() {
  orbitDistance = static_cast<float>(sceneProps.camFocusDistance());
  pivot = kUnsetPivot;
  endNavigation();
  renderer.setNavigationDisplay(mode, pivot);
}

void ViewportMouseNavigation::handleInput(int chord, QPointF cursor, const QWheelEvent* wheel) {
  QPoint at = cursor.toPoint();
  const bool navigates = activePreset != kNavNone;
  // selectMode may jump the cursor across the screen and then changes `at` to match. update must
  // get that changed position, or the jump would count as a drag.
  selectMode(chord, wheel, at);
  // The viewport shows the gesture and the point it turns about.
  renderer.setNavigationDisplay(mode, pivot);
  // The camera snaps its roll by the angle in effect for this input.
  if (navigates) renderer.setCameraRollSnapAngle(rollSnapAngle);
  if (mode != None) update(at);
}

// Only the direction of the turn counts, not its size: a plain turn up gives 1.5 and one down
// gives 1 / 1.5, about 0.67, however many notches the event carries. Factors above 1 zoom in.
void ViewportMouseNavigation::setWheelFactor(int modifiers, double x, double y) {
  // Exactly Ctrl zooms faster, exactly Alt finer (sideways turns out).
  wheelFactor = modifiers == kNavCtrl ? 3.0f : modifiers == kNavAlt ? (x < 0 ? 1.0f / 1.15f : 1.15f) : 1.5f;
  if (y < 0) wheelFactor = 1.0f / wheelFactor;
}

void ViewportMouseNavigation::selectMode(int chord, const QWheelEvent* wheel, QPoint& cursor) {
  if (activePreset == kNavNone) return;
  if (wheel) {
    // Qt reports wheel rotation in eighths of a degree, and 120 of them make one notch of a usual
    // wheel.
    const QPointF notches = QPointF(wheel->angleDelta()) / 120.0;
    setWheelFactor(chord, notches.x(), notches.y());
    // Only the first turn of a series begins the mode. Later turns keep its anchor, pivot and
    // starting camera and merely restart the pause timer, so the series ends as one step.
    if (mode != WheelZoom) beginMode(WheelZoom, cursor);
    wheelPause.start();
    return;
  }
  const NavigationChordRow row = navigationChordRow(activePreset);
  // The first match wins, so if two gestures share a chord, the one earlier in the row is used.
  // Entries of -1 match no real chord.
  const auto found = std::find(row.begin(), row.end(), chord);
  if (found == row.end()) {
    if (activePreset == kFreeLookPreset) {
      if (mode != Look) {
        beginMode(Look, cursor);
        setCursorShape(Qt::BlankCursor, CursorHidden);
      }
    } else if (mode != None) {
      // endNavigation leaves the start values untouched, so they can still be handed to the
      // callback, which already sees the mode as None. A plain move during a wheel zoom also ends
      // here; the timer then finds nothing left to end.
      endNavigation();
      if (gestureEnded) gestureEnded(startTransform, startRoll, startOrthoWidth);
    }
    return;
  }
  const int matched = static_cast<int>(found - row.begin());
  // The same chord as before continues the gesture. Beginning it again would move the anchor and
  // pick a new pivot on every move.
  if (matched == mode) return;
  beginMode(matched, cursor);
  switch (mode) {
    case Pan:
      wrapCursorAtScreenEdge(cursor);
      // A gesture can change straight into another without passing through None, so the cursor
      // hidden by an orbit or dolly has to be shown again before the hand is set.
      restoreCursor(CursorHidden);
      setCursorShape(Qt::ClosedHandCursor, PanCursor);
      break;
    case Roll:
      wrapCursorAtScreenEdge(cursor);
      restoreCursor(CursorHidden);
      setCursorShape(activePreset == kMayaMousePreset ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor, RollCursor);
      break;
    case WheelZoom:
      break;
    default:
      restoreCursor(PanCursor);
      restoreCursor(RollCursor);
      setCursorShape(Qt::BlankCursor, CursorHidden);
      break;
  }
}

void ViewportMouseNavigation::setCursorShape(Qt::CursorShape shape, CursorFlag flag) {
  if (!viewport || (cursorFlags & flag) != 0) return;
  // The cursor is never hidden in a remote session: its user would lose it.
  if (flag == CursorHidden && remoteDesktop) return;
  viewport->setCursor(shape);
  cursorFlags |= flag;
}

void ViewportMouseNavigation::restoreCursor(CursorFlag flag) {
  if ((cursorFlags & flag) == 0) return;
  // The flag is cleared even when the widget is gone, so the flags do not claim a shape that can
  // no longer be restored.
  cursorFlags &= ~static_cast<unsigned>(flag);
  if (viewport) viewport->setCursor(savedCursorShape);
}

void ViewportMouseNavigation::wrapCursorAtScreenEdge(QPoint& cursor) {
  QScreen* screen = viewport ? viewport->screen() : nullptr;
  if (!screen) return;
  const QRect edges = screen->geometry();
  const auto wrap = [](int at, int low, int high) {
    // On a screen spanning 0 to 1919, a cursor at 0 goes to 1919 and one at 1919 goes to 0. Each
    // axis is wrapped on its own.
    if (at <= low) return at + (high - low);
    if (at >= high) return at + (low - high);
    return at;
  };
  const QPoint wrapped(wrap(cursor.x(), edges.left(), edges.right()), wrap(cursor.y(), edges.top(), edges.bottom()));
  if (wrapped == cursor || remoteDesktop) return;
  QCursor::setPos(screen, wrapped);
  // Anchor and cursor move together with the real cursor; otherwise the next difference would be
  // nearly a whole screen wide.
  anchor = cursor = wrapped;
}

void ViewportMouseNavigation::beginMode(int newMode, QPoint cursor, std::optional<QPoint> point) {
  if (!viewport) return;
  // The start values are taken only when nothing was running. Going from orbit to pan without a
  // break keeps the first ones, so both end as one step, and the saved cursor is the widget's own
  // rather than a gesture's shape.
  if (mode == None) {
    savedCursorShape = viewport->cursor().shape();
    const ViewportRendering::CameraPose pose = renderer.renderCameraPose();
    startTransform = pose.transform;
    startRoll = roll = pose.rollDegrees;
    startOrthoWidth = sceneProps.camOrthoWidth();
  }
  mode = newMode;
  // The anchor must be set before the pivot is chosen, since picking without a given point reads
  // it.
  anchor = cursor;
  choosePivot(point);
  if (mode == Dolly) {
    dollyStart = renderer.renderCameraPose().transform.offset;
    dollyTarget = pivot;
  }
}

void ViewportMouseNavigation::endNavigation() {
  activePreset = preset;
  // A dolly past its pivot can drive the distance below zero, which would put the next target
  // behind the camera. The mode must be tested before it is cleared below.
  if (mode == Dolly && orbitDistance < 0.0f) orbitDistance = static_cast<float>(sceneProps.camFocusDistance());
  mode = None;
  restoreCursor(PanCursor);
  restoreCursor(RollCursor);
  restoreCursor(CursorHidden);
  cursorFlags = 0;
}

void ViewportMouseNavigation::endWheelZoom() {
  // The timer may still fire after another gesture has taken over from the wheel; that gesture
  // must go on.
  if (mode != WheelZoom) return;
  endNavigation();
  if (gestureEnded) gestureEnded(startTransform, startRoll, startOrthoWidth);
  renderer.setNavigationDisplay(mode, pivot);
}

void ViewportMouseNavigation::choosePivot(std::optional<QPoint> point) {
  switch (pivotType) {
    case 0:
      pickPivotAtPoint(point);
      break;
    case 1:
      pivot = targetPivot();
      break;
    case 2:
      pivot = selectionPivot();
      break;
    default:
      pivot = {};
      break;
  }
}

KUtils::Vector ViewportMouseNavigation::targetPivot() const {
  const KUtils::Transform transform = renderer.renderCameraPose().transform;
  // The camera looks along minus its third column.
  return transform.offset - transform.m.c2 * orbitDistance;
}

KUtils::Vector ViewportMouseNavigation::selectionPivot() const {
  const int tool = appProps.currentTool();
  if (tool == kNoTool || tool == kFocusPickerTool) return targetPivot();
  // A selection out of view would swing the camera away from what it shows.
  const std::optional<ViewportRendering::SelectionCentre> selection = renderer.selectionCentre();
  return selection && selection->inView ? selection->centre : targetPivot();
}

// Converts from screen to viewport to render pixels. With a viewport 800 wide and a render 1600
// wide, an anchor 200 from the left edge gives pixel 400. A viewport without area gives pixel (0,
// 0) instead of dividing by zero.
std::pair<QPoint, QSize> ViewportMouseNavigation::anchorRenderPixel() const {
  const QSize render = renderSize ? renderSize() : viewport->size();
  const QPointF at = viewport->mapFromGlobal(QPointF(anchor));
  if (viewport->width() <= 0 || viewport->height() <= 0) return {{}, render};
  return {QPoint(static_cast<int>(at.x() / viewport->width() * render.width()),
                 static_cast<int>(at.y() / viewport->height() * render.height())),
          render};
}

void ViewportMouseNavigation::pickPivotAtPoint(std::optional<QPoint> point) {
  QPoint pixel;
  QSize render;
  // A given point is already in render pixels and must not be scaled again.
  if (point) {
    render = renderSize ? renderSize() : viewport->size();
    pixel = *point;
  } else {
    std::tie(pixel, render) = anchorRenderPixel();
  }
  const KUtils::Vector old = pivot;
  const ViewportRendering::NavigationPick ray = renderer.pickNavigationRay(pixel.x(), pixel.y());
  if (ray.hit) {
    pivot = *ray.hit;
    return;
  }
  // A miss keeps a pivot on the cursor's ray, as deep as the last one.
  const KUtils::Transform camera = renderer.renderCameraPose().transform;
  const KUtils::Vector& position = camera.offset;
  const auto focus = static_cast<float>(sceneProps.camFocusDistance());
  if (sceneProps.camType() != kNavigationOrthographicType) {
    const float distance = pivotUnset(old) ? focus : KUtils::length(old - position);
    const float span = KUtils::length(ray.direction);
    const KUtils::Vector direction = span > 0.0f ? ray.direction * (1.0f / span) : -camera.m.c2;
    pivot = position + direction * distance;
    return;
  }
  if (render.isEmpty()) render = {1, 1};
  const auto w = static_cast<float>(render.width());
  const auto h = static_cast<float>(render.height());
  const auto width = static_cast<float>(sceneProps.camOrthoWidth());
  // With a width of 10 and a 1000 by 500 render, pixel (750, 0) gives sx = 2.5 and sy = 2.5. The
  // vertical term is reversed because pixel rows count downwards while the camera's second column
  // points up.
  const float sx = width * (static_cast<float>(pixel.x()) / w - 0.5f);
  const float sy = width * (h / w) * (0.5f - static_cast<float>(pixel.y()) / h);
  const KUtils::Vector view = -camera.m.c2;
  const float depth = pivotUnset(old) ? focus : KUtils::dot(old - position, view);
  pivot = position + camera.m.c0 * sx + camera.m.c1 * sy + view * depth;
}

// Call this before storing the new width, because the old one is read from the scene. Going from
// 10 to 5 with the anchor at three quarters across moves the camera 1.25 right: the point 2.5 from
// the old centre is then 1.25 from the new one, again at three quarters.
void ViewportMouseNavigation::zoomOrthoAtCursor(double newWidth) {
  const double oldWidth = sceneProps.camOrthoWidth();
  const auto [pixel, render] = anchorRenderPixel();
  if (oldWidth <= 0.0 || render.isEmpty()) return;
  const KUtils::Transform camera = renderer.renderCameraPose().transform;
  const double k = newWidth / oldWidth;
  const double u = static_cast<double>(pixel.x()) / render.width();
  const double v = static_cast<double>(pixel.y()) / render.height();
  const double aspect = static_cast<double>(render.height()) / render.width();
  const auto right = static_cast<float>((1.0 - k) * (u - 0.5) * oldWidth);
  const auto up = static_cast<float>(-(1.0 - k) * (v - 0.5) * oldWidth * aspect);
  renderer.setCameraPosition(camera.offset + camera.m.c0 * right + camera.m.c1 * up);
}

void ViewportMouseNavigation::adjustOrbitDistance(bool closer, const KUtils::Vector& before) {
  if (pivotType != 1 && pivotType != 2) return;
  // The length has no sign, so the caller says which way the camera went. Starting from 400, a
  // move of 30 closer leaves 370. A picked pivot does not use this distance and leaves it alone.
  const float travelled = KUtils::length(renderer.renderCameraPose().transform.offset - before);
  orbitDistance += closer ? -travelled : travelled;
}

void ViewportMouseNavigation::turn(int dx, int dy) {
  // A narrow view turns more slowly, so that the picture moves at a similar pace. The last factor
  // is 0.04 at a field of view of 40 and stops growing at 50, where it reaches 0.05.
  const float k = sensitivity * 1.618f * std::min(0.05f, static_cast<float>(sceneProps.camFov()) / 1000.0f);
  renderer.turnCamera(static_cast<float>(dx) * k, static_cast<float>(dy) * k);
}

void ViewportMouseNavigation::wheelZoom(bool towardsPivot) {
  if (sceneProps.camType() == kNavigationOrthographicType) {
    // The square root softens the step: a factor of 1.5 takes a width of 10 to about 8.16. Widths
    // of 0.0001 or less are refused, so the view cannot collapse to nothing.
    const double width = sceneProps.camOrthoWidth() / std::sqrt(static_cast<double>(wheelFactor));
    if (width <= 0.0001) return;
    zoomOrthoAtCursor(width);
    sceneProps.setCamOrthoWidth(width);
    return;
  }
  const KUtils::Vector before = renderer.renderCameraPose().transform.offset;
  renderer.zoomCamera(wheelFactor, towardsPivot ? std::optional<KUtils::Vector>(pivot) : std::nullopt);
  adjustOrbitDistance(wheelFactor > 1.0f, before);
}

void ViewportMouseNavigation::handleStreamInput(const StreamNavigationInput& input) {
  if (!viewport) return;
  const float s = sensitivity;
  if (input.dx != 0 || input.dy != 0) {
    const auto dx = static_cast<float>(input.dx);
    const auto dy = static_cast<float>(input.dy);
    const QPoint point(input.x, input.y);
    switch (input.kind) {
      case 0:
        if (input.pressed) {
          // The press sets the pivot type itself, and it stays 0 for later gestures until
          // setPivotType is called again.
          pivotType = 0;
          beginMode(None, QCursor::pos());
        }
        if (mode == None) turn(input.dx, input.dy);
        break;
      case 1:
        if (input.pressed) {
          pivotType = 0;
          // The stream's point decides the pivot, while the local cursor only fills the anchor.
          // The movement comes from the record's own dx and dy, so the anchor is not used to
          // measure it.
          beginMode(Orbit, QCursor::pos(), point);
        }
        if (mode == Orbit) renderer.orbitCamera(dx * s * 0.5f, dy * s * 0.5f, pivot);
        break;
      case 2: {
        if (input.pressed) {
          pivotType = 0;
          beginMode(Pan, QCursor::pos(), point);
        }
        const QSize render = renderSize ? renderSize() : viewport->size();
        if (mode == Pan && !render.isEmpty()) {
          const auto w = static_cast<float>(render.width());
          const auto h = static_cast<float>(render.height());
          renderer.panCamera(dx / w * s, dy / h * s, w / h, pivot);
        }
        break;
      }
      default:
        break;
    }
  }
  if (input.wheel != 0.0) {
    // Ctrl wins when both keys are held. This zoom begins no gesture, needs no pivot and runs even
    // if the same record also carried motion.
    setWheelFactor(input.ctrl ? kNavCtrl : input.alt ? kNavAlt : 0, 0.0, input.wheel);
    wheelZoom(false);
  }
}

void ViewportMouseNavigation::holdCursor(QPoint cursor) {
  // The user's cursor stays where it is, so the anchor follows it instead and the next move is
  // still measured from the last one.
  if (remoteDesktop) {
    anchor = cursor;
    return;
  }
  QScreen* screen = viewport ? viewport->screen() : nullptr;
  if (screen)
    QCursor::setPos(screen, anchor);
  else
    QCursor::setPos(anchor);
}

void ViewportMouseNavigation::update(QPoint cursor) {
  if (!viewport || viewport->width() <= 0 || viewport->height() <= 0) return;
  const int dx = cursor.x() - anchor.x();
  const int dy = cursor.y() - anchor.y();
  const bool moved = dx != 0 || dy != 0;
  const auto w = static_cast<float>(viewport->width());
  const auto h = static_cast<float>(viewport->height());
  const float s = sensitivity;
  const bool orthographic = sceneProps.camType() == kNavigationOrthographicType;
  // Taken before the camera moves; the dolly steps from it and measures the distance travelled
  // against it.
  const KUtils::Vector before = renderer.renderCameraPose().transform.offset;
  switch (mode) {
    case Pan:
      renderer.panCamera(static_cast<float>(dx) / w * s, static_cast<float>(dy) / h * s, w / h, pivot);
      // The hand stays visible and travels with the drag, so the anchor follows the cursor and
      // holdCursor is skipped.
      anchor = cursor;
      return;
    case Orbit:
      // Putting the cursor back on the anchor can itself arrive as a move with no difference.
      // Leaving here keeps it from turning the camera or moving the cursor again.
      if (!moved) return;
      renderer.orbitCamera(static_cast<float>(dx) * s * 0.5f, static_cast<float>(dy) * s * 0.5f, pivot);
      break;
    case Dolly: {
      const auto a = static_cast<float>(activePreset == kMayaMousePreset ? diagonalDelta(dx, dy) : anchor.y() - cursor.y()) *
                     (w / h);
      if (orthographic) {
        const double width = sceneProps.camOrthoWidth() + a;
        if (width > 0.0) {
          zoomOrthoAtCursor(width);
          sceneProps.setCamOrthoWidth(width);
        }
      } else {
        const KUtils::Vector towards = dollyTarget - dollyStart;
        const float span = KUtils::length(towards);
        const KUtils::Vector n = span > 0.0f ? towards * (1.0f / span) : -renderer.renderCameraPose().transform.m.c2;
        // The step shrinks as the target nears: at a distance of 200, a sensitivity of 1 and `a`
        // of 10 it is 20 units, and at a distance of 20 it is 2.
        const float step = KUtils::length(dollyTarget - before) / 100.0f * s * a;
        renderer.setCameraPosition(before + n * step);
        // The target moves on ahead, so that the dolly never stalls at it.
        if (s * a > 0.0f) dollyTarget += n * (s * a);
        adjustOrbitDistance(a > 0.0f, before);
      }
      break;
    }
    case FieldOfView: {
      // Ten pixels to the left widen the field of view by 1, and ten to the right narrow it by 1.
      // The unchanged value is not sent on, so a drag held at a limit adds no undo entries.
      const double fov = std::clamp(sceneProps.camFov() + static_cast<double>(anchor.x() - cursor.x()) / 10.0, 0.01, 140.0);
      if (fov != sceneProps.camFov()) changeProperty("camFov", fov);
      break;
    }
    case Look:
      if (!moved) return;
      turn(dx, dy);
      break;
    case WheelZoom:
      wheelZoom(true);
      return;
    case Roll: {
      if (!moved) return;
      const int r = activePreset == kMayaMousePreset ? diagonalDelta(dx, dy) : anchor.y() - cursor.y();
      // The sum is kept here instead of being read back from the camera, whose roll may be
      // snapped; small moves would otherwise be lost at the snap angle. In a 1600 by 800 viewport
      // at sensitivity 1, ten pixels add 10 degrees.
      roll += s * (w / h) * 0.5f * static_cast<float>(r);
      renderer.setCameraRoll(roll);
      break;
    }
    default:
      return;
  }
  // Reached by the gestures that drag from a fixed spot. Pan and wheel zoom have returned before
  // this, since their cursor must stay free.
  holdCursor(cursor);
}
