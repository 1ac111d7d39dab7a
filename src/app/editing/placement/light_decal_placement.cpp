/*
 * Turns mouse and wheel events of two tools into placements of a pending light or decal. A press
 * arms the click; the release places with `commit`, hands the object to the creation side and
 * starts the next preview, while a move only places. Each successful placement remembers its pixel
 * and modifiers, and setting changes replay it through the refresh methods. Wheel steps on
 * distance, orientation and rotation edit settings and so reach the preview that way; size steps
 * write the pending object's properties directly.
 */
#include "app/editing/placement/light_decal_placement.h"

#include <QObject>
#include <Qt>

#include <cmath>
#include <utility>

#include "app/editing/creation/object_creation.h"
#include "app/editing/creation/object_creation_rules.h"
#include "app/editing/placement/placement_geometry.h"
#include "kldx/movable_object_view.h"
#include "kldx/transform_tree_access.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace {

// The wheel cases each want exactly one of these modifiers.
constexpr int kPlacementShift = Qt::ShiftModifier;
constexpr int kPlacementCtrl = Qt::ControlModifier;
constexpr int kPlacementAlt = Qt::AltModifier;
constexpr int kPlacementModifierMask = kPlacementShift | kPlacementCtrl | kPlacementAlt;

PlacementHit placementHitOf(const PlacementScene::Pick& pick) { return {pick.point, pick.normal, pick.viewRay}; }

// The fallback stands in only for a missing property; a stored zero is returned as zero.
float placementFloat(const kldx::PropertyList& properties, const char* key, float fallback) {
  const kldx::Property* property = properties.find(key);
  return property ? property->value().asFloat() : fallback;
}

// A value as the property's widget shows it.
float placementUiValue(const kldx::Property& property) {
  // Without a `toUI` conversion the stored value is already the shown one.
  const kldx::PropertyDesc& desc = property.desc();
  return desc.toUI ? desc.toUI(property.value()).asFloat() : property.value().asFloat();
}

kldx::Variant placementNumber(float value) {
  kldx::Variant v;
  v.setFloat(value);
  return v;
}

// Takes the value in widget units, the counterpart of `placementUiValue`, and ignores a key the
// object does not have.
void setPlacementUiValue(kldx::PropertyList& properties, const char* key, float value) {
  if (kldx::Property* property = properties.find(key)) property->setValueFromUI(placementNumber(value));
}

}  // namespace

LightDecalPlacement::LightDecalPlacement(AppProps& settings, ObjectCreation& creation, PlacementScene& scene,
                                         const kldx::TransformTreeAccess& tree, Hooks hooks)
    : settings(settings), creation(creation), scene(scene), tree(tree), hooks(std::move(hooks)) {
  const auto light = [this] { refreshLightPlacement(); };
  const auto decal = [this] { refreshDecalPlacement(); };
  // The handles are kept because these lambdas capture `this` and the connections are tied to the
  // settings object, not to this one.
  settingConnections = {
      QObject::connect(&settings, &AppProps::placeLightsOrientModeChanged, light),
      QObject::connect(&settings, &AppProps::placeLightsDistanceChanged, light),
      QObject::connect(&settings, &AppProps::placeLightsRotationChanged, light),
      QObject::connect(&settings, &AppProps::placeLightsSnapOnChanged, light),
      QObject::connect(&settings, &AppProps::placeLightsSnapDistanceChanged, light),
      QObject::connect(&settings, &AppProps::placeDecalsModeChanged, decal),
      QObject::connect(&settings, &AppProps::placeDecalsRotationChanged, decal),
      QObject::connect(&settings, &AppProps::placeDecalsRotationStepChanged, decal),
      QObject::connect(&settings, &AppProps::placeDecalsSizeStepChanged, decal),
      QObject::connect(&settings, &AppProps::placeDecalsSnapOnChanged, decal),
      QObject::connect(&settings, &AppProps::placeDecalsSnapDistanceChanged, decal),
      QObject::connect(&settings, &AppProps::placeDecalsIncludeOnlyTargetChanged, decal),
      QObject::connect(&settings, &AppProps::placeDecalsParentToTargetChanged, decal),
      // Switching the fit on fits the decal being placed.
      QObject::connect(&settings, &AppProps::placeDecalsAutoFitToNewMaterialChanged,
                       [this](bool on) {
                         // Switching the option off leaves the decal at its present size.
                         if (on) this->creation.fitPendingDecal();
                       }),
  };
}

