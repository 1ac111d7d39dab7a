/*
 * Turns light plug-ins into light objects, either in a new slot or over an existing light.
 * `loadLight` rejects what it cannot load before it takes a slot, then clears the old state,
 * copies the shared parameters, runs the loader for the light's kind, and finally places the body
 * and, for a new light, its tree node. The order matters: later steps read the type, transform,
 * intensity mode and frame set by earlier ones. `loadAllLights` runs this for each light plug-in
 * of a scene.
 */
#include "kldx/lights/light_loading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/params/anim_param_registry.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/lights/light_animation.h"
#include "kldx/lights/light_textures.h"
#include "kldx/accel/tlas/light_unit_meshes.h"
#include "kldx/params/kelo_plugin_map.h"
#include "sun_light.h"
#include "kldx/lights/sun_sky/sun_position.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/render_log.h"

namespace kldx {
namespace {

struct KindRow {
  const char* pluginType;
  int32_t type;
};

// Several plug-in types share one kind, and names must match exactly, case included. Dome lights
// have no row because `loadLight` returns before the lookup.
constexpr KindRow kLightKinds[] = {
    {"LightOmni", LightOmni},           {"LightSpot", LightSpot},
    {"LightDirect", LightDirect},       {"MayaLightDirect", LightDirect},
    {"LightDirectModo", LightDirect},   {"LightOmniMax", LightOmniSecond},
    {"LightSpotMax", LightSpotSecond},  {"LightDirectMax", LightDirectSecond},
    {"LightIES", LightIES},             {"LightIESMax", LightIES},
    {"LightRectangle", LightRectangle}, {"LightSphere", LightSphere},
    {"SunLight", LightSun},             {"LightMesh", LightMesh},
};

// The kind of a plug-in type; -1 for a type that is no light of ours.
int32_t kindOf(const char* pluginType) {
  for (const KindRow& row : kLightKinds) {
    if (std::strcmp(row.pluginType, pluginType) == 0) return row.type;
  }
  return -1;
}

void setColour(Property* p, const KUtils::Color& c) {
  Variant v;
  v.resetType(Variant::Type::Color);
  v.asColor() = c;
  p->setValue(v);
}
float floatOf(const Property* p) { return p->value().asFloat(); }

// Copies the properties that take their values from their own keys.
class Copier {
 public:
  // Only references are kept, so the context and the plug-in must outlive the copier; `loadLight`
  // builds it over its own local context.
  Copier(const PropertyCopyContext& context, RendererPlugin& plugin) : context_(context), plugin_(plugin) {}

  // The result matters to `loadGeometryLight`, which writes a value of its own when the copy
  // reports false.
  bool operator()(Property* property, const char* name = nullptr) const {
    return loadPropertyFromPluginParam(context_, property, &plugin_, name, nullptr);
  }
  void own(std::initializer_list<Property*> properties) const {
    for (Property* p : properties) (*this)(p);
  }

