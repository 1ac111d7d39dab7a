/*
 * Builds three tabs of rows for one decal and keeps the parts that need a live decal in step with
 * it. Plain property rows go to the links manager, the include/exclude switch is synced from the
 * notifications the panel receives as an observer, and the object list watches the scene graph on
 * its own. The constructor registers the panel with the decal; once the decal is gone, the fit
 * buttons do nothing.
 */
#include "gui/object_panels/decal_widget.h"

#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/object_panels/object_list_widget.h"
#include "gui/property_links/property_edit_bracket.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "kldx/objects/decal.h"

TirselDecalWidget::TirselDecalWidget(QWidget* parent, const ObjectPanelServices& services_, kldx::DecalEx& decal_)
    : QWidget(parent), services(services_), decal(decal_) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tabs = new QTabWidget;
  column->addWidget(tabs);
  entry.attach(&decal, this);
  PropertyUILinksManager& links = *services.links;

  PanelPage general = newTitledPanelPage(tr("General"));
  links.linkUI(general, decal.width);
  links.linkUI(general, decal.length);
  links.linkUI(general, decal._lock_width_length_ratio, 4);
  fitMaterial = new QPushButton(QIcon(QStringLiteral(":/res/icons/fit_material_icon.svg")), tr("Fit to material"));
  fitMask = new QPushButton(QIcon(QStringLiteral(":/res/icons/fit_mask_icon.svg")), tr("Fit to mask"));
  for (QPushButton* button : {fitMaterial, fitMask}) button->setObjectName(QStringLiteral("interfaceButton"));
  // The row is not advanced here, so the second button lands beside this one and its row++ moves
  // on. With row at 5, both buttons sit in row 5 and the next item starts at 6.
  general.layout->addWidget(fitMaterial, static_cast<int>(general.row), 0);
  general.layout->addWidget(fitMask, static_cast<int>(general.row++), 1);
  links.linkUI(general, decal._mask_enable);
  links.linkUI(general, decal._mask_bitmap, 0, true, services.recentMaskTextures);
  links.linkUI(general, decal._mask_invert, 2, false);
  links.linkUI(general, decal._mask_use_alpha, 3);
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")), QString(), tr("General"), general);

  PanelPage projection = newTitledPanelPage(tr("Projection"));
  for (kldx::Property* property : {decal.height, decal.height_offset, decal.bend, decal.normal_angle})
    links.linkUI(projection, property);
  links.linkUI(projection, decal.fade_on, 4);
  links.linkUI(projection, decal.fade_angle);
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/projection_icon.svg")), QString(), tr("Projection"),
                  projection);

  PanelPage options = newTitledPanelPage(tr("Options"));
  options.linkFlags |= DisableInsteadOfHide;
  makeRadioSwitch(services.links != nullptr ? services.links->recording() : nullptr, radio, &decal.exclusion_mode, true, tr("Include"),
                  QIcon(QStringLiteral(":/res/icons/include_icon.svg")), tr("Exclude"),
                  QIcon(QStringLiteral(":/res/icons/exclude_icon.svg")), false);
  options.layout->addWidget(radio.widget, static_cast<int>(options.row++), 0, 1, 2);
  // One list serves both modes: the switch above is bound to exclusion_mode, while the entries are
  // connections into the decal's "excl" slot.
  list = new TirselObjectListWidget(QString(), services.picking, decal.scene(), decal.id(), "excl", false);
  options.layout->addWidget(list, static_cast<int>(options.row++), 0, 1, 2);
  links.linkUI(options, decal.z_order);
  links.linkUI(options, decal.project_on_back, 4);
  links.linkUI(options, decal.decal_only_bump, 4);
  links.linkUI(options, decal.orig_bump_amount);
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/post_processing_settings.svg")), QString(), tr("Options"),
                  options);

  connect(fitMaterial, &QPushButton::clicked, this, [this] { fit(false); });
  connect(fitMask, &QPushButton::clicked, this, [this] { fit(true); });
}

TirselDecalWidget::~TirselDecalWidget() = default;

// The buttons can outlive the decal, whose reference then dangles, so the registration check must
// come before any use of it.
void TirselDecalWidget::fit(bool toMask) {
  if (!entry.isRegistered()) return;
  // Named, so that it lives until the function returns and the fit runs inside it; an unnamed
  // temporary would be gone before the fit began.
  const PropertyUndoAndStatesRAII bracket(services.links->recording(), &decal);
  if (toMask)
    decal.fitToMask();
  else
    decal.fitToMaterial();
}

// Runs while the panel still exists: the entry is marked first, which turns later fit() calls
// away, then the switch is cut off from its property.
void TirselDecalWidget::onPropertyOwnerDestroyed(kldx::PropertyList& /*list*/) {
  entry.ownerDestroyed();
  disconnectRadioSwitch(radio);
}

void TirselDecalWidget::onPropertyChanged(kldx::Property& property) { syncRadioSwitch(radio, property); }
