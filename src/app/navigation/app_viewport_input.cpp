// The viewport's input: keys, mouse and wheel over the viewport become
// camera navigation (the walk keys, right-mouse navigation, the mouse
// gestures), tool changes, undo, camera slots, focus-distance drags, and
// the selection's commands: clearing, hiding, showing, deleting, parents,
// selection sets, and the undo steps of the manipulator's clicks and drags;
// lights and decals placed under the mouse, and items dragged over the
// viewport placed on the surface under them; free look and game-style
// navigation, and the navigation presets of the shortcut bindings.
#include "app/navigation/app_viewport_input.h"

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <QGuiApplication>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "anim/camera_config.h"
#include "app/editing/app_editing_session.h"
#include "app/navigation/input_bindings.h"
#include "app/editing/placement/light_decal_placement.h"
#include "app/editing/materials/material_commands.h"
#include "app/editing/creation/object_creation.h"
#include "app/editing/object_edit_commands.h"
#include "app/navigation/overlay_input.h"
#include "app/streaming/streaming_user_input_event.h"
#include "app/tirsel_app.h"
#include "app/navigation/viewport_input.h"
#include "app/navigation/viewport_mouse_navigation.h"
#include "gui/panels/status/status_strip.h"
#include "gui/commands/shortcut_bindings.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/device/tirsel_gui.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Binding ids of the commands handled here.
enum ViewportInputId : int {
  kFocusDragId = 1,
  kToggleUiId = 8,
  kFullscreenId = 9,
  kFullscreenAndUiId = 10,
  kFlipUpAxisId = 11,
  kToggleAnimationId = 12,
  kPauseRenderingId = 13,
  kHideSelectionId = 14,
  kShowSelectionId = 15,
  kViewportFrameViewId = 16,
  kCloneId = 18,
  kNewLightId = 19,
  kSelectParentId = 20,
  kCameraRecordingId = 21,
  kVideoRecordingId = 22,
  kUpdateAnimatedId = 34,
  kCopyViewportId = 35,
  kRenderSetupId = 36,
  kRunId = 44,
  kNoClipId = 45,
  kNewCameraId = 51,
  kOverwriteCameraId = 52,
  kHomeCameraId = 53,
  kNextCameraId = 54,
  kPreviousCameraId = 55,
};

// A status message of the navigation modes shows this long.
constexpr int kViewportStatusMs = 10000;

// The held-key bits of the walk navigation.
constexpr uint32_t kViewportRunBit = 0x40;
constexpr uint32_t kViewportNoClipBit = 0x80;

struct ViewportFlyKey {
  int id;
  uint32_t bit;
  bool pan;
};
// Ids 38 to 43 move (forward, back, left, right, up, down); 46 to 49 pan
// (up, down, left, right).
constexpr ViewportFlyKey kViewportFlyKeys[] = {
    {38, 4, false}, {39, 8, false}, {40, 2, false}, {41, 1, false}, {42, 0x10, false}, {43, 0x20, false},
    {46, 4, true},  {47, 8, true},  {48, 2, true},  {49, 1, true},
};

// Tools (AppProps currentTool).
constexpr int kViewportSelectTool = 1;
// Tools 2 to 5 move, rotate, scale and move pivots.
bool isManipulationTool(int tool) { return tool >= 2 && tool <= 5; }
constexpr int kObjectListPickTool = 6;
constexpr int kViewportLightPlacementTool = 7;
constexpr int kViewportFocusTool = 9;
// Tools 6 to 8 last only as long as their command.
bool isTransientTool(int tool) { return tool >= 6 && tool <= 8; }

// Hiding the interface hides the status strip with the panels.
bool viewportInterfaceVisible(const TirselMainWindow& window) {
  const QWidget* strip = window.statusStrip();
  return strip && strip->isVisibleTo(&window);
}

constexpr int kViewportModifierMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// The key of a lone modifier chord; 0 for any other chord.
int viewportModifierKey(int chord) {
  switch (chord) {
    case Qt::ShiftModifier:
      return Qt::Key_Shift;
    case Qt::ControlModifier:
      return Qt::Key_Control;
    case Qt::AltModifier:
      return Qt::Key_Alt;
    default:
      return 0;
  }
}

