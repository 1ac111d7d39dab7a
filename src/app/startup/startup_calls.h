#pragma once
// The application's start-up settings members: TirselApp takes them from here, and each
// hands the call to AppStartup.

#include <memory>

#include "app/startup/app_startup.h"

class StartupCalls {
 public:
  // Start-up: see AppStartup (startup/app_startup.h).
  void readDeviceSettings() { area->readDeviceSettings(); }
  void readWindowSettings() { area->readWindowSettings(); }
  void writeSettingsFile() { area->writeSettingsFile(); }
  const std::vector<int>& deviceSelection() const { return area->deviceSelection(); }
  QScreen* startScreen() const { return area->startScreen(); }
  void applyEnlargedFont(bool enlarged) { area->applyEnlargedFont(enlarged); }

 protected:
  // The owner's AppStartup, bound before it is made; called only once it is.
  explicit StartupCalls(const std::unique_ptr<AppStartup>& owned) : area(owned) {}
  ~StartupCalls() = default;

 private:
  const std::unique_ptr<AppStartup>& area;
};
