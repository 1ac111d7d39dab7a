// The viewport's mouse navigation: gestures chosen by the preset's chords,
// measured from an anchor the cursor is held on, applied to the renderer's
// camera.
#include "app/viewport_mouse_navigation.h"

#include <QCursor>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>
#include <utility>

#include "app/viewport_rendering.h"
#include "gui/shortcut_bindings.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

constexpr int kNavRight = Qt::RightButton;
constexpr int kNavAlt = Qt::AltModifier;
constexpr int kNavCtrl = Qt::ControlModifier;
constexpr int kNavNone = -1;

using NavigationChordRow = std::array<int, 7>;

// The shortcut command that binds each gesture (pan, orbit, dolly, field of
// view, look, wheel zoom, roll); look and wheel zoom have none.
constexpr std::array<int, 7> kGestureCommandIds{3, 4, 5, 2, 0, 0, 6};

// The chord of each gesture under a preset: the navigation commands'
// defaults of that preset, where 0 binds nothing as -1 does (else a plain
// move without buttons would match it). Free look changes only the field
// of view.
NavigationChordRow navigationChordRow(int preset) {
  // Indexed by gesture, so a position in the row is also the mode number that selectMode starts.
  NavigationChordRow row;
  row.fill(kNavNone);
  if (preset == ViewportMouseNavigation::kFreeLookPreset) {
    row[ViewportMouseNavigation::FieldOfView] = kNavAlt | kNavRight;
    return row;
  }
  const std::span<const ShortcutCommand> commands = shortcutCommands();
  for (size_t gesture = 0; gesture < row.size(); ++gesture) {
    const int id = kGestureCommandIds[gesture];
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [id](const ShortcutCommand& entry) { return entry.id == id; });
    if (id == 0 || command == commands.end()) continue;
    // Free look has returned above and selectMode stops at kNavNone, so the preset is one that
    // setPreset admits, 0 to 2.
    const int chord = command->defaults.at(static_cast<size_t>(preset));
    if (chord != 0) row[gesture] = chord;
  }
  return row;
}

constexpr int kMayaPreset = 1;
constexpr int kNavigationOrthographicType = 5;

// Maya's dolly and roll read the drag diagonally: |dx| + |dy|, negative up
// and left, positive down and right, 0 across.
int diagonalDelta(int dx, int dy) {
  // (-3, -4) gives -7, (3, 4) gives 7 and (3, -4) falls through to 0. With one axis still, the
  // other decides: (0, 5) gives 5.
  if (dx <= 0 && dy <= 0) return -(std::abs(dx) + std::abs(dy));
  if (dx >= 0 && dy >= 0) return std::abs(dx) + std::abs(dy);
  return 0;
}

bool remoteDesktopRequested() {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue("KLDX_REMOTE_DESKTOP", &ok);
  // An unset variable or one that is not a number counts as off, as 0 does.
  return ok && value != 0;
}

}  // namespace

ViewportMouseNavigation::ViewportMouseNavigation(ViewportRendering& renderer_, QWidget& viewport_,
                                                 SceneProps& sceneProps_, AppProps& appProps_,
                                                 PropertyChange changeProperty_, GestureEnd gestureEnded_)
    : renderer(renderer_),
      viewport(&viewport_),
      sceneProps(sceneProps_),
      appProps(appProps_),
      changeProperty(std::move(changeProperty_)),
      gestureEnded(std::move(gestureEnded_)),
      remoteDesktop(remoteDesktopRequested()) {
  setPreset(appProps.navigationPreset());
}

void ViewportMouseNavigation::setPreset(int value) {
  // A value outside 0 to 2 switches navigation off.
  preset = value >= 0 && value <= 2 ? value : kNavNone;
  // During free look the new preset is only stored; it takes effect when free look ends.
  if (activePreset != kFreeLookPreset) activePreset = preset;
}

void ViewportMouseNavigation::setFreeLook(bool on) {
  // A gesture under way is dropped without a call to gestureEnded. This also sets activePreset, so
  // it has to come before the next line.
  endNavigation();
  activePreset = on ? kFreeLookPreset : preset;
  if (on) {
    // Switching on twice keeps the first pose, the one from before free look.
    if (!freeLookStart) freeLookStart = renderer.renderCameraPose();
    return;
  }
  // Emptied as it is read, so switching off again reports nothing.
  const std::optional<ViewportRendering::CameraPose> start = std::exchange(freeLookStart, std::nullopt);
  if (start && gestureEnded) gestureEnded(start->transform, start->rollDegrees);
}

