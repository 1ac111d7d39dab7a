/*
 * Ties widgets and actions to properties in both directions. A row groups the widgets for one
 * setting, and its links sit in two lists at once: the row's own and the one linksByProperty keeps
 * for the property. A user's edit runs from a widget signal through applyUIValue into the linked
 * properties, under undo recording unless the row opts out. A change in a property comes back
 * through the observer callbacks, which mark rows dirty; a posted event then refreshes them
 * together. The updating set keeps an edited row from being refreshed by its own write, and
 * observedOwners counts links per owner, so link changes have to be matched by observeOwner calls.
 */
#include "gui/property_links/property_ui_links_manager.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>

#include "gui/property_links/property_value_text.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/values/date_time_widgets.h"
#include "gui/widgets/files/filename_label.h"
#include "gui/widgets/values/geo_location_widget.h"
#include "gui/widgets/values/slider_edit.h"
#include "gui/widgets/values/slider_spinner.h"
#include "props/kldx_property_desc.h"
#include "scene_states/scene_states_model.h"
#include "undo/property_change_actions.h"
#include "app/shell_text.h"

namespace {

// Widget ranges are kept within plus and minus this number, which also stands in for a missing
// bound.
constexpr double kWidgetLimit = 1000000.0;

// A description's range bound as a number; `fallback` when it has none.
double boundOf(const kldx::Variant& bound, double fallback) {
  const std::optional<double> number = variantNumber(bound);
  return number ? *number : fallback;
}

// A lower bound of -5000000 becomes -1000000, one of -20 stays, and a missing one becomes
// -1000000. upperLimit mirrors this.
double lowerLimit(const kldx::VariantPair& range) { return std::max(boundOf(range.first, -kWidgetLimit), -kWidgetLimit); }
double upperLimit(const kldx::VariantPair& range) { return std::min(boundOf(range.second, kWidgetLimit), kWidgetLimit); }

// The soft range when the description has one, else the hard range.
const kldx::VariantPair& sliderRange(const kldx::PropertyDesc& desc) {
  // The type of the lower bound decides, so a soft range without a lower bound counts as absent.
  return desc.softRange.first.type() != kldx::Variant::Type::None ? desc.softRange : desc.hardRange;
}

// T is the type of the box's value, int or double, so one template serves both kinds of box. Call
// it before connecting valueChanged: setRange can move the current value into the new range, and a
// connected handler would write that to the property.
template <typename Box>
void setUpSpinBox(Box& box, const kldx::PropertyDesc& desc, int linkFlags, double uiValue) {
  using T = decltype(box.value());
  if (const std::optional<double> step = variantNumber(desc.step); step && *step > 0.0) box.setSingleStep(static_cast<T>(*step));
  if constexpr (std::is_same_v<T, double>) {
    // Set before the range, because QDoubleSpinBox rounds its bounds to the current number of
    // decimals.
    if (desc.decimals > 0) box.setDecimals(desc.decimals);
  }
  if ((linkFlags & KeepRange) == 0)
    box.setRange(static_cast<T>(lowerLimit(desc.hardRange)), static_cast<T>(upperLimit(desc.hardRange)));
  // The default is the value the property had when the row was connected, in UI units.
  box.defaultValue = static_cast<T>(uiValue);
  box.linkedToProperty = true;
  box.setWrapping(desc.wraps);
}

// Gives the slider the hard range and the compound the soft one. With a hard range from 0 without
// an upper bound and a soft range of 0 to 100, these are 0 to 1000000 and 0 to 100.
template <typename Compound>
void setUpSlider(Compound& compound, const kldx::PropertyDesc& desc, int linkFlags, double uiValue) {
  using T = decltype(compound.slider->value());
  if ((linkFlags & KeepRange) == 0) {
    compound.slider->setRange(static_cast<T>(lowerLimit(desc.hardRange)), static_cast<T>(upperLimit(desc.hardRange)));
    const kldx::VariantPair& soft = sliderRange(desc);
    compound.setSliderRange(static_cast<T>(lowerLimit(soft)), static_cast<T>(upperLimit(soft)));
  }
  compound.slider->wrapping = desc.wraps;
  compound.slider->defaultValue = static_cast<T>(uiValue);
}

// A spin box edit over "<mixed>" writes the typed value.
template <typename Box>
void clearMixed(Box& box) {
  box.setSpecialValueText(QString());
}

}  // namespace

