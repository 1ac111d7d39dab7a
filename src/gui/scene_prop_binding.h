#pragma once
// Controls bound to scene settings both ways. A control showing a value
// the scene gave it (a change from elsewhere, an undo or redo, a blend, a
// remote update, possibly queued from another thread) writes nothing
// back and records no undo step: only the user's own edit does. An edit
// is also skipped while the setting's setter is emitting or every setting
// is being emitted again. Whether the value shown is one the scene holds
// (a remote update announces values it does not store) is kept with the
// mark, for handlers that derive other settings from real changes.

#include <QByteArray>
#include <QObject>
#include <QScopedValueRollback>
#include <QVariant>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "gui/widgets/values/spin_box.h"
#include "props/scene_props.h"

// Shared by the controls of one binding: up while one of them is shown a
// value of the scene.
class SceneValueShowing {
 public:
  bool active() const { return showing; }
  // The value being shown is the one the scene stores.
  bool held() const { return holding; }
  // Runs `show` with the mark up (nested calls keep it up), `stored`
  // telling whether the scene holds the value shown.
  template <typename Show>
  void run(bool stored, Show&& show) {
    const QScopedValueRollback up(showing, true);
    const QScopedValueRollback holds(holding, stored);
    std::forward<Show>(show)();
  }

 private:
  bool showing = false;
  bool holding = false;
};
using SceneShowing = std::shared_ptr<SceneValueShowing>;

// A scene setting changed as an undo step (merged with a change of the
// same key just before), and the hold that makes a drag of a field one
// step: `hold(true)` at the press, `hold(false)` at the release. Without a
// hold a drag records as its changes merge.
struct ScenePropUndoChange {
  using Change = std::function<void(const QByteArray& key, const QVariant& value)>;
  using Hold = std::function<void(bool held)>;

  template <typename F, std::enable_if_t<std::is_constructible_v<Change, F>, int> = 0>
  ScenePropUndoChange(F change) : change(std::move(change)) {}
  ScenePropUndoChange(Change change, Hold hold) : change(std::move(change)), hold(std::move(hold)) {}

  void operator()(const QByteArray& key, const QVariant& value) const { change(key, value); }

  Change change;
  Hold hold;
};

// A kit spin box's press and release hold its drag's changes together;
// nothing for any other control or without a hold.
inline void holdWhileDragged(QObject* control, const ScenePropUndoChange::Hold& hold) {
  if (!hold) return;
  TirselSpinBoxEmitter* emitter = nullptr;
  if (auto* real = dynamic_cast<TirselDoubleSpinBox*>(control))
    emitter = &real->emitter;
  else if (auto* whole = dynamic_cast<TirselIntSpinBox*>(control))
    emitter = &whole->emitter;
  if (emitter == nullptr) return;
  QObject::connect(emitter, &TirselSpinBoxEmitter::startSpinning, control, [hold] { hold(true); });
  QObject::connect(emitter, &TirselSpinBoxEmitter::stopSpinning, control, [hold] { hold(false); });
}

// Whether a control's signal is the user's edit rather than the control
// following the scene.
inline bool isUserEdit(const SceneProps& scene, const SceneValueShowing& showing, const char* key) {
  return !showing.active() && !scene.isNotifying(key) && !scene.notifyingAll();
}

// `signal` of `control` writes `key` as `toValue` makes it of the signal's
// argument; nothing for a missing control.
template <typename Control, typename Signal, typename ToValue>
void bindUndoableEdit(SceneProps& scene, const SceneShowing& showing, Control* control, Signal signal, const char* key,
                      ToValue toValue, ScenePropUndoChange changeWithUndo) {
  if (control == nullptr) return;
  holdWhileDragged(control, changeWithUndo.hold);
  QObject::connect(control, signal, control,
                   [&scene, showing, key, toValue = std::move(toValue),
                    changeWithUndo = std::move(changeWithUndo)](auto value) {
                     if (!isUserEdit(scene, *showing, key)) return;
                     changeWithUndo(QByteArray(key), QVariant::fromValue(toValue(value)));
                   });
}

// `changed` of the scene (the signal of `key`) shows its value on
// `control` through `show` (called with the control and the value) under
// the binding's mark; the key's present value is shown at once.
template <typename Control, typename Value, typename Show>
void followSceneValue(SceneProps& scene, void (SceneProps::*changed)(Value), const char* key, Control* control,
                      const SceneShowing& showing, Show show) {
  if (control == nullptr) return;
  QObject::connect(&scene, changed, control, [&scene, key, control, showing, show](Value value) {
    showing->run(scene.property(key) == QVariant::fromValue(value), [&] { show(*control, value); });
  });
  const auto present = scene.property(key).template value<std::decay_t<Value>>();
  showing->run(true, [&] { show(*control, present); });
}
