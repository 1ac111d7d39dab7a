#include "gui/commands/scene_undo_chords.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "gui/commands/shortcut_bindings.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "gui/main_window/window_host.h"

namespace {

constexpr char kWatchedField[] = "sceneUndoChordsWatched";

// The line edit that holds the text of `widget`: itself, or a spin box's.
QLineEdit* textEditOf(QWidget& widget) {
  if (auto* edit = qobject_cast<QLineEdit*>(&widget)) return edit;
  if (qobject_cast<QAbstractSpinBox*>(&widget) != nullptr) return widget.findChild<QLineEdit*>();
  return nullptr;
}

}  // namespace

SceneUndoChords::SceneUndoChords(WindowHost& host, QWidget& window) : QObject(&window), host(host), window(window) {
  qApp->installEventFilter(this);
}

SceneUndoChords::~SceneUndoChords() { qApp->removeEventFilter(this); }

bool SceneUndoChords::inWindow(const QWidget& widget) const {
  const QWidget* shown = widget.window();
  return shown == &window ||
         (qobject_cast<const TirselToolDialog*>(shown) != nullptr && shown->parentWidget() == &window);
}

// A field counts as edited from its first typed change until it is
// committed (Return, or the focus leaving it): the modified flag carries that.
void SceneUndoChords::watchField(QWidget& field, QLineEdit& edit) {
  edit.setModified(false);
  if (field.property(kWatchedField).toBool()) return;
  field.setProperty(kWatchedField, true);
  const auto committed = [target = &edit] { target->setModified(false); };
  connect(&edit, &QLineEdit::editingFinished, &edit, committed);
  if (auto* box = qobject_cast<QAbstractSpinBox*>(edit.parentWidget()))
    connect(box, &QAbstractSpinBox::editingFinished, &edit, committed);
}

bool SceneUndoChords::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::FocusIn) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !inWindow(*widget)) return false;
  QLineEdit* edit = textEditOf(*widget);
  if (edit == nullptr) return false;
  if (type == QEvent::FocusIn) {
    watchField(*widget, *edit);
    return false;
  }
  auto* key = static_cast<QKeyEvent*>(event);
  const ShortcutBindings& bindings = host.shortcutBindings();
  const int chord = keyChord(key->key(), key->nativeVirtualKey(), key->modifiers());
  const bool undo = chord != 0 && chord == bindings[kUndoCommand];
  const bool redo = chord != 0 && chord == bindings[kRedoCommand];
  if (!undo && !redo) return false;
  if (edit->isModified() && (undo ? edit->isUndoAvailable() : edit->isRedoAvailable())) return false;
  // Accepting the override keeps the key from the window's shortcuts, which
  // would not reach a tool dialog; the press then goes to the input here.
  if (type == QEvent::KeyPress) host.handleNavigationInput(*key);
  event->accept();
  return true;
}