PropertyUILinksManager::PropertyUILinksManager(PropertyEditRecording* app_) : app(app_) {
  // The default chooser is Qt's file dialog, which returns an empty string when the user cancels.
  openFileName = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
  };
}

// Owners may outlive the manager and would otherwise go on notifying a destroyed observer. An
// owner has a single entry here however many links it has, so one removal is enough.
PropertyUILinksManager::~PropertyUILinksManager() {
  for (uint32_t slot = 0; slot < observedOwners.bucketCount(); ++slot)
    if (observedOwners.isUsed(slot)) observedOwners.key(slot)->removeObserver(this);
}

UIData* PropertyUILinksManager::newUIData() { return rowPool.take(); }

// Copies a template row into a pooled record. The template must not be connected or linked yet: a
// copied connected flag would skip the wiring, and copied links would still point at the template.
UIData* PropertyUILinksManager::linkUIData(const UIData& row, kldx::Property* property) {
  UIData* record = newUIData();
  *record = row;
  // The copy brought along the template's free-list pointer, which has no meaning for a record in
  // use.
  record->nextFree = nullptr;
  linkUI_internal(*record, property, nullptr);
  return record;
}

void PropertyUILinksManager::linkUI_internal(UIData& row, kldx::Property* property, RecentFilesAndMenu* recent) {
  if (property == nullptr) return;
  // The first property wires up the row and fixes the description it stands for in its group.
  // Later properties just add a link.
  if (!row.connected) {
    row.connected = true;
    if (row.linkGroup != nullptr) {
      // Both directions are kept: linkPropertyList finds a row by description, and
      // onUIObjectDestroyed finds the description to remove by row.
      row.linkGroup->rowOfDesc.insert(&property->desc(), &row);
      row.linkGroup->descOfRow.insert(&row, &property->desc());
    }
    row.recent = recent;
    connectRow(row, *property);
  }
  PropertyLink* link = linkPool.take();
  link->row = &row;
  link->property = property;
  // New links go to the head of both lists, so row.links is the property linked last. The refresh
  // functions take that one as the row's representative.
  link->nextInRow = row.links;
  if (row.links != nullptr) row.links->prevInRow = link;
  row.links = link;
  const uint32_t bucket = linksByProperty.find(property);
  // In these tables find returns bucketCount() for a missing key.
  if (bucket != linksByProperty.bucketCount()) {
    PropertyLink*& head = linksByProperty.value(bucket);
    link->nextOfProperty = head;
    head->prevOfProperty = link;
    head = link;
  } else {
    linksByProperty.insert(property, link);
  }
  markDirty(row, RefreshAll);
  // One count per link; removing the link has to take it back.
  observeOwner(property->owner(), 1);
}