LightDecalPlacement::~LightDecalPlacement() {
  // Without this, a setting changed after destruction would call a lambda with a dangling `this`.
  for (const QMetaObject::Connection& connection : settingConnections) QObject::disconnect(connection);
}

float LightDecalPlacement::metersScale() const {
  const float scale = hooks.metersScale ? hooks.metersScale() : 1.0f;
  // Zero, negative and NaN scales all fail the comparison and fall back to 1.
  return scale > 0.0f ? scale : 1.0f;
}

kldx::PropertyList* LightDecalPlacement::propertiesOf(int32_t id) const {
  // Negative ids, which stand for no pending object, never reach the tree, so callers can pass a
  // pending id straight in and test the result for null.
  kldx::MovableObjectView* object = id >= 0 ? tree.getObject(id) : nullptr;
  return object ? object->properties() : nullptr;
}

// Checks for a pending light before picking, so no pick is made without a preview. Settings are
// read anew on each call, which is why a refresh only has to call this again with the old pixel.
bool LightDecalPlacement::placeLightUnderMouse(int32_t x, int32_t y, int modifiers, bool commit) {
  const int32_t light = creation.pendingLight();
  kldx::PropertyList* properties = propertiesOf(light);
  if (!properties) return false;
  const std::optional<PlacementScene::Pick> pick = scene.pickSurface(x, y);
  if (!pick) return false;
  LightPlacementSettings placement;
  placement.orientMode = static_cast<LightOrientMode>(settings.placeLightsOrientMode());
  placement.rotationDegrees = settings.placeLightsRotation();
  placement.distance = settings.placeLightsDistance();
  placement.zUp = scene.upAxisIsZ();
  placement.snap = {settings.placeLightsSnapOn(), settings.placeLightsSnapDistance()};
  // A sphere light rests on the surface.
  std::optional<float> radius;
  if (const kldx::Property* type = properties->find("type"); type && type->value().asInt() == light_kind::kSphere)
    radius = placementFloat(*properties, "radius", 0.0f);
  placePreview(light, placeLightAt(placementHitOf(*pick), placement, radius, lightSnapOrigin, commit));
  // Reached only after a hit, so a miss keeps the last good position for later refreshes.
  lastLight = {true, x, y, modifiers};
  return true;
}

bool LightDecalPlacement::placeDecalUnderMouse(int32_t x, int32_t y, int modifiers, bool commit) {
  const int32_t decal = creation.pendingDecalObject();
  kldx::PropertyList* properties = propertiesOf(decal);
  if (!properties) return false;
  const std::optional<PlacementScene::Pick> pick = scene.pickSurface(x, y);
  if (!pick) return false;
  DecalPlacementSettings placement;
  placement.screenMode = settings.placeDecalsMode() == 1;
  placement.rotationDegrees = settings.placeDecalsRotation();
  placement.snap = {settings.placeDecalsSnapOn(), settings.placeDecalsSnapDistance()};
  // The transform is worked out before any reparenting but applied after it, so the decal ends at
  // this world placement whatever its new parent is.
  const KUtils::Transform world = placeDecalAt(placementHitOf(*pick), placement,
                                               placementFloat(*properties, "height", 0.0f), decalSnapOrigin, commit);
  if (commit) {
    // Both a switched-off setting and a hit without an object give -1, which moves the decal to
    // the top level.
    const int32_t parent = settings.placeDecalsParentToTarget() && pick->object >= 0 ? pick->object : -1;
    if (scene.reparentDecal(decal, parent) && hooks.objectParentChanged) hooks.objectParentChanged(decal);
  }
  placePreview(decal, world);
  // With only the target included the exclusion list becomes its include
  // list.
  const bool onlyTarget = settings.placeDecalsIncludeOnlyTarget() && pick->object >= 0;
  // The mode and the list must change together. With the setting on and object 12 hit, the mode
  // becomes true and the list holds 12; with the setting off, the mode becomes false and the list
  // is emptied. This runs on uncommitted moves too, so the preview already shows the effect.
  if (kldx::Property* mode = properties->find("exclusion_mode")) mode->setValue(kldx::Variant(onlyTarget));
  scene.listDecalTarget(decal, onlyTarget ? pick->object : -1);
  lastDecal = {true, x, y, modifiers};
  return true;
}

