/*
 * Decides which light properties are available and keeps coupled values consistent when one of
 * them changes. attachLightRules hooks two kinds of callback onto the property descriptions:
 * on-change rules, which work out availability again from the light's current values, and setters,
 * which store the new value themselves and then adjust a related one. A callback gets the property
 * and reaches its light and host through the owner, or a partner property by name. The
 * availability functions hold no state of their own, so they can be run in any situation where the
 * inputs may have moved. Figures of a loaded IES profile are first copied into properties, and the
 * shape rows are chosen from those.
 */
#include "kldx/lights/light_property_rules.h"

#include <algorithm>
#include <initializer_list>
#include <numbers>

#include "kldx/lights/ies/ies_profile_table.h"
#include "kldx/lights/light_properties.h"
#include "kldx/options/option_rules.h"

namespace kldx {
namespace {

using option_rules::attach;

// The reference of a power mode when the profile has none of its own.
constexpr float kRulesFourPiSquared = 39.47842f;
// Turns the spot angles, stored in radians, into the degrees in which attachHotspotPair measures
// its gap.
constexpr float kDegreesPerRadian = 180.0f / std::numbers::pi_v<float>;

LightPropertyOwner& ownerOf(const Property& p) { return LightPropertyOwner::of(p); }
Light& lightOf(const Property& p) { return ownerOf(p).light(); }

bool switchedOn(const Property* p) { return p->value().asBool(); }
int32_t integer(const Property* p) { return p->value().asInt(); }
float number(const Property* p) { return p->value().asFloat(); }

void setNumber(Property* p, float value) {
  Variant v;
  v.setFloat(value);
  p->setValue(v);
}

void show(Property* p, bool shown) { option_rules::setAvailable(*p, shown); }
void show(std::initializer_list<Property*> list, bool shown) {
  for (Property* p : list) show(p, shown);
}

// The portal flag counts for rectangles and meshes alone. One left set while the light has another
// type has no effect here, so callers need not test the type themselves.
bool isPortal(const Light& l) {
  const int32_t type = integer(l.type);
  return (type == LightRectangle || type == LightMesh) && switchedOn(l.simpleLightPortal);
}

void shadowOptions(Light& l) {
  // Relies on the numeric order of the light types: those numbered below the rectangle have no
  // body of their own to soften shadows, so the soft shadow options apply to them. Renumbering the
  // types would change which lights show these rows.
  const bool belowArea = integer(l.type) < LightRectangle;
  const bool soft = switchedOn(l.soft_shadows) && belowArea;
  show(l.shadowBias, switchedOn(l.shadows) && !isPortal(l));
  show(l.soft_shadows, belowArea);
  show(l.soft_illumination, soft && integer(l.type) == LightIES);
  show({l.area_speculars, l.shadowShape, l.shadowRadius0}, soft);
  // The two extra radii need shadow shape 0; with other shapes shadowRadius0 remains as the single
  // size.
  show({l.shadowRadius1, l.shadowRadius2}, soft && integer(l.shadowShape) == 0);
}

void textureAndColour(Light& l) {
  const bool textured = switchedOn(l.rect_has_texture) && switchedOn(l.use_texture);
  // Colour gives way to the texture on rectangles only, and both texture switches must be on.
  // Portals hide it regardless of texture.
  show(l.color, !(isPortal(l) || (integer(l.type) == LightRectangle && textured)));
  show(l.tex_resolution, switchedOn(l.is_disc) || textured);
}

void intensityVisibility(Light& l) {
  // In IES mode 0 the intensity is overwritten with the profile's integrated power, by
  // iesFileChanged and setIntensityMode, so it is not offered for editing.
  show(l.intensity, !((integer(l.type) == LightIES && integer(l.ies_intensity_mode) == 0) || isPortal(l)));
  updateIntensityDisplay(l);
}

void portal(Light& l) {
  intensityVisibility(l);
  textureAndColour(l);
  const bool portal = isPortal(l);
  show({l.invisible, l.doubleSided, l.shadows, l.use_global_light_level}, !portal);
  // The same condition as in shadowOptions. The line above has just shown shadowBias's parent
  // switch, but the bias itself also depends on that switch being on, so it is set separately.
  show(l.shadowBias, switchedOn(l.shadows) && !portal);
}

void sunPosition(Light& l) {
  const int32_t mode = integer(l.sun_position_mode);
  // Modes 2 and 3 take the sun from place and time, mode 1 from the two angles. Other modes hide
  // both sets.
  show({l.north_offset, l.geo_coordinates, l.date, l.time, l.time_zone, l.daylight_saving_time},
       mode == 2 || mode == 3);
  show({l.altitude, l.azimuth}, mode == 1);
}

// The profile's figures, zeros without a loaded profile.
struct ProfileFigures {
  int32_t shape = 0;
  float width = 0, length = 0, height = 0, diameter = 0;
  float prescribed = 0, integrated = 0, maximum = 0;
};

ProfileFigures figuresOf(const LightRuleHost& host) {
  const IESProfileSlot* slot = host.iesProfile();
  if (slot == nullptr) return {};
  // The values fill ProfileFigures by position, so this order must follow its declaration. Most
  // are floats, and a swapped pair would still compile.
  return {slot->shapeCode,       slot->width,           slot->length,        slot->height,
          slot->diameter,        slot->prescribedPower, slot->integratedPower, slot->maxIntensity};
}

void iesFileChanged(Property& changed) {
  LightPropertyOwner& owner = ownerOf(changed);
  LightRuleHost& host = owner.host();
  Light& l = owner.light();
  const KUtils::CharString& path = changed.value().asString();
  // Nothing held and nothing named: no reason to wait for the GPUs.
  if (!host.hasIESProfile() && path.length() == 0) return;
  host.replaceIESProfile(path.length() > 0 ? path.ptr() : "");
  // Read after the replacement, so the figures describe the new profile, or are zeros when none is
  // loaded. The properties below are then overwritten in either case and keep nothing of the
  // previous file.
  const ProfileFigures f = figuresOf(host);
  // Mode 0 follows the profile directly. In the other modes the intensity stays as it was when the
  // file changes.
  if (integer(l.type) == LightIES && integer(l.ies_intensity_mode) == 0) setNumber(l.intensity, f.integrated);
  l.ies_light_shape_file->setValue(Variant(f.shape));
  setNumber(l.ies_light_width_file, f.width);
  setNumber(l.ies_light_length_file, f.length);
  setNumber(l.ies_light_height_file, f.height);
  setNumber(l.ies_light_diameter_file, f.diameter);
  setNumber(l.ies_prescribed_power, f.prescribed);
  setNumber(l.ies_integrated_power, f.integrated);
  setNumber(l.ies_max_intensity, f.maximum);
  // Must come after ies_light_shape_file is set, because the visible dimensions are chosen from
  // that value.
  updateIESShapeVisibility(l);
}

// The reference a power mode keeps the intensity proportional to; 0 when
// the mode has none.
float modeReference(int32_t mode, const ProfileFigures& f) {
  // Modes 1 and 2 fall back to the constant when the profile gives no positive figure, so they
  // yield a usable reference even without a profile. Mode 3 has no fallback and gives 0, which
  // setIntensityMode takes as nothing to scale to.
  switch (mode) {
    case 1:
      return f.prescribed > 0 ? f.prescribed : kRulesFourPiSquared;
    case 2:
      return f.integrated > 0 ? f.integrated : kRulesFourPiSquared;
    case 3:
      return f.maximum > 0 ? f.maximum : 0.0f;
    default:
      return 0.0f;
  }
}

// Setter of ies_intensity_mode that carries the intensity's proportion over to the new mode. With
// a prescribed power of 1000 and a maximum of 2000, an intensity of 500 in mode 1 is a ratio of
// 0.5 and becomes 1000 in mode 3. Setting the mode it already has leaves the intensity alone, so a
// user's value is not rescaled.
void setIntensityMode(Property& mode, const Variant& value) {
  const int32_t before = integer(&mode);
  const int32_t after = value.asInt();
  if (before == after) return;
  Light& l = lightOf(mode);
  mode.setValue(value);
  const ProfileFigures f = figuresOf(ownerOf(mode).host());
  if (after == 0) {
    setNumber(l.intensity, f.integrated);
    return;
  }
  const float target = modeReference(after, f);
  // The new mode is already stored at this point; without a reference just the intensity is left
  // unchanged.
  if (target <= 0) return;
  const float reference = modeReference(before, f);
  // Leaving mode 0, or a mode whose reference is missing, there is no proportion to keep. The
  // ratio 1 then puts the intensity exactly at the new reference and avoids a division by zero.
  const float ratio = before == 0 || reference <= 0 ? 1.0f : number(l.intensity) / reference;
  setNumber(l.intensity, ratio * target);
}

// A start that passes its end drags the end along, and an end below its
// start drags the start down.
void attachRangePair(PropertyDescriptionsManager& m, const KUtils::PooledStringRef& g, const char* start,
                     const char* end) {
  if (PropertyDesc* d = m.findDescription(g, start)) {
    // The lambda keeps the pointer, not a copy of the name, so the names passed in must outlive
    // the descriptions; string literals do. With a range of 10 to 20, setting the start to 25
    // moves the end to 25, giving an empty range but not a reversed one.
    d->setter = [end](Property& p, const Variant& v) {
      p.setValue(v);
      Property* other = option_rules::sibling(p, end);
      if (v.asFloat() > number(other)) other->setValue(v);
    };
  }
  if (PropertyDesc* d = m.findDescription(g, end)) {
    d->setter = [start](Property& p, const Variant& v) {
      p.setValue(v);
      Property* other = option_rules::sibling(p, start);
      if (number(other) > v.asFloat()) other->setValue(v);
    };
  }
}

// Hotspot and falloff keep 3 units apart (degrees for spots), the one not
// edited moving; `scale` turns stored values into those units and `limit`
// caps the moved value.
void attachHotspotPair(PropertyDescriptionsManager& m, const KUtils::PooledStringRef& g, const char* hotspot,
                       const char* falloff, float scale, float limit) {
  // Builds the setter for either side: sign 1 when the partner must lie above the edited value, -1
  // when it must lie below.
  const auto keepApart = [scale, limit](const char* other, float sign) {
    return [other, sign, scale, limit](Property& p, const Variant& v) {
      p.setValue(v);
      Property* partner = option_rules::sibling(p, other);
      const float edited = v.asFloat() * scale;
      const float moved = number(partner) * scale;
      // A hotspot set to 40 degrees with the falloff at 41 leaves a gap of 1, so the falloff moves
      // to 43. The clamp wins over the gap: a falloff set to 2 puts the hotspot at 0, not -1.
      // Dividing by the scale returns to stored units.
      if ((moved - edited) * sign < 3) setNumber(partner, std::clamp(edited + 3 * sign, 0.0f, limit) / scale);
    };
  };
  if (PropertyDesc* d = m.findDescription(g, hotspot)) d->setter = keepApart(falloff, 1);
  if (PropertyDesc* d = m.findDescription(g, falloff)) d->setter = keepApart(hotspot, -1);
}

Variant scaled(const Variant& v, float factor) {
  Variant out;
  out.setFloat(v.asFloat() * factor);
  return out;
}

}  // namespace

void updateIntensityDisplay(Light& l) {
  int32_t index = 0;
  // IES lights ignore `quantity`: their mode picks display 6 for mode 0, 5 for mode 3 and 7
  // otherwise. Other lights use quantities 1 to 4 as the index itself, and anything else shows as
  // 0.
  if (integer(l.type) == LightIES) {
    const int32_t mode = integer(l.ies_intensity_mode);
    index = mode == 0 ? 6 : mode == 3 ? 5 : 7;
  } else if (const int32_t quantity = integer(l.quantity); quantity >= 1 && quantity <= 4) {
    index = quantity;
  }
  l.intensity->setDisplayMode(index);
}

void updateSkyPropertyVisibility(Light& l, bool environmentIsSkyTexture) {
  // Without a sky texture the sky model itself is hidden too, so the model is not even consulted.
  if (!environmentIsSkyTexture) {
    show({l.sky_model, l.ground_albedo, l.horiz_illum, l.blend_angle, l.horizon_offset, l.turbidity, l.ozone}, false);
    return;
  }
  const int32_t model = integer(l.sky_model);
  show({l.sky_model, l.ground_albedo, l.blend_angle, l.horizon_offset}, true);
  show(l.horiz_illum, model == 1 || model == 2);
  // Model 4, which addDefaultSun chooses, hides these two as well as horiz_illum.
  show({l.turbidity, l.ozone}, model != 4);
}

void updateIESShapeVisibility(Light& l) {
  const bool override = switchedOn(l.ies_override_file_shape);
  // The shape code comes from the user's property when overriding, else from the file's. Code 9
  // needs width, length and height; code 6 needs width and diameter; code 0 needs none.
  const int32_t a = integer(override ? l.ies_light_shape : l.ies_light_shape_file);
  const bool w = a == 1 || (a >= 6 && a <= 16);
  const bool len = a == 1 || a == 5 || (a >= 7 && a <= 13) || a == 16;
  const bool h = a == 4 || (a >= 9 && a <= 13) || a == 15 || a == 16;
  const bool d = a >= 2 && a <= 6;
  // Applied to both sets of rows with opposite flags, so one set is hidden completely while the
  // other shows the dimensions its shape needs.
  const auto showSet = [&](Property* shape, Property* width, Property* length, Property* height, Property* diameter,
                           bool active) {
    show(shape, active);
    show(width, active && w);
    show(length, active && len);
    show(height, active && h);
    show(diameter, active && d);
  };
  showSet(l.ies_light_shape, l.ies_light_width, l.ies_light_length, l.ies_light_height, l.ies_light_diameter,
          override);
  showSet(l.ies_light_shape_file, l.ies_light_width_file, l.ies_light_length_file, l.ies_light_height_file,
          l.ies_light_diameter_file, !override);
}

void attachLightRules(PropertyDescriptionsManager& m, const KUtils::PooledStringRef& g) {
  // The rule is attached to each property that shadowOptions reads directly. A new input to a
  // condition there needs its key added here, or the rows go stale when it changes.
  attach(m, g, {"type", "shadows", "soft_shadows", "shadowShape"}, [](Property& p) { shadowOptions(lightOf(p)); });
  attach(m, g, {"quantity"}, [](Property& p) { updateIntensityDisplay(lightOf(p)); });
  attach(m, g, {"affectDiffuse"}, [](Property& p) { show(lightOf(p).diffuse_contribution, switchedOn(&p)); });
  attach(m, g, {"affectSpecular"}, [](Property& p) { show(lightOf(p).specular_contribution, switchedOn(&p)); });
  attach(m, g, {"use_texture", "rect_has_texture"}, [](Property& p) { textureAndColour(lightOf(p)); });
  attach(m, g, {"sky_model"}, [](Property& p) {
    updateSkyPropertyVisibility(lightOf(p), ownerOf(p).host().environmentIsSkyTexture());
  });
  attach(m, g, {"sun_position_mode"}, [](Property& p) { sunPosition(lightOf(p)); });
  attach(m, g, {"decay_type"}, [](Property& p) { show(lightOf(p).decay_start, integer(&p) != 0); });
  attach(m, g, {"near_attenuation"}, [](Property& p) {
    show({lightOf(p).near_attenuation_start, lightOf(p).near_attenuation_end}, switchedOn(&p));
  });
  attach(m, g, {"far_attenuation"}, [](Property& p) {
    show({lightOf(p).far_attenuation_start, lightOf(p).far_attenuation_end}, switchedOn(&p));
  });
  attach(m, g, {"shape_type"}, [](Property& p) { show(lightOf(p).rect_aspect, integer(&p) != 0); });
  attach(m, g, {"barnDoor"}, [](Property& p) {
    const Light& l = lightOf(p);
    show({l.barnDoorLeft, l.barnDoorRight, l.barnDoorTop, l.barnDoorBottom}, switchedOn(&p));
  });
  attach(m, g, {"useDecayRegions"}, [](Property& p) {
    const Light& l = lightOf(p);
    show({l.startDistance1, l.endDistance1, l.startDistance2, l.endDistance2, l.startDistance3, l.endDistance3},
         switchedOn(&p));
  });
  attach(m, g, {"ies_file"}, iesFileChanged);
  attach(m, g, {"ies_intensity_mode"}, [](Property& p) { intensityVisibility(lightOf(p)); });
  attach(m, g, {"ies_override_file_shape", "ies_light_shape"},
         [](Property& p) { updateIESShapeVisibility(lightOf(p)); });
  // A disc takes both extents from u_size, as computeShapeFrame does, so v_size has no use.
  // Texture resolution also depends on this switch.
  attach(m, g, {"is_disc"}, [](Property& p) {
    Light& l = lightOf(p);
    show(l.v_size, !switchedOn(&p));
    textureAndColour(l);
  });
  attach(m, g, {"simpleLightPortal"}, [](Property& p) { portal(lightOf(p)); });

  // Stored sizes are half extents while the panel shows full ones: a stored 1.5 appears as 3, and
  // an entered 3 is stored as 1.5. The two factors must stay reciprocal, or a value would drift
  // with each edit.
  for (const char* key : {"u_size", "v_size"}) {
    if (PropertyDesc* d = m.findDescription(g, key)) {
      d->toUI = [](const Variant& v) { return scaled(v, 2); };
      d->fromUI = [](const Variant& v) { return scaled(v, 0.5f); };
    }
  }
  attachRangePair(m, g, "near_attenuation_start", "near_attenuation_end");
  attachRangePair(m, g, "far_attenuation_start", "far_attenuation_end");
  attachHotspotPair(m, g, "hotspot_spot", "fallsize_spot", kDegreesPerRadian, 180);
  // These values are already in the units of the gap, and the float maximum leaves the moved value
  // without a practical upper limit.
  attachHotspotPair(m, g, "hotspot_direct", "fallsize_direct", 1, std::numeric_limits<float>::max());
  // The setter adjusts the intensity, while the on-change rule attached above for the same key
  // handles its availability and display.
  if (PropertyDesc* d = m.findDescription(g, "ies_intensity_mode")) d->setter = setIntensityMode;
}

}  // namespace kldx
