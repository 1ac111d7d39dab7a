#pragma once
// The light and decal placement tools (7 and 8) under the mouse: the
// pending light or decal of the new-object commands follows the surface
// under the cursor (aimed and snapped by the placement settings), a left
// click drops it as one undo step and a new one of the same kind follows
// the cursor, and the wheel with one modifier tunes distance, orientation,
// rotation and size. GUI thread only.

#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "kutils/maths/vector.h"

class AppProps;
class ObjectCreation;

namespace kldx {
class PropertyList;
class TransformTreeAccess;
}  // namespace kldx

// What the placement asks of the loaded scene.
class PlacementScene {
 public:
  virtual ~PlacementScene() = default;

  struct Pick {
    KUtils::Vector point;
    // Unit, facing the camera.
    KUtils::Vector normal;
    // From the camera toward the point.
    KUtils::Vector viewRay;
    // The object hit, -1 when the hit belongs to none.
    int32_t object = -1;
  };
  // The surface under render pixel (x, y); none over nothing.
  virtual std::optional<Pick> pickSurface(int32_t x, int32_t y) = 0;
  // Replaces the object's world transform.
  virtual void placeObject(int32_t id, const KUtils::Transform& world) = 0;
  // Moves the decal under `parent` (-1: the top level) where it stands;
  // true when its parent changed.
  virtual bool reparentDecal(int32_t decal, int32_t parent) = 0;
  // Empties the decal's exclusion list, then, with a target, lists it
  // there alone.
  virtual void listDecalTarget(int32_t decal, int32_t target) = 0;
  virtual bool upAxisIsZ() const = 0;
};

class LightDecalPlacement {
 public:
  // The application's side; an empty hook does nothing (the scale is then
  // one metre per unit).
  struct Hooks {
    std::function<float()> metersScale;
    // The decal's parent changed: the window's lists follow.
    std::function<void(int32_t id)> objectParentChanged;
    // The preview moved: the transform rows show where it stands now.
    std::function<void()> previewMoved;
    // A placement click brought up the next preview `id`: the window's
    // lists show it.
    std::function<void(int32_t id)> nextPreview;
  };

  // `settings` gives the tool and the placement settings, whose changes
  // place the preview again.
  LightDecalPlacement(AppProps& settings, ObjectCreation& creation, PlacementScene& scene,
                      const kldx::TransformTreeAccess& tree, Hooks hooks);
  ~LightDecalPlacement();
  LightDecalPlacement(const LightDecalPlacement&) = delete;
  LightDecalPlacement& operator=(const LightDecalPlacement&) = delete;

  // The preview under the mouse at render pixel (x, y); `commit` also moves
  // the grid's anchor there (and gives a decal its parent). False when
  // there is no preview or nothing under the pixel.
  bool placeLightUnderMouse(int32_t x, int32_t y, int modifiers, bool commit);
  bool placeDecalUnderMouse(int32_t x, int32_t y, int modifiers, bool commit);
  // The preview again where the mouse was last, while its tool is on.
  void refreshLightPlacement();
  void refreshDecalPlacement();
  // A new light or decal goes under the cursor at once when the mouse has
  // been over the viewport.
  void placeNewAtCursor();

  // The mouse over the viewport while tool 7 or 8 is on: a left press arms
  // the click, a navigation drag disarms it, a release drops the preview
  // where it is (one undo step) and brings up the next; a move places the
  // preview. Each returns whether the event was the placement's.
  bool press(int tool);
  void navigationDragged() { armed = false; }
  bool release(int tool, int32_t x, int32_t y, int modifiers);
  bool move(int tool, int32_t x, int32_t y, int modifiers);
  // Ctrl, Alt or Shift alone with the wheel; false for any other wheel
  // event, which is the navigation's.
  bool wheel(int tool, int horizontalDelta, int verticalDelta, int modifiers);
  // The tool changed: a pending placement ends without an undo step.
  void toolChanged();

  const KUtils::Vector& lightAnchor() const { return lightSnapOrigin; }
  const KUtils::Vector& decalAnchor() const { return decalSnapOrigin; }

 private:
  // The last mouse position and modifiers of one tool's placement.
  struct LastPlacement {
    bool active = false;
    int32_t x = 0;
    int32_t y = 0;
    int modifiers = 0;
  };

  float metersScale() const;
  kldx::PropertyList* propertiesOf(int32_t id) const;
  bool wheelLight(int notches, int modifiers);
  bool wheelDecal(int notches, int modifiers);
  void placePreview(int32_t id, const KUtils::Transform& world);
  void showNextPreview(int32_t id);

  AppProps& settings;
  ObjectCreation& creation;
  PlacementScene& scene;
  const kldx::TransformTreeAccess& tree;
  Hooks hooks;
  KUtils::Vector lightSnapOrigin;
  KUtils::Vector decalSnapOrigin;
  LastPlacement lastLight;
  LastPlacement lastDecal;
  // The last mouse position over the viewport, whatever the tool.
  LastPlacement cursor;
  bool armed = false;
  std::vector<QMetaObject::Connection> settingConnections;
};
