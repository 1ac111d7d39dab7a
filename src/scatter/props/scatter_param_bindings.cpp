/*
 * Moves the values of a scatter plug-in into the properties of a scatter object, through one
 * program-wide table of name pairs. The constant rows are copied into that table once, with vector
 * rows split into component records. A load then walks the table, finds each side by name,
 * remembers the index for the next load, copies the value and clamps what was copied. Declaration
 * must come before the first load, as a load with an empty table copies nothing and reports
 * nothing. The clamping looks at one property at a time and needs no table.
 */
#include "scatter/props/scatter_param_bindings.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kldx/render_log.h"
#include "props/kldx_property_desc.h"
#include "scatter/config/user_config_data.h"

namespace kldx {

namespace {

using Harnel::Scatter::ScatteringSelection;
using Harnel::Scatter::SurfaceMode;
using Harnel::Scatter::UvPattern;

// The converters turn a plug-in's integer into the settings' enum value, so neither numbering has
// to follow the other. Each has a fallback for integers it does not know, so the result is always
// a named enumerator.
int scatteringSelectionFromPlugin(int value) {
  // 0 gives OneD and 2 gives ThreeD; 1 and every other number, such as 7 or -1, give TwoD.
  const ScatteringSelection selection = value == 0   ? ScatteringSelection::OneD
                                        : value == 2 ? ScatteringSelection::ThreeD
                                                     : ScatteringSelection::TwoD;
  return static_cast<int>(selection);
}

// Only 1 selects Uv; 0, 2 or a negative number all end as Random.
int surfaceModeFromPlugin(int value) {
  return static_cast<int>(value == 1 ? SurfaceMode::Uv : SurfaceMode::Random);
}

// Here 0 and unknown numbers share the fallback, the plain Grid.
int uvPatternFromPlugin(int value) {
  const UvPattern pattern = value == 1 ? UvPattern::RunningGrid : value == 2 ? UvPattern::HexagonalGrid : UvPattern::Grid;
  return static_cast<int>(pattern);
}

// Holds just pointers and a flag, so a row can be built at compile time, which ScatterParamBinding
// with its std::function and caches cannot. The defaults let a plain row give only its two names.
struct BindingRow {
  const char* key;
  const char* paramName;
  int (*converter)(int) = nullptr;
  // When set, the plug-in has one vector parameter where the object has three properties; the
  // row's converter is then ignored.
  bool vector = false;
};

// Keys are compared exactly with those of the property descriptions, so a key renamed there must
// be renamed here too, or the loader finds no property for its parameter. Rows without a converter
// carry the plug-in's integer over as it is, so the enum numbers of such a property must match the
// plug-in's.
constexpr BindingRow kBindings[] = {
    {"common.instanceCountLimit", "instance_count_limit"},
    {"common.seed", "seed"},
    {"common.scatteringSelection", "scatter_type", scatteringSelectionFromPlugin},
    {"common.collisionDetection.avoidCollisions", "avoid_collisions"},
    {"common.collisionDetection.strictness", "avoid_collisions_spacing"},
    {"splineScattering.spacing", "spline_spacing"},
    {"splineScattering.jitter", "spline_jitter"},
    {"splineScattering.offset", "spline_offset"},
    {"splineScattering.followAmount", "spline_follow_amount"},
    {"surfaceScattering.mode", "surface_scatter_mode", surfaceModeFromPlugin},
    {"surfaceScattering.randomScattering.useDensity", "surface_random_use_density"},
    {"surfaceScattering.randomScattering.instanceCount", "surface_random_count"},
    {"surfaceScattering.randomScattering.edgeSize", "surface_random_edge_size"},
    {"surfaceScattering.uvScattering.pattern", "surface_map_pattern", uvPatternFromPlugin},
    {"surfaceScattering.uvScattering.planarMapping", "surface_map_planar"},
    {"surfaceScattering.uvScattering.spacing.u", "surface_map_spacing_u"},
    {"surfaceScattering.uvScattering.spacing.v", "surface_map_spacing_v"},
    {"surfaceScattering.uvScattering.jitter.u", "surface_map_jitter_u"},
    {"surfaceScattering.uvScattering.jitter.v", "surface_map_jitter_v"},
    {"surfaceScattering.uvScattering.offset.u", "surface_map_offset_u"},
    {"surfaceScattering.uvScattering.offset.v", "surface_map_offset_v"},
    {"surfaceScattering.uvScattering.uvLock", "surface_map_lock_v"},
    {"volumeRandomScattering.useDensity", "volume_random_use_density"},
    {"volumeRandomScattering.instanceCount", "volume_random_count"},
    {"volumeRandomScattering.edgeSize", "volume_random_edge_size"},
    {"surfaceScattering.slopeLimitation.enabled", "surface_slope_limit_enabled"},
    {"surfaceScattering.slopeLimitation.upMode", "surface_slope_limit_mode"},
    {"surfaceScattering.slopeLimitation.upToNormalAngleFrom", "surface_slope_limit_min"},
    {"surfaceScattering.slopeLimitation.upToNormalAngleTo", "surface_slope_limit_max"},
    {"surfaceScattering.altitudeLimitation.enabled", "surface_altitude_limit_enabled"},
    {"surfaceScattering.altitudeLimitation.limitMode", "surface_altitude_limit_mode"},
    {"surfaceScattering.altitudeLimitation.from", "surface_altitude_limit_min"},
    {"surfaceScattering.altitudeLimitation.to", "surface_altitude_limit_max"},
    {"transforms.translation.stepAxes.x", "transforms_translation_step_x"},
    {"transforms.translation.stepAxes.y", "transforms_translation_step_y"},
    {"transforms.translation.stepAxes.z", "transforms_translation_step_z"},
    {"transforms.translation.mapAxes.x", "transforms_translation_map_x"},
    {"transforms.translation.mapAxes.y", "transforms_translation_map_y"},
    {"transforms.translation.mapAxes.z", "transforms_translation_map_z"},
    {"transforms.translation.mapMode", "transforms_translation_map_mode"},
    {"transforms.translation.from", "transforms_translation_from", nullptr, true},
    {"transforms.translation.to", "transforms_translation_to", nullptr, true},
    {"transforms.translation.stepSize", "transforms_translation_step"},
    {"transforms.rotation.stepAxes.x", "transforms_rotation_step_x"},
    {"transforms.rotation.stepAxes.y", "transforms_rotation_step_y"},
    {"transforms.rotation.stepAxes.z", "transforms_rotation_step_z"},
    {"transforms.rotation.mapAxes.x", "transforms_rotation_map_x"},
    {"transforms.rotation.mapAxes.y", "transforms_rotation_map_y"},
    {"transforms.rotation.mapAxes.z", "transforms_rotation_map_z"},
    {"transforms.rotation.mapMode", "transforms_rotation_map_mode"},
    {"transforms.rotation.from", "transforms_rotation_from", nullptr, true},
    {"transforms.rotation.to", "transforms_rotation_to", nullptr, true},
    {"transforms.rotation.stepSize", "transforms_rotation_step"},
    {"transforms.rotation.normalAlignment", "transforms_rotation_normal_alignment"},
    {"transforms.rotation.lookAt.enabled", "look_at_enabled"},
    {"transforms.rotation.lookAt.falloffDistance", "look_at_falloff_distance"},
    {"transforms.rotation.lookAt.horizontal", "look_at_horizontal"},
    {"transforms.scale.stepAxes.x", "transforms_scale_step_x"},
    {"transforms.scale.stepAxes.y", "transforms_scale_step_y"},
    {"transforms.scale.stepAxes.z", "transforms_scale_step_z"},
    {"transforms.scale.mapAxes.x", "transforms_scale_map_x"},
    {"transforms.scale.mapAxes.y", "transforms_scale_map_y"},
    {"transforms.scale.mapAxes.z", "transforms_scale_map_z"},
    {"transforms.scale.mapMode", "transforms_scale_map_mode"},
    {"transforms.scale.from", "transforms_scale_from", nullptr, true},
    {"transforms.scale.to", "transforms_scale_to", nullptr, true},
    {"transforms.scale.stepSize", "transforms_scale_step"},
    {"transforms.scale.uniform", "transforms_scale_uniform"},
    {"targets_tangent_mode", "targets_tangent_mode"},
    {"edge_trimming_enabled", "edge_trimming_enabled"},
    {"transforms_rotation_preserve", "transforms_rotation_preserve"},
    {"transforms_scale_preserve", "transforms_scale_preserve"},
    {"look_at_models_orientation_axis", "look_at_models_orientation_axis"},
    {"look_at_models_orientation_axis_invert", "look_at_models_orientation_axis_invert"},
};

// Linear search for the first match; a description without a key is passed over, since strcmp
// needs a string. The -1 for an absent key equals the "not found yet" mark of propertyIndex, so a
// missing key is searched for again at each load.
int32_t indexOfKey(const PropertyList& properties, const KUtils::CharString& key) {
  for (int i = 0; i < properties.count(); ++i) {
    const char* own = properties.at(i)->desc().key.ptr();
    if (own && std::strcmp(own, key.ptr()) == 0) return i;
  }
  return -1;
}

}  // namespace

// The local static is built on first use, so callers do not depend on the order in which source
// files initialise their globals.
std::vector<ScatterParamBinding>& scatterParamBindings() {
  static std::vector<ScatterParamBinding> table;
  return table;
}

// paramName is stored as the bare pointer, so its string must outlive the table. Appending may
// move the records, so it must not happen while a load holds a reference to one.
void addScatterParamBinding(const char* key, const char* paramName, std::function<int(int)> converter, bool vector) {
  auto& table = scatterParamBindings();
  if (!vector) {
    table.push_back({KUtils::CharString(key), paramName, -1, -1, nullptr, -1, std::move(converter)});
    return;
  }
  // The components share paramName and differ in key and number: "transforms.scale.from" gives
  // ".x" with 0, ".y" with 1 and ".z" with 2, all bound to transforms_scale_from.
  for (int32_t component = 0; component < 3; ++component) {
    const std::string componentKey = std::string(key) + (component == 0 ? ".x" : component == 1 ? ".y" : ".z");
    table.push_back({KUtils::CharString(componentKey.c_str()), paramName, -1, -1, nullptr, component, {}});
  }
}

void declareScatterParamBindings() {
  // The test is on the whole table, not on single keys: one record added beforehand would keep all
  // constant rows out, so extra records belong after this call.
  if (!scatterParamBindings().empty()) return;
  for (const BindingRow& row : kBindings) {
    std::function<int(int)> converter;
    if (row.converter) converter = row.converter;
    addScatterParamBinding(row.key, row.paramName, std::move(converter), row.vector);
  }
}

bool isFiniteValue(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::Float: return std::isfinite(value.asFloat());
    case Variant::Type::Double: return std::isfinite(value.asDouble());
    // One bad component fails the whole vector: (1, NaN, 3) makes clampToLimits replace all three
    // by the default.
    case Variant::Type::Vector: {
      const KUtils::Vector& v = value.asVector();
      return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }
    default: return true;
  }
}

