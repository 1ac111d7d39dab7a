/*
 * Lists, by light type, the properties a light's row shows, and turns such a list into labelled
 * fields in a two-column grid. The lists hold keys and places; for each key the class asks
 * links.property for the kind, label, range and value, and makes the widgets from that. User
 * changes leave through links.edit, and scene values come back through show, which runs once as a
 * row is added and again on refresh. show blocks the field's signals, so that showing a value is
 * not taken for an edit. A key the light lacks gets no widgets.
 */
#include "gui/light_parameter_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointF>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>

#include <array>
#include <cmath>
#include <limits>

#include "gui/light_lister_row.h"
#include "gui/widgets/color_button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/separators.h"

namespace {

// Rows shifted right under the row that switches them.
constexpr int kLightRowIndent = 19;

// The entry keeps the key's pointer and not a copy of the text, so pass string literals or text
// that outlives the entry.
LightRowEntry lightRow(const char* key, LightRowPlace place = LightRowPlace::Auto, bool sharesRow = false) {
  LightRowEntry entry;
  entry.key = key;
  entry.place = place;
  entry.sharesRow = sharesRow;
  return entry;
}

LightRowEntry lightIndented(const char* key, LightRowPlace place = LightRowPlace::Auto) {
  LightRowEntry entry = lightRow(key, place);
  entry.indented = true;
  return entry;
}

// `key`'s row led by the check box of `checkKey`.
LightRowEntry lightCheckedRow(const char* checkKey, const char* key) {
  LightRowEntry entry = lightIndented(key);
  entry.checkKey = checkKey;
  return entry;
}

// The key stays null here, so code that walks the entries must look at the kind before it reads
// the key.
LightRowEntry lightSeparator() {
  LightRowEntry entry;
  entry.kind = LightRowEntry::Separator;
  return entry;
}

void appendLightRows(std::vector<LightRowEntry>& to, std::initializer_list<LightRowEntry> rows) {
  to.insert(to.end(), rows.begin(), rows.end());
}

// Types 3, 4 and 5 get the same projector, attenuation and shadow groups in lightAdvancedLayout.
bool secondFamilyLight(int type) { return type >= 3 && type <= 5; }

// The barn door and decay region groups of a spot light.
std::vector<LightRowEntry> spotBarnDoorRows() {
  return {lightRow("barnDoor"), lightRow("barnDoorLeft"), lightRow("barnDoorRight"), lightRow("barnDoorTop"),
          lightRow("barnDoorBottom")};
}
std::vector<LightRowEntry> spotDecayRegionRows() {
  return {lightRow("useDecayRegions"), lightRow("startDistance1"), lightRow("endDistance1"), lightRow("startDistance2"),
          lightRow("endDistance2"),    lightRow("startDistance3"), lightRow("endDistance3")};
}
// The start and end rows are indented under their switch for looks only. Whether they show is
// decided by their own active flag, not by the state of the switch above them.
std::vector<LightRowEntry> attenuationRows() {
  return {lightRow("near_attenuation", LightRowPlace::Check), lightIndented("near_attenuation_start"),
          lightIndented("near_attenuation_end"),              lightRow("far_attenuation", LightRowPlace::Check),
          lightIndented("far_attenuation_start"),             lightIndented("far_attenuation_end")};
}
std::vector<LightRowEntry> shadowShapeRows() {
  return {lightRow("shadowShape"), lightRow("shadowRadius0"), lightRow("shadowRadius1"), lightRow("shadowRadius2")};
}

// The rows every type has in the advanced view.
std::vector<LightRowEntry> commonAdvancedRows(int type, bool hasTexture) {
  std::vector<LightRowEntry> rows{lightCheckedRow("shadows", "shadowBias"),
                                  lightCheckedRow("affectDiffuse", "diffuse_contribution"),
                                  lightCheckedRow("affectSpecular", "specular_contribution")};
  // affectReflections shares its grid row only when use_global_light_level follows to fill the
  // second column. Type 8 gets both on one row, type 0 gets the global level alone with the first
  // column blank, and type 10 gets neither.
  const bool reflections = type == 7 || type == 8 || type == 11;
  const bool globalLevel = type != 10;
  if (reflections) rows.push_back(lightRow("affectReflections", LightRowPlace::Check, globalLevel));
  if (globalLevel) rows.push_back(lightRow("use_global_light_level", LightRowPlace::Value));
  if (type == 7 || type == 11) {
    rows.push_back(lightRow("simpleLightPortal"));
    if (hasTexture) rows.push_back(lightRow("tex_resolution"));
  }
  if (type >= 0 && type <= 6) {
    // Only type 6 adds soft_illumination next, so only there may soft_shadows share its row.
    // Sharing for type 0 would put area_speculars, the next entry, into the same cells.
    rows.push_back(lightRow("soft_shadows", LightRowPlace::Check, type == 6));
    if (type == 6) rows.push_back(lightRow("soft_illumination", LightRowPlace::Value));
    rows.push_back(lightRow("area_speculars"));
  }
  return rows;
}

// An infinite or NaN limit means no bound of its own and is replaced by the fallback; a finite
// limit passes through unchanged.
double lightFieldLimit(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// A field of several widgets side by side.
std::pair<QWidget*, QHBoxLayout*> lightFieldHolder(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(2);
  return {holder, line};
}

}  // namespace

// Types without a case give an empty list. The order of the entries is their order in the grid,
// and an entry that shares its row must be followed by the one meant for the second column.
std::vector<LightRowEntry> lightParameterEntries(int type, bool hasTexture) {
  std::vector<LightRowEntry> rows;
  switch (type) {
    case 1:
      appendLightRows(rows, {lightRow("coneAngle"), lightRow("penumbraAngle"), lightRow("falloffType"),
                             lightRow("decay"), lightRow("dropOff"), lightRow("shadowRadius")});
      break;
    case 3:
      appendLightRows(rows, {lightRow("decay_type"), lightRow("decay_start")});
      break;
    case 4:
    case 5:
      // The two types differ only in two keys: type 4 takes hotspot_spot and fallsize_spot, type 5
      // takes hotspot_direct and fallsize_direct.
      appendLightRows(rows, {lightRow("shape_type"), lightRow(type == 4 ? "hotspot_spot" : "hotspot_direct"),
                             lightRow(type == 4 ? "fallsize_spot" : "fallsize_direct"), lightRow("rect_aspect"),
                             lightRow("overshoot", LightRowPlace::Value), lightSeparator(), lightRow("decay_type"),
                             lightRow("decay_start")});
      break;
    case 6:
      appendLightRows(rows, {lightRow("ies_file"), lightRow("ies_intensity_mode"),
                             lightRow("ies_override_file_shape", LightRowPlace::Check, true),
                             lightRow("ies_light_shape", LightRowPlace::Value)});
      // All nine shape keys are listed whatever the shape is. The active flag of each property
      // decides which are visible, so a change of shape needs a refresh and not new rows.
      for (const char* key : {"ies_light_width", "ies_light_length", "ies_light_height", "ies_light_diameter",
                              "ies_light_shape_file", "ies_light_width_file", "ies_light_length_file",
                              "ies_light_height_file", "ies_light_diameter_file"})
        rows.push_back(lightRow(key));
      break;
    case 7:
      // Without a texture, use_texture is left out and is_disc must not share its row, or the
      // check box of invisible would land in the same cell.
      rows.push_back(lightRow("is_disc", LightRowPlace::Check, hasTexture));
      if (hasTexture) rows.push_back(lightRow("use_texture", LightRowPlace::Value));
      appendLightRows(rows, {lightRow("invisible", LightRowPlace::Check, true),
                             lightRow("doubleSided", LightRowPlace::Value), lightRow("u_size"), lightRow("v_size"),
                             lightRow("directional")});
      break;
    case 8:
      appendLightRows(rows, {lightRow("invisible", LightRowPlace::Check), lightRow("radius")});
      break;
    case 10: {
      // This entry names no property. It marks the grid row where add puts the two widgets its
      // caller hands over.
      LightRowEntry keys;
      keys.kind = LightRowEntry::SunKeys;
      appendLightRows(rows, {lightRow("size_multiplier"), lightRow("color_mode"), lightSeparator(),
                             lightRow("sun_position_mode"), lightRow("north_offset"), lightRow("geo_coordinates"),
                             lightRow("date"), lightRow("time"), keys, lightRow("time_zone"),
                             lightRow("daylight_saving_time", LightRowPlace::Wide), lightRow("altitude"),
                             lightRow("azimuth"), lightSeparator(), lightRow("invisible")});
      break;
    }
    case 11:
      appendLightRows(rows, {lightRow("invisible", LightRowPlace::Check, true),
                             lightRow("doubleSided", LightRowPlace::Value)});
      break;
    default:
      break;
  }
  return rows;
}

// For type 1 without details the box holds a separator, 5 barn door rows, a separator, 7 decay
// region rows, a separator and 6 common rows, 21 entries in all. With details the box is empty and
// there are three pages. The projector rows of types 3 to 5 and the power rows of type 6 stay in
// the box in both views.
LightAdvancedLayout lightAdvancedLayout(int type, bool hasTexture, bool details) {
  LightAdvancedLayout layout;
  std::vector<LightRowEntry>& box = layout.inBox;
  // Either makes a page of the group or appends it to the box behind a separator. The heading and
  // icon are used only for a page.
  const auto group = [&](const char* heading, const char* icon, std::vector<LightRowEntry> rows) {
    if (details) {
      layout.pages.push_back(
          {QCoreApplication::translate("LightListerRow", heading), QString::fromLatin1(icon), std::move(rows)});
      return;
    }
    box.push_back(lightSeparator());
    box.insert(box.end(), rows.begin(), rows.end());
  };
  if (type == 1) {
    group("Barn door settings", ":/res/icons/barn_door_icon.svg", spotBarnDoorRows());
    group("Decay regions settings", ":/res/icons/decay_regions_icon.svg", spotDecayRegionRows());
    // Closes the last group before the common rows, which go into the same box here. With details
    // they have their own page, so no line is needed.
    if (!details) box.push_back(lightSeparator());
  } else if (secondFamilyLight(type)) {
    appendLightRows(box, {lightSeparator(), lightRow("projector_tex_filepath"), lightRow("projector_tex_gamma")});
    group("Attenuation settings", ":/res/icons/attenuation_icon.svg", attenuationRows());
    group("Shadow settings", ":/res/icons/shadows_icon.svg", shadowShapeRows());
    if (!details) box.push_back(lightSeparator());
  } else if (type == 6) {
    appendLightRows(box,
                    {lightRow("ies_prescribed_power"), lightRow("ies_integrated_power"), lightRow("ies_max_intensity")});
  }
  std::vector<LightRowEntry> common = commonAdvancedRows(type, hasTexture);
  if (details)
    layout.pages.push_back({QCoreApplication::translate("LightListerRow", "Advanced settings"),
                            QStringLiteral(":/res/icons/post_processing_settings.svg"), std::move(common)});
  else
    box.insert(box.end(), common.begin(), common.end());
  return layout;
}

// The row count is read only once. Rows that other code puts into the same grid later are not
// noticed and could end up in the cells used here.
LightPropertyRows::LightPropertyRows(QGridLayout& grid_, LightRowLinks links_) : grid(grid_), links(std::move(links_)) {
  // Below what the grid holds already (an empty grid counts one row).
  nextRow = grid.count() == 0 ? 0 : grid.rowCount();
}

void LightPropertyRows::add(std::span<const LightRowEntry> entries, std::pair<QWidget*, QWidget*> sunKeys) {
  for (const LightRowEntry& entry : entries) {
    switch (entry.kind) {
      case LightRowEntry::Separator:
        addSeparator();
        continue;
      case LightRowEntry::SunKeys:
        if (sunKeys.first != nullptr) grid.addWidget(sunKeys.first, nextRow, 0);
        // A null widget leaves its cell blank, and the grid row is used up even when both are
        // null.
        if (sunKeys.second != nullptr) grid.addWidget(sunKeys.second, nextRow, 1);
        ++nextRow;
        continue;
      case LightRowEntry::Property:
        addProperty(entry, nextRow);
        // Staying on the same grid row lets the next entry fill the other column. The row number
        // also moves on when the light lacks the property and nothing was placed.
        if (!entry.sharesRow) ++nextRow;
        continue;
    }
  }
}

void LightPropertyRows::addSeparator() {
  grid.addWidget(new TirselHSeparator, nextRow++, 0, 1, 2);
}

// Builds the widgets of one property and records them in rows for refresh and the lookups. The
// active flag is not looked at here: an inactive property still gets its widgets, hidden by show,
// so that a later refresh can bring them up.
void LightPropertyRows::addProperty(const LightRowEntry& entry, int gridRow) {
  const QByteArray key(entry.key);
  const std::optional<LightPropertyView> view = links.property ? links.property(key) : std::nullopt;
  if (!view) return;
  Row row;
  row.key = key;
  row.kind = view->kind;
  // The grid should already be installed on a widget. With a null parent the new fields would have
  // no window to sit in, and making them visible would open them as windows of their own.
  QWidget* parent = grid.parentWidget();
  if (view->kind == LightPropertyKind::Toggle) {
    auto* box = new QCheckBox(entry.place == LightRowPlace::Auto ? QString() : view->label, parent);
    box->setToolTip(view->toolTip);
    // clicked comes from the user and not from setChecked, so a refresh sends nothing. The handler
    // holds this object and calls links.edit untested, so the object must outlive the box and the
    // link must be set.
    QObject::connect(box, &QCheckBox::clicked, box, [this, key](bool on) { links.edit(key, on); });
    row.field = box;
    // Except for Auto, the check box carries its own text and serves as both label and field. Auto
    // leaves the box without text and puts a separate label in front. A checkKey has no effect on
    // a toggle.
    switch (entry.place) {
      case LightRowPlace::Check:
        row.label = box;
        placeFirstColumn(box, gridRow, 1, entry.indented);
        break;
      case LightRowPlace::Value:
        row.label = box;
        grid.addWidget(box, gridRow, 1);
        break;
      case LightRowPlace::Wide:
        row.label = box;
        placeFirstColumn(box, gridRow, 2, entry.indented);
        break;
      case LightRowPlace::Auto:
        row.label = new QLabel(view->label, parent);
        placeFirstColumn(row.label, gridRow, 1, entry.indented);
        grid.addWidget(box, gridRow, 1);
        break;
    }
  } else {
    row.field = makeField(key, *view);
    row.field->setToolTip(view->toolTip);
    // When the light lacks the switch property, the row falls back to a plain label with the
    // property's own name. Otherwise the switch's label stands in its place, as with shadows in
    // front of shadowBias.
    const std::optional<LightPropertyView> check =
        entry.checkKey != nullptr && links.property ? links.property(QByteArray(entry.checkKey)) : std::nullopt;
    if (check) {
      const QByteArray checkKey(entry.checkKey);
      row.check = new QCheckBox(check->label, parent);
      row.check->setToolTip(check->toolTip);
      row.checkKey = checkKey;
      row.label = row.check;
      QObject::connect(row.check, &QCheckBox::clicked, row.check, [this, checkKey](bool on) { links.edit(checkKey, on); });
    } else {
      auto* label = new QLabel(view->label, parent);
      label->setToolTip(view->toolTip);
      row.label = label;
    }
    // Only Wide matters for a field that is not a toggle; the other places put the label first and
    // the field second. Wide takes two grid rows: at row 4 the label spans row 4 and the field row
    // 5, and the extra step here plus the one in add leads to row 6.
    if (entry.place == LightRowPlace::Wide) {
      placeFirstColumn(row.label, gridRow, 2, entry.indented);
      grid.addWidget(row.field, gridRow + 1, 0, 1, 2);
      ++nextRow;
    } else {
      placeFirstColumn(row.label, gridRow, 1, entry.indented);
      grid.addWidget(row.field, gridRow, 1);
    }
  }
  rows.push_back(row);
  // makeField sets no scene value, so this first show fills the field and decides whether it is
  // visible.
  show(rows.back());
}

// A grid cell has no indent of its own, so an indented widget goes into a nested layout with a
// left margin.
void LightPropertyRows::placeFirstColumn(QWidget* widget, int gridRow, int columnSpan, bool indented) {
  if (!indented) {
    grid.addWidget(widget, gridRow, 0, 1, columnSpan);
    return;
  }
  auto* shifted = new QHBoxLayout;
  shifted->setContentsMargins(kLightRowIndent, 0, 0, 0);
  shifted->addWidget(widget);
  grid.addLayout(shifted, gridRow, 0, 1, columnSpan);
}

// Makes the editor for the property's kind and connects it to links.edit, leaving the value to
// show. Signals are connected after the ranges and choices are set, so that setting up sends no
// edit.
QWidget* LightPropertyRows::makeField(const QByteArray& key, const LightPropertyView& view) {
  QWidget* parent = grid.parentWidget();
  const auto send = [this, key](const QVariant& value) { links.edit(key, value); };
  switch (view.kind) {
    case LightPropertyKind::Number: {
      auto* box = new QDoubleSpinBox(parent);
      constexpr double kLargest = std::numeric_limits<float>::max();
      box->setDecimals(view.decimals);
      box->setRange(lightFieldLimit(view.minimum, -kLargest), lightFieldLimit(view.maximum, kLargest));
      box->setSingleStep(view.step);
      box->setWrapping(view.wraps);
      box->setSuffix(view.suffix);
      // Typing 125 then sends one edit when the entry is finished, not 1, 12 and 125 in turn.
      box->setKeyboardTracking(false);
      QObject::connect(box, &QDoubleSpinBox::valueChanged, box, [send](double value) { send(value); });
      return box;
    }
    case LightPropertyKind::Whole: {
      auto* box = new QSpinBox(parent);
      // Unlike Number, there is no fallback for an infinite limit: the view's limits must be
      // finite and fit an int.
      box->setRange(static_cast<int>(view.minimum), static_cast<int>(view.maximum));
      box->setSuffix(view.suffix);
      box->setKeyboardTracking(false);
      QObject::connect(box, &QSpinBox::valueChanged, box, [send](int value) { send(value); });
      return box;
    }
    case LightPropertyKind::Choice: {
      auto* box = new TirselComboBox(parent);
      // The first item added to an empty combo box becomes current and emits currentIndexChanged,
      // so the box is filled before the signal is connected.
      for (const auto& [text, value] : view.choices) box->addItem(text, value);
      QObject::connect(box, &QComboBox::currentIndexChanged, box,
                       [send, box](int index) { send(box->itemData(index).toInt()); });
      return box;
    }
    case LightPropertyKind::Colour: {
      auto* button = new TirselColorButton(parent);
      QObject::connect(button, &TirselColorButton::colorChanged, button,
                       [send](const QColor& colour) { send(colour); });
      if (links.chooseColor) button->setChooser(links.chooseColor);
      return button;
    }
    case LightPropertyKind::FilePath: {
      const auto [holder, line] = lightFieldHolder(parent);
      auto* path = new QLineEdit(holder);
      path->setPlaceholderText(view.noFileText);
      auto* browse = new QToolButton(holder);
      browse->setText(QStringLiteral("..."));
      browse->setToolTip(view.dialogCaption);
      line->addWidget(path, 1);
      line->addWidget(browse);
      // editingFinished also comes when the field merely loses focus. The modified flag is set by
      // typing and cleared by setText, so only text the user changed is sent, and clearing it
      // afterwards keeps Enter followed by a loss of focus from sending twice.
      QObject::connect(path, &QLineEdit::editingFinished, path, [send, path] {
        if (path->isModified()) send(path->text());
        path->setModified(false);
      });
      QObject::connect(browse, &QToolButton::clicked, browse, [this, key, path, send] {
        // The property is asked for again on each click, so the dialog starts from the present
        // path and not from the one the row was built with.
        std::optional<LightPropertyView> current = links.property ? links.property(key) : std::nullopt;
        const QString chosen = links.choosePath && current ? links.choosePath(*current) : QString();
        if (chosen.isEmpty()) return;
        path->setText(chosen);
        // setText does not emit editingFinished, so the chosen path has to be sent here.
        send(chosen);
      });
      return holder;
    }
    case LightPropertyKind::Text:
      return new QLabel(parent);
    case LightPropertyKind::Day: {
      auto* edit = new QDateEdit(parent);
      edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
      edit->setKeyboardTracking(false);
      QObject::connect(edit, &QDateEdit::dateChanged, edit, [send](QDate day) { send(day); });
      return edit;
    }
    case LightPropertyKind::ClockTime: {
      auto* edit = new QTimeEdit(parent);
      edit->setDisplayFormat(QStringLiteral("HH:mm"));
      edit->setKeyboardTracking(false);
      QObject::connect(edit, &QTimeEdit::timeChanged, edit, [send](QTime time) { send(time); });
      return edit;
    }
    case LightPropertyKind::Location: {
      const auto [holder, line] = lightFieldHolder(parent);
      std::array<QDoubleSpinBox*, 2> degrees{new QDoubleSpinBox(holder), new QDoubleSpinBox(holder)};
      degrees[0]->setRange(-90.0, 90.0);
      degrees[1]->setRange(-180.0, 180.0);
      for (QDoubleSpinBox* box : degrees) {
        box->setDecimals(4);
        box->setKeyboardTracking(false);
        line->addWidget(box);
        // Either box sends the whole pair, with the first box as x and the second as y, since the
        // location is one property.
        QObject::connect(box, &QDoubleSpinBox::valueChanged, box,
                         [send, degrees] { send(QPointF(degrees[0]->value(), degrees[1]->value())); });
      }
      return holder;
    }
    // addProperty makes the toggles itself. The plain widget returned below keeps the result from
    // being null.
    case LightPropertyKind::Toggle:
      break;
  }
  return new QWidget(parent);
}

// Only rows that exist are updated. A property the light lacked when add ran gets no row here,
// even if it has one by now.
void LightPropertyRows::refresh() {
  for (const Row& row : rows) show(row);
}

// Puts the scene's value into the field and sets its visible and enabled state. If the property is
// gone, the old value stays in the field and the row is hidden.
void LightPropertyRows::show(const Row& row) {
  const std::optional<LightPropertyView> view = links.property ? links.property(row.key) : std::nullopt;
  const bool shown = view && view->active;
  if (view) {
    const QVariant& value = view->value;
    // Without this, setValue would emit valueChanged and send the value back as an edit, rounded
    // to the field's decimals: with two decimals, 1.234 would return as 1.23.
    const QSignalBlocker quiet(row.field);
    switch (row.kind) {
      case LightPropertyKind::Toggle:
        static_cast<QCheckBox*>(row.field)->setChecked(value.toBool());
        break;
      case LightPropertyKind::Number: {
        // Lengths take the scene's unit, which a scene may change.
        auto* box = static_cast<QDoubleSpinBox*>(row.field);
        // Only the suffix follows the scene; the range, step and decimals stay as they were when
        // the field was made.
        box->setSuffix(view->suffix);
        box->setValue(value.toDouble());
        break;
      }
      case LightPropertyKind::Whole:
        static_cast<QSpinBox*>(row.field)->setValue(value.toInt());
        break;
      case LightPropertyKind::Choice: {
        auto* box = static_cast<QComboBox*>(row.field);
        // The scene's value is matched against the item data, not the position: with choices 0, 2
        // and 5, a value of 5 selects index 2. A value that matches no choice gives -1 and leaves
        // nothing selected.
        box->setCurrentIndex(box->findData(value.toInt()));
        break;
      }
      case LightPropertyKind::Colour:
        static_cast<TirselColorButton*>(row.field)->setColor(value.value<QColor>());
        break;
      case LightPropertyKind::FilePath:
        row.field->findChild<QLineEdit*>()->setText(value.toString());
        break;
      case LightPropertyKind::Text:
        static_cast<QLabel*>(row.field)->setText(value.toString());
        break;
      case LightPropertyKind::Day:
        static_cast<QDateEdit*>(row.field)->setDate(value.toDate());
        break;
      case LightPropertyKind::ClockTime:
        static_cast<QTimeEdit*>(row.field)->setTime(value.toTime());
        break;
      case LightPropertyKind::Location: {
        const QPointF place = value.toPointF();
        const QList<QDoubleSpinBox*> degrees = row.field->findChildren<QDoubleSpinBox*>();
        // The blocker above covers only the holder, not its child boxes. Going from (10, 20) to
        // (30, 40) without this, the first setValue would send (30, 20) as an edit. The boxes are
        // found in the order they were created, so index 0 is x.
        for (QDoubleSpinBox* box : degrees) box->blockSignals(true);
        degrees[0]->setValue(place.x());
        degrees[1]->setValue(place.y());
        for (QDoubleSpinBox* box : degrees) box->blockSignals(false);
        break;
      }
    }
  }
  bool enabled = true;
  if (row.check != nullptr) {
    // The link is called untested because a row gets a check box only if links.property was set
    // when it was built.
    const std::optional<LightPropertyView> check = links.property(row.checkKey);
    const QSignalBlocker quiet(row.check);
    row.check->setChecked(check && check->value.toBool());
    // An unchecked switch greys the field out but leaves it visible, so the switch can be turned
    // on again. A switch property that is gone counts as off.
    enabled = row.check->isChecked();
  }
  row.field->setEnabled(enabled);
  row.field->setVisible(shown);
  if (row.label != nullptr) row.label->setVisible(shown);
}

// Path and location rows return the holder of their widgets, not the editor inside. Only the row's
// own key is matched, so shadows finds nothing although its check box stands in the row of
// shadowBias.
QWidget* LightPropertyRows::field(const QByteArray& key) const {
  for (const Row& row : rows)
    if (row.key == key) return row.field;
  return nullptr;
}

// For a row led by a switch this is the check box, and for a toggle that carries its own text it
// is the same widget field returns.
QWidget* LightPropertyRows::label(const QByteArray& key) const {
  for (const Row& row : rows)
    if (row.key == key) return row.label;
  return nullptr;
}
