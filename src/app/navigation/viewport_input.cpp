// The viewport's input: keys, mouse and wheel over the viewport become
// camera navigation (the walk keys, right-mouse navigation, the mouse
// gestures), tool changes, undo, camera slots, focus-distance drags, and
// the selection's commands: clearing, hiding, showing, deleting, parents,
// selection sets, and the undo steps of the manipulator's clicks and drags;
// lights and decals placed under the mouse, and items dragged over the
// viewport placed on the surface under them.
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

#include "app/editing/app_editing_session.h"
#include "app/navigation/input_bindings.h"
#include "app/editing/light_decal_placement.h"
#include "app/editing/material_commands.h"
#include "app/editing/object_creation.h"
#include "app/editing/object_edit_commands.h"
#include "app/navigation/overlay_input.h"
#include "app/streaming/streaming_user_input_event.h"
#include "app/tirsel_app.h"
#include "app/navigation/viewport_input.h"
#include "app/navigation/viewport_mouse_navigation.h"
#include "gui/panels/status_strip.h"
#include "gui/shortcut_bindings.h"
#include "gui/tirsel_main_window.h"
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
  kFrameViewId = 16,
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

void TirselApp::installViewportInput() {
  if (!viewport) return;
  navigator = std::make_unique<ViewportMouseNavigation>(
      *renderer, *viewport, *sceneProperties, *props,
      [this](const QByteArray& key, const QVariant& value) { changeScenePropWithUndo(key, value, true); },
      [this](const KUtils::Transform& start, float roll, double orthoWidth) {
        recordNavigationMove(start, roll, orthoWidth);
      },
      [this] { return interactiveResolution(); });
  connect(props.get(), &AppProps::navigationPresetChanged, this, [this](int preset) {
    if (navigator) navigator->setPreset(preset);
  });
  connect(props.get(), &AppProps::navigationPivotTypeChanged, this, [this](int pivotType) {
    if (navigator) navigator->setPivotType(pivotType);
  });
  // A tool change ends a pending light or decal placement; the readout
  // follows the tool and the coordinate space.
  connect(props.get(), &AppProps::currentToolChanged, this, [this] {
    // A light still following the cursor was never placed: leaving the
    // tool takes it out of the scene rather than leaving a stray default
    // light that a save would write.
    ObjectCreation* creation = editSession ? editSession->objectCreation() : nullptr;
    const int32_t unplaced = creation ? creation->pendingLight() : -1;
    if (LightDecalPlacement* placement = editSession ? editSession->placement() : nullptr) placement->toolChanged();
    if (unplaced >= 0) {
      editSession->objectCommands().discardPlacedObject(unplaced);
      rebuildLightsUI();
      if (mainWindow) mainWindow->updateObjectTree(-1);
    }
    if (editSession) updateManipulatorReadout(0);
    // A placement ended: the outliner is free again, with the rows of what
    // was placed.
    const int tool = props->currentTool();
    endObjectListPickingForTool(tool);
    if (mainWindow && tool != creation_tool::kPlaceLights && tool != creation_tool::kPlaceDecals &&
        mainWindow->outlinerLocked()) {
      mainWindow->setLockedObject(-1);
      mainWindow->updateObjectTree(-1);
    }
  });
  connect(props.get(), &AppProps::useLocalSpaceChanged, this, [this] {
    if (editSession) updateManipulatorReadout(0);
  });
  viewportInputFilter = std::make_unique<ViewportInputFilter>(*this);
  viewport->setFocusPolicy(Qt::StrongFocus);
  viewport->setMouseTracking(true);
  viewport->installEventFilter(viewportInputFilter.get());
  viewportEvents = std::make_unique<AppViewportEvents>(*this);
  viewport->setEvents(viewportEvents.get());
}

bool TirselApp::inputBlocked(bool mouse) const {
  if (!renderer || (mouse && pauseFlags != 0)) return true;
  const int now = state();
  return now == StateLoadingScene || now == StateRenderingOffline || now == StateRenderingOfflinePaused;
}

bool TirselApp::isUserInteracting() const {
  return QGuiApplication::mouseButtons() != Qt::NoButton || leftButtonDown || navigationKeyPressed ||
         animationIsPlaying();
}

