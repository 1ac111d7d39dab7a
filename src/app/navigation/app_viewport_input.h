#pragma once
// The application's viewport input: the mouse navigation over the viewport,
// the filter of the viewport's keys and focus events, the viewport's
// pointer events, the mouse and key state, free look, game-style and fine
// mouse navigation, the shortcut bindings and the navigation presets. Keys,
// mouse and wheel over the viewport turn into navigation, tool and camera
// commands through the application's public members.

#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>

#include "app/navigation/viewport_navigation.h"
#include "gui/commands/shortcut_bindings.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class TirselApp;
class TirselViewportWidget;
class ViewportEvents;

class AppViewportInput {
 public:
  // What the application holds that the input reads: its viewport widget
  // (null without one).
  struct Hooks {
    std::function<TirselViewportWidget*()> viewport;
  };
  AppViewportInput(TirselApp& app, Hooks hooks);
  ~AppViewportInput();
  AppViewportInput(const AppViewportInput&) = delete;
  AppViewportInput& operator=(const AppViewportInput&) = delete;

  // The navigation, the key filter and the pointer events on the viewport;
  // nothing without one.
  void install();
  // The mouse navigation over the viewport; none before the window.
  ViewportNavigation* navigation() const { return navigator.get(); }

  // Keys, mouse and wheel over the viewport turn into navigation, tool and
  // camera commands; all are dropped while a scene loads and while a
  // snapshot or sequence renders (mouse and wheel also while paused). True
  // when the key was used.
  bool handleNavigationInput(const QKeyEvent& event);
  // Shift held places dragged items without aligning them to the surface;
  // the manipulator hears of each change, from keys and mouse alike.
  void followShiftForAlignment(bool shift);
  void handleViewportMouse(const QMouseEvent& event);
  void handleViewportWheel(const QWheelEvent& event);
  bool inputBlocked(bool mouse) const;
  // A mouse button is held, a navigation key is down or the animation plays.
  bool isUserInteracting() const;

  // The program losing the focus to another program ends every navigation
  // and releases the held keys; with AppProps pauseOnLostFocus it pauses
  // (flag 2), unless a live-link host, an offline render or a stream wants
  // frames. Coming back, or a press in the viewport, resumes.
  void onFocusIn();
  void onFocusOut();
  // Ends the viewport's drags, free look and held navigation keys: the
  // viewport's own focus loss and a pause do this without pausing.
  void endViewportGestures();
  // Through the window's pause control when there is a window.
  void setPauseFlags(int flags);
  // The render camera's up axis switches between Z and Y.
  void onFlipUpAxis();

  // Free look and game-style navigation: both ignored while rendering is
  // paused; both switch the core's camera collisions to the user's choice
  // while on.
  void onFirstPerson(bool checked);
  void onFPSNavigation(bool enable);
  bool firstPersonNavigation() const { return firstPerson || fpsNavigation; }
  // The navigation panel's precision switch: the navigation moves at
  // AppProps mouseSensitivity times a sixth while on.
  void setFineMouse(bool fine) { fineMouse = fine; }
  bool fineMouseOn() const { return fineMouse; }
  // The navigation takes that sensitivity.
  void applyMouseSensitivity();

  // The navigation preset the mouse bindings follow: -1 while free look or
  // game-style navigation is on, else AppProps navigationPreset when it is
  // 0, 1 or 2, else -1.
  int currentNavigationPreset() const;
  // The shortcut reset: completes the navigation bindings from the preset,
  // puts the defaults in use and hands keys 7 to 56 to the window.
  void applyShortcuts();
  // The preset's mouse chords in the bindings and their defaults, the
  // preset stored and the frame command applied again; false for a preset
  // outside 0 to 2, which changes nothing.
  bool applyNavigationPreset(int preset);
  // The current shortcut bindings by command id, the navigation preset's
  // defaults until the window's saved state is read, and the defaults the
  // shortcut reset puts back.
  ShortcutBindings& bindings() { return bindingsInUse; }
  const ShortcutBindings& defaultBindings() const { return bindingDefaults; }
  // Both tables become `defaults`.
  void setDefaultBindings(const ShortcutBindings& defaults);

 private:
  // Releases the walk keys once neither free look nor game-style
  // navigation is on.
  void releaseNavigationKeys();
  // Fly keys: true when the key moved or turned the camera.
  bool handleFlyKey(const QKeyEvent& event, int chord);
  bool handleCommandKey(const QKeyEvent& event, int chord);
  void toggleTool(int tool);
  void updateFocusDrag(const QMouseEvent& event, bool moved);
  // The manipulator's step of every mouse event, in the click's selection
  // mode.
  void updateViewportSelection(const QMouseEvent& event);
  // Loads the slot at `index` of the slot list; nothing outside it.
  void loadCameraSlot(int index);

  TirselApp& app;
  Hooks hooks;
  ShortcutBindings bindingsInUse{};
  ShortcutBindings bindingDefaults{};
  std::unique_ptr<ViewportNavigation> navigator;
  std::unique_ptr<QObject> viewportInputFilter;
  std::unique_ptr<ViewportEvents> viewportEvents;
  bool leftButtonDown = false;
  bool focusDrag = false;
  QPointF lastMousePosition;
  bool navigationKeyPressed = false;
  bool firstPerson = false;
  bool fpsNavigation = false;
  bool fineMouse = false;
};
