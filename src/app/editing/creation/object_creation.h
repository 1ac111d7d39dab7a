#pragma once
// The new-object and clone commands: lights, clippers and the other kinds
// made with their defaults, a new light copying a like light of the scene,
// the placed light recorded as one undo step, and clones of the selection
// shown and selected as one step. GUI thread only.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/editing/creation/object_creation_rules.h"
#include "undo/action.h"

namespace kldx {
class Material;
}

class AppEditing;
class ObjectCreationScene;
class ObjectStateTable;
class SceneEditSurfaces;
class UndoHistory;

namespace kldx {
class CoreEditing;
class Material;
class PropertyList;
}

// The parameters of a new object: the light kind and disc flag of a light,
// the material of a decal (null: the browser's or another decal's).
struct NewObjectParamsApp {
  int lightKind = 0;
  bool disc = false;
  kldx::Material* decalMaterial = nullptr;
};

// The tools the commands switch to.
namespace creation_tool {
inline constexpr int kNone = 0;
inline constexpr int kTranslate = 2;
inline constexpr int kRotate = 3;
inline constexpr int kScale = 4;
inline constexpr int kPickObjects = 6;
inline constexpr int kPlaceLights = 7;
inline constexpr int kPlaceDecals = 8;
}  // namespace creation_tool

class ObjectCreation {
 public:
  // The application's side; an empty hook does nothing (the scale is then
  // one metre per unit).
  struct Hooks {
    std::function<int()> currentTool;
    std::function<void(int tool)> setCurrentTool;
    // A status-bar message without time-out.
    std::function<void(const QString& text)> showStatus;
    std::function<void()> rebuildLightsUI;
    // Metres per scene unit.
    std::function<float()> metersScale;
    // A new decal's sides follow its material's texture.
    std::function<bool()> autoFitDecals;
    // A copied object-state record carries a material assignment.
    std::function<void()> materialStateChanged;
    // A critical message (none in console mode).
    std::function<void(const QString& title, const QString& text)> showError;
    // The material browser's current material for a new decal (null for
    // none); only while its page is shown when `onlyWhenShown`.
    std::function<kldx::Material*(bool onlyWhenShown)> browserMaterial;
    // A decal had no material: the material browser is shown.
    std::function<void()> showMaterials;
    // Asks for the photometric file of a new IES light: its path, or empty
    // when the user chose none. A file taken is handed to
    // `photometricFileTaken`.
    std::function<QString()> choosePhotometricFile;
    std::function<void(const QString& path)> photometricFileTaken;
    // A light or decal being placed: its edits record no undo step until
    // its placement ends (`inCreation` false).
    std::function<void(kldx::PropertyList& properties, bool inCreation)> objectInCreation;
  };

  ObjectCreation(kldx::CoreEditing& core, AppEditing& app, SceneEditSurfaces& surfaces, ObjectCreationScene& scene,
                 UndoHistory& undo, ObjectStateTable& objectStates, Hooks hooks);

  // A new object of `kind` (1 light, 2 scatter, ... 8 water surface). A
  // light or decal becomes the pending object of its placement tool; any
  // other kind the scene makes is selected as one step (a clipper turned
  // for the scene's up axis under the translate tool).
  void createObject(int kind, const NewObjectParamsApp& params);
  // A light of the kind, copying the first like light of the scene's light
  // list or else with the kind's defaults; it becomes the pending light. An
  // IES light without a file asks for one; a file the profile reader
  // refuses is not taken, and its error is shown. -1 when the scene made
  // none.
  int32_t createLight(int lightKind, bool disc);
  int32_t pendingLight() const { return pending; }
  // A decal copying the values and the material of the first decal among
  // the selected objects, else of the first in the scene; the material
  // browser's current material instead while its page is shown, and
  // always when there is no such decal (the new decal then takes the
  // default sizes). It becomes the pending decal. Without a mask of its own
  // it takes the source's mask material's mask; with `autoFit`, while the
  // placement setting asks for it, its sides take the aspect of its
  // material's first texture. False, with an error message and the
  // material browser shown, when no material results. A `material` given
  // is the decal's whatever else is chosen.
  bool createDecal(bool autoFit, kldx::Material* material = nullptr);
  int32_t pendingDecalObject() const { return pendingDecal; }
  // The pending decal's sides take the aspect of its material's first
  // texture.
  void fitPendingDecal();
  // The light kind and disc flag asked for last (a point light at first).
  int lastLightKind() const { return lightKind; }
  bool lastLightDisc() const { return lightDisc; }
  // The placed object as one step: undoing it switches the object off and
  // gives the selection back. A pending light or decal is forgotten.
  void commitPlacedObject(int32_t object);
  // The tool changed while a light or decal was pending: it stays where it
  // is, without an undo step, and is no longer pending; the selection of
  // before its placement comes back and the status message goes.
  void finishPendingPlacement();
  // Clones the selected objects with their descendants, shows and selects
  // the clones as one step, and switches to the translate tool unless a
  // manipulation tool is on.
  void cloneSelection();

 private:
  int tool() const;
  void setTool(int value);
  float metersScale() const;
  // The object's record in the object-state table, as a loaded object's.
  void registerObject(int32_t id);
  // The photometric file the user chooses, when the profile reader takes it.
  void askPhotometricFile(kldx::PropertyList& light);
  kldx::PropertyList* propertiesOf(int32_t id) const;
  // The pending light or decal `slot` becomes `id` (-1: none): the one it
  // held leaves the objects in creation, the new one enters them.
  void setPending(int32_t& slot, int32_t id);

  kldx::CoreEditing& core;
  AppEditing& app;
  SceneEditSurfaces& surfaces;
  ObjectCreationScene& scene;
  UndoHistory& undo;
  ObjectStateTable& objectStates;
  Hooks hooks;
  int32_t pending = -1;
  int32_t pendingDecal = -1;
  // The applied selection of the pending light or decal: undone when its
  // placement ends unplaced, the selection part of its step when placed.
  std::unique_ptr<Action> placingSelection;
  int lightKind = light_kind::kPoint;
  bool lightDisc = false;
};
