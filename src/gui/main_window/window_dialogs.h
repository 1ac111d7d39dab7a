#pragma once
// The application's dialogs the window's menus open: made by their own
// owner, shown by the window.

class QDialog;
class QString;
class TirselMainWindow;

enum class WindowDialog : int { SceneStats, Preferences, RenderDevices, KeyShortcuts };

class WindowDialogs {
 public:
  virtual ~WindowDialogs() = default;
  // The dialog, kept by its owner; null when there is none.
  virtual QDialog* dialog(WindowDialog which) = 0;
  // The scene statistics' line on the last offline render.
  virtual void setLastRenderText(const QString& /*text*/) {}
  // The window is being built: its dialogs are made on it, before its
  // menus ask for them.
  virtual void build(TirselMainWindow& /*window*/) {}
  // The render core exists: the dialogs bind to the settings, before the
  // application's first pass over them.
  virtual void finishInitialization() {}

 protected:
  WindowDialogs() = default;
  WindowDialogs(const WindowDialogs&) = default;
  WindowDialogs& operator=(const WindowDialogs&) = default;
};
