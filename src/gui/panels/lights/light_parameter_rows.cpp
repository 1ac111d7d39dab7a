/*
 * Describes a light panel's rows as ordered lists of plain entries, without making a widget. Small
 * helpers each fill one entry, group functions string entries together, and the two public
 * functions choose among them by type number. lightParameterEntries gives the basic rows and
 * lightAdvancedLayout the advanced ones, either in one box or split into pages. Nothing is kept
 * between calls, so a light whose type or texture state changes needs its lists made again.
 */
#include "gui/panels/lights/light_parameter_rows.h"

#include <QCoreApplication>

namespace {

// The entry keeps the pointer and not a copy of the text. The callers here pass string literals,
// which live as long as the program.
LightRowEntry lightRow(const char* key, LightRowPlace place = LightRowPlace::Auto, bool sharesRow = false) {
  LightRowEntry entry;
  entry.key = key;
  entry.place = place;
  entry.sharesRow = sharesRow;
  return entry;
}

LightRowEntry lightIndented(const char* key, LightRowPlace place = LightRowPlace::Auto) {
  LightRowEntry entry = lightRow(key, place);
  entry.indented = true;
  return entry;
}

// `key`'s row led by the check box of `checkKey`.
LightRowEntry lightCheckedRow(const char* checkKey, const char* key) {
  // The check box's key comes first and the field's second: ("shadows", "shadowBias") gives an
  // indented shadowBias row with the shadows box in front.
  LightRowEntry entry = lightIndented(key);
  entry.checkKey = checkKey;
  return entry;
}

// A separator's key stays null, so code that walks the rows must look at kind before it reads key.
LightRowEntry lightSeparator() {
  LightRowEntry entry;
  entry.kind = LightRowEntry::Separator;
  return entry;
}

void appendLightRows(std::vector<LightRowEntry>& to, std::initializer_list<LightRowEntry> rows) {
  to.insert(to.end(), rows.begin(), rows.end());
}

// Types 3 to 5 are the ones lightTypeName calls Max Point, Max Spot and Max Direct. They share the
// projector, attenuation and shadow shape rows.
bool secondFamilyLight(int type) { return type >= 3 && type <= 5; }

// The barn door and decay region groups of a spot light.
std::vector<LightRowEntry> spotBarnDoorRows() {
  return {lightRow("barnDoor"), lightRow("barnDoorLeft"), lightRow("barnDoorRight"), lightRow("barnDoorTop"),
          lightRow("barnDoorBottom")};
}
std::vector<LightRowEntry> spotDecayRegionRows() {
  return {lightRow("useDecayRegions"), lightRow("startDistance1"), lightRow("endDistance1"), lightRow("startDistance2"),
          lightRow("endDistance2"),    lightRow("startDistance3"), lightRow("endDistance3")};
}
std::vector<LightRowEntry> attenuationRows() {
  return {lightRow("near_attenuation", LightRowPlace::Check), lightIndented("near_attenuation_start"),
          lightIndented("near_attenuation_end"),              lightRow("far_attenuation", LightRowPlace::Check),
          lightIndented("far_attenuation_start"),             lightIndented("far_attenuation_end")};
}
std::vector<LightRowEntry> shadowShapeRows() {
  return {lightRow("shadowShape"), lightRow("shadowRadius0"), lightRow("shadowRadius1"), lightRow("shadowRadius2")};
}

// The rows every type has in the advanced view.
std::vector<LightRowEntry> commonAdvancedRows(int type, bool hasTexture) {
  std::vector<LightRowEntry> rows{lightCheckedRow("shadows", "shadowBias"),
                                  lightCheckedRow("affectDiffuse", "diffuse_contribution"),
                                  lightCheckedRow("affectSpecular", "specular_contribution")};
  // Each type listed here also passes the globalLevel test, so an affectReflections entry that
  // shares its row is followed by the use_global_light_level entry it shares with. A type added
  // here that fails that test would get a row of its own.
  const bool reflections = type == 7 || type == 8 || type == 11;
  const bool globalLevel = type != 10;
  if (reflections) rows.push_back(lightRow("affectReflections", LightRowPlace::Check, globalLevel));
  // Sits in the second column even where no reflections box precedes it, as for types 0 to 6.
  if (globalLevel) rows.push_back(lightRow("use_global_light_level", LightRowPlace::Value));
  if (type == 7 || type == 11) {
    rows.push_back(lightRow("simpleLightPortal"));
    if (hasTexture) rows.push_back(lightRow("tex_resolution"));
  }
  if (type >= 0 && type <= 6) {
    // Only type 6 shares this row, because only type 6 gets the soft_illumination entry next. The
    // two tests must stay alike, or the flag would pull area_speculars onto the row.
    rows.push_back(lightRow("soft_shadows", LightRowPlace::Check, type == 6));
    if (type == 6) rows.push_back(lightRow("soft_illumination", LightRowPlace::Value));
    rows.push_back(lightRow("area_speculars"));
  }
  return rows;
}

}  // namespace