// Runs once per row. Range, enum items and value type come from the first property's description
// and are not set again for properties linked later.
void PropertyUILinksManager::connectRow(UIData& row, kldx::Property& property) {
  const kldx::PropertyDesc& desc = property.desc();
  const kldx::Variant uiValue = desc.toUI ? desc.toUI(property.value()) : property.value();
  const double uiNumber = variantNumber(uiValue).value_or(0.0);
  // The signal handlers keep this address for as long as they are connected, so a row must not
  // move in memory once it is connected.
  UIData* const target = &row;
  const auto write = [this, target](const kldx::Variant& value) { applyUIValue(*target, value); };
  const auto watchDestroyed = [this, target](QObject* object) {
    connect(object, &QObject::destroyed, this, [this, target](QObject* gone) { onUIObjectDestroyed(*target, gone); });
  };
  // Widgets of read-only rows get no value handlers, and no ranges or enum items either.
  const bool editable = (desc.flags & kldx::PropertyDesc::ReadOnly) == 0;
  const kldx::Variant::Type type = desc.type;

  // Without an outside label, the compound's own label serves as the row's label. This comes
  // before the block below so that its destruction is watched too.
  if (row.kind == UIDataKind::DoubleSliderSpinner || row.kind == UIDataKind::IntSliderSpinner) {
    auto* compound = qobject_cast<QWidget*>(row.widget);
    QLabel* caption = nullptr;
    if (auto* d = dynamic_cast<TirselDoubleSliderSpinner*>(compound)) caption = d->hasOutsideLabel ? nullptr : d->label;
    if (auto* i = dynamic_cast<TirselIntSliderSpinner*>(compound)) caption = i->hasOutsideLabel ? nullptr : i->label;
    if (caption != nullptr) row.label = caption;
  } else if (row.kind == UIDataKind::SliderEdit) {
    // A slider edit has no caption of its own.
  }
  if (row.label != nullptr) {
    watchDestroyed(row.label);
    if (editable && type == kldx::Variant::Type::String && row.kind == UIDataKind::FilePath) {
      if (auto* file = qobject_cast<TirselFilenameLabel*>(row.label)) {
        connect(file, &TirselFilenameLabel::fileDropped, this,
                [this, target](const QString& path) { onFileDropped(*target, path); });
        connect(file, &TirselClickableLabel::clicked, this, [this, target] { showRecentMenu(*target); });
      }
    }
  }
  if (row.widget != nullptr) {
    watchDestroyed(row.widget);
    if (editable) {
      switch (row.kind) {
        case UIDataKind::CheckBox:
          if (auto* box = qobject_cast<QCheckBox*>(row.widget))
            connect(box, &QCheckBox::stateChanged, this,
                    [write](int state) { write(kldx::Variant(state == Qt::Checked)); });
          break;
        case UIDataKind::GroupBox:
          if (auto* box = qobject_cast<QGroupBox*>(row.widget)) {
            box->setCheckable(true);
            connect(box, &QGroupBox::toggled, this, [write](bool on) { write(kldx::Variant(on)); });
          }
          break;
        case UIDataKind::ComboBox:
          if (auto* box = qobject_cast<QComboBox*>(row.widget)) {
            // Filled before the signal is connected: adding the first item to an empty combo box
            // selects it, and the handler would write that item to the property.
            for (int item = 0; item < desc.enumItems.count(); ++item)
              box->addItem(qStringOf(desc.enumItems[item].label), desc.enumItems[item].value);
            box->setPlaceholderText(kMixedText);
            fitComboBoxPopupWidth(*box);
            connect(box, &QComboBox::currentIndexChanged, this, [write, box](int index) {
              // Index -1 is the empty selection and stands for no value, so it is not written.
              if (index >= 0) write(kldx::Variant(static_cast<int32_t>(box->itemData(index).toInt())));
            });
          }
          break;
        case UIDataKind::IntSpinBox:
          if (auto* box = dynamic_cast<TirselIntSpinBox*>(row.widget)) {
            setUpSpinBox(*box, desc, row.linkFlags, uiNumber);
            connect(box, &QSpinBox::valueChanged, this, [write, box](int value) {
              // The mixed text goes before the write; otherwise a typed value equal to the minimum
              // would still be displayed as mixed.
              clearMixed(*box);
              write(kldx::Variant(static_cast<int32_t>(value)));
            });
          }
          break;
        case UIDataKind::IntSliderSpinner:
          if (auto* compound = dynamic_cast<TirselIntSliderSpinner*>(row.widget)) {
            TirselIntSpinBox* box = compound->spinBox;
            setUpSpinBox(*box, desc, row.linkFlags, uiNumber);
            connect(box, &QSpinBox::valueChanged, this, [write, box](int value) {
              clearMixed(*box);
              write(kldx::Variant(static_cast<int32_t>(value)));
            });
            setUpSlider(*compound, desc, row.linkFlags, uiNumber);
            // The spin box and the slider both write. If both report the same edit, the second
            // write finds the value already held and applyUIValue skips it.
            connect(compound->slider, &TirselIntSliderBase::valueChanged, this,
                    [write](int value) { write(kldx::Variant(static_cast<int32_t>(value))); });
          }
          break;
        case UIDataKind::DoubleSpinBox:
          if (auto* box = dynamic_cast<TirselDoubleSpinBox*>(row.widget)) {
            setUpSpinBox(*box, desc, row.linkFlags, uiNumber);
            connect(box, &QDoubleSpinBox::valueChanged, this, [write, box, type](double value) {
              clearMixed(*box);
              // The box reports a double, so the description's type is passed along to build the
              // variant the property expects.
              write(numberVariant(type, value));
            });
          }
          break;
        case UIDataKind::DoubleSliderSpinner:
          if (auto* compound = dynamic_cast<TirselDoubleSliderSpinner*>(row.widget)) {
            TirselDoubleSpinBox* box = compound->spinBox;
            setUpSpinBox(*box, desc, row.linkFlags, uiNumber);
            connect(box, &QDoubleSpinBox::valueChanged, this, [write, box, type](double value) {
              clearMixed(*box);
              write(numberVariant(type, value));
            });
            setUpSlider(*compound, desc, row.linkFlags, uiNumber);
            connect(compound->slider, &TirselDoubleSliderBase::valueChanged, this,
                    [write, type](double value) { write(numberVariant(type, value)); });
          }
          break;
        case UIDataKind::SliderEdit:
          if (auto* edit = dynamic_cast<TirselSliderEdit*>(row.widget)) {
            if ((row.linkFlags & KeepRange) == 0)
              edit->slider->setRange(lowerLimit(desc.hardRange), upperLimit(desc.hardRange));
            edit->slider->wrapping = desc.wraps;
            edit->slider->defaultValue = uiNumber;
            connect(edit->slider, &TirselDoubleSliderBase::valueChanged, this,
                    [write, type](double value) { write(numberVariant(type, value)); });
          }
          break;
        case UIDataKind::ColorButton:
          if (auto* button = qobject_cast<TirselColorButton*>(row.widget))
            connect(button, &TirselColorButton::colorChanged, this,
                    [write](const QColor& color) { write(colorVariant(color)); });
          break;
        case UIDataKind::Date:
          if (auto* date = qobject_cast<TirselDateWidget*>(row.widget))
            connect(date, &TirselDateWidget::dateChanged, this, [write](kldx::Date value) {
              kldx::Variant v;
              // The type is set first, since asDate() gives access to the variant's own storage
              // for that type. The time and coordinate handlers below do the same.
              v.resetType(kldx::Variant::Type::Date);
              v.asDate() = value;
              write(v);
            });
          break;
        case UIDataKind::Time:
          if (auto* time = qobject_cast<TirselTimeWidget*>(row.widget))
            connect(time, &TirselTimeWidget::timeChanged, this, [write](kldx::Time value) {
              kldx::Variant v;
              v.resetType(kldx::Variant::Type::Time);
              v.asTime() = value;
              write(v);
            });
          break;
        case UIDataKind::GeoLocation:
          if (auto* geo = qobject_cast<TirselGeoLocationWidget*>(row.widget))
            connect(geo, &TirselGeoLocationWidget::geoCoordinatesChanged, this, [write](kldx::GeoCoords value) {
              kldx::Variant v;
              v.resetType(kldx::Variant::Type::GeoCoords);
              v.asGeoCoords() = value;
              write(v);
            });
          break;
        case UIDataKind::FilePath:
          if (auto* browse = qobject_cast<QAbstractButton*>(row.widget))
            connect(browse, &QAbstractButton::clicked, this, [this, target] { onBrowseClicked(*target); });
          break;
        case UIDataKind::None:
        case UIDataKind::Label:
          break;
      }
    }
  }
  if (row.action != nullptr) {
    watchDestroyed(row.action);
    row.action->setCheckable(true);
    connect(row.action, &QAction::toggled, this, [write](bool on) { write(kldx::Variant(on)); });
  }
}