bool TirselApp::handleNavigationInput(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
  const int chord = keyChord(event.key(), event.nativeVirtualKey(), event.modifiers());
  // The overlay, while shown, sees keys first; what it takes goes no further.
  if (overlay && overlay->handleKeyEvent(overlayKeyEvent(event))) return true;
  if (inputBlocked(false)) return false;
  if ((firstPerson || fpsNavigation) && handleFlyKey(event, chord)) return true;
  const bool press = event.type() == QEvent::KeyPress;
  if (chord == Qt::Key_Escape) {
    if (!press) return true;
    if (firstPerson)
      onFirstPerson(false);
    else if (mainWindow && !viewportInterfaceVisible(*mainWindow))
      mainWindow->setUiVisible(true);
    else if (isTransientTool(props->currentTool()) || leftButtonDown)
      props->setCurrentTool(0);
    else
      deselectAllWithUndo();
    return true;
  }
  if (event.key() == Qt::Key_Delete) {
    // With exactly Shift held, the objects go with their descendants.
    const bool withChildren = (event.modifiers() & kViewportModifierMask) == Qt::ShiftModifier;
    if (press && !isTransientTool(props->currentTool())) deleteSelectedObjects(withChildren);
    return true;
  }
  if (press && chord == bindings[kFirstPersonCommand]) {
    onFirstPerson(!firstPerson);
    return true;
  }
  if (press && chord == bindings[kToggleUiId]) {
    if (firstPerson) onFirstPerson(false);
    if (mainWindow) mainWindow->setUiVisible(!viewportInterfaceVisible(*mainWindow));
    return true;
  }
  // The Shift key's own event tells by its type, whatever modifier state
  // the window system gives it.
  followShiftForAlignment(event.key() == Qt::Key_Shift ? press : (event.modifiers() & Qt::ShiftModifier) != 0);
  return press && handleCommandKey(event, chord);
}

// Shift held places dragged items without aligning them to the surface;
// the manipulator hears of each change, from keys and mouse alike.
void TirselApp::followShiftForAlignment(bool shift) {
  const bool align = !shift;
  if (align == fileImport().alignToSurface()) return;
  fileImport().setAlignToSurface(align);
  setGizmoDragFlags(fileImport().placementDragActive(), align);
}

void TirselApp::setGizmoDragFlags(bool dragging, bool alignToSurface) {
  if (renderer) renderer->setManipulatorModifiers(dragging, alignToSurface);
}

bool TirselApp::handleFlyKey(const QKeyEvent& event, int chord) {
  const bool press = event.type() == QEvent::KeyPress;
  const int modifiers = static_cast<int>(event.modifiers().toInt());
  int remaining = chord;
  for (const auto& [id, bit] : {std::pair{kRunId, kViewportRunBit}, std::pair{kNoClipId, kViewportNoClipBit}}) {
    const int bound = bindings[static_cast<size_t>(id)];
    if (bound <= 0) continue;
    const bool isModifier = (bound & ~kViewportModifierMask) == 0;
    // A modifier chord is also met by its own key, whose release no longer
    // holds the modifier.
    const bool ownKey = event.key() == bound || (isModifier && event.key() == viewportModifierKey(bound));
    const bool held = isModifier && (modifiers & bound) == bound;
    if (!held && !ownKey) continue;
    if (press)
      renderer->setCameraMotionKeys(bit, true);
    else if (!held || ownKey)
      renderer->setCameraMotionKeys(bit, false);
    remaining &= ~bound;
  }
  for (const ViewportFlyKey& key : kViewportFlyKeys) {
    if (remaining != bindings[static_cast<size_t>(key.id)]) continue;
    if (key.pan)
      renderer->setCameraPanKey(key.bit, press);
    else
      renderer->setCameraMotionKeys(key.bit, press);
    if (press) navigationKeyPressed = true;
    return true;
  }
  return false;
}

void TirselApp::toggleTool(int tool) { props->setCurrentTool(props->currentTool() == tool ? 0 : tool); }

