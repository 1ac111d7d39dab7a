#pragma once
// What the main window calls of the application that owns it, and the
// message boxes it asks through (plain Qt boxes unless a test scripts them).

#include <QMessageBox>
#include <QString>

#include "gui/shortcut_bindings.h"

class LogViewing;

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Started by the console wrapper: nothing asks a question.
  virtual bool consoleMode() const = 0;
  // The scene has edits the last save does not hold.
  virtual bool sceneModified() const = 0;
  // Writes the scene's settings file; false when it was not written.
  virtual bool saveSceneSettings() = 0;
  // The user closes the program.
  virtual void onQuit() = 0;
  virtual LogViewing& logViewing() = 0;
  // The current shortcut bindings, by command id.
  virtual ShortcutBindings& shortcutBindings() = 0;
  // The connected live-link host's kind and description (empty for none).
  virtual int liveLinkHostKind() const = 0;
  virtual QString liveLinkHostDescription() const = 0;

 protected:
  WindowHost() = default;
  WindowHost(const WindowHost&) = default;
  WindowHost& operator=(const WindowHost&) = default;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A warning box with these buttons and no default button; the button
  // chosen, or NoButton when the box was closed.
  virtual QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons) = 0;

 protected:
  MessageBoxes() = default;
  MessageBoxes(const MessageBoxes&) = default;
  MessageBoxes& operator=(const MessageBoxes&) = default;
};

// Shows the boxes with the toolkit's message box, text as plain text.
class PlainMessageBoxes final : public MessageBoxes {
 public:
  QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons) override;
};