// Writes one UI value to the properties linked to the row. The order matters: mark the row as
// updating, start recording, write, finish recording, unmark. The property callbacks look at both
// the mark and the recorder while the writes run.
void PropertyUILinksManager::applyUIValue(UIData& row, const kldx::Variant& value) {
  // The other widgets already show what the user entered, so their own refresh is held back. A
  // file row is not marked, because its label still has to be refreshed with the new name.
  const bool fileRow = row.kind == UIDataKind::FilePath;
  if (!fileRow) updating.insert(&row);
  const bool recording = (row.linkFlags & NoUndo) == 0;
  if (recording) recorder.begin(app != nullptr ? app->propertyEditStates() : nullptr);
  if (row.links != nullptr) {
    // The description of the first link converts the value from UI to stored form, and the result
    // goes to the whole row.
    const kldx::Variant stored = kldx::storedValueFromUI(row.links->property->desc(), value);
    // The properties first: a write may change what the row links.
    std::vector<kldx::Property*> targets;
    for (PropertyLink* link = row.links; link != nullptr; link = link->nextInRow) targets.push_back(link->property);
    // The application is asked once, for the first target, and a refusal stops the write for the
    // whole row.
    if (app == nullptr || app->acceptPropertyValue(*targets.front(), stored)) {
      for (kldx::Property* property : targets) {
        // Writing a value a property holds would record a step that changes nothing.
        if (property->value() == stored) continue;
        // A description's setter takes the place of setValue, so it has to store the value itself.
        if (property->desc().setter)
          property->desc().setter(*property, stored);
        else
          property->setValue(stored);
      }
    }
  }
  if (recording) {
    // finish can return null, and then no undo step is added.
    if (std::unique_ptr<CorePropsChangeAction> action = recorder.finish()) {
      if (collectingActions) {
        if (!collectedAction) {
          collectedAction = std::move(action);
        } else {
          // While actions are being collected, later edits are merged into the first action, so
          // several writes end up as a single one. Union merging is switched on before the merge
          // it applies to.
          collectedAction->setUnionMerge(true);
          collectedAction->merge(*action);
        }
      } else {
        app->addUndoAction(std::move(action));
        if (SceneStatesModel* model = app->propertyEditStates()) model->refreshUi();
      }
    }
  }
  if (!fileRow) updating.erase(&row);
}