// The viewport's pointer, wheel and size, to the application.
class AppViewportEvents final : public ViewportEvents {
 public:
  explicit AppViewportEvents(TirselApp& application) : app(application) {}
  void viewportMouse(const QMouseEvent& event) override { app.handleViewportMouse(event); }
  void viewportWheel(const QWheelEvent& event) override { app.handleViewportWheel(event); }
  void viewportResized(QSize /*size*/) override { app.fitSwapChain(); }

 private:
  TirselApp& app;
};

// Forwards the viewport's keys, focus events and remote stream records to
// the application.
class ViewportInputFilter final : public QObject {
 public:
  explicit ViewportInputFilter(TirselApp& application) : app(application) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return app.handleNavigationInput(static_cast<const QKeyEvent&>(*event));
      case QEvent::FocusOut:
        // Focus moving to a panel, a list or a dialog of the program ends
        // the viewport's gestures but never pauses: only another program
        // taking the focus does.
        app.endViewportGestures();
        break;
      default:
        if (event->type() == StreamingUserInputEvent::kType) {
          app.applyStreamingInput(static_cast<const StreamingUserInputEvent&>(*event).record);
          return true;
        }
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TirselApp& app;
};

// The slot's position in `slots`; -1 when it is in none.
int viewportSlotIndex(const std::vector<CameraConfig*>& slots, const CameraConfig* slot) {
  const auto found = std::find(slots.begin(), slots.end(), slot);
  return found == slots.end() ? -1 : static_cast<int>(found - slots.begin());
}

// Widget pixels to render pixels; the origin for an empty widget.
QPoint viewportRenderPixel(const QPointF& position, const QSize& render, const QSize& widget) {
  if (widget.isEmpty()) return {};
  return {static_cast<int>(position.x() * render.width() / widget.width()),
          static_cast<int>(position.y() * render.height() / widget.height())};
}

}  // namespace

int viewportSelectionMode(Qt::KeyboardModifiers modifiers, int preset) {
  const int held = static_cast<int>(modifiers.toInt()) & kViewportModifierMask;
  // Rows: Ctrl, Alt, Shift, Ctrl+Shift; columns: the three presets.
  constexpr int kModes[4][3] = {{3, 4, 3}, {4, 0, 0}, {2, 2, 2}, {2, 3, 4}};
  int row = -1;
  switch (held) {
    case 0:
      return 1;
    case Qt::ControlModifier:
      row = 0;
      break;
    case Qt::AltModifier:
      row = 1;
      break;
    case Qt::ShiftModifier:
      row = 2;
      break;
    case Qt::ControlModifier | Qt::ShiftModifier:
      row = 3;
      break;
    default:
      return 0;
  }
  if (preset < 0 || preset > 2) return 1;
  return kModes[row][preset];
}

AppViewportInput::AppViewportInput(TirselApp& app_, Hooks hooks_) : app(app_), hooks(std::move(hooks_)) {}

AppViewportInput::~AppViewportInput() = default;

void AppViewportInput::applyMouseSensitivity() {
  if (navigator) navigator->setMouseSensitivity(app.appProps().mouseSensitivity() * (fineMouse ? 0.167f : 1.0f));
}

void AppViewportInput::setDefaultBindings(const ShortcutBindings& defaults) {
  bindingDefaults = defaults;
  bindingsInUse = bindingDefaults;
}

void AppViewportInput::install() {
  TirselViewportWidget* viewport = hooks.viewport();
  if (!viewport) return;
  AppProps& props = app.appProps();
  navigator = std::make_unique<ViewportMouseNavigation>(
      *app.viewportRenderer(), *viewport, app.sceneProps(), props,
      [this](const QByteArray& key, const QVariant& value) { app.changeScenePropWithUndo(key, value, true); },
      [this](const KUtils::Transform& start, float roll, double orthoWidth) {
        app.recordNavigationMove(start, roll, orthoWidth);
      },
      [this] { return app.interactiveResolution(); });
  QObject::connect(&props, &AppProps::navigationPresetChanged, &app, [this](int preset) {
    if (navigator) navigator->setPreset(preset);
  });
  QObject::connect(&props, &AppProps::navigationPivotTypeChanged, &app, [this](int pivotType) {
    if (navigator) navigator->setPivotType(pivotType);
  });
  viewportInputFilter = std::make_unique<ViewportInputFilter>(app);
  viewport->setFocusPolicy(Qt::StrongFocus);
  viewport->setMouseTracking(true);
  viewport->installEventFilter(viewportInputFilter.get());
  viewportEvents = std::make_unique<AppViewportEvents>(app);
  viewport->setEvents(viewportEvents.get());
}

