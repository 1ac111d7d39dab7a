/*
 * Builds the Render page in two steps that have to run in order. buildRenderSettingsTab puts the
 * radio switch in the tab's header and returns a record of its widgets; fillRenderSettingsPages
 * then takes that record and fills both pages with rows for options picked by key from the
 * renderer's property list. The two fill functions write into the same record, each to its own
 * slot of the reservoir arrays, and those slot numbers are also the page numbers the radio switch
 * passes to setCurrentPage. buildClayModeGroup stands apart and puts its rows into a grid passed
 * in by the caller.
 */
#include "gui/panels/render/render_settings_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStackedWidget>

#include "gui/panels/panel_rows.h"
#include "gui/panels/side_pages.h"
#include "gui/property_links/panel_page.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/layout/tab.h"
#include "props/kldx_property.h"

namespace {

// Free functions have no tr() of their own, so the translation context is named here; a text
// without a translation comes back unchanged.
QString renderText(const char* text) { return QCoreApplication::translate("RenderSettingsPanel", text); }

using Place = OptionRowPlace;

// The orange warning that stands for the reservoir rows on several
// devices: shown while the page's reservoir switch is checked.
QLabel* reservoirWarning(PanelPage& page, UIData* reservoirSwitch) {
  // Made without a parent: adding it to the page's grid below gives it one.
  auto* label = new QLabel(renderText("[Reservoir REsampling not supported on multiple GPUs]"));
  label->setStyleSheet(QStringLiteral("color: orange"));
  label->setWordWrap(true);
  // Hidden explicitly, so that showing the page does not show the label with it.
  label->hide();
  // Takes a whole grid row, and page.row moves on with it, so that rows linked afterwards land
  // below the label and not on top of it.
  page.layout->addWidget(label, static_cast<int>(page.row++), 0, 1, 2);
  // A missing row, or one whose widget is no check box, gets no connection. The label is the
  // connection's context object, so the connection ends when the label is deleted.
  if (reservoirSwitch != nullptr)
    if (auto* box = qobject_cast<QCheckBox*>(reservoirSwitch->widget))
      QObject::connect(box, &QCheckBox::stateChanged, label, [label](int state) { label->setVisible(state != 0); });
  return label;
}

// Null for a missing row as well as for a row whose widget is no button, so the callers can pass
// on a linked row unchecked.
QAbstractButton* buttonOf(UIData* row) { return row != nullptr ? qobject_cast<QAbstractButton*>(row->widget) : nullptr; }

// The lighting rows are linked in separate calls because the part in the middle depends on the
// device count; the other rollouts take their rows in one call each.
void fillAdvancedPage(PropertyUILinksManager& links, PanelPage& page, kldx::PropertyList& o, int deviceCount,
                      RenderSettingsTab& tab) {
  PanelPage rendering = optionRollout(links, page, "Rendering", true);
  linkOptionRows(links, rendering, o,
                 {{Place::Auto, "noise_threshold"},
                  {Place::Auto, "num_total_bounces"},
                  {Place::Auto, "firefly_filter"},
                  {Place::Left, "firefly_filter_weighted", true},
                  {Place::Right, "firefly_filter_large"},
                  {Place::Wide, "animated_noise_pattern"},
                  {Place::Wide, "enable_rr_termination"},
                  {Place::Auto, "rr_min_term_prob", true},
                  {Place::Auto, "rr_max_term_prob", true},
                  {Place::Wide, "enable_dlss_full_refl"}});
  // A Pair entry names two options that share a row, the switch first and its value second, as
  // enable_gi with num_gi_bounces.
  PanelPage lighting = optionRollout(links, page, "Lighting", true);
  // The returned rows are kept for the sake of the last one: use_rtxdi has to stay at the end of
  // this list, because back() below picks it by position and not by key.
  const std::vector<UIData*> lightingRows =
      linkOptionRows(links, lighting, o,
                     {{Place::Pair, "enable_gi", true, "num_gi_bounces"},
                      {Place::Auto, "enable_refl_caustics", true},
                      {Place::Pair, "enable_lights", true, "global_light_mult"},
                      {Place::Wide, "env_use_importance_sampling"},
                      {Place::Auto, "lc_enabled"},
                      {Place::Auto, "lc_cell_size", true},
                      {Place::Auto, "lc_sample_limit", true},
                      {Place::Auto, "lc_retrace_threshold", true},
                      {Place::Pair, "enable_light_tree", true, "light_tree_num_samples"},
                      {Place::Wide, "use_rtxdi"}});
  tab.reservoirSwitches[0] = buttonOf(lightingRows.back());
  // With one device the three reservoir rows follow their switch. With two or more those rows are
  // never made and the warning takes their place, so code that looks for them must expect them to
  // be missing.
  if (deviceCount > 1)
    tab.reservoirWarnings[0] = reservoirWarning(lighting, lightingRows.back());
  else
    linkOptionRows(links, lighting, o,
                   {{Place::Auto, "rtxdi_resampling_mode", true},
                    {Place::Wide, "rtxdi_regir_on", true},
                    {Place::Auto, "rtxdi_num_spatial_samples", true}});
  // Linked on its own so that it comes below the reservoir rows or the warning, whichever was
  // added.
  linkOptionRows(links, lighting, o, {{Place::Pair, "clamp_sec_intensity", true, "max_sec_intensity"}});
  PanelPage materials = optionRollout(links, page, "Materials", true);
  linkOptionRows(links, materials, o,
                 {{Place::Auto, "enable_clip_opacity_maps"},
                  {Place::Left, "enable_refl"},
                  {Place::Right, "enable_coat"},
                  {Place::Auto, "num_refl_bounces", true},
                  {Place::Pair, "enable_refr", true, "num_refr_bounces"},
                  {Place::Pair, "enable_sss", true, "num_sss_bounces"},
                  {Place::Pair, "enable_emission", true, "emission_mult"},
                  {Place::Pair, "enable_bump", true, "global_bump_mult"},
                  {Place::Pair, "enable_normal_maps", true, "global_normal_map_mult"},
                  {Place::Wide, "enable_decals"},
                  {Place::Wide, "enable_decals_glossy_and_gi"}});
  PanelPage textures = optionRollout(links, page, "Textures", true);
  linkOptionRows(links, textures, o,
                 {{Place::Auto, "use_shading_graphs"},
                  {Place::Wide, "use_shading_graphs_glossy_and_gi"},
                  {Place::Wide, "use_shading_graphs_bump_and_normal_maps"},
                  {Place::Auto, "min_refl_glossiness"},
                  {Place::Wide, "enable_dynamic_textures"}});
  PanelPage experimental = optionRollout(links, page, "Experimental", true);
  linkOptionRows(links, experimental, o, {{Place::Wide, "boost_playback_perf"}});
  PanelPage overlays = optionRollout(links, page, "Overlays", false);
  linkOptionRows(links, overlays, o, {{Place::Wide, "active_pixels_overlay"}, {Place::Wide, "hilight_transp_pixels"}});
  // Comes after the last rollout; a new rollout belongs above this call.
  endOptionPage(page);
}

// Each key here also has a row on the Advanced page, so one property is linked to two sets of
// widgets. The layout may differ: enable_sss stands alone here, while the Advanced page pairs it
// with num_sss_bounces.
void fillBasicPage(PropertyUILinksManager& links, PanelPage& page, kldx::PropertyList& o, int deviceCount,
                   RenderSettingsTab& tab) {
  PanelPage rendering = optionRollout(links, page, "Rendering", true);
  linkOptionRows(links, rendering, o, {{Place::Auto, "noise_threshold"}, {Place::Auto, "firefly_filter"}});
  PanelPage lighting = optionRollout(links, page, "Lighting", true);
  const std::vector<UIData*> lightingRows =
      linkOptionRows(links, lighting, o,
                     {{Place::Pair, "enable_gi", true, "num_gi_bounces"},
                      {Place::Auto, "enable_refl_caustics", true},
                      {Place::Auto, "lc_enabled"},
                      {Place::Wide, "use_rtxdi"}});
  // As on the Advanced page, use_rtxdi must remain the last entry above for back() to find it.
  tab.reservoirSwitches[1] = buttonOf(lightingRows.back());
  // The same choice by device count, but one device gets only the resampling mode here instead of
  // three rows.
  if (deviceCount > 1)
    tab.reservoirWarnings[1] = reservoirWarning(lighting, lightingRows.back());
  else
    linkOptionRows(links, lighting, o, {{Place::Auto, "rtxdi_resampling_mode", true}});
  PanelPage materials = optionRollout(links, page, "Materials", true);
  linkOptionRows(links, materials, o,
                 {{Place::Auto, "enable_clip_opacity_maps"},
                  {Place::Left, "enable_refl"},
                  {Place::Right, "enable_coat"},
                  {Place::Auto, "num_refl_bounces", true},
                  {Place::Pair, "enable_refr", true, "num_refr_bounces"},
                  {Place::Wide, "enable_sss"},
                  {Place::Wide, "enable_decals"}});
  PanelPage textures = optionRollout(links, page, "Textures", true);
  linkOptionRows(links, textures, o, {{Place::Auto, "use_shading_graphs"}});
  PanelPage overlays = optionRollout(links, page, "Overlays", false);
  linkOptionRows(links, overlays, o, {{Place::Wide, "active_pixels_overlay"}});
  endOptionPage(page);
}

}  // namespace