// Aspects add up until the event runs. The event is posted when the first row enters the empty
// set, so ten changes in a row cause one refresh. The lowest priority puts it behind other pending
// events.
void PropertyUILinksManager::markDirty(UIData& row, int aspects) {
  row.dirty |= aspects;
  if (row.dirty == 0) return;
  if (dirtySet.count() == 0)
    QCoreApplication::postEvent(this, new QEvent(kRefreshEvent), std::numeric_limits<int>::min());
  dirtySet.insert(&row);
}

// Walks the links rather than the rows. A row with three properties is marked three times, which
// changes nothing further, and a row without links is not reached.
void PropertyUILinksManager::markAllRows(int aspects) {
  for (uint32_t slot = 0; slot < linksByProperty.bucketCount(); ++slot)
    if (linksByProperty.isUsed(slot))
      for (PropertyLink* link = linksByProperty.value(slot); link != nullptr; link = link->nextOfProperty)
        markDirty(*link->row, aspects);
}

bool PropertyUILinksManager::event(QEvent* e) {
  if (e->type() != kRefreshEvent) return QObject::event(e);
  // The rows are copied out and the set is emptied before refreshing. A row marked dirty during
  // the refresh then finds an empty set and posts a new event, instead of being lost.
  std::vector<UIData*> rows;
  rows.reserve(dirtySet.count());
  for (uint32_t slot = 0; slot < dirtySet.bucketCount(); ++slot)
    if (dirtySet.isUsed(slot)) rows.push_back(dirtySet.key(slot));
  dirtySet = KUtils::HashSet<UIData*>(10, 0.8f, 0.25f);
  for (UIData* row : rows) {
    // Cleared before the refresh for the same reason: bits set meanwhile belong to the next round.
    const int aspects = std::exchange(row->dirty, 0);
    if (aspects & RefreshValue) refreshValue(*row);
    if (aspects & RefreshVisibility) refreshVisibility(*row);
    if (aspects & RefreshLabels) refreshLabels(*row);
    if (aspects & RefreshGroupLayout) refreshGroupLayout(*row);
  }
  return true;
}