bool AppViewportInput::inputBlocked(bool mouse) const {
  if (!app.viewportRenderer() || (mouse && app.currentPauseFlags() != 0)) return true;
  const int now = app.state();
  return now == StateLoadingScene || now == StateRenderingOffline || now == StateRenderingOfflinePaused;
}

bool AppViewportInput::isUserInteracting() const {
  return QGuiApplication::mouseButtons() != Qt::NoButton || leftButtonDown || navigationKeyPressed ||
         app.animationIsPlaying();
}

bool AppViewportInput::handleNavigationInput(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
  const int chord = keyChord(event.key(), event.nativeVirtualKey(), event.modifiers());
  // The overlay, while shown, sees keys first; what it takes goes no further.
  if (TirselGUI* overlay = app.viewportOverlay(); overlay && overlay->handleKeyEvent(overlayKeyEvent(event)))
    return true;
  if (inputBlocked(false)) return false;
  if ((firstPerson || fpsNavigation) && handleFlyKey(event, chord)) return true;
  const bool press = event.type() == QEvent::KeyPress;
  if (chord == Qt::Key_Escape) {
    if (!press) return true;
    if (firstPerson)
      onFirstPerson(false);
    else if (TirselMainWindow* window = app.window(); window && !viewportInterfaceVisible(*window))
      window->setUiVisible(true);
    else if (isTransientTool(app.appProps().currentTool()) || leftButtonDown)
      app.appProps().setCurrentTool(0);
    else
      app.deselectAllWithUndo();
    return true;
  }
  if (event.key() == Qt::Key_Delete) {
    // With exactly Shift held, the objects go with their descendants.
    const bool withChildren = (event.modifiers() & kViewportModifierMask) == Qt::ShiftModifier;
    if (press && !isTransientTool(app.appProps().currentTool())) app.deleteSelectedObjects(withChildren);
    return true;
  }
  if (press && chord == bindingsInUse[kFirstPersonCommand]) {
    onFirstPerson(!firstPerson);
    return true;
  }
  if (press && chord == bindingsInUse[kToggleUiId]) {
    if (firstPerson) onFirstPerson(false);
    if (TirselMainWindow* window = app.window()) window->setUiVisible(!viewportInterfaceVisible(*window));
    return true;
  }
  // The Shift key's own event tells by its type, whatever modifier state
  // the window system gives it.
  followShiftForAlignment(event.key() == Qt::Key_Shift ? press : (event.modifiers() & Qt::ShiftModifier) != 0);
  return press && handleCommandKey(event, chord);
}

// Shift held places dragged items without aligning them to the surface;
// the manipulator hears of each change, from keys and mouse alike.
void AppViewportInput::followShiftForAlignment(bool shift) {
  const bool align = !shift;
  if (align == app.fileImport().alignToSurface()) return;
  app.fileImport().setAlignToSurface(align);
  app.setGizmoDragFlags(app.fileImport().placementDragActive(), align);
}

bool AppViewportInput::handleFlyKey(const QKeyEvent& event, int chord) {
  const bool press = event.type() == QEvent::KeyPress;
  const int modifiers = static_cast<int>(event.modifiers().toInt());
  int remaining = chord;
  for (const auto& [id, bit] : {std::pair{kRunId, kViewportRunBit}, std::pair{kNoClipId, kViewportNoClipBit}}) {
    const int bound = bindingsInUse[static_cast<size_t>(id)];
    if (bound <= 0) continue;
    const bool isModifier = (bound & ~kViewportModifierMask) == 0;
    // A modifier chord is also met by its own key, whose release no longer
    // holds the modifier.
    const bool ownKey = event.key() == bound || (isModifier && event.key() == viewportModifierKey(bound));
    const bool held = isModifier && (modifiers & bound) == bound;
    if (!held && !ownKey) continue;
    if (press)
      app.viewportRenderer()->setCameraMotionKeys(bit, true);
    else if (!held || ownKey)
      app.viewportRenderer()->setCameraMotionKeys(bit, false);
    remaining &= ~bound;
  }
  for (const ViewportFlyKey& key : kViewportFlyKeys) {
    if (remaining != bindingsInUse[static_cast<size_t>(key.id)]) continue;
    if (key.pan)
      app.viewportRenderer()->setCameraPanKey(key.bit, press);
    else
      app.viewportRenderer()->setCameraMotionKeys(key.bit, press);
    if (press) navigationKeyPressed = true;
    return true;
  }
  return false;
}

