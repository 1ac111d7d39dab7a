/*
 * Builds the description group of scatter objects: which settings exist, with their labels,
 * defaults, ranges and flags. Most descriptions are generated from a default-constructed settings
 * record and then adjusted by key from the constant tables; the viewer's own properties are
 * declared by hand and tied to slots. The adjustments need the descriptions to exist, and percent
 * scaling must come before the slider ranges. The enable rules and plug-in bindings are hooked up
 * at the end. A call on a group that is already filled returns before it declares anything.
 */
#include "scatter/props/scatter_property_descs.h"

#include <cfloat>
#include <cstddef>

#include "harnel/generic_object.h"
#include "kldx/objects/object_properties.h"
#include "kldx/options/option_values.h"
#include "scatter/config/user_config_data.h"
#include "scatter/props/harnel_property_conversion.h"
#include "scatter/props/scatter_enable_rules.h"
#include "scatter/props/scatter_param_bindings.h"

namespace kldx {

namespace {

// The offset of a slot in the record, where the property list stores it.
int64_t slot(Property* ScatterPropertySlots::*member) {
  // Measured in bytes on a real record, so it works for whichever member pointer is passed. With
  // 8-byte pointers, version gives 0, enabled 8 and areaNear 16. The result follows the member's
  // place in the record, so the properties can be declared in another order.
  static const ScatterPropertySlots record{};
  return static_cast<int64_t>(reinterpret_cast<const char*>(&(record.*member)) -
                              reinterpret_cast<const char*>(&record));
}

struct LabelRow {
  const char* key;
  const char* label;
};

// Vector settings are listed by their base key, such as transforms.scale.from, while the range and
// length tables name the components with .x, .y and .z. Texts such as "Min" may repeat, since the
// key tells the settings apart.
constexpr LabelRow kConfigLabels[] = {
    {"common.scatteringSelection", "Scattering mode"},
    {"common.instanceCountLimit", "Max. instances"},
    {"common.seed", "Random seed"},
    {"common.collisionDetection.strictness", "Spacing"},
    {"surfaceScattering.mode", "Distribution mode"},
    {"surfaceScattering.randomScattering.useDensity", "Use area density"},
    {"surfaceScattering.randomScattering.edgeSize", "Square area"},
    {"surfaceScattering.slopeLimitation.enabled", "Slope limitation"},
    {"surfaceScattering.slopeLimitation.upMode", "Distr. normal alignment"},
    {"surfaceScattering.slopeLimitation.upToNormalAngleFrom", "Min slope angle"},
    {"surfaceScattering.slopeLimitation.upToNormalAngleTo", "Max slope angle"},
    {"surfaceScattering.altitudeLimitation.enabled", "Altitude limitation"},
    {"surfaceScattering.uvScattering.planarMapping", "Override with planar mapping"},
    {"surfaceScattering.uvScattering.uvLock", "Uniform spacing, jitter, offset"},
    {"surfaceScattering.uvScattering.spacing.u", "Spacing U"},
    {"surfaceScattering.uvScattering.spacing.v", "Spacing V"},
    {"surfaceScattering.uvScattering.jitter.u", "Jitter U"},
    {"surfaceScattering.uvScattering.jitter.v", "Jitter V"},
    {"surfaceScattering.uvScattering.offset.u", "Offset U"},
    {"surfaceScattering.uvScattering.offset.v", "Offset V"},
    {"volumeRandomScattering.useDensity", "Use volume density"},
    {"volumeRandomScattering.edgeSize", "Cube vol."},
    {"transforms.translation.from", "Min"},
    {"transforms.translation.to", "Max"},
    {"transforms.translation.stepSize", "Stepping distance"},
    {"transforms.rotation.from", "Min"},
    {"transforms.rotation.to", "Max"},
    {"transforms.rotation.stepSize", "Stepping angle"},
    {"transforms.scale.from", "Min"},
    {"transforms.scale.to", "Max"},
    {"transforms.scale.stepSize", "Stepping"},
};

// Settings stored as fractions and shown times 100, so a stored 0.5 reads 50. Each key must name a
// description in the group, because the loop that uses the list dereferences the lookup result
// untested; the range and length tables need the same.
constexpr const char* kPercentKeys[] = {
    "common.collisionDetection.strictness",      "surfaceScattering.uvScattering.spacing.u",
    "surfaceScattering.uvScattering.spacing.v",  "surfaceScattering.uvScattering.jitter.u",
    "surfaceScattering.uvScattering.jitter.v",   "surfaceScattering.uvScattering.offset.u",
    "surfaceScattering.uvScattering.offset.v",
};

// The ends are floats for integer settings too and are converted when applied. They set only the
// soft range; the hard range, which clampToLimits enforces, is not touched by these rows.
struct UiRangeRow {
  const char* key;
  float low;
  float high;
};

// Slider ranges in shown units (percent keys after their scaling).
constexpr UiRangeRow kUiRanges[] = {
    {"common.collisionDetection.strictness", 1, 200},
    {"volumeRandomScattering.instanceCount", 0, 1000},
    {"surfaceScattering.randomScattering.instanceCount", 0, 1000},
    {"volumeRandomScattering.edgeSize", 5, 100},
    {"surfaceScattering.randomScattering.edgeSize", 5, 100},
    {"surfaceScattering.uvScattering.spacing.u", 1, 100},
    {"surfaceScattering.uvScattering.spacing.v", 1, 100},
    {"surfaceScattering.uvScattering.offset.u", -100, 100},
    {"surfaceScattering.uvScattering.offset.v", -100, 100},
    {"surfaceScattering.altitudeLimitation.from", -500, 500},
    {"surfaceScattering.altitudeLimitation.to", -500, 500},
    {"transforms.translation.from.x", -500, 500},
    {"transforms.translation.from.y", -500, 500},
    {"transforms.translation.from.z", -500, 500},
    {"transforms.translation.to.x", -500, 500},
    {"transforms.translation.to.y", -500, 500},
    {"transforms.translation.to.z", -500, 500},
    {"transforms.translation.stepSize", 0, 500},
    {"transforms.rotation.from.x", 0, 360},
    {"transforms.rotation.from.y", 0, 360},
    {"transforms.rotation.from.z", 0, 360},
    {"transforms.rotation.to.x", 0, 360},
    {"transforms.rotation.to.y", 0, 360},
    {"transforms.rotation.to.z", 0, 360},
    {"transforms.rotation.stepSize", 0, 360},
    {"transforms.rotation.lookAt.falloffDistance", 0, 100},
    {"transforms.scale.from.x", 0, 5},
    {"transforms.scale.from.y", 0, 5},
    {"transforms.scale.from.z", 0, 5},
    {"transforms.scale.to.x", 0, 5},
    {"transforms.scale.to.y", 0, 5},
    {"transforms.scale.to.z", 0, 5},
    {"transforms.scale.stepSize", 0, 5},
};

// The flag also puts a setting under the 1e7 bound of clampToLimits. Keys that start with
// "transforms." are under it by their prefix already; for others, such as
// splineScattering.spacing, the flag alone does it.
constexpr const char* kSceneLengthKeys[] = {
    "surfaceScattering.randomScattering.edgeSize", "surfaceScattering.altitudeLimitation.from",
    "surfaceScattering.altitudeLimitation.to",     "splineScattering.spacing",
    "volumeRandomScattering.edgeSize",             "transforms.translation.from.x",
    "transforms.translation.from.y",               "transforms.translation.from.z",
    "transforms.translation.to.x",                 "transforms.translation.to.y",
    "transforms.translation.to.z",                 "transforms.translation.stepSize",
    "transforms.rotation.lookAt.falloffDistance",
};

// Unit axes and no shift: the default of the external look-at targets until the loader sets them.
Variant identityTransform() {
  Variant value;
  value.resetType(Variant::Type::Transform);
  value.setTransform(KUtils::Transform{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}});
  return value;
}

// Each finite end times 100; the no-limit sentinels stay.
void scaleToPercent(VariantPair& range) {
  // A range of 0 to 2 becomes 0 to 200. Multiplying a sentinel would overflow to infinity, which
  // no longer equals the no-limit mark. Each end is judged by itself, and an end that is not Float
  // is left alone.
  if (range.first.type() == Variant::Type::Float && range.first.asFloat() != -FLT_MAX)
    range.first.setFloat(range.first.asFloat() * 100);
  if (range.second.type() == Variant::Type::Float && range.second.asFloat() != FLT_MAX)
    range.second.setFloat(range.second.asFloat() * 100);
}

// The context is the caller's, and its flags apply to the properties declared while they are set,
// so the order of flag changes and declarations matters here.
void declareViewerProperties(PropertyDescriptionsManager& manager, PropertyDescriptionsManager::NewPropertyContext& context) {
  using S = ScatterPropertySlots;
  manager.newProperty(context, slot(&S::version), "version", intValue(0), "Version");
  PropertyDesc* near = manager.newProperty(context, slot(&S::areaNear), "areaIncExc.near", floatValue(0), "Near");
  PropertyDesc* far = manager.newProperty(context, slot(&S::areaFar), "areaIncExc.far", floatValue(0), "Far");
  PropertyDesc* scale = manager.newProperty(context, slot(&S::areaScale), "areaIncExc.scale", floatValue(1), "Scale");
  PropertyDesc* density =
      manager.newProperty(context, slot(&S::areaDensity), "areaIncExc.density", floatValue(1), "Density");
  PropertyDesc* projection =
      manager.newProperty(context, slot(&S::areaProjection), "areaIncExc.projection", intValue(2), "Projection");
  // The slider covers 0 to 100, but the hard range is open at the top, so 250 is kept and -5 is
  // not. Through sceneLength, clampToLimits still replaces a value above 1e7 by the default, 0.
  for (PropertyDesc* distance : {near, far}) {
    distance->setSoftRange(floatValue(0), floatValue(100));
    distance->setHardRange(floatValue(0), floatValue(FLT_MAX));
    distance->sceneLength = true;
  }
  for (PropertyDesc* fraction : {scale, density}) fraction->setRange(floatValue(0), floatValue(1));
  // The number is what the property stores, so the default of 2 given above selects Z.
  projection->addEnumItem("X", 0, "x");
  projection->addEnumItem("Y", 1, "y");
  projection->addEnumItem("Z", 2, "z");

  manager.newProperty(context, slot(&S::includeChildrenOfModels), "include_children_of_models", boolValue(false),
                      "Include models' children");
  PropertyDesc* tangents = manager.newProperty(context, slot(&S::targetsTangentMode), "targets_tangent_mode",
                                               intValue(1000), "Tangents mode");
  // The stored numbers are not list positions: the third item has 1000, which is also the default.
  // The binding table copies the plug-in's integer here without a converter, so renumbering an
  // item would change what loaded scenes mean.
  tangents->addEnumItem("UV independent", 0, "uv_independent");
  tangents->addEnumItem("UV aligned", 1, "uv_aligned");
  tangents->addEnumItem("Pellorn legacy", 1000, "pellorn");
  manager.newProperty(context, slot(&S::edgeTrimmingEnabled), "edge_trimming_enabled", boolValue(false),
                      "Edge trimming");
  manager.newProperty(context, slot(&S::rotationPreserve), "transforms_rotation_preserve", boolValue(true),
                      "Preserve model rotation");
  manager.newProperty(context, slot(&S::scalePreserve), "transforms_scale_preserve", boolValue(true),
                      "Preserve model scale");
  PropertyDesc* axis = manager.newProperty(context, slot(&S::lookAtModelsOrientationAxis),
                                           "look_at_models_orientation_axis", intValue(0), "Orientation axis");
  // Bound without a converter as well, so 0 to 2 must keep their axes; the default 0 is X.
  axis->addEnumItem("X", 0, "x");
  axis->addEnumItem("Y", 1, "y");
  axis->addEnumItem("Z", 2, "z");
  manager.newProperty(context, slot(&S::lookAtModelsOrientationAxisInvert), "look_at_models_orientation_axis_invert",
                      boolValue(false), "Reverse");

  // The external look-at target is set by the loader, not by the user.
  context.flags = PropertyDesc::ReadOnly;
  manager.newProperty(context, slot(&S::lookAtUseExternal), "look_at_use_external", intValue(0), "");
  manager.newProperty(context, slot(&S::lookAtExternalP1), "look_at_external_p1", identityTransform(), "Target");
  manager.newProperty(context, slot(&S::lookAtExternalP2), "look_at_external_p2", identityTransform(), "Target to");
  // The message is the property's value, not its label, which stays empty.
  manager.newProperty(context, slot(&S::msgLookAtUseExternal), "msg_look_at_use_external",
                      stringValue("Using fixed (from klscene) target !"), "");
  // The context outlives this function; left set, the flag would make later declarations through
  // it read-only too.
  context.flags = 0;
}

}  // namespace

