/*
 * Builds a scatter object's tabs from short row tables: a key is looked up in the object's
 * property list and, when found, linked to a row on the page. The constructor registers as
 * observer, builds the tabs while keeping the indexes and widgets whose visibility changes later,
 * then runs the three update methods once. Afterwards onPropertyChanged picks the update method by
 * key. The update methods look properties up only while the observer entry is registered, so a
 * call after the object has gone does not reach it.
 */
#include "gui/object_panels/scatter_widget.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstring>
#include <initializer_list>

#include "gui/object_panels/object_list_widget.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/theme/separators.h"
#include "kldx/objects/transforms/movable_object.h"
#include "props/kldx_property_desc.h"

namespace {

// One row of a tab: a property by key with its layout kind, a separator, a
// label across both columns, or an object list.
struct Row {
  enum Kind { Property, Separator, Text, List } kind;
  const char* text;  // key, label or list title
  // Handed to linkUI unchanged; 5 and 6 also keep the line open for the next cell.
  int layout = 0;
  // Set for List rows only. The List case compares it with strcmp, so it must not be null there.
  const char* list = nullptr;
};

Row prop(const char* key, int layout = 0) { return {Row::Property, key, layout}; }
// The null text is never read: the Separator case uses only the page.
Row sep() { return {Row::Separator, nullptr}; }
Row text(const char* label) { return {Row::Text, label}; }
Row list(const char* title, const char* name) { return {Row::List, title, 0, name}; }
// X, Y and Z: the side-by-side cells of one line.
Row cellX(const char* key) { return prop(key, 5); }
Row cellY(const char* key) { return prop(key, 6); }
Row cellZ(const char* key) { return prop(key, 7); }

}  // namespace

// Looks the key up anew at each call and reaches through the object reference, so a caller that
// can run after the object's end must test entry first. The result can be null, and callers check
// it.
kldx::Property* TirselMorvoScatterWidget::property(const char* key) const {
  return scatter.properties()->find(key);
}

