#pragma once
// A control's edit of a scene setting as an undo step: skipped while the
// control only follows the setting (the setting's setter is emitting, or
// every setting is being emitted again), so echoes and undos record
// nothing.

#include <QByteArray>
#include <QObject>
#include <QVariant>

#include <functional>
#include <utility>

#include "props/scene_props.h"

// A scene setting changed as an undo step (merged with a change of the
// same key just before).
using ScenePropUndoChange = std::function<void(const QByteArray& key, const QVariant& value)>;

// `signal` of `control` writes `key` as `toValue` makes it of the signal's
// argument; nothing for a missing control.
template <typename Control, typename Signal, typename ToValue>
void bindUndoableEdit(SceneProps& scene, Control* control, Signal signal, const char* key, ToValue toValue,
                      ScenePropUndoChange changeWithUndo) {
  if (control == nullptr) return;
  QObject::connect(control, signal, control,
                   [&scene, key, toValue = std::move(toValue), changeWithUndo = std::move(changeWithUndo)](auto value) {
                     if (scene.isNotifying(key) || scene.notifyingAll()) return;
                     changeWithUndo(QByteArray(key), QVariant::fromValue(toValue(value)));
                   });
}
