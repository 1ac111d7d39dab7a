#pragma once
// The application's two undo histories: scene edits (50 steps) and camera
// moves (100 steps), kept apart so that undoing a camera move never undoes
// an edit. Every command applies its edit first and then records it here;
// recording is off while `suppressed()` (a scene or configuration loads).

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "undo/undo_clock.h"
#include "undo/undo_stack.h"

class TirselPropsBase;

class UndoHistory {
 public:
  // What the Undo and Redo menu entries show after a change of a stack:
  // `kind` 0 a push, 1 an undo, 2 a redo.
  using DisplayUpdate =
      std::function<void(int kind, bool camera, const QString& undoText, const QString& redoText)>;

  static constexpr int kSceneCapacity = 50;
  static constexpr int kCameraCapacity = 100;

  // The scene setting changes take their merge times from `clock`.
  explicit UndoHistory(DisplayUpdate display, const UndoClock& clock = UndoClock::monotonic());

  // Records an applied action on the camera or the scene stack; destroyed
  // unrecorded while suppressed.
  void push(std::unique_ptr<Action> action, bool camera);
  // Records a scene action, merged into the top action when that takes it.
  void add(std::unique_ptr<Action> action);
  // Sets a scene setting through an undoable change; false (nothing
  // recorded) when the key is refused or already holds the value.
  bool changeSceneProp(TirselPropsBase& sceneProps, const QByteArray& key, const QVariant& value, bool camera);
  // A held edit (a field dragged with the mouse, from the press to the
  // release): its first change of a setting starts a step of its own and
  // every later change of that setting joins it, however slow the drag.
  // An undo, a redo or clearing the history ends it too.
  void holdSceneEdit(bool held);

  // Undoes or redoes one action of a stack; with nothing to undo or redo
  // only the menu entries are refreshed.
  void undo(bool camera);
  void redo(bool camera);

  // Empties both stacks and refreshes both pairs of menu entries.
  void clear();
  // Empties the scene stack only, after a change of the scene no undo can
  // take back (a deletion): the scene counts as modified until saved.
  // Camera moves stay undoable.
  void clearScene();
  // The camera slots changed, which no undo takes back: the scene counts as
  // modified until saved. Ignored while suppressed (a load makes its slots).
  void markCamerasChanged() {
    if (!suppressed()) cameraStack.markChanged();
  }
  // A successful save of the scene's configuration.
  void markSaved();
  // The edits in effect differ from the saved or loaded state in what a
  // save writes: the scene's and the camera's (the view and the cameras are
  // saved with the scene's configuration).
  bool sceneModified() const { return scene.modified() || cameraStack.modified(); }

  // Recording is off while a suppression is held; suppressions nest.
  class Suppression {
   public:
    explicit Suppression(UndoHistory& history) : history(history) { ++history.suppression; }
    ~Suppression() { --history.suppression; }
    Suppression(const Suppression&) = delete;
    Suppression& operator=(const Suppression&) = delete;

   private:
    UndoHistory& history;
  };
  bool suppressed() const { return suppression > 0; }

  UndoStack& stack(bool camera) { return camera ? cameraStack : scene; }
  const UndoStack& stack(bool camera) const { return camera ? cameraStack : scene; }

 private:
  void showStep(int kind, bool camera);

  UndoStack scene{kSceneCapacity};
  UndoStack cameraStack{kCameraCapacity};
  int suppression = 0;
  bool editHeld = false;
  // The step the held edit records into; null before its first change.
  Action* heldStep = nullptr;
  DisplayUpdate display;
  const UndoClock& clock;
};
