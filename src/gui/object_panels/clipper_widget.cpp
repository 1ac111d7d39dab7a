/*
 * Builds the two tabs of a clipper object, one with its switches, material and mesh, the other
 * with its list of included or excluded objects. Most rows are linked straight to properties. The
 * panel observes the clipper as well, to keep the radio switch current and to show the mesh list
 * only while the mesh option is on.
 */
#include "gui/object_panels/clipper_widget.h"

#include <QGridLayout>
#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/object_panels/object_list_widget.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "kldx/objects/cameras/clipper.h"

TirselClipperWidget::TirselClipperWidget(QWidget* parent, const ObjectPanelServices& services_,
                                         kldx::ClipperEx& clipper_)
    : QWidget(parent), services(services_), clipper(clipper_) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tabs = new QTabWidget;
  column->addWidget(tabs);
  entry.attach(&clipper, this);
  PropertyUILinksManager& links = *services.links;

  PanelPage general = newTitledPanelPage(tr("General"));
  links.linkUI(general, clipper.enabled);
  for (kldx::Property* property : {clipper.affect_light, clipper.clip_lights, clipper.only_camera_rays,
                                   clipper.use_obj_mtl})
    links.linkUI(general, property, 4);
  // Cleared only after the rows above are linked, so it affects just the ones that follow on this
  // page.
  general.linkFlags &= ~UseSliders;
  links.linkUI(general, clipper.set_material_id, 2, false);
  links.linkUI(general, clipper.material_id, 3);
  links.linkUI(general, clipper.enable_mesh, 2, false);
  links.linkUI(general, clipper.invert_inside, 3);
  mesh = new TirselObjectListWidget(QString(), services.picking, clipper.scene(), clipper.id(), "mesh", true);
  general.layout->addWidget(mesh, static_cast<int>(general.row++), 0, 1, 2);
  // Sets the starting state only; onPropertyChanged repeats it when the option changes.
  mesh->setVisible(clipper.enable_mesh->value().asBool());
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")), QString(), tr("General"), general);

  PanelPage lists = newTitledPanelPage(tr("Include/Exclude"));
  lists.linkFlags |= DisableInsteadOfHide;
  makeRadioSwitch(services.links != nullptr ? services.links->recording() : nullptr, radio, &clipper.exclusion_mode, false, tr("Include"),
                  QIcon(QStringLiteral(":/res/icons/include_icon.svg")), tr("Exclude"),
                  QIcon(QStringLiteral(":/res/icons/exclude_icon.svg")), false);
  lists.layout->addWidget(radio.widget, static_cast<int>(lists.row++), 0, 1, 2);
  list = new TirselObjectListWidget(QString(), services.picking, clipper.scene(), clipper.id(), "excl", false);
  lists.layout->addWidget(list, static_cast<int>(lists.row++), 0, 1, 2);
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/post_processing_settings.svg")), QString(),
                  tr("Include/Exclude"), lists);

  // Only an added mesh is passed on, with its id; a removal is ignored here, as is a pick when no
  // callback is set.
  connect(mesh, &TirselObjectListWidget::objectPicked, this, [this](int32_t uid, bool remove) {
    if (!remove && services.clipperMeshSelected) services.clipperMeshSelected(uid);
  });
}

TirselClipperWidget::~TirselClipperWidget() = default;

void TirselClipperWidget::onPropertyOwnerDestroyed(kldx::PropertyList& /*list*/) {
  entry.ownerDestroyed();
  // The switch was made over the clipper's exclusion mode, so it has to let go when the clipper is
  // destroyed.
  disconnectRadioSwitch(radio);
}

void TirselClipperWidget::onPropertyChanged(kldx::Property& property) {
  // The switch is offered every changed property, whereas the mesh list reacts to its own option
  // alone.
  syncRadioSwitch(radio, property);
  if (&property == clipper.enable_mesh) mesh->setVisible(property.value().asBool());
}