// Groups are held by pointer, so the returned address stays valid when the vector grows.
LinkGroup* PropertyUILinksManager::newLinkGroup() {
  linkGroups.push_back(std::make_unique<LinkGroup>());
  return linkGroups.back().get();
}

void PropertyUILinksManager::deleteLinkGroup(LinkGroup* group) {
  if (group == nullptr) return;
  // Rows outlive their group, and onUIObjectDestroyed follows linkGroup, so the pointers are
  // cleared before the group is freed. Links and signal connections stay.
  for (uint32_t slot = 0; slot < group->descOfRow.bucketCount(); ++slot)
    if (group->descOfRow.isUsed(slot)) group->descOfRow.key(slot)->linkGroup = nullptr;
  std::erase_if(linkGroups, [group](const std::unique_ptr<LinkGroup>& held) { return held.get() == group; });
}

// Matches properties to rows by the address of their description. Objects that share descriptions
// therefore land in the same rows, which is how a row comes to show several of them. Properties
// without a row in the group are skipped.
void PropertyUILinksManager::linkPropertyList(kldx::PropertyList* list, LinkGroup* group) {
  if (list == nullptr || group == nullptr) return;
  for (int index = 0; index < list->count(); ++index) {
    kldx::Property* property = list->at(index);
    const uint32_t slot = group->rowOfDesc.find(&property->desc());
    if (slot == group->rowOfDesc.bucketCount()) continue;
    UIData* row = group->rowOfDesc.value(slot);
    bool linked = false;
    // Linking the same list twice adds nothing; a duplicate link would also raise the owner's
    // count.
    for (PropertyLink* link = row->links; link != nullptr && !linked; link = link->nextInRow)
      linked = link->property == property;
    if (!linked) linkUI_internal(*row, property, nullptr);
  }
}

void PropertyUILinksManager::unlinkPropertyList(kldx::PropertyList* list, LinkGroup* group) {
  if (list == nullptr || group == nullptr) return;
  int removed = 0;
  for (int index = 0; index < list->count(); ++index) {
    kldx::Property* property = list->at(index);
    const uint32_t slot = group->rowOfDesc.find(&property->desc());
    const uint32_t bucket = linksByProperty.find(property);
    if (slot == group->rowOfDesc.bucketCount() || bucket == linksByProperty.bucketCount()) continue;
    UIData* row = group->rowOfDesc.value(slot);
    for (PropertyLink* link = linksByProperty.value(bucket); link != nullptr;) {
      // Read before removeLink, which hands the link back to the pool.
      PropertyLink* next = link->nextOfProperty;
      // The property may also be linked to rows outside this group, and those links stay.
      if (link->row == row) {
        removeLink(link);
        ++removed;
      }
      link = next;
    }
    markDirty(*row, RefreshAll);
  }
  // Gives back the counts of the removed links in one call. With 6 links to the owner and 4
  // removed, 2 remain and the owner is still observed.
  observeOwner(list->owner(), -removed);
}

