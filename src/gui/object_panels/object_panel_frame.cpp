#include "gui/object_panels/object_panel_frame.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QRadioButton>
#include <QWidget>

#include "gui/property_links/property_edit_bracket.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "props/kldx_variant.h"

void PanelObserverEntry::attach(kldx::PropertyOwner* owner, kldx::PropertyObserver* observer) {
  if (owner == nullptr || registered) return;
  owner_ = owner;
  observer_ = observer;
  owner->addObserver(observer);
  registered = true;
}

void PanelObserverEntry::release() {
  if (registered) owner_->removeObserver(observer_);
  registered = false;
}

namespace {

bool boundValue(const RadioSwitch& radio) {
  const kldx::Property* property = *radio.property;
  return property != nullptr && property->value().asBool();
}

void showBound(RadioSwitch& radio) {
  const bool first = boundValue(radio) == radio.value;
  radio.first->setChecked(first);
  radio.second->setChecked(!first);
}

}  // namespace

void makeRadioSwitch(PropertyUILinksManager* links, kldx::PropertyOwner* owner, RadioSwitch& radio,
                     kldx::Property* const* property, bool value, const QString& firstText, const QIcon& firstIcon,
                     const QString& secondText, const QIcon& secondIcon, bool wrap) {
  radio.property = property;
  radio.value = value;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("radioSwitch"));
  auto* row = new QHBoxLayout(box);
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  radio.first = new QRadioButton(firstText);
  radio.first->setIcon(firstIcon);
  radio.first->setIconSize(QSize(16, 16));
  radio.second = new QRadioButton(secondText);
  radio.second->setIcon(secondIcon);
  radio.second->setIconSize(QSize(16, 16));
  row->addWidget(radio.first);
  row->addWidget(radio.second);
  showBound(radio);
  radio.widget = box;
  if (wrap) {
    auto* container = new QWidget;
    auto* grid = new QGridLayout(container);
    grid->setSpacing(4);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(box, 0, 0);
    radio.widget = container;
  }
  radio.connection = QObject::connect(radio.first, &QRadioButton::toggled, radio.first, [&radio, links, owner](bool checked) {
    if (radio.busy != 0 || *radio.property == nullptr) return;
    ++radio.busy;
    {
      const PropertyUndoAndStatesRAII bracket(links != nullptr ? links->recording() : nullptr, owner);
      (*radio.property)->setValue(kldx::Variant(checked == radio.value));
    }
    --radio.busy;
  });
}

void syncRadioSwitch(RadioSwitch& radio, const kldx::Property& changed) {
  if (radio.busy != 0 || radio.property == nullptr || *radio.property != &changed) return;
  ++radio.busy;
  showBound(radio);
  --radio.busy;
}

void disconnectRadioSwitch(RadioSwitch& radio) { QObject::disconnect(radio.connection); }