void AppViewportInput::toggleTool(int tool) {
  AppProps& props = app.appProps();
  props.setCurrentTool(props.currentTool() == tool ? 0 : tool);
}

bool AppViewportInput::handleCommandKey(const QKeyEvent& event, int chord) {
  const auto is = [&](int id) {
    return bindingsInUse[static_cast<size_t>(id)] > 0 && chord == bindingsInUse[static_cast<size_t>(id)];
  };
  if (is(kFullscreenId)) {
    if (TirselMainWindow* window = app.window()) window->toggleFullscreen();
    return true;
  }
  if (is(kFullscreenAndUiId)) {
    TirselMainWindow* window = app.window();
    if (!window) return true;
    const bool show = !viewportInterfaceVisible(*window);
    window->setUiVisible(show);
    if (window->isFullScreen() == show) window->toggleFullscreen();
    return true;
  }
  if (is(kFlipUpAxisId)) {
    onFlipUpAxis();
    return true;
  }
  if (is(kToggleAnimationId)) {
    app.onToggleAnimation(!app.animationIsPlaying());
    return true;
  }
  if (is(kPauseRenderingId)) {
    setPauseFlags(app.currentPauseFlags() == 0 ? 1 : 0);
    return true;
  }
  if (is(kHideSelectionId) || is(kShowSelectionId)) {
    app.onObjectsToggleVisibility(is(kShowSelectionId));
    return true;
  }
  if (is(kViewportFrameViewId)) {
    if (!navigator || !navigator->freeLook()) app.onFrameView();
    return true;
  }
  if (is(kCameraCollisionCommand)) {
    if (TirselMainWindow* window = app.window()) window->setCamCollisions(!app.sceneProps().camCollisionsUI(), false);
    return true;
  }
  // Cloning waits while a light or decal is being placed; the new-light
  // chord ends the light placement it would start again.
  if (is(kCloneId)) {
    const int tool = app.appProps().currentTool();
    if (tool != creation_tool::kPlaceLights && tool != creation_tool::kPlaceDecals) app.cloneSelection();
    return true;
  }
  if (is(kNewLightId)) {
    if (app.appProps().currentTool() == kViewportLightPlacementTool) {
      app.appProps().setCurrentTool(creation_tool::kNone);
    } else if (AppEditingSession* session = app.editing(); session && session->objectCreation()) {
      const ObjectCreation& creation = *session->objectCreation();
      app.onObjectsNew(1, NewObjectParamsApp{creation.lastLightKind(), creation.lastLightDisc(), {}});
    }
    return true;
  }
  // Level the camera (binding id 50).
  constexpr int kLevelCameraId = 50;
  if (is(kLevelCameraId)) {
    app.onLevelCamera();
    return true;
  }
  // Home, next and previous camera, not instantly; F1 to F12 (modifiers
  // aside) the slots after the home camera.
  const std::vector<CameraConfig*>& cameraSlots = app.cameraSlots();
  const int slots = static_cast<int>(cameraSlots.size());
  const auto current = [this, &cameraSlots] { return viewportSlotIndex(cameraSlots, app.lastUsedCamera()); };
  if (is(kHomeCameraId)) {
    loadCameraSlot(0);
    return true;
  }
  if (is(kNextCameraId)) {
    if (slots > 0) loadCameraSlot((current() + 1) % slots);
    return true;
  }
  if (is(kPreviousCameraId)) {
    if (slots > 0) loadCameraSlot(current() <= 0 ? slots - 1 : current() - 1);
    return true;
  }
  if (is(kNewCameraId)) {
    if (app.addCameraSlot(QString())) app.undoHistory().markCamerasChanged();
    return true;
  }
  if (is(kOverwriteCameraId)) {
    if (const int last = current(); last >= 0) app.onCamOverwrite(cameraSlots[static_cast<size_t>(last)]);
    return true;
  }
  // F1 to F12 after the slot commands, which a user may bind to an F key
  // with modifiers.
  if (event.key() >= Qt::Key_F1 && event.key() <= Qt::Key_F12) {
    loadCameraSlot(event.key() - Qt::Key_F1 + 1);
    return true;
  }
  // Digits: Ctrl stores the selection in that set, alone (or shifted, as
  // the US layout gives the digit keys) the set becomes the selection.
  if (const int digit = unshiftDigitKey(event.key()); digit >= Qt::Key_0 && digit <= Qt::Key_9) {
    // While placing lights the digits choose the light kind in the
    // place-lights window, 1 its first entry.
    if (app.appProps().currentTool() == kViewportLightPlacementTool) {
      if (TirselMainWindow* window = app.window(); window && digit > Qt::Key_0)
        window->choosePlacedLightEntry(digit - Qt::Key_1);
      return true;
    }
    if (AppEditingSession* session = app.editing()) {
      if (event.modifiers() & Qt::ControlModifier)
        session->storeSelectionSet(digit - Qt::Key_0);
      else
        session->recallSelectionSet(digit - Qt::Key_0);
    }
    return true;
  }
  if (is(kSelectParentId)) {
    app.onSelectParents();
    return true;
  }
  if (is(kCameraRecordingId)) {
    if (TirselMainWindow* window = app.window()) window->toggleRecordCamera();
    return true;
  }
  if (is(kVideoRecordingId)) {
    if (TirselMainWindow* window = app.window()) window->toggleQuickRecord(false);
    return true;
  }
  if (is(kSnapCommand)) {
    if (TirselMainWindow* window = app.window()) window->toggleSnap();
    return true;
  }
  if (leftButtonDown) return false;
  if (!firstPerson && !fpsNavigation) {
    // A tool whose button the window disables (a live-link session's) is
    // not taken by key either; an active one may still be left.
    const auto toolEnabled = [this](int tool) { return !app.window() || app.window()->isToolEnabled(tool); };
    if (is(kSelectCommand)) {
      if (toolEnabled(kViewportSelectTool)) {
        app.appProps().setToolGroupSelect(false);
        toggleTool(kViewportSelectTool);
      }
      return true;
    }
    if (is(kSelectGroupCommand)) {
      if (app.appProps().currentTool() == kViewportSelectTool) {
        app.appProps().setToolGroupSelect(!app.appProps().toolGroupSelect());
      } else {
        app.appProps().setToolGroupSelect(true);
        app.appProps().setCurrentTool(kViewportSelectTool);
      }
      return true;
    }
    for (const auto& [id, tool] : {std::pair{kMoveCommand, 2}, std::pair{kRotateCommand, 3},
                                   std::pair{kScaleCommand, 4}, std::pair{kPickFocusCommand, kViewportFocusTool}}) {
      if (!is(id)) continue;
      if (app.appProps().currentTool() == tool || toolEnabled(tool)) toggleTool(tool);
      return true;
    }
  }
  for (const auto& [id, camera, redo] : {std::tuple{kUndoCommand, false, false}, std::tuple{kRedoCommand, false, true},
                                         std::tuple{kUndoCameraCommand, true, false}, std::tuple{kRedoCameraCommand, true, true}}) {
    if (!is(id)) continue;
    if (redo)
      app.onEditRedo(camera);
    else
      app.onEditUndo(camera);
    return true;
  }
  if (is(kCopyViewportId)) {
    app.copyViewportImage();
    return true;
  }
  // The menu's entry holds the same key, but not while the interface is
  // hidden, nor for a key a live-link peer sends.
  if (is(kRenderSetupId)) {
    if (TirselMainWindow* window = app.window()) window->onRenderSetup();
    return true;
  }
  if (is(kAlwaysOnTopCommand)) {
    app.appProps().setAlwaysOnTop(!app.appProps().alwaysOnTop());
    return true;
  }
  if (is(kUpdateAnimatedId)) {
    app.sceneProps().setAutoUpdateDynamicObjects(!app.sceneProps().autoUpdateDynamicObjects());
    return true;
  }
  return false;
}