bool TirselApp::handleCommandKey(const QKeyEvent& event, int chord) {
  const auto is = [&](int id) { return bindings[static_cast<size_t>(id)] > 0 && chord == bindings[static_cast<size_t>(id)]; };
  if (is(kFullscreenId)) {
    if (mainWindow) mainWindow->toggleFullscreen();
    return true;
  }
  if (is(kFullscreenAndUiId)) {
    if (!mainWindow) return true;
    const bool show = !viewportInterfaceVisible(*mainWindow);
    mainWindow->setUiVisible(show);
    if (mainWindow->isFullScreen() == show) mainWindow->toggleFullscreen();
    return true;
  }
  if (is(kFlipUpAxisId)) {
    onFlipUpAxis();
    return true;
  }
  if (is(kToggleAnimationId)) {
    onToggleAnimation(!animationIsPlaying());
    return true;
  }
  if (is(kPauseRenderingId)) {
    setPauseFlags(pauseFlags == 0 ? 1 : 0);
    return true;
  }
  if (is(kHideSelectionId) || is(kShowSelectionId)) {
    onObjectsToggleVisibility(is(kShowSelectionId));
    return true;
  }
  if (is(kFrameViewId)) {
    if (!navigator || !navigator->freeLook()) onFrameView();
    return true;
  }
  if (is(kCameraCollisionCommand)) {
    if (mainWindow) mainWindow->setCamCollisions(!sceneProperties->camCollisionsUI(), false);
    return true;
  }
  // Cloning waits while a light or decal is being placed; the new-light
  // chord ends the light placement it would start again.
  if (is(kCloneId)) {
    const int tool = props->currentTool();
    if (tool != creation_tool::kPlaceLights && tool != creation_tool::kPlaceDecals) cloneSelection();
    return true;
  }
  if (is(kNewLightId)) {
    if (props->currentTool() == kViewportLightPlacementTool) {
      props->setCurrentTool(creation_tool::kNone);
    } else if (AppEditingSession* session = editing(); session && session->objectCreation()) {
      const ObjectCreation& creation = *session->objectCreation();
      onObjectsNew(1, NewObjectParamsApp{creation.lastLightKind(), creation.lastLightDisc(), {}});
    }
    return true;
  }
  // Level the camera (binding id 50).
  constexpr int kLevelCameraId = 50;
  if (is(kLevelCameraId)) {
    onLevelCamera();
    return true;
  }
  // Home, next and previous camera, not instantly; F1 to F12 (modifiers
  // aside) the slots after the home camera.
  const int slots = static_cast<int>(cameraSlotList.size());
  const auto current = [this] {
    const auto found = std::find(cameraSlotList.begin(), cameraSlotList.end(), lastUsedSlot.data());
    return found == cameraSlotList.end() ? -1 : static_cast<int>(found - cameraSlotList.begin());
  };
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
    addCameraSlot(QString());
    return true;
  }
  if (is(kOverwriteCameraId)) {
    const auto current = std::find(cameraSlotList.begin(), cameraSlotList.end(), lastUsedSlot.data());
    if (lastUsedSlot && current != cameraSlotList.end()) onCamOverwrite(*current);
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
    if (props->currentTool() == kViewportLightPlacementTool) {
      if (mainWindow && digit > Qt::Key_0) mainWindow->choosePlacedLightEntry(digit - Qt::Key_1);
      return true;
    }
    if (AppEditingSession* session = editing()) {
      if (event.modifiers() & Qt::ControlModifier)
        session->storeSelectionSet(digit - Qt::Key_0);
      else
        session->recallSelectionSet(digit - Qt::Key_0);
    }
    return true;
  }
  if (is(kSelectParentId)) {
    onSelectParents();
    return true;
  }
  if (is(kCameraRecordingId)) {
    if (mainWindow) mainWindow->toggleRecordCamera();
    return true;
  }
  if (is(kVideoRecordingId)) {
    if (mainWindow) mainWindow->toggleQuickRecord(false);
    return true;
  }
  if (is(kSnapCommand)) {
    if (mainWindow) mainWindow->toggleSnap();
    return true;
  }
  if (leftButtonDown) return false;
  if (!firstPerson && !fpsNavigation) {
    // A tool whose button the window disables (a live-link session's) is
    // not taken by key either; an active one may still be left.
    const auto toolEnabled = [this](int tool) { return !mainWindow || mainWindow->isToolEnabled(tool); };
    if (is(kSelectCommand)) {
      if (toolEnabled(kViewportSelectTool)) {
        props->setToolGroupSelect(false);
        toggleTool(kViewportSelectTool);
      }
      return true;
    }
    if (is(kSelectGroupCommand)) {
      if (props->currentTool() == kViewportSelectTool) {
        props->setToolGroupSelect(!props->toolGroupSelect());
      } else {
        props->setToolGroupSelect(true);
        props->setCurrentTool(kViewportSelectTool);
      }
      return true;
    }
    for (const auto& [id, tool] : {std::pair{kMoveCommand, 2}, std::pair{kRotateCommand, 3},
                                   std::pair{kScaleCommand, 4}, std::pair{kPickFocusCommand, kViewportFocusTool}}) {
      if (!is(id)) continue;
      if (props->currentTool() == tool || toolEnabled(tool)) toggleTool(tool);
      return true;
    }
  }
  for (const auto& [id, camera, redo] : {std::tuple{kUndoCommand, false, false}, std::tuple{kRedoCommand, false, true},
                                         std::tuple{kUndoCameraCommand, true, false}, std::tuple{kRedoCameraCommand, true, true}}) {
    if (!is(id)) continue;
    if (redo)
      onEditRedo(camera);
    else
      onEditUndo(camera);
    return true;
  }
  if (is(kCopyViewportId)) {
    copyViewportImage();
    return true;
  }
  // The menu's entry holds the same key, but not while the interface is
  // hidden, nor for a key a live-link peer sends.
  if (is(kRenderSetupId)) {
    if (mainWindow) mainWindow->onRenderSetup();
    return true;
  }
  if (is(kAlwaysOnTopCommand)) {
    props->setAlwaysOnTop(!props->alwaysOnTop());
    return true;
  }
  if (is(kUpdateAnimatedId)) {
    sceneProperties->setAutoUpdateDynamicObjects(!sceneProperties->autoUpdateDynamicObjects());
    return true;
  }
  return false;
}

