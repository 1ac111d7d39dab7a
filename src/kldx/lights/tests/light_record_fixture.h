#pragma once
// Lights made for the GPU record and light list tests: property setters and
// a light that is rendered as it stands.

#include "../../../tests/variant_values.h"
#include "light_scene_fixture.h"

namespace kldx_test {

inline void set(kldx::Property* p, float v) { p->setValue(kldx::testing_values::floatValue(v)); }
inline void set(kldx::Property* p, int32_t v) { p->setValue(kldx::Variant(v)); }
inline void set(kldx::Property* p, bool v) { p->setValue(kldx::Variant(v)); }
inline void setColour(kldx::Property* p, float r, float g, float b) {
  p->setValue(kldx::testing_values::colorValue(r, g, b));
}

// A light of `type`: enabled, white, intensity 1 in the light's own units
// (quantity 0), full diffuse and specular, every other switch off.
inline kldx::LightEx& renderedLight(FakeLightScene& scene, int32_t type) {
  kldx::LightEx& l = scene.newLight();
  set(l.type, type);
  set(l.enabled, true);
  setColour(l.color, 1, 1, 1);
  set(l.intensity, 1.0f);
  set(l.quantity, int32_t{0});
  for (kldx::Property* p : {l.shadows, l.soft_shadows, l.soft_illumination, l.area_speculars, l.invisible,
                            l.affectReflections, l.noDecay, l.doubleSided, l.simpleLightPortal, l.ignoreLightNormals,
                            l.use_global_light_level, l.use_texture, l.is_disc}) {
    set(p, false);
  }
  set(l.affectDiffuse, true);
  set(l.diffuse_contribution, 1.0f);
  set(l.affectSpecular, true);
  set(l.specular_contribution, 1.0f);
  return l;
}

}  // namespace kldx_test