void AppViewportInput::loadCameraSlot(int index) {
  const std::vector<CameraConfig*>& cameraSlots = app.cameraSlots();
  if (index < 0 || index >= static_cast<int>(cameraSlots.size())) return;
  app.onCamLoad(cameraSlots[static_cast<size_t>(index)], false);
}

void AppViewportInput::handleViewportMouse(const QMouseEvent& event) {
  if (const std::optional<OverlayMouseEvent> own = overlayMouseEvent(event);
      own && app.viewportOverlay() && app.viewportOverlay()->handleMouseEvent(*own))
    return;
  const auto type = event.type();
  // A press in the viewport means the program is in front again: a pause
  // for lost focus ends at once and the press goes on to pick or navigate,
  // rather than being spent on resuming.
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && (app.currentPauseFlags() & 2) != 0)
    onFocusIn();
  TirselViewportWidget* viewport = hooks.viewport();
  if (inputBlocked(true) || !viewport) return;
  const int modifiers = static_cast<int>(event.modifiers().toInt()) & kViewportModifierMask;
  // The light and decal placement tools follow the mouse in render pixels.
  AppEditingSession* placementSession = app.editing();
  LightDecalPlacement* placement = placementSession ? placementSession->placement() : nullptr;
  const QPoint pixel = viewportRenderPixel(event.position(), app.interactiveResolution(), viewport->size());
  const int tool = app.appProps().currentTool();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    // The moves that brought the pointer here may have come while the
    // viewport was paused, and were dropped: the press hovers its own
    // position first, so that it picks what lies under it rather than what
    // lay under the last move seen.
    if (tool != kObjectListPickTool) updateViewportSelection(event);
    if (event.button() == Qt::LeftButton) {
      if (placement) placement->press(tool);
      if (app.appProps().currentTool() == kViewportFocusTool ||
          (Qt::LeftButton | modifiers) == bindingsInUse[kFocusDragId]) {
        focusDrag = true;
        updateFocusDrag(event, false);
      } else if (isManipulationTool(app.appProps().currentTool())) {
        // A drag's undo step starts from the placements of now.
        if (AppEditingSession* session = app.editing()) session->storeSelectionSnapshot();
      }
      leftButtonDown = true;
    } else if (event.button() == Qt::RightButton && modifiers == 0 && !firstPerson) {
      onFPSNavigation(true);
    }
    if (tool != kObjectListPickTool) updateViewportSelection(event);
    return;
  }
  if (type == QEvent::MouseButtonRelease) {
    if (event.button() == Qt::LeftButton) {
      // Tool 6 gives the object under the cursor to the picking list.
      if (tool == kObjectListPickTool && app.objectListPickingActive())
        app.pickIntoObjectList(app.viewportRenderer()->pickNavigationRay(pixel.x(), pixel.y()).objectId,
                               (modifiers & Qt::ControlModifier) != 0);
      if (placement) placement->release(tool, pixel.x(), pixel.y(), modifiers);
      if (focusDrag) updateFocusDrag(event, false);
      leftButtonDown = false;
      focusDrag = false;
    } else if (event.button() == Qt::RightButton) {
      onFPSNavigation(false);
      app.startObjectListPicking(nullptr);
    }
    if (tool != kObjectListPickTool) updateViewportSelection(event);
    return;
  }
  if (type != QEvent::MouseMove) return;
  if (AppEditingSession* session = app.editing(); session && session->materialCommands().dragAssignmentActive()) {
    // A dragged material shows on the object under the cursor: with Alt on
    // every object with its material, with Ctrl alone on its subtree.
    const bool alt = (modifiers & Qt::AltModifier) != 0;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const int32_t target = app.viewportRenderer()->pickNavigationRay(pixel.x(), pixel.y()).objectId;
    session->materialCommands().previewDragAssignment(target, ctrl && !alt, alt);
    return;
  }
  if (focusDrag) updateFocusDrag(event, true);
  if (navigator) navigator->handleInput(static_cast<int>(event.buttons().toInt()) | modifiers, event.globalPosition(), nullptr);
  const bool navigating = navigator && navigator->dragging();
  if (placement && navigating) placement->navigationDragged();
  if (placement && !navigating) placement->move(tool, pixel.x(), pixel.y(), modifiers);
  if (tool == kObjectListPickTool) {
    // The cursor tells whether the object under it may be picked.
    if (app.objectListPickingActive() && !navigating)
      viewport->setCursor(app.objectListAccepts(app.viewportRenderer()->pickNavigationRay(pixel.x(), pixel.y()).objectId)
                              ? Qt::CrossCursor
                              : Qt::ForbiddenCursor);
    return;
  }
  if (!navigating) updateViewportSelection(event);
}

