/*
 * Builds two side-bar pages out of rows bound to options that are looked up by key in a property
 * list. Both page functions wrap the tab's first grid in a PanelPage cursor, open groups on it,
 * fill them through cursors of their own and finish with endOptionPage on the outer one. Rows
 * follow the order of the calls. The colour balance also hands its widgets back through
 * ColorCorrectionWidgets, and the environment page clears the old sun widgets out of the grid
 * before it adds its rollouts.
 */
#include "gui/panels/render/color_environment_panels.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QRadioButton>
#include <QSpacerItem>
#include <QToolButton>

#include <array>

#include "gui/color_corrections.h"
#include "gui/panels/panel_rows.h"
#include "gui/panels/side_pages.h"
#include "gui/property_links/panel_page.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/layout/tab.h"
#include "props/kldx_property.h"

namespace {

QString panelText(const char* text) { return QCoreApplication::translate("ColorEnvironmentPanels", text); }

using Place = OptionRowPlace;

// A checkable group bound to `key` across the page, and a page cursor on it.
PanelPage optionGroup(PropertyUILinksManager& links, PanelPage& page, kldx::PropertyList& options, const char* key) {
  // The group gets a cursor with its own row counter and link flags, so what a caller changes on
  // it, such as DisableInsteadOfHide in the colour balance, stays out of the neighbouring groups.
  PanelPage rows(links.linkGroupBox(page, options.find(key)));
  return rows;
}

// The colour balance's components in storage order, three per tone range:
// shadows, midtones, highlights, all.
constexpr std::array<const char*, 12> kColorBalanceKeys{
    "color_balance_shadows_r",    "color_balance_shadows_g",    "color_balance_shadows_b",
    "color_balance_midtones_r",   "color_balance_midtones_g",   "color_balance_midtones_b",
    "color_balance_highlights_r", "color_balance_highlights_g", "color_balance_highlights_b",
    "color_balance_all_r",        "color_balance_all_g",        "color_balance_all_b"};

// The tone range (0 all, 1 highlights, 2 midtones, 3 shadows) of the
// storage group.
constexpr std::array<int, 4> kRangeOfStorageGroup{3, 2, 1, 0};

// Puts the tone-range switch on top and the component rows below it, and records in `widgets`
// which row belongs to which range. The Active flag is cleared after all rows are linked, and the
// options' other flags are kept.
void fillColorBalance(PropertyUILinksManager& links, PanelPage& page, kldx::PropertyList& post,
                      ColorCorrectionWidgets& widgets) {
  // Must be set before the linkUI calls, which take this page: the row of an unavailable option
  // then stays in place, disabled, instead of vanishing.
  page.linkFlags |= DisableInsteadOfHide;
  auto* radios = new QWidget;
  radios->setObjectName(QStringLiteral("radioSwitch"));
  auto* line = new QHBoxLayout(radios);
  line->setSpacing(0);
  line->setContentsMargins(0, 0, 0, 0);
  // The number is the button's stretch factor. The four add up to 54, so "All" gets about 8/54 or
  // 15% of the width and "Highlights" 16/54 or 30%. The position in the table is the range number
  // that indexes rangeButtons and rangeRows, so its order must agree with kRangeOfStorageGroup.
  constexpr std::array<std::pair<const char*, int>, 4> kRanges{
      {{"All", 8}, {"Highlights", 16}, {"Midtones", 15}, {"Shadows", 15}}};
  for (size_t range = 0; range < kRanges.size(); ++range) {
    // Radio buttons under one parent exclude one another by default, so the shared `radios` parent
    // is what makes these four a single switch.
    auto* radio = new QRadioButton(panelText(kRanges[range].first), radios);
    line->addWidget(radio, kRanges[range].second);
    widgets.rangeButtons[range] = radio;
  }
  page.layout->addWidget(radios, static_cast<int>(page.row++), 0, 1, 2);
  widgets.rangeSwitch = radios;
  // The lists hold plain pointers, so a second fill must drop the widgets of the first before
  // adding its own.
  for (auto& rows : widgets.rangeRows) rows.clear();
  for (size_t index = 0; index < kColorBalanceKeys.size(); ++index) {
    kldx::Property* option = post.find(kColorBalanceKeys[index]);
    UIData* row = links.linkUI(page, option, 0, true);
    if (row == nullptr) continue;
    // Three consecutive keys form a storage group. Index 7, color_balance_highlights_g, gives 7 /
    // 3 = 2 and kRangeOfStorageGroup[2] = 1, the "Highlights" button; index 0 gives group 0 and
    // range 3, "Shadows".
    std::vector<QWidget*>& rangeRows = widgets.rangeRows[static_cast<size_t>(kRangeOfStorageGroup[index / 3])];
    // Label and editor are stored separately, so a range of three components holds up to six
    // widgets that must be shown or hidden together.
    if (row->label != nullptr) rangeRows.push_back(row->label);
    if (row->widget != nullptr) rangeRows.push_back(row->widget);
  }
  widgets.rangeButtons[0]->setChecked(true);
  // An explicit hide outlasts the showing of the parent, so the switch stays out of sight until
  // show is called on it, for which widgets.rangeSwitch keeps the pointer.
  radios->hide();
  // Usable only while the colour balance is on; the option list keeps
  // them so from then on.
  for (const char* key : kColorBalanceKeys)
    if (kldx::Property* option = post.find(key)) option->setFlags(option->flags() & ~kldx::Property::Active);
}

}  // namespace