void LightDecalPlacement::placePreview(int32_t id, const KUtils::Transform& world) {
  // Moves the object before the hook runs, so that the hook's reader finds the new position.
  scene.placeObject(id, world);
  if (hooks.previewMoved) hooks.previewMoved();
}

void LightDecalPlacement::showNextPreview(int32_t id) {
  // A negative id means no new preview was created, and the hook is not called.
  if (id >= 0 && hooks.nextPreview) hooks.nextPreview(id);
}

void LightDecalPlacement::refreshLightPlacement() {
  // Changes made while another tool is on are ignored here. The replay passes `commit` as false,
  // so adjusting a setting does not shift the snap anchor.
  if (settings.currentTool() == creation_tool::kPlaceLights && lastLight.active)
    placeLightUnderMouse(lastLight.x, lastLight.y, lastLight.modifiers, false);
}

void LightDecalPlacement::refreshDecalPlacement() {
  if (settings.currentTool() == creation_tool::kPlaceDecals && lastDecal.active)
    placeDecalUnderMouse(lastDecal.x, lastDecal.y, lastDecal.modifiers, false);
}

bool LightDecalPlacement::press(int tool) {
  if (tool != creation_tool::kPlaceLights && tool != creation_tool::kPlaceDecals) return false;
  // Nothing is placed yet; the drop waits for the release, which a navigation drag in between can
  // still cancel.
  armed = true;
  return true;
}

bool LightDecalPlacement::release(int tool, int32_t x, int32_t y, int modifiers) {
  // Reads and clears the flag in one step, so each press allows one drop at most, even if the
  // release hits nothing. A release without an armed press is reported as not handled.
  if (!std::exchange(armed, false)) return false;
  if (tool == creation_tool::kPlaceLights) {
    // Taken before the next light is created, because the pending id then refers to that new
    // light.
    const int32_t placed = creation.pendingLight();
    // A click over nothing leaves the preview where it was.
    if (!placeLightUnderMouse(x, y, modifiers, true)) return true;
    // The placed light is committed first; only then is its successor created, with the last used
    // kind and disc.
    creation.commitPlacedObject(placed);
    showNextPreview(creation.createLight(creation.lastLightKind(), creation.lastLightDisc()));
    // Puts the new preview under the same pixel without waiting for a mouse move, and without
    // committing it.
    placeLightUnderMouse(x, y, modifiers, false);
    return true;
  }
  if (tool == creation_tool::kPlaceDecals) {
    // Same order as for lights: remember the id, place with commit, commit the object, then create
    // and place the next preview.
    const int32_t placed = creation.pendingDecalObject();
    if (!placeDecalUnderMouse(x, y, modifiers, true)) return true;
    creation.commitPlacedObject(placed);
    // The next decal copies the one just placed, which is now selected.
    if (creation.createDecal(false)) showNextPreview(creation.pendingDecalObject());
    placeDecalUnderMouse(x, y, modifiers, false);
    return true;
  }
  return false;
}

void LightDecalPlacement::placeNewAtCursor() {
  // Uses the general cursor position, not the tool's last placement, since that one is recorded
  // only after a successful placement.
  if (!cursor.active) return;
  const int tool = settings.currentTool();
  if (tool == creation_tool::kPlaceLights) placeLightUnderMouse(cursor.x, cursor.y, cursor.modifiers, false);
  if (tool == creation_tool::kPlaceDecals) placeDecalUnderMouse(cursor.x, cursor.y, cursor.modifiers, false);
}

bool LightDecalPlacement::move(int tool, int32_t x, int32_t y, int modifiers) {
  // Recorded before the tool is checked, so a tool chosen later can start its preview at this
  // pixel.
  cursor = {true, x, y, modifiers};
  if (tool == creation_tool::kPlaceLights) return placeLightUnderMouse(x, y, modifiers, false);
  if (tool == creation_tool::kPlaceDecals) return placeDecalUnderMouse(x, y, modifiers, false);
  return false;
}