void AppViewportInput::updateViewportSelection(const QMouseEvent& event) {
  const TirselViewportWidget* viewport = hooks.viewport();
  if (viewport->size().isEmpty()) return;
  const QPoint pixel = viewportRenderPixel(event.position(), app.interactiveResolution(), viewport->size());
  const int x = pixel.x();
  const int y = pixel.y();
  const int mode = viewportSelectionMode(event.modifiers(), app.appProps().navigationPreset());
  // Surfaces turn what is moved or placed onto them unless Shift is held.
  followShiftForAlignment((event.modifiers() & Qt::ShiftModifier) != 0);
  const ViewportRendering::SelectionChange change =
      app.viewportRenderer()->updateViewportSelection(x, y, leftButtonDown, mode);
  // A dragged item goes where the surface under the cursor puts it.
  if (change.placement) {
    app.fileImport().setPlacementTransform(*change.placement);
    return;
  }
  AppEditingSession* session = app.editing();
  if (!session) return;
  // A finished drag and a click's selection are one step each; while the
  // drag goes on, and as the hovered handle changes, the readout follows
  // the handle.
  if (change.manipulated) {
    session->recordManipulation();
  } else if (change.readoutChanged) {
    app.updateManipulatorReadout(change.handle);
  }
  if (change.removed.empty() && change.added.empty()) return;
  session->recordSelection(change.removed, change.added);
  if (app.appProps().toolGroupSelect()) app.onSelectParents();
}