void ViewportMouseNavigation::handleInput(int chord, QPointF cursor, const QWheelEvent* wheel) {
  const QPoint at = cursor.toPoint();
  const bool navigates = activePreset != kNavNone;
  // Comes before update: a gesture that starts with this input is anchored at this very cursor, so
  // its first update sees no movement.
  selectMode(chord, wheel, at);
  // The camera snaps its roll by the angle in effect for this input.
  if (navigates) renderer.setCameraRollSnapAngle(rollSnapAngle);
  if (mode != None) update(at);
}

void ViewportMouseNavigation::selectMode(int chord, const QWheelEvent* wheel, QPoint cursor) {
  if (activePreset == kNavNone) return;
  if (wheel) {
    // Qt counts 120 to a wheel notch, but only the sign is used below: a turn of two notches in
    // one event zooms as far as one.
    const QPointF notches = QPointF(wheel->angleDelta()) / 120.0;
    // Exactly Ctrl zooms faster, exactly Alt finer (sideways turns out).
    wheelFactor = chord == kNavCtrl ? 3.0f : chord == kNavAlt ? (notches.x() < 0 ? 1.0f / 1.15f : 1.15f) : 1.5f;
    // Turning down zooms out by the same ratio: with Ctrl, 3 becomes 1/3.
    if (notches.y() < 0) wheelFactor = 1.0f / wheelFactor;
    // Further wheel events continue the same gesture. It ends with the next input that is neither
    // a wheel event nor a bound chord.
    if (mode != WheelZoom) beginMode(WheelZoom, cursor);
    return;
  }
  const NavigationChordRow row = navigationChordRow(activePreset);
  const auto found = std::find(row.begin(), row.end(), chord);
  if (found == row.end()) {
    if (activePreset == kFreeLookPreset) {
      // In free look anything but the field of view chord looks around, even with no button held.
      if (mode != Look) beginMode(Look, cursor);
    } else if (mode != None) {
      endNavigation();
      // endNavigation leaves the start pose alone, so the one from before the gesture can still be
      // reported.
      if (gestureEnded) gestureEnded(startTransform, startRoll);
    }
    return;
  }
  const int matched = static_cast<int>(found - row.begin());
  if (matched != mode) beginMode(matched, cursor);
}

void ViewportMouseNavigation::beginMode(int newMode, QPoint cursor) {
  if (!viewport) return;
  // Taken only when starting from rest. Going from pan straight to orbit keeps the first pose, and
  // the whole drag ends as one gesture.
  if (mode == None) {
    const ViewportRendering::CameraPose pose = renderer.renderCameraPose();
    startTransform = pose.transform;
    startRoll = roll = pose.rollDegrees;
  }
  mode = newMode;
  anchor = cursor;
  // Fixed for as long as the mode lasts, although the camera moves.
  pivot = targetPivot();
  if (mode == Dolly) {
    dollyStart = renderer.renderCameraPose().transform.offset;
    dollyTarget = pivot;
  }
}

void ViewportMouseNavigation::endNavigation() {
  activePreset = preset;
  // A dolly that passes the pivot leaves the distance negative: 2 less a travel of 3 is -1. The
  // next pivot would then lie behind the camera, so the focus distance takes its place.
  if (mode == Dolly && orbitDistance < 0.0f) orbitDistance = static_cast<float>(sceneProps.camFocusDistance());
  mode = None;
}

KUtils::Vector ViewportMouseNavigation::targetPivot() const {
  const KUtils::Transform transform = renderer.renderCameraPose().transform;
  // The camera looks along minus its third column.
  return transform.offset - transform.m.c2 * orbitDistance;
}