void TirselApp::loadCameraSlot(int index) {
  if (index < 0 || index >= static_cast<int>(cameraSlotList.size())) return;
  onCamLoad(cameraSlotList[static_cast<size_t>(index)], false);
}

void TirselApp::handleViewportMouse(const QMouseEvent& event) {
  if (const std::optional<OverlayMouseEvent> own = overlayMouseEvent(event);
      own && overlay && overlay->handleMouseEvent(*own))
    return;
  const auto type = event.type();
  // A press in the viewport means the program is in front again: a pause
  // for lost focus ends at once and the press goes on to pick or navigate,
  // rather than being spent on resuming.
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && (pauseFlags & 2) != 0) onFocusIn();
  if (inputBlocked(true) || !viewport) return;
  const int modifiers = static_cast<int>(event.modifiers().toInt()) & kViewportModifierMask;
  // The light and decal placement tools follow the mouse in render pixels.
  LightDecalPlacement* placement = editing() ? editSession->placement() : nullptr;
  const QPoint pixel = viewportRenderPixel(event.position(), interactiveResolution(), viewport->size());
  const int tool = props->currentTool();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    if (event.button() == Qt::LeftButton) {
      if (placement) placement->press(tool);
      if (props->currentTool() == kViewportFocusTool || (Qt::LeftButton | modifiers) == bindings[kFocusDragId]) {
        focusDrag = true;
        updateFocusDrag(event, false);
      } else if (isManipulationTool(props->currentTool())) {
        // A drag's undo step starts from the placements of now.
        if (AppEditingSession* session = editing()) session->storeSelectionSnapshot();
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
      if (tool == kObjectListPickTool && objectListPickingActive())
        pickIntoObjectList(renderer->pickNavigationRay(pixel.x(), pixel.y()).objectId,
                           (modifiers & Qt::ControlModifier) != 0);
      if (placement) placement->release(tool, pixel.x(), pixel.y(), modifiers);
      if (focusDrag) updateFocusDrag(event, false);
      leftButtonDown = false;
      focusDrag = false;
    } else if (event.button() == Qt::RightButton) {
      onFPSNavigation(false);
      startObjectListPicking(nullptr);
    }
    if (tool != kObjectListPickTool) updateViewportSelection(event);
    return;
  }
  if (type != QEvent::MouseMove) return;
  if (AppEditingSession* session = editing(); session && session->materialCommands().dragAssignmentActive()) {
    // A dragged material shows on the object under the cursor: with Alt on
    // every object with its material, with Ctrl alone on its subtree.
    const bool alt = (modifiers & Qt::AltModifier) != 0;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const int32_t target = renderer->pickNavigationRay(pixel.x(), pixel.y()).objectId;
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
    if (objectListPickingActive() && !navigating)
      viewport->setCursor(objectListAccepts(renderer->pickNavigationRay(pixel.x(), pixel.y()).objectId)
                              ? Qt::CrossCursor
                              : Qt::ForbiddenCursor);
    return;
  }
  if (!navigating) updateViewportSelection(event);
}

