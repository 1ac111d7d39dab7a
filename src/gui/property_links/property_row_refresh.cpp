// What a linked row shows of its properties: their common value (or that
// they differ), whether they are shown, their labels, units and help, and
// the margins of a collapsible group box. Widgets are written with their
// signals blocked, so that a refresh never writes back.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>

#include "gui/property_links/property_ui_links_manager.h"
#include "gui/property_links/property_value_text.h"
#include "gui/unit_suffix.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/values/date_time_widgets.h"
#include "gui/widgets/files/filename_label.h"
#include "gui/widgets/values/geo_location_widget.h"
#include "gui/widgets/values/line_edit.h"
#include "gui/widgets/values/slider_edit.h"
#include "gui/widgets/values/slider_spinner.h"
#include "kldx/livelink/format_large_number.h"
#include "props/kldx_property_desc.h"

namespace {

// The description's texts for the property's display mode.
const kldx::PropertyDesc::ModeTexts* modeEntry(const kldx::Property& property) {
  // Mode 0 and modes past the table get no entry, so callers fall back to the description's own
  // texts. With a count of 3, modes 1 and 2 find an entry, while 0 and 3 give null.
  const int mode = property.displayMode();
  const kldx::PropertyDesc& desc = property.desc();
  return mode > 0 && mode < desc.modeTexts.count() ? &desc.modeTexts[mode] : nullptr;
}

// Compares the display modes of the row's links with that of the first. A row without links gives
// false, because the loop body, which reads row.links, is then not entered.
bool variantMixed(const UIData& row) {
  for (const PropertyLink* link = row.links; link != nullptr; link = link->nextInRow)
    if (link->property->displayMode() != row.links->property->displayMode()) return true;
  return false;
}

// Qt shows a spin box's special text in place of the number while the value equals the minimum, so
// the mixed state moves the box to its minimum. Clearing the text otherwise matters too: a real
// value equal to the minimum would still read as mixed. The setValue call can emit valueChanged,
// so callers block the box's signals first.
template <typename Box>
void setSpinBoxMixed(Box& box, bool mixed) {
  if (mixed) {
    box.setSpecialValueText(kMixedText);
    box.setValue(box.minimum());
  } else {
    box.setSpecialValueText(QString());
  }
}

// A number and its unit with one space between them.
QString withUnit(const QString& number, const QString& suffix) {
  const QString unit = suffix.trimmed();
  return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

}  // namespace

// Picks the suffix in a fixed order: scene lengths follow the application's metre scale, then
// comes the text of the display mode, then the description's own. Mixed display modes have no
// common unit and give an empty string, as does a row without links.
QString PropertyUILinksManager::unitSuffix(const UIData& row, bool mixedVariants) const {
  if (mixedVariants || row.links == nullptr) return {};
  const kldx::Property& first = *row.links->property;
  if (first.desc().sceneLength) return unitSuffixForMetersScale(app != nullptr ? app->propertyMetersScale() : 0.0);
  const kldx::PropertyDesc::ModeTexts* entry = modeEntry(first);
  if (entry != nullptr && entry->unitSuffix.length() > 0) return charText(entry->unitSuffix);
  return charText(first.desc().unitSuffix);
}

void PropertyUILinksManager::refreshValue(UIData& row) {
  // A row that has lost its last link has no value to show, but it must still be hidden or
  // disabled, which refreshVisibility does for an empty list.
  if (row.links == nullptr) return refreshVisibility(row);
  const kldx::Property& first = *row.links->property;
  const kldx::PropertyDesc& desc = first.desc();
  bool mixed = false;
  // Stored values are compared here, before toUI converts the first one for display. The loop ends
  // at the first difference.
  for (const PropertyLink* link = row.links->nextInRow; link != nullptr && !mixed; link = link->nextInRow)
    mixed = !(link->property->value() == first.value());
  // From here on the first link stands for the row. linkUI_internal puts new links at the head, so
  // this is the property linked last. Kinds without a mixed display, such as group boxes, colours
  // and dates, show its value even when the others differ.
  const kldx::Variant value = desc.toUI ? desc.toUI(first.value()) : first.value();
  // A value that is no number, such as a string, becomes 0.0 here. The numeric widget kinds below
  // read this variable, the others read the variant itself.
  const double number = variantNumber(value).value_or(0.0);

  // In a file row the label carries the value, while the widget is the browse button. That is why
  // this is handled apart from the switch below.
  if (row.label != nullptr && row.kind == UIDataKind::FilePath) {
    if (auto* label = qobject_cast<TirselFilenameLabel*>(row.label)) {
      const QSignalBlocker quiet(label);
      if (mixed) {
        label->setFileText(kMixedText, kMixedText);
      } else {
        const QString path = value.type() == kldx::Variant::Type::String ? charText(value.asString()) : QString();
        const QFileInfo file(path);
        // The file name is also empty for a path that ends in a slash, so such a path shows the
        // same text as no path. For "maps/sky.png" the label gets "sky.png" and the whole path as
        // its second text.
        if (file.fileName().isEmpty()) {
          const QString none = desc.noFileText.length() > 0 ? charText(desc.noFileText) : QStringLiteral("<no file>");
          label->setFileText(none, none);
        } else {
          label->setFileText(file.fileName(), file.filePath());
        }
      }
    }
  }
  if (row.widget != nullptr) {
    // Blocks the signals of this widget alone. Blocking does not reach child widgets, so the
    // compound kinds below block their inner boxes and sliders separately; without that, those
    // would write back through the handlers made in connectRow.
    const QSignalBlocker quiet(row.widget);
    switch (row.kind) {
      case UIDataKind::Label:
        if (auto* label = qobject_cast<QLabel*>(row.widget)) {
          if (mixed) {
            label->setText(kMixedText);
            break;
          }
          // The unit is part of the label's text, so it has to be fetched here; spin boxes get
          // theirs in refreshLabels. It comes back empty when the linked properties differ in
          // display mode.
          const QString suffix = unitSuffix(row, variantMixed(row));
          switch (value.type()) {
            case kldx::Variant::Type::Bool:
              label->setText(value.asBool() ? tr("Yes") : tr("No"));
              break;
            case kldx::Variant::Type::Int:
              if (desc.enumItems.count() > 0) {
                // An enum value with an item shows that item's label. One without, where the index
                // is negative, shows the bare number and no unit.
                const int item = desc.findEnumIndex(value.asInt());
                label->setText(item >= 0 ? charText(desc.enumItems[item].label) : QString::number(value.asInt()));
              } else {
                char buffer[32];
                kldx::formatLargeNumber(buffer, sizeof buffer, value.asInt(), kldx::kThousandsSeparators);
                label->setText(withUnit(QString::fromLatin1(buffer), suffix));
              }
              break;
            case kldx::Variant::Type::Float:
            case kldx::Variant::Type::Double:
              // Three decimals are fixed here, whatever the description says: 2.5 with the suffix
              // " m" reads "2.500 m".
              label->setText(withUnit(QString::number(number, 'f', 3), suffix));
              break;
            case kldx::Variant::Type::Vector: {
              const KUtils::Vector& v = value.asVector();
              label->setText(QStringLiteral("%1 %2 %3")
                                 .arg(QString::number(v.x, 'f', 3), QString::number(v.y, 'f', 3),
                                      QString::number(v.z, 'f', 3)));
              break;
            }
            case kldx::Variant::Type::String:
              label->setText(charText(value.asString()));
              break;
            // Types without a case leave the label's earlier text in place.
            default:
              break;
          }
        }
        break;
      case UIDataKind::CheckBox:
        if (auto* box = qobject_cast<QCheckBox*>(row.widget))
          box->setCheckState(mixed ? Qt::PartiallyChecked : (value.asBool() ? Qt::Checked : Qt::Unchecked));
        break;
      case UIDataKind::GroupBox:
        if (auto* box = qobject_cast<QGroupBox*>(row.widget)) box->setChecked(value.asBool());
        break;
      case UIDataKind::DoubleSpinBox:
        if (auto* box = dynamic_cast<TirselDoubleSpinBox*>(row.widget)) {
          // Comes before the value is set, so that a leftover mixed text is gone by the time a
          // number equal to the minimum has to be displayed.
          setSpinBoxMixed(*box, mixed);
          if (!mixed) box->setValue(number);
        }
        break;
      case UIDataKind::IntSpinBox:
        if (auto* box = dynamic_cast<TirselIntSpinBox*>(row.widget)) {
          setSpinBoxMixed(*box, mixed);
          if (!mixed) box->setValue(static_cast<int>(number));
        }
        break;
      case UIDataKind::DoubleSliderSpinner:
        if (auto* compound = dynamic_cast<TirselDoubleSliderSpinner*>(row.widget)) {
          // connectRow listens to the spin box and the slider directly, so both need blocking. In
          // the mixed case just the spin box changes, and the slider stays where it was.
          const QSignalBlocker quietBox(compound->spinBox);
          const QSignalBlocker quietSlider(compound->slider);
          setSpinBoxMixed(*compound->spinBox, mixed);
          if (!mixed) compound->setSliderSpinnerValue(number);
        }
        break;
      case UIDataKind::IntSliderSpinner:
        if (auto* compound = dynamic_cast<TirselIntSliderSpinner*>(row.widget)) {
          const QSignalBlocker quietBox(compound->spinBox);
          const QSignalBlocker quietSlider(compound->slider);
          setSpinBoxMixed(*compound->spinBox, mixed);
          if (!mixed) {
            compound->adaptSliderRange(static_cast<int>(number));
            compound->slider->setValue(static_cast<int>(number));
            compound->spinBox->setValue(static_cast<int>(number));
          }
        }
        break;
      case UIDataKind::SliderEdit:
        if (auto* edit = dynamic_cast<TirselSliderEdit*>(row.widget)) {
          const QSignalBlocker quietSlider(edit->slider);
          const QSignalBlocker quietEdit(edit->lineEdit);
          // With the slider's signals blocked, its listeners do not hear of the new value.
          // onSliderChange is therefore called by hand after it is set.
          edit->slider->setValue(number);
          edit->onSliderChange(number);
        }
        break;
      case UIDataKind::ComboBox:
        // Index -1 selects nothing, which lets the box show the placeholder that connectRow sets
        // on editable rows. findData also returns -1 when no item holds the value.
        if (auto* box = qobject_cast<QComboBox*>(row.widget))
          box->setCurrentIndex(mixed ? -1 : box->findData(value.asInt(), Qt::UserRole, Qt::MatchExactly));
        break;
      case UIDataKind::ColorButton:
        if (auto* button = qobject_cast<TirselColorButton*>(row.widget)) button->setColor(variantColor(value));
        break;
      case UIDataKind::Date:
        // The type is checked before asDate() is used. The three spin boxes are blocked one by
        // one, because the blocker on the date widget does not cover them.
        if (auto* date = qobject_cast<TirselDateWidget*>(row.widget); date && value.type() == kldx::Variant::Type::Date) {
          for (QWidget* part : {static_cast<QWidget*>(date->daySpin), static_cast<QWidget*>(date->monthSpin),
                                static_cast<QWidget*>(date->yearSpin)})
            part->blockSignals(true);
          date->yearSpin->setValue(value.asDate().year);
          date->monthSpin->setValue(value.asDate().month);
          date->daySpin->setValue(value.asDate().day);
          for (QWidget* part : {static_cast<QWidget*>(date->daySpin), static_cast<QWidget*>(date->monthSpin),
                                static_cast<QWidget*>(date->yearSpin)})
            part->blockSignals(false);
        }
        break;
      case UIDataKind::Time:
        if (auto* time = qobject_cast<TirselTimeWidget*>(row.widget); time && value.type() == kldx::Variant::Type::Time) {
          const QSignalBlocker h(time->hoursSpin), m(time->minutesSpin), s(time->secondsSpin);
          time->hoursSpin->setValue(value.asTime().hours);
          time->minutesSpin->setValue(value.asTime().minutes);
          time->secondsSpin->setValue(value.asTime().seconds);
        }
        break;
      case UIDataKind::GeoLocation:
        if (auto* geo = qobject_cast<TirselGeoLocationWidget*>(row.widget);
            geo && value.type() == kldx::Variant::Type::GeoCoords) {
          const QSignalBlocker a(geo->latitudeBox), b(geo->longitudeBox);
          geo->latitudeBox->setValue(value.asGeoCoords().first);
          geo->longitudeBox->setValue(value.asGeoCoords().second);
        }
        break;
      // The browse button has nothing to refresh; the file name went to the label above.
      case UIDataKind::FilePath:
      case UIDataKind::None:
        break;
    }
  }
  // An action can mirror a yes/no value alone, so other types leave it untouched. Its toggled
  // signal writes to the properties, hence the blocker.
  if (row.action != nullptr && value.type() == kldx::Variant::Type::Bool) {
    const QSignalBlocker quiet(row.action);
    row.action->setChecked(value.asBool());
  }
}

// One active property is enough to show the row. Without links the loop leaves shown at false, so
// an unlinked row disappears or is greyed out.
void PropertyUILinksManager::refreshVisibility(UIData& row) {
  bool shown = false;
  for (const PropertyLink* link = row.links; link != nullptr && !shown; link = link->nextInRow)
    shown = (link->property->flags() & kldx::Property::Active) != 0;
  // A slider-spinner that embeds a check box is handled through its own setParts functions, and
  // the row's label and widget are then not switched directly. For other rows the pointer stays
  // null.
  auto* compound = row.embedsCheckBox ? dynamic_cast<TirselSliderSpinnerBase*>(row.widget) : nullptr;
  // In this mode the row keeps its place in the layout and is merely greyed out. The early return
  // also leaves the companion as it is.
  if ((row.linkFlags & DisableInsteadOfHide) != 0) {
    if (compound != nullptr) {
      compound->setPartsEnabled(shown);
    } else {
      if (row.label != nullptr) row.label->setEnabled(shown);
      if (row.widget != nullptr) row.widget->setEnabled(shown);
    }
    if (row.action != nullptr) row.action->setEnabled(shown);
    return;
  }
  if (compound != nullptr) {
    compound->setPartsVisible(shown);
  } else {
    if (row.label != nullptr) row.label->setVisible(shown);
    if (row.widget != nullptr) row.widget->setVisible(shown);
  }
  if (row.action != nullptr) row.action->setVisible(shown);
  if (row.companion != nullptr) row.companion->setVisible(shown);
}

// Builds the caption in steps: the text for the display mode, or one made from the key if that is
// empty, then " ..." for differing display modes and " *" if at least one linked property is
// modified. A property called "Width" with both marks reads "Width ... *".
void PropertyUILinksManager::refreshLabels(UIData& row) {
  if (row.links == nullptr) return;
  const kldx::Property& first = *row.links->property;
  const kldx::PropertyDesc& desc = first.desc();
  const bool mixedVariants = variantMixed(row);
  const kldx::PropertyDesc::ModeTexts* entry = modeEntry(first);
  QString label = charText(desc.labelForMode(first.displayMode()));
  if (label.isEmpty()) label = charText(kldx::PropertyDescriptionsManager::labelFromKey(desc.key.ptr()));
  if (mixedVariants) label += QStringLiteral(" ...");
  bool modified = false;
  for (const PropertyLink* link = row.links; link != nullptr && !modified; link = link->nextInRow)
    modified = (link->property->flags() & kldx::Property::Modified) != 0;
  if (modified) label += QStringLiteral(" *");
  QString suffix, prefix, toolTip;
  // With differing display modes the three texts stay empty. The spin boxes then lose their prefix
  // and suffix, but an existing tool tip survives, since empty tool tips are not written below.
  if (!mixedVariants) {
    suffix = unitSuffix(row, false);
    prefix = charText(desc.unitPrefix);
    // hasHelp decides, not the length of the text: a mode that declares an empty help text does
    // not fall back to the general one.
    toolTip = entry != nullptr && entry->hasHelp ? charText(entry->helpText) : charText(desc.helpText);
  }
  // Protects captions, titles and action texts. Tool tips, prefixes and suffixes are still
  // refreshed.
  const bool keepText = (row.linkFlags & KeepLabelText) != 0;
  // The label of a file row shows the file name set by refreshValue, so a caption must not
  // overwrite it.
  if (row.label != nullptr && row.kind != UIDataKind::FilePath) {
    if (auto* caption = qobject_cast<QLabel*>(row.label); caption && !keepText) caption->setText(label);
    if (!toolTip.isEmpty()) row.label->setToolTip(toolTip);
  }
  if (row.widget != nullptr) {
    if (!keepText) {
      if (auto* box = qobject_cast<QCheckBox*>(row.widget); box && row.kind == UIDataKind::CheckBox) box->setText(label);
      if (auto* box = qobject_cast<QGroupBox*>(row.widget); box && row.kind == UIDataKind::GroupBox) box->setTitle(label);
    }
    // Accepts null, so the results of the casts below can be handed over unchecked.
    const auto affix = [&](auto* box) {
      if (box == nullptr) return;
      box->setSuffix(suffix);
      box->setPrefix(prefix);
    };
    switch (row.kind) {
      case UIDataKind::DoubleSpinBox: affix(dynamic_cast<TirselDoubleSpinBox*>(row.widget)); break;
      case UIDataKind::IntSpinBox: affix(dynamic_cast<TirselIntSpinBox*>(row.widget)); break;
      case UIDataKind::DoubleSliderSpinner:
        if (auto* compound = dynamic_cast<TirselDoubleSliderSpinner*>(row.widget)) affix(compound->spinBox);
        break;
      case UIDataKind::IntSliderSpinner:
        if (auto* compound = dynamic_cast<TirselIntSliderSpinner*>(row.widget)) affix(compound->spinBox);
        break;
      default:
        break;
    }
    if (!toolTip.isEmpty()) row.widget->setToolTip(toolTip);
  }
  if (row.action != nullptr) {
    if (!keepText) row.action->setText(label);
    if (!toolTip.isEmpty()) row.action->setToolTip(toolTip);
  }
}

// A collapsible box counts as open when at least one linked property is a true boolean. This can
// differ from the check mark, which refreshValue takes from the first link.
void PropertyUILinksManager::refreshGroupLayout(UIData& row) {
  if (row.kind != UIDataKind::GroupBox || (row.linkFlags & CollapsibleGroupBox) == 0) return;
  auto* box = qobject_cast<QGroupBox*>(row.widget);
  if (box == nullptr) return;
  bool open = false;
  for (const PropertyLink* link = row.links; link != nullptr && !open; link = link->nextInRow)
    open = link->property->value().type() == kldx::Variant::Type::Bool && link->property->value().asBool();
  // Open, the top margin is 35 and the minimum height is left to the content. Closed, the margin
  // shrinks to 10, and the minimum of 35 keeps the box from collapsing entirely.
  if (QLayout* layout = box->layout()) layout->setContentsMargins(10, open ? 35 : 10, 10, 10);
  box->setMinimumHeight(open ? 0 : 35);
}