// Groups stand on the page in the order they are opened here. Each group's rows go through the
// group's cursor; passing `page` to linkOptionRows instead would put them outside the checkable
// box.
void fillColorCorrectionsPage(PropertyUILinksManager& links, TirselTab& tab, kldx::PropertyList& post,
                              RecentFilesAndMenu* lutFiles, ColorCorrectionWidgets& widgets) {
  PanelPage page(tab.firstPageLayout());
  PanelPage exposure = optionGroup(links, page, post, "apply_exposure");
  linkOptionRows(links, exposure, post,
                 {{Place::Auto, "exposure"}, {Place::Auto, "hilight_burn"}, {Place::Auto, "contrast"}});
  PanelPage filmic = optionGroup(links, page, post, "apply_filmic");
  linkOptionRows(links, filmic, post,
                 {{Place::Auto, "filmic_type"},
                  {Place::Auto, "filmic_gamma"},
                  {Place::Auto, "hable_shoulder_strength"},
                  {Place::Auto, "hable_linear_strength"},
                  {Place::Auto, "hable_linear_angle"},
                  {Place::Auto, "hable_toe_strength"},
                  {Place::Auto, "hable_white_point"}});
  PanelPage lut = optionGroup(links, page, post, "apply_lut");
  linkOptionRows(links, lut, post, {{Place::Auto, "lut_amount"}});
  // Linked on its own to pass the recent-files menu along. The option list is split around this
  // call so that the path stays between lut_amount and lut_path_error.
  links.linkUI(lut, post.find("lut_path"), 0, true, lutFiles);
  linkOptionRows(links, lut, post, {{Place::Auto, "lut_path_error"}, {Place::Auto, "lut_colorspace"}});
  PanelPage bloom = optionGroup(links, page, post, "bloom_on");
  linkOptionRows(links, bloom, post,
                 {{Place::Auto, "bloom_intensity"}, {Place::Auto, "bloom_threshold"}, {Place::Auto, "bloom_iterations"}});
  PanelPage hsl = optionGroup(links, page, post, "hsl_correction_on");
  linkOptionRows(links, hsl, post,
                 {{Place::Auto, "hsl_correction_H"}, {Place::Auto, "hsl_correction_S"}, {Place::Auto, "hsl_correction_L"}});
  PanelPage balance = optionGroup(links, page, post, "color_balance_on");
  // This group has its own filler because its row widgets must be collected by tone range as they
  // are linked.
  fillColorBalance(links, balance, post, widgets);
  PanelPage white = optionGroup(links, page, post, "white_balance_on");
  linkOptionRows(links, white, post,
                 {{Place::Auto, "white_balance_temperature"},
                  {Place::Auto, "white_balance_tint"},
                  {Place::Auto, "white_balance_color"}});
  PanelPage chromatic = optionGroup(links, page, post, "chromatic_on");
  linkOptionRows(links, chromatic, post, {{Place::Auto, "chromatic_value"}});
  endOptionPage(page);
}