void TirselApp::updateViewportSelection(const QMouseEvent& event) {
  if (viewport->size().isEmpty()) return;
  const QPoint pixel = viewportRenderPixel(event.position(), interactiveResolution(), viewport->size());
  const int x = pixel.x();
  const int y = pixel.y();
  const int mode = viewportSelectionMode(event.modifiers(), props->navigationPreset());
  // Surfaces turn what is moved or placed onto them unless Shift is held.
  followShiftForAlignment((event.modifiers() & Qt::ShiftModifier) != 0);
  const ViewportRendering::SelectionChange change = renderer->updateViewportSelection(x, y, leftButtonDown, mode);
  // A dragged item goes where the surface under the cursor puts it.
  if (change.placement) {
    fileImport().setPlacementTransform(*change.placement);
    return;
  }
  AppEditingSession* session = editing();
  if (!session) return;
  // A finished drag and a click's selection are one step each; while the
  // drag goes on, and as the hovered handle changes, the readout follows
  // the handle.
  if (change.manipulated) {
    session->recordManipulation();
  } else if (change.readoutChanged) {
    updateManipulatorReadout(change.handle);
  }
  if (change.removed.empty() && change.added.empty()) return;
  session->recordSelection(change.removed, change.added);
  if (props->toolGroupSelect()) onSelectParents();
}

void TirselApp::updateFocusDrag(const QMouseEvent& event, bool moved) {
  const QPointF position = event.position();
  if (props->currentTool() == kViewportFocusTool) {
    // The focus goes to the surface under the cursor, at the press and as
    // the drag goes on.
    lastMousePosition = position;
    const QPoint pixel = viewportRenderPixel(position, interactiveResolution(), viewport->size());
    if (const std::optional<float> depth = renderer->pickDepth(pixel.x(), pixel.y()); depth && *depth > 0.0f)
      changeScenePropWithUndo("camFocusDistance", static_cast<double>(*depth), true);
    return;
  }
  const double dx = position.x() - std::exchange(lastMousePosition, position).x();
  if (!moved || dx == 0.0) return;
  const double distance =
      sceneProperties->camFocusDistance() + 0.1 / sceneProperties->renderMetersScale() * dx;
  if (distance > 0.0) changeScenePropWithUndo("camFocusDistance", distance, true);
}

void TirselApp::handleViewportWheel(const QWheelEvent& event) {
  if (overlay && overlay->handleMouseEvent(overlayWheelEvent(event))) return;
  if (inputBlocked(true) || !navigator) return;
  // The placement tools take the wheel with Ctrl, Alt or Shift alone.
  const int held = static_cast<int>(event.modifiers().toInt()) & kViewportModifierMask;
  LightDecalPlacement* placement = editing() ? editSession->placement() : nullptr;
  if (placement &&
      placement->wheel(props->currentTool(), event.angleDelta().x(), event.angleDelta().y(), held))
    return;
  navigator->handleInput(held, event.globalPosition(), &event);
}

void TirselApp::onFocusIn() {
  if (!renderer) return;
  const int remaining = pauseFlags & ~(2 | 4);
  if (remaining != pauseFlags) setPauseFlags(remaining);
}

void TirselApp::setPauseFlags(int flags) {
  // The window's pause control follows and hands the flags back.
  if (mainWindow)
    mainWindow->setPaused(static_cast<unsigned>(flags));
  else
    onPauseRender(flags);
}

void TirselApp::endViewportGestures() {
  if (!renderer) return;
  leftButtonDown = false;
  focusDrag = false;
  onFPSNavigation(false);
  onFirstPerson(false);
  if (navigator && navigator->dragging())
    recordNavigationMove(navigator->gestureStartTransform(), navigator->gestureStartRoll(),
                         navigator->gestureStartOrthoWidth());
  if (navigator) navigator->reset();
  renderer->clearCameraMotionKeys();
  navigationKeyPressed = false;
}

void TirselApp::onFocusOut() {
  if (!renderer) return;
  endViewportGestures();
  // A connected host, an offline render or a remote viewer still wants
  // frames.
  const int now = state();
  if (liveLinkActive() || now == StateRenderingOffline || now == StateRenderingOfflinePaused || streamingServer() ||
      !props->pauseOnLostFocus())
    return;
  if ((pauseFlags & 2) == 0) setPauseFlags(pauseFlags | 2);
}

void TirselApp::onFlipUpAxis() {
  const bool yUp = renderer->flipUpAxis();
  if (mainWindow)
    mainWindow->showStatusMessage(tr("Up axis flipped. ") + (yUp ? tr("Y is now up.") : tr("Z is now up.")), 10000);
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_flip_axis(true);
}
