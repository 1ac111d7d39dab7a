/*
 * Lays out a fur object's properties on three tabs, together with the list of its source objects.
 * Everything happens in the constructor: the links manager takes over the property rows and the
 * list widget observes its own graph slot, so the panel keeps neither the fur nor the services.
 */
#include "gui/object_panels/fur_widget.h"

#include <QGridLayout>
#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>

#include "gui/object_panels/object_list_widget.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "kldx/objects/fur.h"

namespace {

// Auto rows; a null property stands for a separator.
void linkRows(PropertyUILinksManager& links, PanelPage& page, std::initializer_list<kldx::Property*> rows) {
  // Rows appear in the order given, each at the page's next free row. A fur member that is itself
  // null would also come out as a separator, since only the pointer is tested.
  for (kldx::Property* property : rows) {
    if (property == nullptr)
      addSeparatorRow(page.layout, page.row++);
    else
      links.linkUI(page, property);
  }
}

}  // namespace

TirselKeloFurWidget::TirselKeloFurWidget(QWidget* parent, const ObjectPanelServices& services, kldx::KeloFurEx& fur)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tabs = new QTabWidget;
  column->addWidget(tabs);
  PropertyUILinksManager& links = *services.links;

  PanelPage basic = newTitledPanelPage(tr("Basic settings"));
  linkRows(links, basic, {fur.length_base, fur.thickness_base, fur.gravity_base, fur.bend, fur.taper, nullptr});
  // The list edits the fur's "src_objs" slot and, with false as the last argument, accepts several
  // objects. The separator that ends the rows above sets it apart.
  sources = new TirselObjectListWidget(tr("Source objects"), services.picking, fur.scene(), fur.id(), "src_objs", false);
  basic.layout->addWidget(sources, static_cast<int>(basic.row++), 0, 1, 2);
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")), QString(), tr("Basic settings"),
                  basic);

  PanelPage variation = newTitledPanelPage(tr("Variation settings"));
  linkRows(links, variation, {fur.dir_var, fur.length_var, fur.thickness_var, fur.gravity_var, nullptr});
  // Linked on its own because linkRows cannot pass the extra argument; the separator after it is
  // therefore added by hand too.
  links.linkUI(variation, fur.generate_w_coord, 4);
  addSeparatorRow(variation.layout, variation.row++);
  linkRows(links, variation, {fur.curl_enabled, fur.curl_radius, fur.curl_angle, fur.curl_radius_var});
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/randomize_icon.svg")), QString(), tr("Variation settings"),
                  variation);

  PanelPage distribution = newTitledPanelPage(tr("Distribution and Stats"));
  linkRows(links, distribution,
           {fur.distribution, fur.perArea, fur.perFace, fur.hair_knots, fur.segmentLimit, nullptr,
            fur.stat_gen_time_sec, fur.stat_num_gen_strands, fur.stat_num_gen_segments, fur.stat_num_blases});
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/statistics_icon.svg")), QString(),
                  tr("Distribution and Stats"), distribution);
}