namespace {

// Three fog models one below the other, divided by plain separators. In each of them the enabling
// option is the one row without the `true` flag, and the separators inside the scatter fog are
// TiedSeparator entries; a new row should follow the same pattern.
void fillFog(PropertyUILinksManager& links, PanelPage& fog, kldx::PropertyList& o) {
  linkOptionRows(links, fog, o,
                 {{Place::Wide, "fog_enable"},
                  {Place::Auto, "fog_range_km", true},
                  {Place::Auto, "fog_height_meters", true},
                  {Place::Auto, "fog_start_meters", true},
                  {Place::Auto, "fog_max_opacity", true},
                  {Place::Auto, "fog_color", true},
                  {Place::Separator},
                  {Place::Wide, "fog_enable_2"},
                  {Place::Auto, "fog_range_km_2", true},
                  {Place::Auto, "fog_height_meters_2", true},
                  {Place::Auto, "fog_start_meters_2", true},
                  {Place::Auto, "fog_max_opacity_2", true},
                  {Place::Auto, "fog_color_2", true},
                  {Place::Separator},
                  {Place::Wide, "scatter_fog_enable"},
                  {Place::Auto, "scatter_fog_color", true},
                  {Place::Auto, "scatter_fog_distance_meters", true},
                  {Place::Auto, "scatter_fog_transparency", true},
                  {Place::Auto, "scatter_fog_emission", true},
                  {Place::Auto, "scatter_fog_height_meters", true},
                  {Place::TiedSeparator},
                  {Place::Auto, "scatter_fog_start_meters", true},
                  {Place::Auto, "scatter_fog_end_meters", true},
                  {Place::Auto, "scatter_fog_light_boost", true},
                  {Place::Auto, "scatter_fog_max_opacity", true},
                  {Place::TiedSeparator},
                  {Place::Wide, "scatter_fog_affect_sec_rays", true},
                  {Place::Wide, "scatter_fog_scatter_gi", true},
                  {Place::Wide, "scatter_fog_only_inf_direct_lights", true},
                  {Place::TiedSeparator},
                  {Place::Auto, "scatter_fog_tex_mode", true},
                  {Place::Auto, "scatter_fog_color_tex_mult", true},
                  {Place::Auto, "scatter_fog_emission_tex_mult", true},
                  {Place::Auto, "scatter_fog_tex_size_meters", true},
                  {Place::Auto, "scatter_fog_tex_num_iterations", true},
                  {Place::Auto, "scatter_fog_tex_exponent", true},
                  {Place::TiedSeparator},
                  {Place::Auto, "scatter_fog_tex_enable_ground_fog", true},
                  {Place::Auto, "scatter_fog_tex_ground_fog_distance", true},
                  {Place::Auto, "scatter_fog_tex_ground_fog_height", true},
                  {Place::Auto, "scatter_fog_tex_ground_fog_transition", true},
                  {Place::TiedSeparator},
                  {Place::Auto, "scatter_fog_raymarch_step_size_meters", true},
                  {Place::Auto, "scatter_fog_raymarch_cutoff", true},
                  {Place::Auto, "scatter_fog_raymarch_max_steps", true}});
}

}  // namespace