bool PropertyUILinksManager::isObjectInCreation(const kldx::Property* property) const {
  // An object in creation is recognised by the address of its property list, the same key that
  // onPropertyOwnerDestroyed erases.
  return property != nullptr && property->owner() != nullptr &&
         objectsInCreation.find(&property->owner()->properties()) != objectsInCreation.bucketCount();
}

int PropertyUILinksManager::observedLinkCount(const kldx::PropertyOwner* owner) const {
  const uint32_t slot = observedOwners.find(const_cast<kldx::PropertyOwner*>(owner));
  return slot == observedOwners.bucketCount() ? 0 : observedOwners.value(slot);
}

// Takes the link out of both lists and recycles it. It leaves the owner's count alone, so the
// caller has to call observeOwner.
void PropertyUILinksManager::removeLink(PropertyLink* link) {
  UIData& row = *link->row;
  if (link->prevInRow != nullptr)
    link->prevInRow->nextInRow = link->nextInRow;
  else
    row.links = link->nextInRow;
  if (link->nextInRow != nullptr) link->nextInRow->prevInRow = link->prevInRow;
  const uint32_t bucket = linksByProperty.find(link->property);
  // A link with no predecessor is the head of the property's list, so the table must point to the
  // next link. When it was the last one, the entry goes, and find then reports the property as not
  // linked.
  if (link->prevOfProperty != nullptr) {
    link->prevOfProperty->nextOfProperty = link->nextOfProperty;
  } else if (bucket != linksByProperty.bucketCount()) {
    if (link->nextOfProperty != nullptr)
      linksByProperty.value(bucket) = link->nextOfProperty;
    else
      linksByProperty.erase(link->property);
  }
  if (link->nextOfProperty != nullptr) link->nextOfProperty->prevOfProperty = link->prevOfProperty;
  linkPool.recycle(link);
}

void PropertyUILinksManager::onUIObjectDestroyed(UIData& row, QObject* object) {
  if (row.label == object) row.label = nullptr;
  if (row.widget == object) row.widget = nullptr;
  if (row.action == object) row.action = nullptr;
  // The row lives until its last UI object is gone. If the label dies first, the widget goes on
  // working with the links intact.
  if (row.label != nullptr || row.widget != nullptr || row.action != nullptr) return;
  while (row.links != nullptr) {
    // The owner is read first, because removeLink recycles the link it is reached through.
    kldx::PropertyOwner* owner = row.links->property->owner();
    removeLink(row.links);
    observeOwner(owner, -1);
  }
  if (row.linkGroup != nullptr) {
    if (const uint32_t slot = row.linkGroup->descOfRow.find(&row); slot != row.linkGroup->descOfRow.bucketCount()) {
      const kldx::PropertyDesc* desc = row.linkGroup->descOfRow.value(slot);
      const uint32_t back = row.linkGroup->rowOfDesc.find(desc);
      // Another row may have taken over this description in the group, and its entry must stay.
      if (back != row.linkGroup->rowOfDesc.bucketCount() && row.linkGroup->rowOfDesc.value(back) == &row)
        row.linkGroup->rowOfDesc.erase(desc);
      row.linkGroup->descOfRow.erase(&row);
    }
  }
  // A refresh event may still be pending, and it must not reach a row that has gone back to the
  // pool.
  dirtySet.erase(&row);
  updating.erase(&row);
  if (row.companionConnection) disconnect(row.companionConnection);
  rowPool.recycle(&row);
}

// Keeps one count of links per owner, and observes the owner while the count is above zero. Taking
// 3 from a count of 3 erases the entry and ends the observation. A decrease for an unknown owner
// is ignored.
void PropertyUILinksManager::observeOwner(kldx::PropertyOwner* owner, int delta) {
  if (delta == 0 || owner == nullptr) return;
  const uint32_t slot = observedOwners.find(owner);
  if (slot == observedOwners.bucketCount()) {
    if (delta < 0) return;
    observedOwners.insert(owner, delta);
    owner->addObserver(this);
    return;
  }
  int& count = observedOwners.value(slot);
  // count refers into the table and must not be read after the erase, so the old number is copied
  // here.
  const int old = count;
  count += delta;
  if (count > 0) return;
  observedOwners.erase(owner);
  if (old >= 1) owner->removeObserver(this);
}

