// The ten declared properties of a clipper and the callbacks that show and
// hide the dependent ones.

#include <cstddef>

#include "clipper.h"
#include "kldx/objects/object_properties.h"
#include "kldx/objects/property_callbacks.h"

namespace kldx {

namespace {

// Gives a row its key text and the offset of the member with that name, counted from the start of
// Clipper, so one spelling ties both together; a key without a matching member does not compile.
#define CLIPPER_FIELD(key) #key, offsetof(Clipper, key)

std::vector<PropertyRow> clipperRows() {
  std::vector<PropertyRow> rows;
  rows.emplace_back(CLIPPER_FIELD(enabled), boolValue(true));
  rows.emplace_back(CLIPPER_FIELD(enable_mesh), boolValue(false), "Mesh mode");
  rows.emplace_back(CLIPPER_FIELD(exclusion_mode), boolValue(true), "Exclude mode");
  rows.emplace_back(CLIPPER_FIELD(affect_light), boolValue(true), "Affect lighting");
  rows.emplace_back(CLIPPER_FIELD(clip_lights), boolValue(true), "Clip light's geometry");
  rows.emplace_back(CLIPPER_FIELD(only_camera_rays), boolValue(false), "Camera rays only");
  rows.emplace_back(CLIPPER_FIELD(invert_inside), boolValue(false), "Subtract");
  rows.emplace_back(CLIPPER_FIELD(use_obj_mtl), boolValue(true), "Use object material");
  rows.emplace_back(CLIPPER_FIELD(set_material_id), boolValue(false), "Set material ID");
  rows.push_back(PropertyRow(CLIPPER_FIELD(material_id), intValue(1), "Material ID")
                     .ranges(intRange(0, 999), intRange(0, 999)));
  return rows;
}

#undef CLIPPER_FIELD

// "Material ID" applies only with the object's material and its own ID.
void showMaterialId(Property& changed) {
  // Both switches must be on; with their defaults, true and false, the ID stays hidden.
  const bool shown = siblingBool(changed, "use_obj_mtl") && siblingBool(changed, "set_material_id");
  showSibling(changed, "material_id", shown);
}

}  // namespace

KUtils::PooledStringRef createClipperPropertyDescs(PropertyDescriptionsManager& manager) {
  const std::vector<PropertyRow> rows = clipperRows();
  bool declaredNow = false;
  KUtils::PooledStringRef group = declareObjectKind(manager, "Clipper", rows, declaredNow);
  // Help text and callbacks are attached by the call that declares the group; a later call finds
  // it declared and returns here.
  if (!declaredNow) return group;
  manager.findDescription(group, "invert_inside")
      ->setHelpText("When this is enabled subtract the mesh volume (clip what is inside),\n"
                    "otherwise intersect it (clip what is outside).");
  // The material ID depends on this switch too, so it is evaluated again: turning use_obj_mtl off
  // must hide it even while set_material_id is still true.
  manager.findDescription(group, "use_obj_mtl")->onChanged = [](Property& p) {
    showSibling(p, "set_material_id", p.value().asBool());
    showMaterialId(p);
  };
  manager.findDescription(group, "set_material_id")->onChanged = showMaterialId;
  // Inside and outside need a volume, which a plane clipper lacks, so the "Subtract" switch shows
  // in mesh mode.
  manager.findDescription(group, "enable_mesh")->onChanged = [](Property& p) {
    showSibling(p, "invert_inside", p.value().asBool());
  };
  return group;
}

}  // namespace kldx
