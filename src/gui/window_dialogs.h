#pragma once
// The application's dialogs the window's menus open: made by their own
// owner, shown by the window.

class QDialog;
class QString;

enum class WindowDialog : int { SceneStats, Preferences, RenderDevices, KeyShortcuts };

class WindowDialogs {
 public:
  virtual ~WindowDialogs() = default;
  // The dialog, kept by its owner; null when there is none.
  virtual QDialog* dialog(WindowDialog which) = 0;
  // The scene statistics' line on the last offline render.
  virtual void setLastRenderText(const QString& /*text*/) {}

 protected:
  WindowDialogs() = default;
  WindowDialogs(const WindowDialogs&) = default;
  WindowDialogs& operator=(const WindowDialogs&) = default;
};