 private:
  const PropertyCopyContext& context_;
  RendererPlugin& plugin_;
};

void loadSpot(LightEx& l, const Copier& copy) {
  l.soft_shadows->setValue(Variant(true));
  copy(l.shadowRadius);
  copy(l.area_speculars, "areaSpeculars");
  copy.own({l.falloffType, l.decay, l.coneAngle, l.penumbraAngle, l.dropOff, l.barnDoor, l.barnDoorLeft,
            l.barnDoorRight, l.barnDoorTop, l.barnDoorBottom, l.useDecayRegions, l.startDistance1, l.endDistance1,
            l.startDistance2, l.endDistance2, l.startDistance3, l.endDistance3});
}

void loadSecondFamily(LightEx& l, const Copier& copy, RendererPlugin& plugin) {
  // This comes before the texture itself, which `loadLight` loads through `updateProjectorTexture`
  // once the type and the current frame are set.
  loadProjectorMap(l, plugin);
  copy.own({l.decay_type, l.decay_start, l.near_attenuation, l.near_attenuation_start, l.near_attenuation_end,
            l.far_attenuation, l.far_attenuation_start, l.far_attenuation_end, l.shadowShape});
  copy(l.shadowRadius0, "shadowRadius");
  copy.own({l.shadowRadius1, l.shadowRadius2});
  l.soft_shadows->setValue(Variant(true));
  copy(l.area_speculars, "areaSpeculars");
}

void loadSecondFamilySpot(LightEx& l, const Copier& copy, bool spot) {
  copy(l.overshoot);
  // Spot and direct lights read the same plug-in keys but store them in separate properties, so
  // only the pair for this kind is written.
  copy(spot ? l.hotspot_spot : l.hotspot_direct, "hotspot");
  copy(spot ? l.fallsize_spot : l.fallsize_direct, "fallsize");
  copy.own({l.shape_type, l.rect_aspect});
}

void loadGeometryLight(LightEx& l, const Copier& copy, const RendererPlugin& plugin) {
  copy.own({l.invisible, l.affectReflections});
  for (Property* p : {l.noDecay, l.doubleSided}) {
    // When the copy fails, false is written explicitly, because the reset in `loadLight` keeps
    // user-modified values and an old true could otherwise survive.
    if (!copy(p)) p->setValue(Variant(false));
  }
  // Only the value 2 makes a simple portal. A rectangle with the value 1 never gets here, since
  // `loadLight` skips it.
  const bool declared = findParamIndex(&plugin, "lightPortal") >= 0;
  l.simpleLightPortal->setValue(Variant(declared && readIntNamed(&plugin, "lightPortal") == 2));
}

// The IES block; the profile's maximum intensity, 0 without a profile.
float loadIES(LightEx& l, const Copier& copy, const RendererPlugin& plugin) {
  const KUtils::CharString file = readStringParamByName(&plugin, "ies_file", 0, 0.0);
  const std::string resolved = file.length() > 0 ? l.lightScene().resolvePath(file.ptr()) : std::string();
  // `loadLight` emptied the light's profile handle beforehand, so the profile read on the next
  // line depends on this property being set first.
  l.ies_file->setValue(Variant(KUtils::CharString(resolved.c_str())));
  const IESProfileSlot* profile = l.iesProfile();
  const float power = profile ? profile->integratedPower : 0;
  const float maxIntensity = profile ? profile->maxIntensity : 0;

  // One parameter drives two properties: 0 turns both off, 2 turns both on, and any other value
  // gives soft shadows without soft illumination.
  const int soft = readIntNamed(&plugin, "soft_shadows");
  l.soft_shadows->setValue(Variant(soft != 0));
  l.soft_illumination->setValue(Variant(soft == 2));
  copy(l.area_speculars);
  Property* const sizes[] = {l.ies_light_width, l.ies_light_length, l.ies_light_height, l.ies_light_diameter};
  for (Property* p : sizes) copy(p);
  // A shape of -1 means the profile's own shape applies. `iesShapeSize` then ignores the light's
  // sizes, which matter once the override is switched on.
  if (readIntNamed(&plugin, "ies_light_shape") == -1) {
    l.ies_override_file_shape->setValue(Variant(false));
    l.ies_light_shape->setValue(Variant(int32_t{1}));
    // Sizes that are all practically zero would give the override an empty shape, so all four
    // become 0.1. One usable size is enough to leave them alone.
    if (std::all_of(std::begin(sizes), std::end(sizes), [](const Property* p) { return floatOf(p) < 1e-12f; })) {
      for (Property* p : sizes) setFloatValue(p, 0.1f);
    }
  } else {
    l.ies_override_file_shape->setValue(Variant(true));
    copy(l.ies_light_shape);
  }

  const float plugPower = readFloatNamed(&plugin, "power");
  const bool overridePower = readBoolParam(&plugin, "override_prescribed_power", 0.0);
  // The parameter's name carries its typo in the scene files.
  const bool rescale = readBoolParam(&plugin, "rescale_max_intensty", 0.0);
  int32_t mode = 0;
  // A positive power wins over the rescale flag and gives mode 1, or 2 when it overrides the
  // prescribed power. Rescaling alone gives mode 3. With neither, mode 0 takes the profile's
  // integrated power, or 0 without a profile.
  if (plugPower > 0) {
    copy(l.intensity, "power");
    mode = overridePower ? 2 : 1;
  } else if (rescale) {
    copy(l.intensity, "new_max_intensity");
    mode = 3;
  } else {
    setFloatValue(l.intensity, power);
  }
  l.ies_intensity_mode->setValue(Variant(mode));
  // With both given, the power is scaled by the ratio of the new maximum to the profile's: power
  // 1000, new maximum 200 and profile maximum 400 give 500. The test on `maxIntensity` keeps the
  // division from running on zero.
  if (plugPower > 0 && rescale && maxIntensity > 0) {
    setFloatValue(l.intensity, readFloatNamed(&plugin, "new_max_intensity") / maxIntensity * floatOf(l.intensity));
  }

  const KUtils::Color c = l.color->value().asColor();
  const float mean = (c.r + c.g + c.b) * 0.33333334f;
  const KUtils::Color filter = readColorParam(&plugin, findParamIndex(&plugin, "filter_color"), 0, 0.0);
  // Dividing by the mean keeps the hue but takes out the brightness before the filter tints it:
  // (0.2, 0.4, 0.6) has mean 0.4 and becomes (0.5, 1, 1.5) under a white filter. `normaliseColour`
  // later deals with components above 1. A black colour is left as it is, without the filter.
  if (mean > 0) setColour(l.color, {c.r / mean * filter.r, c.g / mean * filter.g, c.b / mean * filter.b});
  return maxIntensity;
}

// Brings colours brighter than 1 into range, moving the excess into the
// intensity where the light's units allow.
void normaliseColour(LightEx& l, int32_t type, float iesMaxIntensity) {
  const KUtils::Color c = l.color->value().asColor();
  const float m = std::max({c.r, c.g, c.b});
  if (m <= 1) return;
  // Other quantities still get their colour brought into range, but their intensity is not raised
  // to make up for it.
  bool scaleIntensity = type == LightSun || l.quantity->value().asInt() == 0;
  if (type == LightIES) {
    const int32_t mode = l.ies_intensity_mode->value().asInt();
    // In these cases the colour stays above 1, as the excess is not moved into the intensity.
    if (mode == 0 || (mode == 3 && iesMaxIntensity <= 0)) return;
    scaleIntensity = true;
  }
  // Colour (2, 1, 0.5) with intensity 3 becomes (1, 0.5, 0.25) with intensity 6, so their product
  // is unchanged.
  setColour(l.color, {c.r / m, c.g / m, c.b / m});
  if (scaleIntensity) setFloatValue(l.intensity, floatOf(l.intensity) * m);
}

// Gives a rectangle or sphere light its body, an instance of its unit mesh
// placed at each light update; a light without one loses its instance.
void placeBody(LightEx& l, BLASWrapper* body, const LightLoadContext& context, BLASWrapper** previousGeometry) {
  // A missing body covers more than kinds without one: a rectangle or sphere loaded without the
  // top level, unit meshes or geometry list also ends up here and loses its instance.
  if (!body) {
    if (l.instanceIndex != -1) {
      l.scene().removeInstance(l.instanceIndex);
      l.instanceIndex = -1;
    }
    return;
  }
  const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
  // Reaching this point with a body implies `context.topLevel` is set, because `loadLight` obtains
  // neither unit bodies nor light meshes without it.
  if (l.instanceIndex == -1) {
    l.instanceIndex = context.topLevel->addInstance(body, &identity, kLightInstanceFlags, nullptr, nullptr);
    return;
  }
  // The instance keeps its index and only its geometry changes, so an existing tree node can go on
  // naming it. The geometry replaced is handed to the caller when asked for.
  BLASWrapper* before =
      context.topLevel->setInstanceGeometry(l.instanceIndex, body, &identity, kLightInstanceFlags, nullptr);
  if (previousGeometry) *previousGeometry = before;
}

}  // namespace

void loadSunLightParams(LightEx& l, const PropertyCopyContext& context, RendererPlugin& plugin) {
  const Copier copy(context, plugin);
  copy.own({l.turbidity, l.ozone, l.size_multiplier, l.sky_model, l.horiz_illum, l.color_mode, l.ground_albedo,
            l.blend_angle, l.horizon_offset, l.water_vapour});
  // Must come before the angles are derived at the end, since they are measured against this up
  // direction. Without the parameter the light keeps the one it has.
  if (const int up = findParamIndex(&plugin, "up_vector"); up >= 0) l.up = readVectorParam(&plugin, up, 0, 0.0);
  copy(l.invisible);
  updateSkyPropertyVisibility(l, l.lightScene().environmentIsSkyTexture());
  // The clouds are the scene's; a later sun overwrites an earlier one's.
  if (PropertyList* options = l.lightScene().rendererOptions()) {
    static constexpr std::pair<const char*, const char*> kClouds[] = {
        {"env_cloud_enable", "clouds_on"},
        {"env_cloud_shadow_enable", "clouds_ground_shadows"},
        {"env_cloud_density", "clouds_density"},
        {"env_cloud_variety", "clouds_variety"},
        {"env_cloud_cirrus_amount", "clouds_cirrus_amount"},
        {"env_cloud_offset_x", "clouds_offset_x"},
        {"env_cloud_offset_y", "clouds_offset_y"},
        {"env_cloud_start", "clouds_height"},
        {"env_cloud_range", "clouds_thickness"},
        {"env_cloud_phase_x", "clouds_phase_x"},
        {"env_cloud_phase_y", "clouds_phase_y"},
    };
    for (const auto& [option, parameter] : kClouds) copy(options->find(option), parameter);
  }
  float altitude = 0;
  float azimuth = 0;
  // Altitude and azimuth are computed rather than copied, so the caller must have set
  // `l.transform` already, as `loadLight` does.
  sunAnglesFromTransform(l.transform, l.up, altitude, azimuth);
  setFloatValue(l.altitude, altitude);
  setFloatValue(l.azimuth, azimuth);
}

bool animateLightTransform(LightEx& l, RendererPlugin& plugin, const LightLoadContext& context) {
  const PropertyCopyContext& c = context.properties;
  // False means the transform stays static. Live link updates never register one, and registration
  // needs all three of the parameter registry, the sequences and the sampling.
  if (context.liveLinkUpdate || c.suppressAnimation || !c.params || !c.sequences || !c.sampling) return false;
  AnimParamRecord* record = c.params->registerParam(&plugin, "transform", *c.sequences, *c.sampling, kAnimTransform,
                                                    nullptr, &context.animationBase, -1, 0);
  if (!record || !record->sequence) return false;
  record->sequence->setDestination(new AnimDstLightTransform(l));
  // The sequence is filed under the light's own list, the same one `loadLight` gives its property
  // copies as bindings.
  c.sequences->add(l.animationSequences(), record->sequence);
  return true;
}

bool loadLight(LightTable& table, int index, RendererPlugin& plugin, const LightLoadOverride* override,
               const LightLoadContext& context, BLASWrapper** previousGeometry) {
  const char* pluginType = KUtils::getPluginTypeName(&plugin);
  const char* name = pluginName(&plugin);
  if (std::strcmp(pluginType, "LightDome") == 0) return false;
  if (std::strcmp(pluginType, "LightRectangle") == 0 && readIntNamed(&plugin, "lightPortal") == 1) {
    logWarning("Skipping unsupported non-simple portal light %s !", name);
    return false;
  }
  // The mesh is loaded before a slot is taken, so a failure leaves the table untouched and, on an
  // update, the existing light as it was.
  BLASWrapper* mesh = nullptr;
  if (std::strcmp(pluginType, "LightMesh") == 0) {
    const RendererPlugin* geometry = readPluginParam(&plugin, "geometry", 0, nullptr, nullptr);
    std::string error;
    if (geometry && context.loadMeshGeometry && context.topLevel) mesh = context.loadMeshGeometry(*geometry, error);
    if (!mesh) {
      logError("LightMesh '%s' is missing its geometry or it cannot be loaded, skipping it! (%s)", name,
                 error.empty() ? "(null)" : error.c_str());
      return false;
    }
  }

  // An index of -1 asks for a new light; any other value names the slot to reload in place.
  const bool fresh = index == -1;
  LightEx* found = fresh ? table.lightAt(table.allocateLightIndex(false)) : table.lightAt(index);
  // An update names a live light; a released slot waits on the free list.
  if (!found || (!fresh && found->released)) return false;
  LightEx& l = *found;
  if (!fresh) {
    l.destroySunSkyData();
    // Cleared up front, so after an update a null here tells the caller that no geometry was
    // replaced.
    if (previousGeometry) *previousGeometry = nullptr;
  }
  // Held across the reload, so that files it names again are not read again.
  const IESProfileHandle keptProfile = l.ies;
  TextureHandle keptTexture = l.texture;
  // The copied handle needs a reference of its own, because the light's is released below. The
  // matching release is at the end, so an early return added in between would have to release it
  // too.
  keptTexture.retain();

  // Values the user modified survive this reset, but the copies that follow may still write to
  // those properties.
  l.resetProperties(true);
  l.sourceIndex = context.sourceIndex;
  if (l.name != KUtils::CharString(name)) l.name = KUtils::CharString(name);
  l.ies = IESProfileHandle();
  l.texture.release();
  l.texture.index = -1;
  // The old entry's use is returned here, before the loaders for rectangle and mesh lights can
  // assign a new one.
  if (l.lightTextureId != kMaterialNoneId) {
    if (MaterialUses* uses = l.lightScene().lightTextureUses()) uses->changeUseCount(l.lightTextureId, -1);
    l.lightTextureId = kMaterialNoneId;
  }

  const int32_t type = kindOf(pluginType);
  const bool sun = type == LightSun;
  const bool ies = type == LightIES;
  PropertyCopyContext copyContext = context.properties;
  // The context is copied so that bindings can point at this light's list without altering the
  // caller's context, which serves other lights too.
  copyContext.bindings = &l.animationSequences();
  copyContext.suppressAnimation = copyContext.suppressAnimation || context.liveLinkUpdate;
  const Copier copy(copyContext, plugin);

  KUtils::Transform transform = readTransformParam(&plugin, findParamIndex(&plugin, "transform"), nullptr, 0, 0.0);
  if (override) {
    l.enabled->setValue(Variant(true));
    // The override's transform is applied on top of the plug-in's, and the scene transform on top
    // of both. An overridden light is enabled regardless of the plug-in's own setting.
    transform = compose(override->transform, transform);
  } else {
    copy(l.enabled);
  }
  l.transform = compose(context.sceneTransform, transform);

  copy(l.color, sun ? "filter_color" : "color");
  if (ies) {
    // A starting value only: `loadIES` sets the final intensity from the power, the new maximum or
    // the profile.
    setFloatValue(l.intensity, 1);
  } else {
    copy(l.intensity, sun ? "intensity_multiplier" : "intensity");
  }
  if (sun || ies) {
    // Quantity 0 is also what lets `normaliseColour` move excess brightness into the intensity.
    l.quantity->setValue(Variant(int32_t{0}));
  } else {
    copy(l.quantity, "units");
  }
  copy.own({l.diffuse_contribution, l.specular_contribution, l.affectDiffuse, l.affectSpecular});
  l.use_global_light_level->setValue(
      Variant(!sun && findParamIndex(&plugin, "use_global_light_level") >= 0 &&
              readIntNamed(&plugin, "use_global_light_level") != 0));
  copy.own({l.shadows, l.shadowBias});

  float iesMaxIntensity = 0;
  BLASWrapper* body = nullptr;
  // All three are needed to build an instance of a unit mesh; otherwise `body` stays null and
  // `placeBody` removes an instance left from before.
  const bool bodies = context.topLevel && context.unitMeshes && context.newGeometries;
  // Set before the switch because `updateProjectorTexture` and later property changes choose their
  // behaviour by this type. An unknown kind of -1 is not written.
  if (type >= 0) l.type->setValue(Variant(type));
  switch (type) {
    case LightOmni: copy(l.area_speculars, "areaSpeculars"); break;
    case LightSpot: loadSpot(l, copy); break;
    case LightOmniSecond: loadSecondFamily(l, copy, plugin); break;
    case LightSpotSecond:
    case LightDirectSecond:
      loadSecondFamily(l, copy, plugin);
      loadSecondFamilySpot(l, copy, type == LightSpotSecond);
      break;
    case LightIES: iesMaxIntensity = loadIES(l, copy, plugin); break;
    case LightRectangle:
      loadGeometryLight(l, copy, plugin);
      copy.own({l.is_disc, l.u_size, l.v_size, l.directional, l.ignoreLightNormals});
      copy(l.use_texture, "use_rect_tex");
      copy(l.tex_resolution);
      // Runs before the disc test, which looks at the `lightTextureId` resulting from it.
      loadLightTexture(l, plugin, "rect_tex", copyContext, context.liveLinkUpdate);
      // A disc without a light texture is baked as one.
      if (l.is_disc->value().asBool() &&
          (!l.use_texture->value().asBool() || l.lightTextureId == kMaterialNoneId)) {
        l.tex_resolution->setValue(Variant(int32_t{512}));
      }
      if (bodies) body = context.unitMeshes->unitRectangle(*context.newGeometries);
      break;
    case LightSphere:
      loadGeometryLight(l, copy, plugin);
      copy(l.radius);
      if (bodies) body = context.unitMeshes->unitSphere(*context.newGeometries, readIntNamed(&plugin, "sphere_segments"));
      break;
    case LightMesh:
      loadGeometryLight(l, copy, plugin);
      copy(l.use_texture, "use_tex");
      copy(l.tex_resolution);
      loadLightTexture(l, plugin, "tex", copyContext, context.liveLinkUpdate);
      body = mesh;
      break;
    case LightSun: loadSunLightParams(l, copyContext, plugin); break;
    case LightDirect: break;
    default: logWarning("Found unsupported light with type %s (%s) !", pluginType, name); break;
  }

  // Rounds to the nearest frame with halves going up, so 12.5 becomes 13. It must precede the
  // projector load, which resolves image sequences through `imageSequence`.
  l.imageSequence.currentFrame = static_cast<int32_t>(std::floor(context.frame + 0.5));
  l.updateProjectorTexture();
  // Waits until the kind's loader is done, as it reads the final colour, quantity and IES mode.
  normaliseColour(l, type, iesMaxIntensity);
  placeBody(l, body, context, previousGeometry);
  // The mesh's structure is a light's: its geometries get the descriptors
  // the triangle pass reads.
  if (mesh) context.topLevel->addMeshLightBLAS(mesh);

  // An instance placed by an override keeps its fixed transform, so the plug-in's animation is not
  // registered for it.
  const bool animated = !override && animateLightTransform(l, plugin, context);
  // Only a new light gets a tree node; an update leaves the existing node and its id alone.
  if (fresh) {
    KUtils::CharString nodeName = override ? override->name : KUtils::CharString(name);
    MovableUID parent = override ? override->parent : -1;
    // Without an override the callback may change the node's name and parent, which start as the
    // plug-in's name and -1.
    if (!override && context.placement) context.placement(plugin, nodeName, parent);
    const KUtils::Vector pivot = readVectorParam(&plugin, findParamIndex(&plugin, "pivot_offset"), 0, 0.0);
    TransformTree& tree = l.scene().transformTree();
    // A tree keyed by ids takes only transform, pivot and instance here; the other form also
    // records names, parent and the up axis.
    const MovableUID node = tree.idKeyed()
                                ? tree.addMappedNode(l.transform, pivot, l.instanceIndex, nullptr)
                                : tree.addNode(l.transform, pivot, nodeName, KUtils::CharString(name), parent,
                                               context.yUp, l.instanceIndex, 1);
    if (animated) tree.markOwnAnimation(node);
    // The id is set before the light is attached, the same order `clone` uses, and the
    // `lightAdded` callback follows once both are done.
    l.setNodeId(node);
    l.lightScene().attachObjectToNode(l);
    if (context.lightAdded) context.lightAdded(plugin, l.slotIndex, node);
  }
  if (context.bounds && l.instanceIndex == -1) context.bounds->extend(l.transform.offset * context.sceneTransform.m.c0.x);
  // The date and time are set only on first load, so reloading a sun does not reset them to the
  // current time.
  if (fresh && sun) setSunDateTime(l, context.localTime ? context.localTime() : currentLocalTime());
  // Gives back the reference held across the reload; by now the light has loaded whatever
  // projector texture it needs.
  keptTexture.release();
  return true;
}

int loadAllLights(LightTable& table, const KeloPluginMap& plugins, const LightLoadContext& context) {
  KeloPluginMap::PluginTable lights;
  plugins.getInstances(lights, kLightInterfaceId);
  logDev("Light plugins found: %d .", static_cast<int>(lights.count()));
  int loaded = 0;
  for (RendererPlugin* plugin : lights) {
    // Null entries and rejected plug-ins are passed over without ending the loop, so the returned
    // count can be below the number found.
    if (plugin && loadLight(table, -1, *plugin, nullptr, context)) ++loaded;
  }
  logDev("Lights loaded.");
  return loaded;
}

}  // namespace kldx