namespace {

// Whether a finite value places copies beyond reach: a scale, shift or
// length past the bound the framing and the structures hold to, where a
// copy would be counted as placed and never drawn.
bool pastReach(const PropertyDesc& desc, const Variant& value) {
  // The magnitude must exceed the bound: 1e7 itself stays, while 2e7 and -2e7 are both past it.
  constexpr float kReach = 1e7f;
  // 11 is the length of "transforms." with its dot, so transforms.scale.from.x falls under the
  // test and transforms_scale_preserve does not. A null key is read as empty text, which leaves
  // the decision to sceneLength.
  const bool places = desc.sceneLength || std::strncmp(desc.key.ptr() ? desc.key.ptr() : "", "transforms.", 11) == 0;
  // Types other than Float are never past reach. NaN compares false here, so the caller has to
  // test for finite values itself.
  return places && value.type() == Variant::Type::Float && std::fabs(value.asFloat()) > kReach;
}

}  // namespace

// Works in two stages: a value that is no setting at all is replaced by the default and the
// function ends, while a usable number outside its range goes to the limit. The first stage looks
// at the stored value, the second at the shown one.
void clampToLimits(Property& property) {
  const PropertyDesc& desc = property.desc();
  // NaN, infinities and values beyond reach are no setting: the
  // description's default stands, said by the setting's name.
  const bool finite = isFiniteValue(property.value());
  if (!finite || pastReach(desc, property.value())) {
    const char* key = desc.key.ptr() ? desc.key.ptr() : "";
    // A finite value gets here only through pastReach, which is true just for Float, so asFloat
    // fits the type.
    if (finite)
      logWarning("Scatter setting '%s' is %g, beyond the 1e7 a copy may reach: its default is taken", key,
                 static_cast<double>(property.value().asFloat()));
    else
      logWarning("Scatter setting '%s' is no finite number: its default is taken", key);
    property.setValue(desc.defaultValue);
    return;
  }
  // The limits are in shown units (degrees, percent), so the check is made
  // there.
  const Variant shown = desc.toUI ? desc.toUI(property.value()) : property.value();
  // Limits count only when the value and both ends share one type, Int or Float. With a mixed
  // pair, or with a Double or Vector value, nothing is found outside and the value stays.
  const VariantPair& limits = desc.hardRange;
  bool outside = false;
  if (shown.type() == Variant::Type::Int && limits.first.type() == Variant::Type::Int &&
      limits.second.type() == Variant::Type::Int) {
    outside = shown.asInt() < limits.first.asInt() || shown.asInt() > limits.second.asInt();
  } else if (shown.type() == Variant::Type::Float && limits.first.type() == Variant::Type::Float &&
             limits.second.type() == Variant::Type::Float) {
    outside = shown.asFloat() < limits.first.asFloat() || shown.asFloat() > limits.second.asFloat();
  }
  // Values within the limits are not written back, which spares them the rounding of a trip to
  // shown units and back. A value outside is passed on as it is, and storedValueFromUI gives the
  // stored limit: -5 for areaIncExc.near, whose hard range starts at 0, ends as 0.
  if (outside) property.setValue(storedValueFromUI(desc, shown));
}

