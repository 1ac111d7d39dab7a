/*
 * Builds a pair of radio buttons over a boolean property and keeps the two in step. A toggle of
 * the first button writes the property inside an undo bracket, and a sync after a property change
 * sets the buttons without writing back. Both paths raise the same busy count, which the toggle
 * handler tests first, so neither can start a second write.
 */
#include "gui/property_links/radio_switch.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QWidget>

#include "gui/property_links/property_edit_bracket.h"

namespace {

bool holdsValue(const kldx::Property& property, bool value) { return property.value().asBool() == value; }

constexpr int kRadioSwitchLeastHalfWidth = 60;

}  // namespace

void makeRadioSwitch(PropertyEditRecording* app, RadioSwitch& radioSwitch, kldx::Property* const* property, bool value,
                     const QString& firstText, const QIcon& firstIcon, const QString& secondText,
                     const QIcon& secondIcon, bool wrap) {
  radioSwitch.property = property;
  radioSwitch.value = value;
  radioSwitch.busy = 0;
  auto* buttons = new QWidget;
  buttons->setObjectName(QStringLiteral("radioSwitch"));
  auto* row = new QHBoxLayout(buttons);
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  radioSwitch.first = new QRadioButton(firstText, buttons);
  radioSwitch.second = new QRadioButton(secondText, buttons);
  radioSwitch.first->setIcon(firstIcon);
  radioSwitch.second->setIcon(secondIcon);
  for (QRadioButton* button : {radioSwitch.first, radioSwitch.second}) {
    button->setIconSize(QSize(16, 16));
    // In a narrow side bar the halves give up some of their padding rather
    // than widen the panel.
    button->setMinimumWidth(kRadioSwitchLeastHalfWidth);
    row->addWidget(button);
  }
  // With no bound property the second button starts checked. The state is set before the
  // connection below exists, so building the switch writes nothing.
  const kldx::Property* bound = property != nullptr ? *property : nullptr;
  const bool firstChecked = bound != nullptr && holdsValue(*bound, value);
  (firstChecked ? radioSwitch.first : radioSwitch.second)->setChecked(true);
  // The connection keeps this address, so the record must stay in place until the switch is
  // disconnected or its first button is destroyed.
  RadioSwitch* record = &radioSwitch;
  // One connection is enough: sibling radio buttons exclude each other, so checking the second
  // also toggles the first off.
  radioSwitch.connection = QObject::connect(radioSwitch.first, &QRadioButton::toggled, radioSwitch.first,
                                            [app, record](bool checked) { onRadioSwitchToggled(app, *record, checked); });
  radioSwitch.widget = buttons;
  if (wrap) {
    auto* container = new QWidget;
    auto* grid = new QGridLayout(container);
    grid->setSpacing(4);
    grid->setContentsMargins(4, 4, 4, 4);
    buttons->setParent(container);
    grid->addWidget(buttons, 0, 0);
    radioSwitch.widget = container;
  }
}

void onRadioSwitchToggled(PropertyEditRecording* app, RadioSwitch& radioSwitch, bool checked) {
  if (radioSwitch.busy != 0) return;
  kldx::Property* property = radioSwitch.property != nullptr ? *radioSwitch.property : nullptr;
  if (property == nullptr) return;
  radioSwitch.busy = 1;
  {
    // One step, or none while nothing changed.
    const PropertyUndoAndStatesRAII bracket(app, property->owner());
    kldx::Variant value;
    value.resetType(kldx::Variant::Type::Bool);
    // With `value` false, checking the first button writes false and unchecking it writes true;
    // with `value` true the result equals `checked`.
    value.asBool() = checked == radioSwitch.value;
    property->setValue(value);
  }
  // The bracket has already closed here, so whatever its end sets off still finds the switch busy.
  --radioSwitch.busy;
}

void syncRadioSwitch(RadioSwitch& radioSwitch, const kldx::Property& changed) {
  const kldx::Property* property = radioSwitch.property != nullptr ? *radioSwitch.property : nullptr;
  // Compared by address, so changes of other properties, or a switch whose buttons are not built,
  // pass without effect.
  if (property != &changed || radioSwitch.first == nullptr) return;
  ++radioSwitch.busy;
  {
    const QSignalBlocker first(radioSwitch.first);
    const QSignalBlocker second(radioSwitch.second);
    (holdsValue(changed, radioSwitch.value) ? radioSwitch.first : radioSwitch.second)->setChecked(true);
  }
  --radioSwitch.busy;
}

void disconnectRadioSwitch(RadioSwitch& radioSwitch) { QObject::disconnect(radioSwitch.connection); }