void AppViewportInput::updateFocusDrag(const QMouseEvent& event, bool moved) {
  const TirselViewportWidget* viewport = hooks.viewport();
  const QPointF position = event.position();
  if (app.appProps().currentTool() == kViewportFocusTool) {
    // The focus goes to the surface under the cursor, at the press and as
    // the drag goes on.
    lastMousePosition = position;
    const QPoint pixel = viewportRenderPixel(position, app.interactiveResolution(), viewport->size());
    if (const std::optional<float> depth = app.viewportRenderer()->pickDepth(pixel.x(), pixel.y());
        depth && *depth > 0.0f)
      app.changeScenePropWithUndo("camFocusDistance", static_cast<double>(*depth), true);
    return;
  }
  const double dx = position.x() - std::exchange(lastMousePosition, position).x();
  if (!moved || dx == 0.0) return;
  const double distance =
      app.sceneProps().camFocusDistance() + 0.1 / app.sceneProps().renderMetersScale() * dx;
  if (distance > 0.0) app.changeScenePropWithUndo("camFocusDistance", distance, true);
}

void AppViewportInput::handleViewportWheel(const QWheelEvent& event) {
  if (TirselGUI* overlay = app.viewportOverlay(); overlay && overlay->handleMouseEvent(overlayWheelEvent(event)))
    return;
  if (inputBlocked(true) || !navigator) return;
  // The placement tools take the wheel with Ctrl, Alt or Shift alone.
  const int held = static_cast<int>(event.modifiers().toInt()) & kViewportModifierMask;
  AppEditingSession* placementSession = app.editing();
  LightDecalPlacement* placement = placementSession ? placementSession->placement() : nullptr;
  if (placement &&
      placement->wheel(app.appProps().currentTool(), event.angleDelta().x(), event.angleDelta().y(), held))
    return;
  navigator->handleInput(held, event.globalPosition(), &event);
}

void AppViewportInput::onFocusIn() {
  if (!app.viewportRenderer()) return;
  const int remaining = app.currentPauseFlags() & ~(2 | 4);
  if (remaining != app.currentPauseFlags()) setPauseFlags(remaining);
}

void AppViewportInput::setPauseFlags(int flags) {
  // The window's pause control follows and hands the flags back.
  if (TirselMainWindow* window = app.window())
    window->setPaused(static_cast<unsigned>(flags));
  else
    app.onPauseRender(flags);
}

void AppViewportInput::endViewportGestures() {
  if (!app.viewportRenderer()) return;
  leftButtonDown = false;
  focusDrag = false;
  onFPSNavigation(false);
  onFirstPerson(false);
  if (navigator && navigator->dragging())
    app.recordNavigationMove(navigator->gestureStartTransform(), navigator->gestureStartRoll(),
                             navigator->gestureStartOrthoWidth());
  if (navigator) navigator->reset();
  app.viewportRenderer()->clearCameraMotionKeys();
  navigationKeyPressed = false;
}