// Each property is judged alone, so a pair such as from and to is not put in order.
void clampAllToLimits(PropertyList& properties) {
  for (int32_t i = 0; i < properties.count(); ++i) clampToLimits(*properties.at(i));
}

void loadScatterParamBindings(PropertyList& properties, RendererPlugin* plugin, const PropertyCopyContext& context) {
  for (ScatterParamBinding& binding : scatterParamBindings()) {
    // Every scatter object's list is made from the same descriptions; a list
    // that is not is searched again rather than trusted.
    if (binding.propertyIndex < 0 || binding.propertyIndex >= properties.count() ||
        std::strcmp(properties.at(binding.propertyIndex)->desc().key.ptr(), binding.key.ptr()) != 0)
      binding.propertyIndex = indexOfKey(properties, binding.key);
    const KUtils::KeloParameterListDesc* parameters = paramListDescOf(plugin);
    // Another parameter list, or none, drops the remembered index. A name that is not found leaves
    // -1 and a null list behind, so it is looked up again at the next load, even for the same
    // plug-in type.
    if (binding.paramIndex < 0 || binding.paramListDesc != parameters) {
      binding.paramIndex = parameters ? findParamIndex(plugin, binding.paramName) : -1;
      binding.paramListDesc = binding.paramIndex >= 0 ? parameters : nullptr;
    }
    const std::function<int(int)> converter = binding.converter;
    Property* property = binding.propertyIndex >= 0 ? properties.at(binding.propertyIndex) : nullptr;
    // The property is null when the list lacks the key, and clampToLimits needs a real one, so a
    // true result has to mean that a property was there and was written.
    if (loadPropertyFromPluginParamIndex(context, property, plugin, binding.paramIndex, binding.component, converter))
      clampToLimits(*property);
  }
}

}  // namespace kldx
