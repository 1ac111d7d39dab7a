#pragma once
// The scene's Undo and Redo keys wherever the focus is in the main window,
// its side bars and its tool dialogs: a text field's edit claims these keys
// before the window's shortcuts see them, so they are taken here and go to
// the application's input. A field keeps its own text undo only while it is
// being edited (typed into since it was focused or last committed).

#include <QObject>

class QLineEdit;
class QWidget;
class WindowHost;

class SceneUndoChords : public QObject {
 public:
  // Watches the whole program's events on behalf of `window`.
  SceneUndoChords(WindowHost& host, QWidget& window);
  ~SceneUndoChords() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool inWindow(const QWidget& widget) const;
  void watchField(QWidget& field, QLineEdit& edit);

  WindowHost& host;
  QWidget& window;
};