void ViewportMouseNavigation::holdCursor(QPoint cursor) {
  // Normally the cursor is put back on the anchor, so each input measures the movement since the
  // last one and a drag is not stopped by the screen's edge. With remote desktop the cursor stays
  // where it is and the anchor follows it, which gives the same differences.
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
  // Width and height are divisors below.
  if (!viewport || viewport->width() <= 0 || viewport->height() <= 0) return;
  const int dx = cursor.x() - anchor.x();
  const int dy = cursor.y() - anchor.y();
  const bool moved = dx != 0 || dy != 0;
  const auto w = static_cast<float>(viewport->width());
  const auto h = static_cast<float>(viewport->height());
  const float s = sensitivity;
  const bool orthographic = sceneProps.camType() == kNavigationOrthographicType;
  const bool followsPivot = appProps.navigationPivotType() == 1 || appProps.navigationPivotType() == 2;
  const KUtils::Vector before = renderer.renderCameraPose().transform.offset;
  // Moving the camera towards (or away from) the pivot shortens (or
  // lengthens) the distance a target pivot keeps in front of it.
  const auto adjustOrbitDistance = [&](bool closer) {
    // With other pivot types the distance stays as it is.
    if (!followsPivot) return;
    const float travelled = KUtils::length(renderer.renderCameraPose().transform.offset - before);
    orbitDistance += closer ? -travelled : travelled;
  };
  switch (mode) {
    case Pan:
      renderer.panCamera(static_cast<float>(dx) / w * s, static_cast<float>(dy) / h * s, w / h, pivot);
      // Pan lets the cursor travel and takes the anchor along, hence the return before holdCursor.
      anchor = cursor;
      return;
    case Orbit:
      if (!moved) return;
      renderer.orbitCamera(static_cast<float>(dx) * s * 0.5f, static_cast<float>(dy) * s * 0.5f, pivot);
      break;
    case Dolly: {
      // Upward counts as positive, except under Maya's preset. In a viewport of 1600 by 800, 10
      // pixels up give 20.
      const auto a = static_cast<float>(activePreset == kMayaPreset ? diagonalDelta(dx, dy) : anchor.y() - cursor.y()) *
                     (w / h);
      if (orthographic) {
        const double width = sceneProps.camOrthoWidth() + a;
        // A drag that would bring the width to zero or below is ignored.
        if (width > 0.0) sceneProps.setCamOrthoWidth(width);
      } else {
        const KUtils::Vector towards = dollyTarget - dollyStart;
        const float span = KUtils::length(towards);
        // The line is the one fixed when the dolly began; if start and target coincide, the
        // viewing direction stands in and a division by zero is avoided.
        const KUtils::Vector n = span > 0.0f ? towards * (1.0f / span) : -renderer.renderCameraPose().transform.m.c2;
        // The step shrinks with the distance left: at 500 from the target, with s 1 and a 20, the
        // camera moves 100.
        const float step = KUtils::length(dollyTarget - before) / 100.0f * s * a;
        renderer.setCameraPosition(before + n * step);
        // The target moves on ahead, so that the dolly never stalls at it.
        if (s * a > 0.0f) dollyTarget += n * (s * a);
        adjustOrbitDistance(a > 0.0f);
      }
      break;
    }
    case FieldOfView: {
      // 50 pixels to the left widen the angle by 5. At either limit the value no longer differs,
      // so no change is made.
      const double fov = std::clamp(sceneProps.camFov() + static_cast<double>(anchor.x() - cursor.x()) / 10.0, 0.01, 140.0);
      if (fov != sceneProps.camFov()) changeProperty("camFov", fov);
      break;
    }
    case Look: {
      if (!moved) return;
      // Turning slows as the view narrows: a field of view of 20 gives 0.02, while anything from
      // 50 up is held at 0.05.
      const float k = s * 1.618f * std::min(0.05f, static_cast<float>(sceneProps.camFov()) / 1000.0f);
      renderer.turnCamera(static_cast<float>(dx) * k, static_cast<float>(dy) * k);
      break;
    }
    case WheelZoom:
      if (orthographic) {
        // The square root softens the step: a factor of 1.5 takes a width of 100 to about 81.6.
        const double width = sceneProps.camOrthoWidth() / std::sqrt(static_cast<double>(wheelFactor));
        if (width > 0.0001) sceneProps.setCamOrthoWidth(width);
      } else {
        renderer.zoomCamera(wheelFactor, pivot);
        adjustOrbitDistance(wheelFactor > 1.0f);
      }
      // The wheel needs no held cursor, so it stays where it is.
      return;
    case Roll: {
      if (!moved) return;
      const int r = activePreset == kMayaPreset ? diagonalDelta(dx, dy) : anchor.y() - cursor.y();
      // Summed here and not read back from the camera, which snaps its roll; small drags therefore
      // add up until they reach the next snap angle.
      roll += s * (w / h) * 0.5f * static_cast<float>(r);
      renderer.setCameraRoll(roll);
      break;
    }
    default:
      return;
  }
  holdCursor(cursor);
}