// Needs no renderer, so the switch can exist before there are any options to show. The reservoir
// arrays of the returned record are still null.
RenderSettingsTab buildRenderSettingsTab(TirselTab& tab) {
  RenderSettingsTab built;
  auto* radios = new QWidget(&tab);
  radios->setObjectName(QStringLiteral("radioSwitch"));
  auto* row = new QHBoxLayout(radios);
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  // Both radio buttons have the same parent, which is what makes them exclusive: checking one
  // unchecks the other.
  auto* basic = new QRadioButton(renderText("Basic"), radios);
  basic->setIcon(QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")));
  auto* advanced = new QRadioButton(renderText("Advanced"), radios);
  advanced->setIcon(QIcon(QStringLiteral(":/res/icons/post_processing_settings.svg")));
  for (QRadioButton* radio : {basic, advanced}) {
    radio->setIconSize(QSize(16, 16));
    row->addWidget(radio);
  }
  // Sends no page change, as Advanced stays unchecked and only its signal is connected below;
  // fillRenderSettingsPages picks the page itself once both exist.
  basic->setChecked(true);
  tab.headerLayout->addWidget(radios, 1, 0, 1, 2);
  // The connection below captures this pointer by value and not the local record, which is gone
  // when the function returns. Listening to Advanced alone covers both directions, since choosing
  // Basic toggles it to false.
  built.tab = &tab;
  // Page 0 is the Advanced one.
  QObject::connect(advanced, &QRadioButton::toggled, built.tab,
                   [tab = built.tab](bool checked) { tab->setCurrentPage(checked ? 0 : 1); });
  built.basic = basic;
  built.advanced = advanced;
  return built;
}

// Meant to run once for a tab, because each call adds another page. The record must come from
// buildRenderSettingsTab: its tab and its Advanced button are used without a check.
void fillRenderSettingsPages(PropertyUILinksManager& links, RenderSettingsTab& tab, kldx::PropertyList& renderer,
                             int deviceCount) {
  PanelPage advanced(tab.tab->firstPageLayout());
  fillAdvancedPage(links, advanced, renderer, deviceCount, tab);
  // Has to become page 1, the number the radio switch uses for Basic, so no other page may be
  // added to the tab before it.
  PanelPage basic(tab.tab->addPage());
  fillBasicPage(links, basic, renderer, deviceCount, tab);
  // Reads the switch instead of assuming Basic, since it may have been changed before the rows
  // were there.
  tab.tab->setCurrentPage(tab.advanced->isChecked() ? 0 : 1);
}

void buildClayModeGroup(PropertyUILinksManager& links, QGridLayout& area, int row, kldx::PropertyList& renderer) {
  // Filled by hand so that the group lands at the given row of a grid that may hold other things.
  // The row must not be negative: the cast would turn -1 into 4294967295.
  PanelPage page;
  page.layout = &area;
  page.row = static_cast<unsigned>(row);
  QGridLayout* group = links.linkGroupBox(page, renderer.find("enable_material_override"));
  // The rows inside the group are placed in the group's own grid, apart from the row count of the
  // surrounding area.
  PanelPage rows(group);
  linkOptionRows(links, rows, renderer,
                 {{Place::Auto, "mtl_override_color"},
                  {Place::Wide, "mtl_override_enable_edges"},
                  {Place::Auto, "mtl_override_edges_color", true},
                  {Place::Auto, "mtl_override_edges_radius", true},
                  {Place::Left, "mtl_override_use_refl"},
                  {Place::Right, "mtl_override_use_refr"},
                  {Place::Left, "mtl_override_use_bump"},
                  {Place::Right, "mtl_override_use_opacity"},
                  {Place::Wide, "mtl_override_use_self_illum"}});
}
