// The twenty declared properties of a decal, the ratio lock's setters and
// the callbacks that show and hide the dependent ones.

#include <cfloat>
#include <cstddef>

#include "kldx/objects/decal.h"
#include "kldx/objects/object_properties.h"
#include "kldx/objects/property_callbacks.h"

namespace kldx {

namespace {

// Makes the key string and the member offset from one token, so a property's key cannot drift away
// from the member it belongs to. Renaming a member of `Decal` therefore renames its key too, and
// the lookups by string below must follow.
#define DECAL_FIELD(key) #key, offsetof(Decal, key)

// Builds one row per property: key, offset, default value and, where given, a label. `ranges`
// takes two pairs, and the default-constructed `none` stands where a row gives no second pair.
std::vector<PropertyRow> decalRows() {
  const VariantPair none;
  const VariantPair side = floatRange(0.0f, 200.0f);
  const VariantPair positive = floatRange(0.0f, FLT_MAX);
  const VariantPair angle = floatRange(0.0f, 180.0f);
  std::vector<PropertyRow> rows;
  rows.emplace_back(DECAL_FIELD(enabled), boolValue(true));
  rows.emplace_back(DECAL_FIELD(exclusion_mode), boolValue(false), "Include mode");
  // The sides share the same first pair, 0 to 200, while the second pair only keeps them from
  // going negative.
  rows.push_back(PropertyRow(DECAL_FIELD(width), floatValue(50.0f)).ranges(side, positive));
  rows.push_back(PropertyRow(DECAL_FIELD(length), floatValue(50.0f)).ranges(side, positive));
  rows.emplace_back(DECAL_FIELD(_lock_width_length_ratio), boolValue(false), "Lock width/length ratio");
  rows.push_back(PropertyRow(DECAL_FIELD(height), floatValue(10.0f), "Projection depth").ranges(side, positive));
  // Held as a percentage and not as a fraction: 50 means half of the decal's height.
  rows.push_back(PropertyRow(DECAL_FIELD(height_offset), floatValue(0.0f), "Projection offset")
                     .ranges(floatRange(0.0f, 100.0f), none)
                     .unit(" %"));
  rows.push_back(PropertyRow(DECAL_FIELD(bend), floatValue(0.0f))
                     .ranges(floatRange(0.0f, 360.0f), floatRange(0.0f, 360.0f))
                     .shownAs(PropertyQuantity::AngleInDegrees));
  rows.push_back(PropertyRow(DECAL_FIELD(z_order), intValue(0), "Order").ranges(intRange(0, 100), none));
  rows.push_back(
      PropertyRow(DECAL_FIELD(normal_angle), floatValue(90.0f)).ranges(angle, angle).shownAs(PropertyQuantity::AngleInDegrees));
  rows.emplace_back(DECAL_FIELD(fade_on), boolValue(false), "Fade out");
  rows.push_back(PropertyRow(DECAL_FIELD(fade_angle), floatValue(90.0f), "Fade out angle")
                     .ranges(angle, angle)
                     .shownAs(PropertyQuantity::AngleInDegrees));
  rows.emplace_back(DECAL_FIELD(project_on_back), boolValue(true), "Back side");
  rows.emplace_back(DECAL_FIELD(displacement_ignore_original), boolValue(false), "Use only decal displacement");
  rows.emplace_back(DECAL_FIELD(decal_only_bump), boolValue(true), "Use only decal bump");
  // Held as a fraction, unlike the projection offset: the default 1.0 stands for the whole of the
  // surface's own bump and is shown as a percentage.
  rows.push_back(PropertyRow(DECAL_FIELD(orig_bump_amount), floatValue(1.0f), "Surface bump")
                     .ranges(floatRange(0.0f, 100.0f), floatRange(0.0f, 100.0f))
                     .shownAs(PropertyQuantity::FractionAsPercent));
  // On by default although the default path is empty. `fitToMask` therefore tests the path as well
  // as this switch before it treats the decal as having a mask.
  rows.emplace_back(DECAL_FIELD(_mask_enable), boolValue(true), "Mask");
  rows.emplace_back(DECAL_FIELD(_mask_invert), boolValue(false), "Invert");
  rows.emplace_back(DECAL_FIELD(_mask_use_alpha), boolValue(false), "Use alpha");
  rows.emplace_back(DECAL_FIELD(_mask_bitmap), stringValue(""), "Mask tex");
  return rows;
}

#undef DECAL_FIELD

constexpr PropertyHelpText kDecalHelp[] = {
    {"height_offset", "Offset of the decal projection in percent relative to the decal height."},
    {"bend", "The bend angle in degrees from 0 to 360."},
    {"z_order", "The z order of the decal. Highest order is on top."},
    {"normal_angle", "The angle between the decal normal and the geometry normal before fading starts."},
    {"fade_on", "Whether fading by normal angle is enabled."},
    {"fade_angle", "The normal angle to fade to."},
    {"project_on_back", "Whether to project the decal on the backs of surfaces."},
    {"displacement_ignore_original", "Check to ignore the original surface displacement."},
    {"decal_only_bump", "Check to ignore the original surface bump."},
    {"orig_bump_amount", "The amount of the surface's original bump that should be preserved."},
};

// Properties of the group belong to decals only.
DecalEx& decalOf(Property& p) { return *static_cast<DecalEx*>(p.owner()); }

}  // namespace

// Declares the decal's property group and returns its name. The rows are built on every call, but
// the help texts, file filters and callbacks below are attached only when `declareObjectKind`
// reports that this call made the declaration.
KUtils::PooledStringRef createDecalPropertyDescs(PropertyDescriptionsManager& manager) {
  const std::vector<PropertyRow> rows = decalRows();
  bool declaredNow = false;
  KUtils::PooledStringRef group = declareObjectKind(manager, "Decal", rows, declaredNow);
  // Without this return a later call would add the file filters to the same description again.
  if (!declaredNow) return group;
  setHelpTexts(manager, group, kDecalHelp);
  // These are the same three values that `applyAssetValues` converts from centimetres; the
  // projection offset is left out because it is relative. The result of `findDescription` is used
  // directly, so each key here must be one that `decalRows` declares.
  for (const char* key : {"width", "length", "height"}) manager.findDescription(group, key)->sceneLength = true;

  PropertyDesc* bitmap = manager.findDescription(group, "_mask_bitmap");
  // The accepted patterns are spelled out twice, here and in the dialog's filter string below, so
  // a new image format has to be added in both places.
  for (const char* filter : {"*.exr", "*.hdr", "*.png", "*.jpg", "*.jpeg"}) bitmap->addFileFilter(filter);
  bitmap->fileButtonText.assign("Load mask tex");
  bitmap->fileDialogCaption.assign("Open image file");
  // The two semicolons separate the dialog's choices: all five formats first, then the two HDR
  // ones alone.
  bitmap->fileDialogFilter.assign("Images (*.exr *.hdr *.png *.jpg *.jpeg);;HDR Images (*.exr *.hdr)");
  bitmap->noFileText.assign("<no mask tex>");
  bitmap->hoverPreview = false;

  // Width and length get setters of their own so that an edit reaches the decal object, which can
  // then take the ratio lock into account. The lambdas capture nothing and find their decal
  // through the property's owner. `decalOf` casts that owner without a check, so these setters
  // must not be attached to another kind's properties.
  manager.findDescription(group, "width")->setter = [](Property& p, const Variant& v) {
    decalOf(p).setWidthFromUI(v.asFloat());
  };
  manager.findDescription(group, "length")->setter = [](Property& p, const Variant& v) {
    decalOf(p).setLengthFromUI(v.asFloat());
  };
  // The angle matters only while fading is on, so its row follows the switch.
  manager.findDescription(group, "fade_on")->onChanged = [](Property& p) {
    showSibling(p, "fade_angle", p.value().asBool());
  };
  // The condition is negated: the amount of surface bump to keep has a meaning only when the
  // surface's bump is not ignored. With the default of true the row is hidden.
  manager.findDescription(group, "decal_only_bump")->onChanged = [](Property& p) {
    showSibling(p, "orig_bump_amount", !p.value().asBool());
  };
  // One switch governs all three dependent mask rows, so a further mask setting should be added to
  // this list to be hidden with them.
  manager.findDescription(group, "_mask_enable")->onChanged = [](Property& p) {
    for (const char* key : {"_mask_invert", "_mask_use_alpha", "_mask_bitmap"}) showSibling(p, key, p.value().asBool());
  };
  return group;
}

}  // namespace kldx