// Empties the tab's grid of the sun widgets first and then stacks the rollouts, so the order of
// the steps matters. Both sun pointers may be null. The caller must drop its `sunRollout` pointer
// afterwards, while `sunGroup` lives on inside the "Sun" rollout.
TirselTab* fillEnvironmentPage(PropertyUILinksManager& links, QWidget& page, kldx::PropertyList& o,
                               const EnvironmentFiles& files, QWidget* sunGroup, QToolButton* sunRollout) {
  TirselTab* tab = &sidePageTab(page);
  QGridLayout* grid = tab->firstPageLayout();
  // The sun's fold-out makes way for the "Sun" rollout, which takes its
  // group.
  if (sunRollout != nullptr) {
    // removeWidget takes the button out of the layout but does not destroy it; deleteLater does
    // that once control is back in the event loop, so a signal handler of the button may still be
    // running here.
    grid->removeWidget(sunRollout);
    sunRollout->deleteLater();
  }
  if (sunGroup != nullptr) grid->removeWidget(sunGroup);
  // A grid keeps its stretch factors by row number even after the widgets are gone. Left in place,
  // an old factor would pull the new rollouts apart.
  for (int row = 0; row < grid->rowCount(); ++row) grid->setRowStretch(row, 0);
  PanelPage content(grid);

  PanelPage sky = optionRollout(links, content, "Sky", true);
  linkOptionRows(links, sky, o, {{Place::Auto, "env_use_texture"}, {Place::Auto, "env_color"}});
  links.linkUI(sky, o.find("env_image_path"), 0, true, files.environments);
  linkOptionRows(links, sky, o,
                 {{Place::Wide, "env_image_path_error"},
                  {Place::Auto, "env_rgb_color_space"},
                  {Place::Left, "env_tex_flip_hor"},
                  {Place::Right, "env_clamp_tex_to_one"},
                  {Place::Auto, "env_tex_rotation"},
                  {Place::Auto, "env_intensity"}});

  // Added without linked options, since its content is a finished widget. The rollout is made even
  // when there is no sun group, which keeps the sequence of groups the same.
  QGridLayout* sun = links.addRollout(content, panelText("Sun"), false, QIcon(), nullptr);
  if (sunGroup != nullptr) {
    sun->addWidget(sunGroup, 1, 0, 1, 2, Qt::AlignTop);
    // Clears a hide that the group may still carry from its former place; otherwise the rollout
    // would open empty.
    sunGroup->show();
  }

  PanelPage clouds = optionRollout(links, content, "Clouds", false);
  linkOptionRows(links, clouds, o,
                 {{Place::Auto, "env_cloud_enable"},
                  {Place::Wide, "env_cloud_shadow_enable", true},
                  {Place::Wide, "env_cloud_improved_shading", true},
                  {Place::Auto, "env_cloud_density", true},
                  {Place::Auto, "env_cloud_variety", true},
                  {Place::Auto, "env_cloud_cirrus_amount", true},
                  {Place::Auto, "env_cloud_num_contrails", true},
                  {Place::Auto, "env_cloud_offset_x", true},
                  {Place::Auto, "env_cloud_offset_y", true},
                  {Place::Auto, "env_cloud_phase_x", true},
                  {Place::Auto, "env_cloud_phase_y", true},
                  {Place::Auto, "env_cloud_start", true},
                  {Place::Auto, "env_cloud_range", true}});
  PanelPage wind = optionRollout(links, content, "Wind", false);
  // Just the vegetation magnitude carries the `true` flag, standing right after
  // enable_wind_animation; angle and magnitude are plain rows.
  linkOptionRows(links, wind, o,
                 {{Place::Auto, "wind_angle"},
                  {Place::Auto, "wind_magnitude"},
                  {Place::Auto, "enable_wind_animation"},
                  {Place::Auto, "wind_magnitude_for_vegetation", true}});
  PanelPage fog = optionRollout(links, content, "Fog", false);
  fillFog(links, fog, o);
  PanelPage ambient = optionRollout(links, content, "Ambient settings", false);
  linkOptionRows(links, ambient, o,
                 {{Place::Auto, "ambient_color"},
                  {Place::Auto, "ambient_intensity"},
                  {Place::Auto, "enable_ao"},
                  {Place::Auto, "ao_occluded_color", true},
                  {Place::Auto, "ao_unoccluded_color", true},
                  {Place::Auto, "ao_radius", true},
                  {Place::Auto, "ao_distribution", true},
                  {Place::Left, "ao_invert", true},
                  {Place::Right, "ao_double_sided", true}});
  PanelPage background = optionRollout(links, content, "Background", false);
  linkOptionRows(links, background, o, {{Place::Auto, "bg_mode"}, {Place::Auto, "bg_color"}});
  // As with the sky image, the path is linked by itself so that it gets its own recent-files menu,
  // here the one for backgrounds.
  links.linkUI(background, o.find("bg_image_path"), 0, true, files.backgrounds);
  linkOptionRows(links, background, o,
                 {{Place::Wide, "bg_image_path_error"},
                  {Place::Auto, "bg_rgb_color_space"},
                  {Place::Auto, "bg_mapping"},
                  {Place::Auto, "bg_rotation"},
                  {Place::Wide, "bg_tex_flip_hor"},
                  {Place::Auto, "bg_fit"},
                  {Place::Auto, "bg_intensity"},
                  {Place::Wide, "bg_use_for_refr_and_mirror"}});
  endOptionPage(content);
  return tab;
}