// The order of the entries is the order of the rows, and an entry with sharesRow set must be
// followed at once by its partner. Types without a case, such as 0, 2 and 9, give an empty list.
std::vector<LightRowEntry> lightParameterEntries(int type, bool hasTexture) {
  std::vector<LightRowEntry> rows;
  switch (type) {
    case 1:
      appendLightRows(rows, {lightRow("coneAngle"), lightRow("penumbraAngle"), lightRow("falloffType"),
                             lightRow("decay"), lightRow("dropOff"), lightRow("shadowRadius")});
      break;
    case 3:
      appendLightRows(rows, {lightRow("decay_type"), lightRow("decay_start")});
      break;
    case 4:
    case 5:
      // Types 4 and 5 show the same rows, but each stores its hotspot and falloff under keys of
      // its own, so the key is picked by type.
      appendLightRows(rows, {lightRow("shape_type"), lightRow(type == 4 ? "hotspot_spot" : "hotspot_direct"),
                             lightRow(type == 4 ? "fallsize_spot" : "fallsize_direct"), lightRow("rect_aspect"),
                             lightRow("overshoot", LightRowPlace::Value), lightSeparator(), lightRow("decay_type"),
                             lightRow("decay_start")});
      break;
    case 6:
      // "Override shape" needs more than the captions' column: it spans the
      // row, and the shape it chooses sits in the fields' column below it.
      appendLightRows(rows, {lightRow("ies_file"), lightRow("ies_intensity_mode"),
                             lightRow("ies_override_file_shape", LightRowPlace::Wide),
                             lightRow("ies_light_shape", LightRowPlace::Value)});
      for (const char* key : {"ies_light_width", "ies_light_length", "ies_light_height", "ies_light_diameter",
                              "ies_light_shape_file", "ies_light_width_file", "ies_light_length_file",
                              "ies_light_height_file", "ies_light_diameter_file"})
        rows.push_back(lightRow(key));
      break;
    case 7:
      // The box shares its row only when use_texture follows; without a texture the next entry is
      // invisible, which starts a row of its own together with doubleSided.
      rows.push_back(lightRow("is_disc", LightRowPlace::Check, hasTexture));
      if (hasTexture) rows.push_back(lightRow("use_texture", LightRowPlace::Value));
      appendLightRows(rows, {lightRow("invisible", LightRowPlace::Check, true),
                             lightRow("doubleSided", LightRowPlace::Value), lightRow("u_size"), lightRow("v_size"),
                             lightRow("directional")});
      break;
    case 8:
      appendLightRows(rows, {lightRow("invisible", LightRowPlace::Check), lightRow("radius")});
      break;
    case 10: {
      // This entry stands for no property: its key stays null and its kind alone tells the panel
      // what to put between the time and time zone rows.
      LightRowEntry keys;
      keys.kind = LightRowEntry::SunKeys;
      appendLightRows(rows, {lightRow("size_multiplier"), lightRow("color_mode"), lightSeparator(),
                             lightRow("sun_position_mode"), lightRow("north_offset"), lightRow("geo_coordinates"),
                             lightRow("date"), lightRow("time"), keys, lightRow("time_zone"),
                             lightRow("daylight_saving_time", LightRowPlace::Wide), lightRow("altitude"),
                             lightRow("azimuth"), lightSeparator(), lightRow("invisible")});
      break;
    }
    case 11:
      appendLightRows(rows, {lightRow("invisible", LightRowPlace::Check, true),
                             lightRow("doubleSided", LightRowPlace::Value)});
      break;
    default:
      break;
  }
  return rows;
}

// For type 1 without details the box holds a separator, 5 barn door rows, a separator, 7 decay
// region rows, a separator and 6 common rows, 21 entries in all. With details the box is empty and
// the same rows fill three pages.
LightAdvancedLayout lightAdvancedLayout(int type, bool hasTexture, bool details) {
  LightAdvancedLayout layout;
  std::vector<LightRowEntry>& box = layout.inBox;
  // Sends one group of rows to its place. In the details view it becomes a page with a translated
  // heading and an icon; otherwise it joins the box behind a separator, and the heading and icon
  // are not used.
  const auto group = [&](const char* heading, const char* icon, std::vector<LightRowEntry> rows) {
    if (details) {
      layout.pages.push_back(
          {QCoreApplication::translate("TirselLightWidget", heading), QString::fromLatin1(icon), std::move(rows)});
      return;
    }
    box.push_back(lightSeparator());
    box.insert(box.end(), rows.begin(), rows.end());
  };
  if (type == 1) {
    group("Barn door settings", ":/res/icons/barn_door_icon.svg", spotBarnDoorRows());
    group("Decay regions settings", ":/res/icons/decay_regions_icon.svg", spotDecayRegionRows());
    // Divides the last group from the common rows that follow in the box. In the details view
    // those rows go to a page, so there is nothing to divide.
    if (!details) box.push_back(lightSeparator());
  } else if (secondFamilyLight(type)) {
    // The projector rows go straight into the box and not through group, so they stay there in
    // both views.
    appendLightRows(box, {lightSeparator(), lightRow("projector_tex_filepath"), lightRow("projector_tex_gamma")});
    group("Attenuation settings", ":/res/icons/attenuation_icon.svg", attenuationRows());
    group("Shadow settings", ":/res/icons/shadows_icon.svg", shadowShapeRows());
    if (!details) box.push_back(lightSeparator());
  } else if (type == 6) {
    appendLightRows(box,
                    {lightRow("ies_prescribed_power"), lightRow("ies_integrated_power"), lightRow("ies_max_intensity")});
  }
  // The common rows come last in either view, so the details view has at least this one page for
  // any type, even an unknown one.
  std::vector<LightRowEntry> common = commonAdvancedRows(type, hasTexture);
  if (details)
    layout.pages.push_back({QCoreApplication::translate("TirselLightWidget", "Advanced settings"),
                            QStringLiteral(":/res/icons/post_processing_settings.svg"), std::move(common)});
  else
    box.insert(box.end(), common.begin(), common.end());
  return layout;
}
