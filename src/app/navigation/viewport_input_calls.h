#pragma once
// The application's viewport-input members: TirselApp takes them from here, and each hands the call to
// the viewport's input (AppViewportInput): keys, mouse and wheel, focus, navigation modes and shortcuts.

#include "app/navigation/app_viewport_input.h"

class ViewportInputCalls {
 public:
  bool handleNavigationInput(const QKeyEvent& event) { return area.handleNavigationInput(event); }
  void followShiftForAlignment(bool shift) { area.followShiftForAlignment(shift); }
  void handleViewportMouse(const QMouseEvent& event) { area.handleViewportMouse(event); }
  void handleViewportWheel(const QWheelEvent& event) { area.handleViewportWheel(event); }
  void onFocusIn() { area.onFocusIn(); }
  void onFocusOut() { area.onFocusOut(); }
  void endViewportGestures() { area.endViewportGestures(); }
  ViewportNavigation* viewportNavigation() const { return area.navigation(); }
  void onFlipUpAxis() { area.onFlipUpAxis(); }
  bool isUserInteracting() const { return area.isUserInteracting(); }
  void onFirstPerson(bool checked) { area.onFirstPerson(checked); }
  void onFPSNavigation(bool enable) { area.onFPSNavigation(enable); }
  bool firstPersonNavigation() const { return area.firstPersonNavigation(); }
  void setFineMouseNavigation(bool fine) {
    area.setFineMouse(fine);
    area.applyMouseSensitivity();
  }
  int currentNavigationPreset() const { return area.currentNavigationPreset(); }
  ShortcutBindings& shortcutBindings() { return area.bindings(); }
  const ShortcutBindings& defaultShortcutTable() const { return area.defaultBindings(); }
  void applyShortcuts() { area.applyShortcuts(); }
  void resetShortcutsToDefault() { area.applyShortcuts(); }

 protected:
  // Bound to the owner's viewport input before it is made; called only once the owner is.
  explicit ViewportInputCalls(AppViewportInput& input) : area(input) {}
  ~ViewportInputCalls() = default;

 private:
  AppViewportInput& area;
};