// Removes the links to the properties of a dying owner. Each property's list goes as a whole, so
// the loop repairs just the row lists, and the table entry is erased once afterwards.
void PropertyUILinksManager::onPropertyOwnerDestroyed(kldx::PropertyList& list) {
  int removed = 0;
  for (int index = 0; index < list.count(); ++index) {
    kldx::Property* property = list.at(index);
    const uint32_t bucket = linksByProperty.find(property);
    if (bucket == linksByProperty.bucketCount()) continue;
    for (PropertyLink* link = linksByProperty.value(bucket); link != nullptr;) {
      PropertyLink* next = link->nextOfProperty;
      UIData& row = *link->row;
      if (link->prevInRow != nullptr)
        link->prevInRow->nextInRow = link->nextInRow;
      else
        row.links = link->nextInRow;
      if (link->nextInRow != nullptr) link->nextInRow->prevInRow = link->prevInRow;
      linkPool.recycle(link);
      ++removed;
      link = next;
    }
    linksByProperty.erase(property);
  }
  objectsInCreation.erase(&list);
  observeOwner(list.owner(), -removed);
}

void PropertyUILinksManager::onPropertyChanging(kldx::Property& property) {
  // Earlier values matter while a recording is open. Objects still being created are left out.
  if (recorder.pending() && !isObjectInCreation(&property)) recorder.beforeChange(property);
}

void PropertyUILinksManager::onPropertyChanged(kldx::Property& property) {
  // Runs before the lookup, so that changes to properties without a row reach the recorder too.
  recorder.afterChange(property, isObjectInCreation(&property), presetOptionEdited);
  const uint32_t bucket = linksByProperty.find(&property);
  if (bucket == linksByProperty.bucketCount()) return;
  for (PropertyLink* link = linksByProperty.value(bucket); link != nullptr; link = link->nextOfProperty) {
    UIData& row = *link->row;
    // Marked even while the row is updating: when the user toggles the box, its margins still have
    // to follow. The value refresh below is held back for that row alone, and other rows showing
    // the property get it.
    if (row.kind == UIDataKind::GroupBox) markDirty(row, RefreshGroupLayout);
    if (updating.find(&row) == updating.bucketCount()) markDirty(row, RefreshValue);
  }
}

void PropertyUILinksManager::onPropertyFlagsChanged(kldx::Property& property, uint32_t changedBits) {
  // Just the two lowest flag bits matter here. Doubling moves them up one place to become refresh
  // aspects: 1 gives 2, 2 gives 4, and 3 gives 6. The numbering of the flags and of the aspects
  // must therefore stay in step.
  if ((changedBits & 3u) == 0) return;
  const uint32_t bucket = linksByProperty.find(&property);
  if (bucket == linksByProperty.bucketCount()) return;
  for (PropertyLink* link = linksByProperty.value(bucket); link != nullptr; link = link->nextOfProperty)
    markDirty(*link->row, static_cast<int>(changedBits & 3u) * 2);
}

void PropertyUILinksManager::onPropertyDisplayModeChanged(kldx::Property& property) {
  const uint32_t bucket = linksByProperty.find(&property);
  if (bucket == linksByProperty.bucketCount()) return;
  // A label row has its unit inside the value text, so a new display mode requires that text to be
  // rebuilt as well. Spin boxes get their unit from refreshLabels.
  for (PropertyLink* link = linksByProperty.value(bucket); link != nullptr; link = link->nextOfProperty)
    markDirty(*link->row, link->row->kind == UIDataKind::Label ? RefreshLabels | RefreshValue : RefreshLabels);
}