KUtils::PooledStringRef createMorvoScatterPropertyDescs(PropertyDescriptionsManager& manager) {
  KUtils::PooledStringRef group = manager.newGroup(kScatterGroupName);
  // "enabled" is the first property declared below, so finding it shows that the group was filled
  // before. If that key is renamed, this test must follow, or a second call would declare
  // everything again.
  if (manager.findDescription(group, "enabled")) return group;
  manager.addMovableObjectGroup(group);
  PropertyDescriptionsManager::NewPropertyContext context{group, 0, 0};
  manager.newProperty(context, slot(&ScatterPropertySlots::enabled), "enabled", boolValue(true), nullptr);

  HarnelLabelMap labels(10, 0.8f, 0.25f);
  for (const LabelRow& row : kConfigLabels) labels.insert(row.key, KUtils::CharString(row.label));
  {
    // The labels must be in the map by now, since the properties are generated from this record
    // and the map in one call.
    Harnel::Scatter::UserConfigData defaults;
    Harnel::GenericObject object = Harnel::GenericObject::of(defaults);
    createPropertiesFromHarnelDataObject(manager, context, object, labels);
  }
  declareViewerProperties(manager, context);

  // The ranges are scaled along with the display because clampToLimits compares in shown units: a
  // strictness stored as 1.5 is checked as 150. The pass may run only once per group, as a second
  // one would multiply by 100 again.
  for (const char* key : kPercentKeys) {
    PropertyDesc* desc = manager.findDescription(group, key);
    desc->setQuantity_fractionShownAsPercent();
    scaleToPercent(desc->softRange);
    scaleToPercent(desc->hardRange);
  }
  // These rows are in shown units already, so they come after the percent pass; before it, the
  // strictness range of 1 to 200 would grow to 100 to 20000. The jitter keys have no row here and
  // keep their scaled soft range.
  for (const UiRangeRow& row : kUiRanges) {
    PropertyDesc* desc = manager.findDescription(group, row.key);
    // The range must have the setting's own type. The casts drop fractions, so a row for an
    // integer setting needs whole numbers, like the 0 to 1000 of the instance counts.
    if (desc->type == Variant::Type::Int) {
      desc->setSoftRange(intValue(static_cast<int32_t>(row.low)), intValue(static_cast<int32_t>(row.high)));
    } else {
      desc->setSoftRange(floatValue(row.low), floatValue(row.high));
    }
  }
  for (const char* key : kSceneLengthKeys) manager.findDescription(group, key)->sceneLength = true;
  // Replaces the default that came from the settings record, so it has to follow the generation.
  manager.findDescription(group, "surfaceScattering.slopeLimitation.enabled")->defaultValue = boolValue(true);

  // The rules are callbacks set on the trigger descriptions, so those must exist by now.
  attachScatterEnableRules(manager, group);
  // This table belongs to the program, not to the manager: when a second manager is set up, it is
  // already full and the call does nothing.
  declareScatterParamBindings();
  return group;
}

}  // namespace kldx
