#pragma once
// A two-option switch bound to a boolean property of a panel's object: two
// radio buttons, the first standing for `value`. A toggle writes the
// property as one undo step; the panel's after-change handling brings the
// buttons back in step with the property.

#include <QMetaObject>
#include <QString>

#include "props/kldx_property.h"

class PropertyEditRecording;
class QIcon;
class QRadioButton;
class QWidget;

struct RadioSwitch {
  // The place in the object's property record that holds the bound
  // property, read anew on every use.
  kldx::Property* const* property = nullptr;
  // What goes into a layout: the switch, or its wrapping container.
  QWidget* widget = nullptr;
  QRadioButton* first = nullptr;
  QRadioButton* second = nullptr;
  // Non-zero while the switch writes the property or refreshes its buttons.
  int busy = 0;
  bool value = true;
  QMetaObject::Connection connection;
};

// Fills `radioSwitch` and builds its widgets (without parent); with `wrap`
// the switch sits in a container with margins of 4.
void makeRadioSwitch(PropertyEditRecording* app, RadioSwitch& radioSwitch, kldx::Property* const* property, bool value,
                     const QString& firstText, const QIcon& firstIcon, const QString& secondText,
                     const QIcon& secondIcon, bool wrap);
// The first button toggled to `checked`.
void onRadioSwitchToggled(PropertyEditRecording* app, RadioSwitch& radioSwitch, bool checked);
// After `changed` changed: the buttons show the bound property's value.
void syncRadioSwitch(RadioSwitch& radioSwitch, const kldx::Property& changed);
// The object went: a late toggle must not write to it.
void disconnectRadioSwitch(RadioSwitch& radioSwitch);
