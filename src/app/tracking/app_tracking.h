#pragma once
// Camera tracking of the application: the tracker plug-ins, loaded once at
// start when tracking is enabled (switching camera tracking off when they
// cannot be loaded); the configured tracker, started and stopped with the
// active switch; and the read-outs, which follow its records.

#include <QMessageBox>
#include <QString>

#include <functional>

#include "app/tracking/camera_tracking_readouts.h"

class AppProps;
class SettingsDialogs;
class ViewportRendering;

class AppTracking {
 public:
  // The application's side: its renderer and preferences dialogs (each
  // null while absent), and its question box.
  struct Host {
    std::function<ViewportRendering*()> renderer;
    std::function<SettingsDialogs*()> settingsDialogs;
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        ask;
  };

  AppTracking(AppProps& props, Host host);
  AppTracking(const AppTracking&) = delete;
  AppTracking& operator=(const AppTracking&) = delete;

  // Loads the tracker plug-ins and hands the trackers to the preferences.
  void init();
  // Starts or stops the configured tracker; a tracker that fails to start
  // is stopped again and the user told why. Either way the read-outs are
  // cleared.
  void onActiveChanged(bool active);

 private:
  AppProps& props;
  Host host;
  // Where the running tracker's records go; it writes the properties, so
  // its owner goes before they do.
  TrackingReadoutLink readouts;
};