bool LightDecalPlacement::wheel(int tool, int horizontalDelta, int verticalDelta, int modifiers) {
  // Drops modifiers outside the mask, such as the keypad flag. Ctrl with Shift leaves two bits
  // set, matches none of the single-modifier cases, and the event is returned as unhandled.
  const int held = modifiers & kPlacementModifierMask;
  // Qt can report a vertical wheel as horizontal while Alt is held, so both deltas are passed
  // along with whether Alt alone is down.
  const int notches = wheelNotches(horizontalDelta, verticalDelta, held == kPlacementAlt);
  if (tool == creation_tool::kPlaceLights) return wheelLight(notches, held);
  if (tool == creation_tool::kPlaceDecals) return wheelDecal(notches, held);
  return false;
}

bool LightDecalPlacement::wheelLight(int notches, int held) {
  const float scale = metersScale();
  if (held == kPlacementCtrl) {
    // No placement call is needed here: the change signal connected in the constructor places the
    // preview again.
    settings.setPlaceLightsDistance(wheelLightDistance(settings.placeLightsDistance(), notches, scale));
    return true;
  }
  if (held == kPlacementAlt) {
    settings.setPlaceLightsOrientMode(static_cast<int>(
        wheelLightOrientMode(static_cast<LightOrientMode>(settings.placeLightsOrientMode()), notches)));
    return true;
  }
  if (held != kPlacementShift) return false;
  kldx::PropertyList* properties = propertiesOf(creation.pendingLight());
  const kldx::Property* type = properties ? properties->find("type") : nullptr;
  // Without a pending light the event still counts as handled, so Shift with the wheel does not
  // fall through to the navigation.
  if (!type) return true;
  const float growth = wheelLightSizeGrowth(notches, scale);
  // Adds in widget units: the value is converted for display, increased, and converted back when
  // set. Negative notches shrink it.
  const auto grow = [&](const char* key, float by) {
    if (const kldx::Property* property = properties->find(key))
      setPlacementUiValue(*properties, key, placementUiValue(*property) + by);
  };
  switch (type->value().asInt()) {
    case light_kind::kSpot:
      // Steps by a fixed 3 per notch, independent of the scene scale: 2 notches add 6, and -1
      // takes away 3.
      grow("fallsize_spot", 3.0f * static_cast<float>(notches));
      break;
    case light_kind::kDirectional:
      grow("fallsize_direct", growth);
      break;
    // Each side's new widget value is twice its stored size plus the growth: a stored 0.5 with a
    // growth of 0.25 is set as 1.25.
    case light_kind::kRectangle:
      for (const char* key : {"u_size", "v_size"})
        setPlacementUiValue(*properties, key, 2.0f * placementFloat(*properties, key, 0.0f) + growth);
      break;
    case light_kind::kSphere:
      grow("radius", growth);
      break;
    // Other light kinds keep their size, but the event is still consumed.
    default:
      break;
  }
  return true;
}

bool LightDecalPlacement::wheelDecal(int notches, int held) {
  if (held == kPlacementCtrl) {
    // Stepping the setting rather than the decal lets the rotation carry over to later decals; the
    // preview follows through the change signal.
    settings.setPlaceDecalsRotation(
        wheelDecalRotation(settings.placeDecalsRotation(), notches, settings.placeDecalsRotationStep()));
    return true;
  }
  // Shift has no decal function, so it is left to the navigation like an unmodified wheel.
  if (held != kPlacementAlt) return false;
  kldx::PropertyList* properties = propertiesOf(creation.pendingDecalObject());
  if (!properties) return true;
  // Width and length are computed together from both current values, with a missing one read as 0.
  const std::optional<std::pair<float, float>> size =
      wheelDecalSize(placementFloat(*properties, "width", 0.0f), placementFloat(*properties, "length", 0.0f),
                     notches, settings.placeDecalsSizeStep());
  // An empty result leaves both sides untouched, yet the event is consumed.
  if (!size) return true;
  // Written as stored values, without the widget conversion the light sizes go through, because
  // they were also read as stored values.
  for (const auto& [key, value] : {std::pair{"width", size->first}, std::pair{"length", size->second}}) {
    if (kldx::Property* property = properties->find(key)) property->setValue(placementNumber(value));
  }
  return true;
}

void LightDecalPlacement::toolChanged() {
  // Disarming keeps a press made with the old tool from dropping an object on a release under the
  // new one.
  armed = false;
  // Clearing both remembered placements stops setting changes from replaying an old pixel.
  // `cursor` stays active, so `placeNewAtCursor` still works after the switch.
  lastLight.active = false;
  lastDecal.active = false;
  creation.finishPendingPlacement();
}
