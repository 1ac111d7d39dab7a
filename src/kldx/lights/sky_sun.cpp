/*
 * Finds or fills the sun that belongs to a sky. A full sun light named by the sky is used as it is
 * if a live light carries its name; otherwise the table's single sky sun is reset, or allocated,
 * and refilled from the sky. The transform is read first, because the sun angles, the animation
 * and the tree node all depend on it.
 */
#include "sky_sun.h"

#include <cstring>

#include "kldx/params/plugin_queries.h"
#include "kldx/lights/sun_sky/dome_environment.h"
#include "kldx/lights/sun_sky/sun_position.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "props/kldx_variant.h"

namespace kldx {
namespace {

int findLiveLight(const LightTable& table, const auto& matches) {
  for (int i = 0; i < table.count(); ++i) {
    const LightEx* light = table.lightAt(i);
    if (!light->released && matches(*light)) return i;
  }
  return -1;
}

// The sky sun's node: the one it has, moved and renamed, or a new one.
void placeSkySunNode(LightEx& sun, const char* name, bool animated, const SkySunContext& context) {
  TransformTree& tree = sun.scene().transformTree();
  MovableUID node = sun.id();
  // A sun that already has a node is moved in place, so repeated loads do not add further nodes.
  // In an id-keyed tree the name is not used at all.
  if (node >= 0) {
    tree.setTransform(node, sun.transform);
    if (!tree.idKeyed()) tree.setName(node, name, false);
  } else {
    const KUtils::CharString text(name);
    node = tree.idKeyed() ? tree.addMappedNode(sun.transform, {}, -1, nullptr)
                          : tree.addNode(sun.transform, {}, text, text, context.parent, context.lights.yUp, -1, 1);
  }
  if (animated) tree.markOwnAnimation(node);
  // The id is stored before attaching, since attachObjectToNode() receives only the light.
  sun.setNodeId(node);
  sun.lightScene().attachObjectToNode(sun);
}

}  // namespace

int settleSkySun(LightTable& table, RendererPlugin& sky, const SkySunContext& context) {
  RendererPlugin* named = readPluginParam(&sky, "sun", 0, nullptr, nullptr);
  const bool sunLight = isPluginType(named, "SunLight");
  const bool dirOnly = sunLight && readIntNamed(named, "sun_dir_only") != 0;
  if (sunLight && !dirOnly) {
    const char* wanted = pluginName(named);
    const int found = findLiveLight(table, [wanted](const LightEx& l) {
      return l.name.ptr() && std::strcmp(l.name.ptr(), wanted) == 0;
    });
    // If no live light has that name, the sky sun below stands in for it.
    if (found >= 0) return found;
  }

  int index = findLiveLight(table, [](const LightEx& l) { return l.skySun; });
  if (index >= 0) {
    table.lightAt(index)->reset();
  } else {
    index = table.allocateLightIndex(true);
  }
  LightEx& sun = *table.lightAt(index);
  sun.skySun = true;
  sun.type->setValue(Variant(int32_t{LightSun}));
  sun.name = KUtils::CharString(pluginName(&sky));

  // dirOnly implies that `named` is a SunLight, so the dereference is valid. Such a sun supplies
  // the transform and up vector, while colour and intensity still come from the sky.
  RendererPlugin& placed = dirOnly ? *named : sky;
  sun.transform = readHandedTransform(&placed, "transform", context.leftHanded);
  sun.enabled->setValue(Variant(false));

  // A local copy, so that binding animations to this sun and suppressing them during live link
  // leave the caller's context unchanged.
  PropertyCopyContext copy = context.lights.properties;
  copy.bindings = &sun.animationSequences();
  copy.suppressAnimation = copy.suppressAnimation || context.lights.liveLinkUpdate;
  loadPropertyFromPluginParam(copy, sun.color, &sky, "filter_color", nullptr);
  loadPropertyFromPluginParam(copy, sun.intensity, &sky, "intensity_multiplier", nullptr);
  sun.use_global_light_level->setValue(Variant(false));
  setFloatValue(sun.shadowBias, 0.001f);
  loadSunLightParams(sun, copy, sky);
  if (dirOnly) sun.up = readVectorParam(named, findParamIndex(named, "up_vector"), 0, 0.0);
  float altitude = 0;
  float azimuth = 0;
  // Must follow the up vector read above, as the angles are measured from both the transform and
  // `up`.
  sunAnglesFromTransform(sun.transform, sun.up, altitude, azimuth);
  setFloatValue(sun.altitude, altitude);
  setFloatValue(sun.azimuth, azimuth);

  const bool animated = animateLightTransform(sun, placed, context.lights);
  placeSkySunNode(sun, pluginName(&sky), animated, context);
  return index;
}

}  // namespace kldx
