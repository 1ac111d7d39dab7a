#pragma once
// Records a light or decal the user placed under the mouse as one undo
// step: undoing it switches the object off again and gives the selection
// back; the object-state table marks it for the configuration file.

#include <cstdint>
#include <memory>

#include "undo/action.h"

class AppEditing;
class ObjectStateTable;
class UndoHistory;

namespace kldx {
class CoreEditing;
class Material;
}  // namespace kldx

class PlacedObjectCommit {
 public:
  PlacedObjectCommit(kldx::CoreEditing& core, AppEditing& app, UndoHistory& undo, ObjectStateTable& objectStates);

  // `material`: the object's material, which becomes its current and its
  // scene-file material. The object becomes the selection, or `selected`,
  // an applied change that made it the selection, is the step's part.
  void commit(int32_t object, kldx::Material* material, std::unique_ptr<Action> selected = nullptr);

 private:
  kldx::CoreEditing& core;
  AppEditing& app;
  UndoHistory& undo;
  ObjectStateTable& objectStates;
};
