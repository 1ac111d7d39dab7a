#pragma once
// What each of the main window's areas works with: the window it belongs
// to, the application behind it and the program's settings. An area is a
// connection context of its own and lives exactly as long as its window.

#include <QObject>

class AppProps;
class TirselMainWindow;
class WindowHost;

class WindowArea : public QObject {
 public:
  WindowArea(const WindowArea&) = delete;
  WindowArea& operator=(const WindowArea&) = delete;

 protected:
  WindowArea(TirselMainWindow& window_, WindowHost& host_, AppProps& props_)
      : window(window_), host(host_), props(props_) {}
  ~WindowArea() override = default;

  TirselMainWindow& window;
  WindowHost& host;
  AppProps& props;
};