TirselMorvoScatterWidget::TirselMorvoScatterWidget(QWidget* parent, const ObjectPanelServices& services,
                                                   kldx::MovableObject& scatter_)
    : QWidget(parent), scatter(scatter_) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tabs = new QTabWidget;
  column->addWidget(tabs);
  // Has to come before the update calls at the end of the constructor, as each of them tests
  // entry. Unregistered, the first would hide all four method tabs and the other two would return
  // without doing anything.
  entry.attach(&scatter, this);
  PropertyUILinksManager& links = *services.links;

  // Makes one tab from its row table and returns the tab's index. page.row is the running grid
  // row: the heading, separators, labels and lists each take the current value and step it on.
  const auto build = [&](const char* heading, const char* icon, std::initializer_list<Row> rows,
                         bool splineRows = false) {
    PanelPage page = newPanelPage(false);
    auto* label = new QLabel(tr(heading));
    label->setObjectName(QStringLiteral("tabLabel"));
    page.layout->addWidget(label, static_cast<int>(page.row++), 0, 1, 2);
    for (const Row& row : rows) {
      switch (row.kind) {
        case Row::Property:
          // A missing property leaves page.row as it was, so the rows below close up without a
          // gap. The last argument is false for layouts 5 and 6 and true otherwise: the cells X,
          // Y, Z pass false, false, true, so Z ends the line they share. A row table must
          // therefore keep the three together and in that order.
          if (kldx::Property* found = property(row.text))
            links.linkUI(page, found, row.layout, row.layout != 5 && row.layout != 6);
          break;
        case Row::Separator:
          addSeparatorRow(page.layout, page.row++);
          break;
        case Row::Text:
          page.layout->addWidget(new QLabel(tr(row.text)), static_cast<int>(page.row++), 0, 1, 2);
          break;
        case Row::List: {
          auto* picker = new TirselObjectListWidget(row.text[0] != '\0' ? tr(row.text) : QString(), services.picking,
                                                    scatter.scene(), scatter.id(), row.list, false);
          // Only this picker is remembered, because updateLookAtPicker shows and hides it; the
          // other lists are not touched again.
          if (std::strcmp(row.list, "look_at") == 0) lookAtPicker = picker;
          page.layout->addWidget(picker, static_cast<int>(page.row++), 0, 1, 2);
          break;
        }
      }
    }
    if (splineRows) {
      kldx::PropertyList& all = *scatter.properties();
      // The spline tab's table is empty: its rows are the properties whose key begins with
      // "splineScattering.", in the order of the object's list, so a new property with that prefix
      // gets a row without a change here. The 17 is the prefix length with its dot (6 + 10 + 1)
      // and must change with it. A null key is skipped, as strncmp may not be given one.
      for (int i = 0; i < all.count(); ++i) {
        const char* key = all.at(i)->desc().key.ptr();
        if (key != nullptr && std::strncmp(key, "splineScattering.", 17) == 0) links.linkUI(page, all.at(i));
      }
    }
    return addPanelPageTab(tabs, QIcon(QString::fromLatin1(icon)), QString(), tr(heading), page);
  };

  build("Common settings", ":/res/icons/basic_settings_icon.svg",
        {prop("common.scatteringSelection"), prop("common.instanceCountLimit"), prop("common.seed"), sep(),
         prop("common.collisionDetection.avoidCollisions"), prop("common.collisionDetection.strictness"), sep(),
         list("Distribute-on target objects", "targets"), sep(), list("Instanced model objects", "models"),
         prop("include_children_of_models", 4)});
  // The index is kept because updateMethodTabs shows and hides this tab by it. Tabs built without
  // storing the result are not switched later.
  splineTabIndex = build("Spline scattering", ":/res/icons/spline_icon.svg", {}, true);
  surfaceTabIndex = build(
      "Surface scattering", ":/res/icons/surface_icon.svg",
      {prop("surfaceScattering.mode"), sep(), prop("surfaceScattering.randomScattering.instanceCount"),
       prop("surfaceScattering.randomScattering.useDensity"), prop("surfaceScattering.randomScattering.edgeSize"),
       prop("surfaceScattering.uvScattering.pattern"), prop("surfaceScattering.uvScattering.planarMapping", 4),
       prop("surfaceScattering.uvScattering.uvLock", 4), prop("surfaceScattering.uvScattering.spacing.u"),
       prop("surfaceScattering.uvScattering.spacing.v"), prop("surfaceScattering.uvScattering.jitter.u"),
       prop("surfaceScattering.uvScattering.jitter.v"), prop("surfaceScattering.uvScattering.offset.u"),
       prop("surfaceScattering.uvScattering.offset.v"), sep(), prop("edge_trimming_enabled", 4)});
  // Slope and altitude limits have a tab of their own but belong to surface scattering, so this
  // tab is shown and hidden together with the surface tab.
  slopeTabIndex = build(
      "Slope and altitude limits", ":/res/icons/elevation_icon.svg",
      {prop("surfaceScattering.slopeLimitation.enabled", 4), prop("surfaceScattering.slopeLimitation.upMode"),
       prop("surfaceScattering.slopeLimitation.upToNormalAngleFrom"),
       prop("surfaceScattering.slopeLimitation.upToNormalAngleTo"), sep(),
       prop("surfaceScattering.altitudeLimitation.enabled", 4), prop("surfaceScattering.altitudeLimitation.limitMode"),
       prop("surfaceScattering.altitudeLimitation.from"), prop("surfaceScattering.altitudeLimitation.to")});
  volumeTabIndex = build("Volume scattering", ":/res/icons/volume_icon.svg",
                         {prop("volumeRandomScattering.instanceCount"), prop("volumeRandomScattering.useDensity", 4),
                          prop("volumeRandomScattering.edgeSize")});
  build("Translate", ":/res/icons/move.svg",
        {prop("transforms.translation.from.x"), prop("transforms.translation.to.x"), sep(),
         prop("transforms.translation.from.y"), prop("transforms.translation.to.y"), sep(),
         prop("transforms.translation.from.z"), prop("transforms.translation.to.z"), sep(),
         prop("transforms.translation.stepSize"), text("Apply stepping distance for:"),
         cellX("transforms.translation.stepAxes.x"), cellY("transforms.translation.stepAxes.y"),
         cellZ("transforms.translation.stepAxes.z")});
  build("Rotation", ":/res/icons/rotate.svg",
        {prop("transforms.rotation.normalAlignment"), sep(), prop("transforms.rotation.from.x"),
         prop("transforms.rotation.to.x"), sep(), prop("transforms.rotation.from.y"), prop("transforms.rotation.to.y"),
         sep(), prop("transforms.rotation.from.z"), prop("transforms.rotation.to.z"), sep(),
         prop("transforms.rotation.stepSize"), text("Apply stepping angle for:"), cellX("transforms.rotation.stepAxes.x"),
         cellY("transforms.rotation.stepAxes.y"), cellZ("transforms.rotation.stepAxes.z"), sep(),
         prop("transforms_rotation_preserve", 4)});
  build("Look at", ":/res/icons/look_at_target_icon.svg",
        {prop("transforms.rotation.lookAt.enabled"), list("", "look_at"), prop("msg_look_at_use_external", 4),
         prop("look_at_models_orientation_axis"), prop("look_at_models_orientation_axis_invert", 4),
         prop("transforms.rotation.lookAt.horizontal"), prop("transforms.rotation.lookAt.falloffDistance")});
  // The Scale tab, with its Y and Z separators kept.
  {
    // The build helper drops the widget that addSeparatorRow returns, so this page repeats its
    // steps with local helpers that hand the separator back.
    PanelPage page = newPanelPage(false);
    auto* label = new QLabel(tr("Scale"));
    label->setObjectName(QStringLiteral("tabLabel"));
    page.layout->addWidget(label, static_cast<int>(page.row++), 0, 1, 2);
    // Same rule as the property rows in build: a missing key adds nothing, and layouts 5 and 6
    // leave the line open.
    const auto row = [&](const char* key, int layout = 0) {
      if (kldx::Property* found = property(key)) links.linkUI(page, found, layout, layout != 5 && layout != 6);
    };
    const auto separator = [&] { return static_cast<QWidget*>(addSeparatorRow(page.layout, page.row++)); };
    row("transforms.scale.uniform");
    separator();
    row("transforms.scale.from.x");
    row("transforms.scale.to.x");
    separator();
    row("transforms.scale.from.y");
    row("transforms.scale.to.y");
    // Kept for updateScaleRows: this one closes the Y pair and the next kept one the Z pair. The
    // separators after the uniform switch, the X pair and the step axes are not stored and stay
    // visible.
    separators[0] = separator();
    row("transforms.scale.from.z");
    row("transforms.scale.to.z");
    separators[1] = separator();
    row("transforms.scale.stepSize");
    page.layout->addWidget(new QLabel(tr("Apply stepping percentage for:")), static_cast<int>(page.row++), 0, 1, 2);
    row("transforms.scale.stepAxes.x", 5);
    row("transforms.scale.stepAxes.y", 6);
    row("transforms.scale.stepAxes.z", 7);
    separator();
    row("transforms_scale_preserve", 4);
    addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/scale.svg")), QString(), tr("Scale"), page);
  }
  build("Areas", ":/res/icons/area_icon.svg",
        {list("Include", "area_inc"), sep(), list("Exclude", "area_exc"), sep(), prop("areaIncExc.near"),
         prop("areaIncExc.far"), prop("areaIncExc.scale"), prop("areaIncExc.density"), prop("areaIncExc.projection")});
  // The object may come with any values already set, and no change notice need follow, so the
  // starting visibility is worked out here. It must run after every tab is built, since it uses
  // the stored indexes, separators and picker.
  updateMethodTabs();
  updateScaleRows();
  updateLookAtPicker();
}

