// The twenty-seven declared properties of a fur object and the callbacks
// that show the settings of the chosen distribution and of curls.

#include <cfloat>
#include <cstddef>

#include "kldx/objects/fur.h"
#include "kldx/objects/object_properties.h"
#include "kldx/objects/property_callbacks.h"

namespace kldx {

namespace {

// The offset is taken within `KeloFurProperties`, not `KeloFur`, because the constructor of
// `KeloFurEx` hands over a pointer to exactly that part. A declared property must therefore be a
// member of that struct.
#define FUR_FIELD(key) #key, offsetof(KeloFurProperties, key)

// Builds the table from which the fur's properties are declared. The first pair given to `ranges`
// is the soft one, as the parameter of `upTo` says, and the second is the wider or equal limit;
// `none` leaves it out.
std::vector<PropertyRow> furRows() {
  const VariantPair none;
  const auto upTo = [](float soft) { return floatRange(0.0f, soft); };
  const VariantPair unbounded = floatRange(0.0f, FLT_MAX);
  const VariantPair unit = floatRange(0.0f, 1.0f);
  std::vector<PropertyRow> rows;
  rows.emplace_back(FUR_FIELD(enabled), boolValue(true));
  rows.push_back(PropertyRow(FUR_FIELD(length_base), floatValue(15.0f), "Length").ranges(upTo(30.0f), unbounded));
  rows.push_back(PropertyRow(FUR_FIELD(thickness_base), floatValue(0.2f), "Thickness").ranges(unit, unbounded));
  // Gravity is signed, so unlike most lengths and amounts here its range reaches below zero; the
  // default of -3 lies on that side.
  rows.push_back(PropertyRow(FUR_FIELD(gravity_base), floatValue(-3.0f), "Gravity").ranges(floatRange(-10.0f, 10.0f), none));
  rows.push_back(PropertyRow(FUR_FIELD(bend), floatValue(1.0f), "Bend").ranges(unit, unbounded));
  rows.push_back(PropertyRow(FUR_FIELD(taper), floatValue(0.0f), "Taper").ranges(unit, unit));
  // Both pairs start at 0.001 instead of 0, which keeps the scale above zero.
  rows.push_back(PropertyRow(FUR_FIELD(scale), floatValue(1.0f), "Fur scale")
                     .ranges(floatRange(0.001f, 10.0f), floatRange(0.001f, FLT_MAX)));
  rows.push_back(PropertyRow(FUR_FIELD(hair_knots), intValue(8), "Knots").ranges(intRange(2, 32), intRange(2, 128)));
  rows.push_back(PropertyRow(FUR_FIELD(dir_var), floatValue(0.2f), "Direction var.").ranges(upTo(2.0f), unbounded));
  rows.push_back(PropertyRow(FUR_FIELD(length_var), floatValue(0.2f), "Length var.").ranges(unit, unit));
  rows.push_back(PropertyRow(FUR_FIELD(thickness_var), floatValue(0.2f), "Thickness var.").ranges(unit, unit));
  rows.push_back(PropertyRow(FUR_FIELD(gravity_var), floatValue(0.2f), "Gravity var.").ranges(unit, unit));
  rows.push_back(PropertyRow(FUR_FIELD(curl_radius_var), floatValue(0.2f), "Curl radius var.").ranges(unit, unit));
  // The default 1 is the value of the "Per area" item added below; the two must be changed
  // together.
  rows.emplace_back(FUR_FIELD(distribution), intValue(1), "Distribution");
  rows.push_back(PropertyRow(FUR_FIELD(perFace), intValue(10), "Hairs per face").ranges(intRange(1, 100), intRange(1, 1000000)));
  rows.push_back(PropertyRow(FUR_FIELD(perArea), floatValue(20.0f), "Hairs per unit area")
                     .ranges(upTo(2.0f), floatRange(0.0f, 1000000.0f)));
  // The upper limit of 500 is the one `segmentBudget` clamps to. Raising it here alone would have
  // no effect on the amount of hair.
  rows.push_back(PropertyRow(FUR_FIELD(segmentLimit), intValue(50), "Segment limit (millions)")
                     .ranges(intRange(1, 100), intRange(1, 500)));
  rows.emplace_back(FUR_FIELD(generate_w_coord), boolValue(true), "Generate W-coordinate");
  rows.emplace_back(FUR_FIELD(curl_enabled), boolValue(false), "Curl");
  rows.push_back(PropertyRow(FUR_FIELD(curl_radius), floatValue(0.0f), "Curl radius").ranges(unit, unbounded));
  rows.push_back(PropertyRow(FUR_FIELD(curl_angle), floatValue(0.0f), "Number of curls").ranges(upTo(10.0f), unbounded));
  rows.emplace_back(FUR_FIELD(gravity_vector), vectorValue(0, 0, 1), "Gravity vector");
  // This row and the three after it are results: `regrowHair` writes them once all sources have
  // been handled.
  rows.push_back(PropertyRow(FUR_FIELD(stat_gen_time_sec), floatValue(0.0f), "Time to generate").unit("s"));
  rows.emplace_back(FUR_FIELD(stat_num_gen_strands), intValue(0), "Number of strands");
  rows.emplace_back(FUR_FIELD(stat_num_gen_segments), intValue(0), "Number of segments");
  rows.emplace_back(FUR_FIELD(stat_num_blases), intValue(0), "Number of BLASes");
  rows.push_back(PropertyRow(FUR_FIELD(debug_isolate_shard_idx), intValue(-1), "Isolate shard idx")
                     .ranges(intRange(-1, 31), intRange(-1, 31)));
  return rows;
}

#undef FUR_FIELD

constexpr PropertyHelpText kFurHelp[] = {
    {"segmentLimit",
     "A limit for the number of segments to generate for this fur object. The limit is evenly distributed between "
     "the source objects.\nFor example, with a limit of 50 million segments and 5 source objects, each source object "
     "will generate up to ~10 million segments."},
};

}  // namespace

// Runs for every fur that is constructed, as the constructor calls it for its group name. Only the
// call that makes the declaration goes on to set flags, enum items and callbacks.
KUtils::PooledStringRef createKeloFurPropertyDescs(PropertyDescriptionsManager& manager) {
  const std::vector<PropertyRow> rows = furRows();
  bool declaredNow = false;
  KUtils::PooledStringRef group = declareObjectKind(manager, "Fur", rows, declaredNow);
  // Later calls leave here; going on would add the two distribution items a second time.
  if (!declaredNow) return group;
  setHelpTexts(manager, group, kFurHelp);
  // Only true lengths are marked. The variations, such as `length_var`, run from 0 to 1 and are
  // plain factors, so they stay out of the list.
  for (const char* key : {"length_base", "thickness_base", "curl_radius"}) {
    manager.findDescription(group, key)->sceneLength = true;
  }
  // The keys are looked up by string and the result is used at once, so each must match a row of
  // `furRows`.
  for (const char* key : {"stat_gen_time_sec", "stat_num_gen_strands", "stat_num_gen_segments", "stat_num_blases"}) {
    manager.findDescription(group, key)->flags = PropertyDesc::ReadOnly;
  }
  // The assignment replaces the whole flag word, so both flags have to be given together.
  manager.findDescription(group, "debug_isolate_shard_idx")->flags =
      PropertyDesc::Transient | PropertyDesc::KeepOnReset;
  PropertyDesc* distribution = manager.findDescription(group, "distribution");
  distribution->addEnumItem("Per face", 0, "face");
  distribution->addEnumItem("Per area", 1, "area");
  // Shows the one density setting that belongs to the chosen item: 0 brings up hairs per face, 1
  // hairs per unit area. The numbers must agree with the items added above, and a third item would
  // hide both rows.
  distribution->onChanged = [](Property& p) {
    showSibling(p, "perFace", p.value().asInt() == 0);
    showSibling(p, "perArea", p.value().asInt() == 1);
  };
  // Curls are off by default, and their three settings appear together once they are switched on.
  manager.findDescription(group, "curl_enabled")->onChanged = [](Property& p) {
    for (const char* key : {"curl_radius", "curl_angle", "curl_radius_var"}) showSibling(p, key, p.value().asBool());
  };
  return group;
}

}  // namespace kldx
