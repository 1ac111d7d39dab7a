/*
 * Builds the same tab four times, once per colour channel, below a switch that chooses which kind
 * of ID is compared. A table of member pointers tells the constructor's loop which properties of
 * the matte belong to each channel. The links manager drives the ID and with-children rows and the
 * lists follow the graph, while the five radio switches depend on this panel passing on the
 * matte's notifications.
 */
#include "gui/object_panels/multimatte_widget.h"

#include <QGridLayout>
#include <QIcon>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/object_panels/object_list_widget.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "kldx/objects/multimatte.h"

namespace {

// Holds pointers to members rather than properties, so the table can be constant and is applied to
// a particular matte with .* when the panel is built.
struct Channel {
  const char* title;
  const char* icon;
  kldx::Property* kldx::MultiMatte::*id;
  kldx::Property* kldx::MultiMatte::*includeMode;
  kldx::Property* kldx::MultiMatte::*withChildren;
};

// The order matters: the same index picks the entry here, the slot name in kSlotNames, and the
// switch and list that the accessors return. Index 1 is Green throughout, so channelList(1) must
// show the green slot.
constexpr Channel kChannels[] = {
    {"Red", ":/res/icons/channel_red_icon.svg", &kldx::MultiMatte::red_id,
     &kldx::MultiMatte::exclude_list_red_as_inclusive_set, &kldx::MultiMatte::red_with_children},
    {"Green", ":/res/icons/channel_green_icon.svg", &kldx::MultiMatte::green_id,
     &kldx::MultiMatte::exclude_list_green_as_inclusive_set, &kldx::MultiMatte::green_with_children},
    {"Blue", ":/res/icons/channel_blue_icon.svg", &kldx::MultiMatte::blue_id,
     &kldx::MultiMatte::exclude_list_blue_as_inclusive_set, &kldx::MultiMatte::blue_with_children},
    {"Alpha", ":/res/icons/channel_alpha_icon.svg", &kldx::MultiMatte::alpha_id,
     &kldx::MultiMatte::exclude_list_alpha_as_inclusive_set, &kldx::MultiMatte::alpha_with_children},
};

}  // namespace

TirselMultiMatteWidget::TirselMultiMatteWidget(QWidget* parent, const ObjectPanelServices& services,
                                               kldx::MultiMatteEx& matte)
    : QWidget(parent) {
  entry.attach(&matte, this);
  makeRadioSwitch(services.links != nullptr ? services.links->recording() : nullptr, idModeSwitch, &matte.use_mtl_id, false, tr("Object IDs"),
                  QIcon(QStringLiteral(":/res/icons/objects.svg")), tr("Material IDs"),
                  QIcon(QStringLiteral(":/res/icons/materials_settings.svg")), true);
  // first and second follow the order of the labels passed above: object IDs, then material IDs.
  idModeSwitch.first->setToolTip(
      tr("In this mode the specified ID is checked against the object ID of the intersected object."));
  idModeSwitch.second->setToolTip(
      tr("In this mode the specified ID is checked against the material ID of the material being shaded."));
  auto* column = new QVBoxLayout(this);
  column->addWidget(idModeSwitch.widget);
  tabs = new QTabWidget;
  column->addWidget(tabs);
  PropertyUILinksManager& links = *services.links;
  for (size_t c = 0; c < 4; ++c) {
    const Channel& channel = kChannels[c];
    const QString title = tr(channel.title);
    PanelPage page = newTitledPanelPage(title);
    links.linkUI(page, matte.*channel.id);
    addSeparatorRow(page.layout, page.row++);
    // Passes the address of the matte's own pointer member, not the property it points to. The
    // parentheses make .* apply before the address is taken.
    makeRadioSwitch(services.links != nullptr ? services.links->recording() : nullptr, channelSwitches[c], &(matte.*channel.includeMode), true, tr("Include"),
                    QIcon(QStringLiteral(":/res/icons/include_icon.svg")), tr("Exclude"),
                    QIcon(QStringLiteral(":/res/icons/exclude_icon.svg")), false);
    page.layout->addWidget(channelSwitches[c].widget, static_cast<int>(page.row++), 0, 1, 2);
    lists[c] = new TirselObjectListWidget(QString(), services.picking, matte.scene(), matte.id(),
                                          kldx::MultiMatteEx::kSlotNames[c], false);
    page.layout->addWidget(lists[c], static_cast<int>(page.row++), 0, 1, 2);
    links.linkUI(page, matte.*channel.withChildren);
    addPanelPageTab(tabs, QIcon(QString::fromLatin1(channel.icon)), QString(), title, page);
  }
}

TirselMultiMatteWidget::~TirselMultiMatteWidget() = default;

// The matte is going away but the panel may stay for a while, so all five switches must let go of
// their properties here.
void TirselMultiMatteWidget::onPropertyOwnerDestroyed(kldx::PropertyList& /*list*/) {
  entry.ownerDestroyed();
  for (RadioSwitch& radio : channelSwitches) disconnectRadioSwitch(radio);
  disconnectRadioSwitch(idModeSwitch);
}

// There is no filter here: each change is offered to all five switches, along with the property
// that changed.
void TirselMultiMatteWidget::onPropertyChanged(kldx::Property& property) {
  for (RadioSwitch& radio : channelSwitches) syncRadioSwitch(radio, property);
  syncRadioSwitch(idModeSwitch, property);
}