TirselMorvoScatterWidget::~TirselMorvoScatterWidget() = default;

// Shows the tabs of the selected method: 66 gives the surface and slope tabs, 67 the volume tab,
// 68 the spline tab, with the rest of the four hidden. Hiding a tab does not renumber the others,
// so the stored indexes stay valid.
void TirselMorvoScatterWidget::updateMethodTabs() {
  const kldx::Property* selection = entry.isRegistered() ? property("common.scatteringSelection") : nullptr;
  // 0 equals none of the method constants, so a missing property or a departed object hides all
  // four tabs.
  const int method = selection != nullptr ? selection->value().asInt() : 0;
  tabs->setTabVisible(splineTabIndex, method == kSpline);
  tabs->setTabVisible(surfaceTabIndex, method == kSurface);
  tabs->setTabVisible(slopeTabIndex, method == kSurface);
  tabs->setTabVisible(volumeTabIndex, method == kVolume);
}

void TirselMorvoScatterWidget::updateScaleRows() {
  const kldx::Property* uniform = entry.isRegistered() ? property("transforms.scale.uniform") : nullptr;
  // Without the switch or the object there is nothing to go by, and the separators keep the state
  // they had.
  if (separators[0] == nullptr || separators[1] == nullptr || uniform == nullptr) return;
  for (QWidget* separator : separators) separator->setVisible(!uniform->value().asBool());
}

void TirselMorvoScatterWidget::updateLookAtPicker() {
  if (lookAtPicker == nullptr || !entry.isRegistered()) return;
  const kldx::Property* enabled = property("transforms.rotation.lookAt.enabled");
  const kldx::Property* external = property("look_at_use_external");
  // The two missing cases differ: without the enabling property the picker is hidden, while a
  // missing external switch counts as off. Enabled on and external off shows the list; turning
  // external on hides it again.
  lookAtPicker->setVisible(enabled != nullptr && enabled->value().asBool() &&
                           (external == nullptr || !external->value().asBool()));
}

// Must happen while the object can still be reached, since releasing calls removeObserver on it.
// Later update calls then find entry unregistered.
void TirselMorvoScatterWidget::onPropertyOwnerDestroyed(kldx::PropertyList& /*list*/) { entry.ownerDestroyed(); }

void TirselMorvoScatterWidget::onPropertyChanged(kldx::Property& changed) {
  const char* key = changed.desc().key.ptr();
  if (key == nullptr) return;
  // Keys are compared by content, not by pointer. A key that controls no visibility falls through
  // without any work.
  if (std::strcmp(key, "common.scatteringSelection") == 0)
    updateMethodTabs();
  else if (std::strcmp(key, "transforms.scale.uniform") == 0)
    updateScaleRows();
  else if (std::strcmp(key, "transforms.rotation.lookAt.enabled") == 0 || std::strcmp(key, "look_at_use_external") == 0)
    updateLookAtPicker();
}