void AppViewportInput::onFocusOut() {
  if (!app.viewportRenderer()) return;
  endViewportGestures();
  // A connected host, an offline render or a remote viewer still wants
  // frames.
  const int now = app.state();
  if (app.liveLinkActive() || now == StateRenderingOffline || now == StateRenderingOfflinePaused ||
      app.streamingServer() || !app.appProps().pauseOnLostFocus())
    return;
  if ((app.currentPauseFlags() & 2) == 0) setPauseFlags(app.currentPauseFlags() | 2);
}

void AppViewportInput::onFlipUpAxis() {
  const bool yUp = app.viewportRenderer()->flipUpAxis();
  if (TirselMainWindow* window = app.window())
    window->showStatusMessage(TirselApp::tr("Up axis flipped. ") +
                                  (yUp ? TirselApp::tr("Y is now up.") : TirselApp::tr("Z is now up.")),
                              10000);
  if (app.appProps().telemetryEnabled()) app.usageTelemetry().features().set_flip_axis(true);
}

int AppViewportInput::currentNavigationPreset() const {
  if (firstPerson || fpsNavigation) return -1;
  const int preset = app.appProps().navigationPreset();
  return preset >= 0 && preset <= 2 ? preset : -1;
}

void AppViewportInput::applyShortcuts() {
  const int preset = currentNavigationPreset();
  resetInputBindings(bindingsInUse, bindingDefaults, preset >= 0 ? std::optional<int>(preset) : std::nullopt);
  TirselMainWindow* window = app.window();
  if (!window) return;
  // The mouse chords (ids 1 to 6) have no action of the window.
  for (int id = 7; id < kShortcutSlots; ++id) window->applyShortcut(id, bindingsInUse[static_cast<size_t>(id)]);
}

bool AppViewportInput::applyNavigationPreset(int preset) {
  if (preset < 0 || preset > 2) return false;
  ::applyNavigationPreset(bindingDefaults, preset);
  ::applyNavigationPreset(bindingsInUse, preset);
  app.appProps().setNavigationPreset(preset);
  // The preset decides the frame command's key.
  if (TirselMainWindow* window = app.window())
    window->applyShortcut(kViewportFrameViewId, bindingsInUse[kViewportFrameViewId]);
  return true;
}

void AppViewportInput::onFirstPerson(bool checked) {
  if (app.currentPauseFlags() != 0 || checked == firstPerson) return;
  firstPerson = checked;
  if (navigator) navigator->setFreeLook(firstPerson || fpsNavigation);
  app.updateEditingLock();
  SceneProps& scene = app.sceneProps();
  if (checked) {
    // Free look turns the view with the mouse: it starts over the viewport.
    if (TirselViewportWidget* viewport = hooks.viewport();
        viewport && !viewport->rect().contains(viewport->mapFromGlobal(QCursor::pos())))
      QCursor::setPos(viewport->mapToGlobal(viewport->rect().center()));
    scene.setCamCollisionsCORE(scene.camCollisionsUI());
    if (TirselMainWindow* window = app.window())
      window->showStatusMessage(
          TirselApp::tr("Free look mode: Use WASD, E/Q to move and mouse or arrow keys to look around. "
                        "Hold Shift to move faster."),
          kViewportStatusMs);
    if (app.appProps().telemetryEnabled()) app.usageTelemetry().features().set_free_look(true);
  } else {
    scene.setCamCollisionsCORE(false);
    releaseNavigationKeys();
  }
}

void AppViewportInput::releaseNavigationKeys() {
  // A walk key released after its mode ended never reaches the walk
  // navigation: the held keys go with the mode.
  if (firstPerson || fpsNavigation || !app.viewportRenderer()) return;
  app.viewportRenderer()->clearCameraMotionKeys();
  navigationKeyPressed = false;
}

void AppViewportInput::onFPSNavigation(bool enable) {
  if (app.currentPauseFlags() != 0 || enable == fpsNavigation) return;
  fpsNavigation = enable;
  if (navigator) navigator->setFreeLook(firstPerson || fpsNavigation);
  if (firstPerson) return;
  app.updateEditingLock();
  SceneProps& scene = app.sceneProps();
  scene.setCamCollisionsCORE(enable && scene.camCollisionsUI());
  releaseNavigationKeys();
}
