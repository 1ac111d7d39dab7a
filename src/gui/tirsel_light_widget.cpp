/*
 * Builds the settings panel of one light, in modes from a single compact line to tabbed details,
 * and ties panels together as groups. Controls come in three batches (basic fields, parameter
 * rows, advanced rows), each built once, when a mode or the opened header first needs it.
 * Properties are linked to widgets through the link manager under the panel's own link group, and
 * the resulting rows are kept by property key. A group's leader links its members' property lists
 * into its own link group and hides their panels. When the light is destroyed the record and owner
 * pointers become null, and builders that run later make no rows.
 */
#include "gui/tirsel_light_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "gui/property_links/property_ui_links_manager.h"
#include "gui/property_links/property_value_text.h"
#include "gui/widgets/theme/accent_colors.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "kldx/lights/light_properties.h"

namespace {

constexpr size_t kGroupTipNames = 9;
// Width in pixels to which the header's text is shortened.
constexpr int kHeaderWidth = 195;
constexpr int kSunDateAccent = 3;

// The intensity field steps in proportion to the light's intensity.
double intensityStep(double range) {
  // The bounds are exclusive and `range` is the slider's whole range, not the intensity: a light
  // of 20 has a range of 100 and so steps by 0.1, not 0.01.
  if (range < 100.0) return 0.01;
  if (range < 1000.0) return 0.1;
  if (range < 20000.0) return 1.0;
  return 100.0;
}

// Puts `widget` in a cell, also when it already sits in another cell of `grid`. A widget that
// comes from a different grid is moved by addWidget, which also gives it the new parent.
void placeIn(QGridLayout* grid, QWidget* widget, int row, int column, int columnSpan = 1,
             Qt::Alignment align = Qt::Alignment()) {
  grid->removeWidget(widget);
  grid->addWidget(widget, row, column, 1, columnSpan, align);
}

// Widens the first column of `grid` to what `text` (with the mark of a
// changed value) needs when `caption`, a row's label, stands alone there:
// the captions ignore their width so that the fields take the rest of the
// row.
void keepCaptionWhole(QGridLayout& grid, QLabel* caption, const QString& text) {
  const int at = caption != nullptr ? grid.indexOf(caption) : -1;
  if (at < 0) return;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid.getItemPosition(at, &row, &column, &rows, &columns);
  // Only a caption of one cell in the first column counts; one that spans columns would widen the
  // first column for nothing.
  if (column != 0 || columns != 1) return;
  const int needed = caption->fontMetrics().horizontalAdvance(text + QStringLiteral(" *"));
  // The minimum only grows, so the widest caption decides: needs of 80, 120 and 100 pixels leave
  // 120.
  grid.setColumnMinimumWidth(0, std::max(grid.columnMinimumWidth(0), needed));
}

QGridLayout* boxGrid(QWidget* holder) {
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(1, 5, 0, 1);
  return grid;
}

// Translates a row's place into the layout number that linkUI takes; Auto leaves the switch and
// gives 0.
int layoutKindOf(LightRowPlace place) {
  switch (place) {
    case LightRowPlace::Check: return 2;
    case LightRowPlace::Value: return 3;
    case LightRowPlace::Wide: return 4;
    case LightRowPlace::Auto: break;
  }
  return 0;
}

}  // namespace

// Keeps a copy of the list entry but only a pointer to the record, which has to stay valid until
// onPropertyOwnerDestroyed clears it. A record without a type gives no owner, and then nothing is
// observed.
TirselLightWidget::TirselLightWidget(QWidget* parent, LightPanelServices services_, const ListedSceneLight& light,
                                     kldx::Light& record_, int mode, bool noUndo_, bool buildNow, bool sunPanel_,
                                     bool manyLights_)
    : QWidget(parent),
      services(std::move(services_)),
      entry(light),
      record(&record_),
      owner(record_.type != nullptr ? record_.type->owner() : nullptr),
      initialMode(mode),
      noUndo(noUndo_),
      sunPanel(sunPanel_),
      manyLights(manyLights_),
      stack(new QStackedWidget) {
  // The child widgets inherit the C locale, so the number fields use a decimal point whatever the
  // system's settings are.
  setLocale(QLocale::c());
  if (parent != nullptr) parent->setObjectName(QStringLiteral("lister"));
  // Needed before any control is built, since the rows and pages carry this group.
  linkGroup = services.links->newLinkGroup();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (mode == LightUIDetails) {
    tabs = new QTabWidget;
    QWidget* first = stack;
    // The sun's page goes into the tab directly; the page of any other light is wrapped in a
    // scroll area.
    if (!entry.sun) {
      auto* scroll = new QScrollArea;
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setFrameShadow(QFrame::Plain);
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setObjectName(QStringLiteral("scrollAreaForBasicDetailsTab"));
      scroll->setWidget(stack);
      first = scroll;
    }
    const int index = tabs->addTab(first, QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")), QString());
    tabs->setTabToolTip(index, tr("Basic settings"));
    // The tabbed panel shows no header that could be opened later, so its controls can't wait.
    buildNow = true;
    outer->addWidget(tabs);
  } else {
    outer->addWidget(stack);
  }
  rollout = addRolloutGroup(body, QString(), false, QIcon());
  // The rows are made before the body shows them.
  connect(rollout, &QAbstractButton::toggled, this, [this](bool checked) {
    // Has to come first: on an unbuilt panel it also applies the initial mode, and the two tests
    // below read the currentMode it leaves.
    buildBasicControls();
    if (checked && currentMode >= LightUIBasic) buildParameterRows();
    if (checked && currentMode >= LightUIAdvanced) buildAdvancedRows(currentMode);
  });
  // Qt calls slots in the order of their connection, so this one has to stay after the one that
  // builds the rows.
  connect(rollout, &QAbstractButton::toggled, body, &QWidget::setVisible);
  updateHeaderText();

  auto* compactPage = new QWidget;
  compactGrid = new QGridLayout(compactPage);
  auto* fullPage = new QWidget;
  auto* column = new QVBoxLayout(fullPage);
  column->setSpacing(0);
  if (mode != LightUIDetails) column->addWidget(rollout);
  column->addWidget(body);
  if (mode == LightUIDetails) {
    body->layout()->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    // The tabbed panel has no fold-out header; the button stays, hidden.
    rollout->setParent(fullPage);
    rollout->hide();
  }
  const int margin = entry.sun ? 0 : 1;
  compactGrid->setContentsMargins(margin, margin, margin, margin);
  column->setContentsMargins(margin, margin, margin, margin);
  // The order fixes the indexes that onMode switches between: 0 is the compact page, 1 the full
  // one.
  stack->addWidget(compactPage);
  stack->addWidget(fullPage);
  stack->setCurrentIndex(1);

  // Made here and not with the basic controls, because updateGroupUi uses it even while those
  // don't exist yet.
  grouped = new QCheckBox;
  grouped->hide();
  grouped->setStyleSheet(QStringLiteral("QCheckBox {color: %1}").arg(makeDarkPalette().color(QPalette::Highlight).name()));

  // With many lights the controls wait for the first opening or mode change, unless the caller
  // asks for them now.
  if (buildNow || !manyLights) buildBasicControls();
  updateSunKeyButtons();
  updateSunTabs();
  if (owner != nullptr) {
    owner->addObserver(this);
    registered = true;
  }
}

// The members have to be released before the link group is deleted, because onUngroup unlinks
// their property lists from that group.
TirselLightWidget::~TirselLightWidget() {
  // False once the owner has been destroyed, so the null pointer is not followed here.
  if (registered) owner->removeObserver(this);
  if (leader != nullptr) leader->removeFromGroup(this);
  onUngroup(false);
  services.links->deleteLinkGroup(linkGroup);
  // A page taken off the tabs has no parent to free it.
  delete removedAdvancedPage.data();
}

// Null once the light is gone, or when its record had no type.
kldx::PropertyList* TirselLightWidget::properties() const { return owner != nullptr ? &owner->properties() : nullptr; }

kldx::Property* TirselLightWidget::property(const char* key) const {
  return owner != nullptr ? owner->properties().find(key) : nullptr;
}

PanelPage TirselLightWidget::newPage(QWidget* holder) {
  PanelPage page(boxGrid(holder));
  // The captions take what they need and the fields the rest: split
  // evenly, a list's longer entries ("Intensity from file") were cut.
  page.layout->setColumnStretch(0, 0);
  page.layout->setColumnStretch(1, 1);
  page.linkFlags = UseSliders | (noUndo ? NoUndo : 0);
  page.linkGroup = linkGroup;
  return page;
}

void TirselLightWidget::buildBasicControls() {
  // The check box doubles as the mark that the controls exist. It is set right away because onMode
  // and the header's toggled handler, both run from here, call this method again and must return
  // at once.
  if (enabledCheck != nullptr) return;
  enabledCheck = new TirselTristateCheckBox;
  enabledCheck->setTristate(true);
  intensity = new TirselDoubleSliderSpinner(tr("Intensity"), nullptr, false);
  colorPick = new TirselColorButton(nullptr, services.links->renderColorSpace);
  if (services.chooseColor) colorPick->setChooser(services.chooseColor);
  kindLabel = new QLabel(lightTypeName(entry.type));
  auto* colorHolder = new QWidget;
  colorGrid = new QGridLayout(colorHolder);
  colorGrid->setContentsMargins(0, 0, 0, 0);
  colorGrid->addWidget(kindLabel, 0, 1, Qt::AlignCenter);
  colorGrid->setObjectName(QStringLiteral("colorGrid"));
  colorHolder->setObjectName(QStringLiteral("colorHolder"));
  basicsBox = new QWidget;
  fullGrid = new QGridLayout(basicsBox);
  fullGrid->setContentsMargins(1, 6, 1, 1);
  fullGrid->addWidget(grouped, 0, 0, 1, 2);
  fullGrid->addWidget(colorHolder, 1, 1);
  parameterHolder = new QWidget;
  advancedHolder = new QWidget;
  parameterHolder->hide();
  advancedHolder->hide();
  auto* bodyGrid = static_cast<QGridLayout*>(body->layout());
  bodyGrid->setSpacing(0);
  bodyGrid->addWidget(basicsBox, 0, 0);
  bodyGrid->addWidget(parameterHolder, 1, 0);
  bodyGrid->addWidget(advancedHolder, 2, 0);

  // The mode comes before the header is opened. If the header is still folded,
  // onMode(LightUIBasic) skips the parameter rows, and setChecked then makes them through the
  // toggled handler, which by that time finds the right currentMode.
  onMode(initialMode);
  rollout->setChecked(true);
  // The signal's checked state arrives as `deletingAllLights`. The box is ticked whenever it is
  // shown, so a click unticks it and passes false, and the members' panels are shown again.
  connect(grouped, &QCheckBox::clicked, this, &TirselLightWidget::onUngroup);
  // Members may have joined before the controls were built; updateGroupUi kept the box hidden
  // until now.
  grouped->setVisible(!group.empty());

  // A light gone before its panel was first opened gives no rows.
  if (record == nullptr) return;
  const int flags = noUndo ? NoUndo : 0;
  PropertyUILinksManager& links = *services.links;
  rows["enabled"] =
      links.linkUIData(UIData(nullptr, enabledCheck, UIDataKind::CheckBox, UseSliders | DisableInsteadOfHide | KeepLabelText | flags, linkGroup),
                       record->enabled);
  rows["intensity"] = links.linkUIData(
      UIData(nullptr, intensity, UIDataKind::DoubleSliderSpinner, UseSliders | DisableInsteadOfHide | flags, linkGroup),
      record->intensity);
  rows["color"] = links.linkUIData(
      UIData(nullptr, colorPick, UIDataKind::ColorButton, UseSliders | DisableInsteadOfHide | flags, linkGroup),
      record->color);
  const double value = record->intensity != nullptr ? variantNumber(record->intensity->value()).value_or(0.0) : 0.0;
  // The slider reaches five times the present intensity: a light of 200 gets a range of 0 to 1000
  // and a step of 1.
  intensity->setSliderRange(0.0, 5.0 * value);
  intensity->spinBox->setSingleStep(intensityStep(5.0 * value));
  // Links members that joined earlier, for which addToGroup left the linking to this call.
  linkGroupMembers();
}

// A panel inside a group links its own list into the leader's link group and stops there; any
// other panel links the list of each of its members into its own.
void TirselLightWidget::linkGroupMembers() {
  PropertyUILinksManager& links = *services.links;
  if (leader != nullptr) {
    links.linkPropertyList(properties(), leader->linkGroup);
    return;
  }
  for (const auto& [id, member] : group) links.linkPropertyList(member->properties(), linkGroup);
}

void TirselLightWidget::onMode(int newMode) {
  // On an unbuilt panel this applies initialMode, so currentMode is read only afterwards. If that
  // was the mode asked for, the method ends at the comparison below.
  buildBasicControls();
  const int old = currentMode;
  if (newMode == old) return;
  // Fewer decimals round the field's value: that is no edit of the light.
  const QSignalBlocker quietBox(intensity->spinBox);
  // Both blockers last until the method returns, so the refresh in its last line is silent too.
  const QSignalBlocker quietSlider(intensity->slider);
  // The shared widgets move only when the panel enters or leaves the compact line. From Basic to
  // Advanced neither this block nor the next one runs; rows are just built and shown.
  if ((old == LightUINone || old == LightUICompact) && newMode != LightUICompact) {
    stack->setCurrentIndex(1);
    body->setVisible(rollout->isChecked() || newMode == LightUIDetails);
    enabledCheck->setText(tr("Enabled"));
    enabledCheck->setToolTip(QString());
    if (intensity->label != nullptr) intensity->label->show();
    intensity->slider->setMaximumWidth(1000);
    intensity->spinBox->setMaximumWidth(1000);
    intensity->spinBox->setDecimals(3);
    if (newMode == LightUIDetails && basicHeading == nullptr) {
      basicHeading = new QLabel(tr("Basic settings"));
      basicHeading->setObjectName(QStringLiteral("tabLabel"));
      fullGrid->addWidget(basicHeading, 0, 0);
    }
    placeIn(fullGrid, enabledCheck, 1, 0);
    colorGrid->addWidget(colorPick, 0, 0);
    placeIn(fullGrid, intensity, 2, 0, 2);
    compactGrid->setColumnStretch(0, 0);
  }
  if (newMode == LightUICompact) {
    stack->setCurrentIndex(0);
    body->hide();
    // The header is not on the compact page, so the check box carries the light's name and tooltip
    // in its place.
    enabledCheck->setText(groupedName());
    enabledCheck->setToolTip(rollout->toolTip());
    if (intensity->label != nullptr) intensity->label->hide();
    intensity->slider->setMaximumWidth(70);
    intensity->spinBox->setMaximumWidth(70);
    intensity->spinBox->setDecimals(2);
    placeIn(compactGrid, enabledCheck, 0, 0);
    placeIn(compactGrid, colorPick, 0, 1);
    placeIn(compactGrid, intensity, 0, 2);
    compactGrid->setColumnStretch(0, 1);
  }
  // The rows are made now unless the panel is folded.
  if (newMode >= LightUIBasic && (rollout->isChecked() || newMode == LightUIDetails)) buildParameterRows();
  // The tests rely on the numeric order of the modes. A folded panel skips the building, and the
  // toggled handler does it on opening.
  if (newMode >= LightUIAdvanced && (rollout->isChecked() || newMode == LightUIDetails)) buildAdvancedRows(newMode);
  // Rows are hidden, not removed, when the mode is lowered, so a return to the higher mode finds
  // them as they were.
  parameterHolder->setVisible(newMode >= LightUIBasic);
  advancedHolder->setVisible(newMode >= LightUIAdvanced);
  if (newMode == LightUICompact) {
    QWidget* viewport = parentWidget();
    // Ends two levels above the parent, or at null when there are fewer ancestors.
    for (int up = 1; up < 3 && viewport != nullptr; ++up) viewport = viewport->parentWidget();
    // Before the lister is shown its width means nothing.
    if (viewport != nullptr && viewport->isVisible()) {
      const QMargins outer = parentWidget()->contentsMargins();
      const QMargins grid = compactGrid->contentsMargins();
      // The name gets what the other parts of the line leave. With a viewport of 400, a colour
      // button of 30, margins of 10 in all, two spacings of 6 and a field of 140, 171 pixels
      // remain after the fixed 37. At least 20 are used however narrow the lister is.
      const int width = viewport->width() - colorPick->width() - outer.left() - outer.right() - grid.left() -
                        grid.right() - 2 * compactGrid->spacing() - intensity->sizeHint().width() - 37;
      enabledCheck->setText(enabledCheck->fontMetrics().elidedText(groupedName(), Qt::ElideMiddle, std::max(width, 20)));
    }
  }
  // Set only now, after the rows are built, which is why buildAdvancedRows is handed the mode
  // instead of reading this field.
  currentMode = newMode;
  // The spin box shows the light's value with its decimals again.
  if (UIData* row = rows["intensity"]) services.links->refreshValue(*row);
}

// Makes a linked row on `page` for each entry, in order, and files it in `rows`. Entries whose
// property the light doesn't have are left out.
void TirselLightWidget::addRows(PanelPage& page, const std::vector<LightRowEntry>& entries) {
  // The rows' captions and their texts; a file row's first column shows
  // the file's name instead.
  std::vector<std::pair<QLabel*, QString>> captions;
  PropertyUILinksManager& links = *services.links;
  for (const LightRowEntry& row : entries) {
    switch (row.kind) {
      case LightRowEntry::Separator:
        links.addSeparator(page, false);
        continue;
      case LightRowEntry::SunKeys:
        // The buttons exist only for the sun and are made before this call. The row number moves
        // on in either case.
        if (startKey != nullptr) {
          page.layout->addWidget(startKey, static_cast<int>(page.row), 0);
          page.layout->addWidget(endKey, static_cast<int>(page.row), 1);
        }
        ++page.row;
        continue;
      case LightRowEntry::Property:
        break;
    }
    kldx::Property* shown = property(row.key);
    if (shown == nullptr) continue;
    UIData* made = nullptr;
    // A row with a check key joins two properties, the check box's and the value's, and is filed
    // under the value's key alone.
    if (row.checkKey != nullptr) {
      made = links.linkUIWithCheckBox(page, property(row.checkKey), shown);
    } else {
      RecentFilesAndMenu* recent = nullptr;
      // Only these two file rows get a list of recent files; for the others it stays null.
      if (qstrcmp(row.key, "ies_file") == 0) recent = services.iesRecentFiles;
      if (qstrcmp(row.key, "projector_tex_filepath") == 0) recent = services.projectorRecentFiles;
      made = links.linkUI(page, shown, layoutKindOf(row.place), !row.sharesRow, recent, nullptr);
    }
    if (made == nullptr) continue;
    if (row.indented) indentUI(made);
    rows[QByteArray(row.key)] = made;
    if (auto* caption = qobject_cast<QLabel*>(made->label); caption != nullptr && made->kind != UIDataKind::FilePath)
      captions.emplace_back(caption, QString::fromUtf8(shown->desc().label.ptr()));
  }
  for (const auto& [caption, text] : captions) keepCaptionWhole(*page.layout, caption, text);
}

void TirselLightWidget::buildParameterRows() {
  // After the light is gone there is nothing to link, so opening the panel then adds no rows.
  if (parametersBuilt || record == nullptr) return;
  parametersBuilt = true;
  PanelPage page = newPage(parameterHolder);
  page.layout->setContentsMargins(1, 5, 0, 1);
  // The buttons have to exist before addRows, which places them at the SunKeys entry. They stay
  // hidden until updateSunKeyButtons finds the sun animated.
  if (entry.type == kldx::LightSun) {
    startKey = new QPushButton(QIcon(QStringLiteral(":/res/icons/play_start_icon.svg")), tr("Set start key"));
    endKey = new QPushButton(QIcon(QStringLiteral(":/res/icons/play_end_icon.svg")), tr("Set end key"));
    for (QPushButton* button : {startKey, endKey}) {
      button->setObjectName(QStringLiteral("interfaceButton"));
      button->setProperty("tight", true);
      button->hide();
    }
    connect(startKey, &QPushButton::clicked, this, [this] {
      // True stands for the start key, false for the end key.
      if (services.sunKeyStored) services.sunKeyStored(entry.id, true);
    });
    connect(endKey, &QPushButton::clicked, this, [this] {
      if (services.sunKeyStored) services.sunKeyStored(entry.id, false);
    });
  }
  // A light without this property counts as untextured.
  const bool texture = record->rect_has_texture != nullptr && record->rect_has_texture->value().asBool();
  addRows(page, lightParameterEntries(entry.type, texture));
  if (UIData* mode = rows["sun_position_mode"]; mode != nullptr) {
    if (auto* box = qobject_cast<QComboBox*>(mode->widget)) {
      connect(box, &QComboBox::currentIndexChanged, this, [this, box](int index) {
        // Compares the data of the chosen item, not its index, with 3, the value that
        // updateSunKeyButtons also takes as animated.
        if (services.sunAnimationToggled) services.sunAnimationToggled(entry.id, box->itemData(index).toInt() == 3);
      });
    }
  }
  if (UIData* date = rows["date"]) dateLabel = date->label;
  if (UIData* time = rows["time"]) timeLabel = time->label;
  // Rows made now drive the members too.
  linkGroupMembers();
  // Runs last because it needs the buttons and the date and time captions stored just above.
  updateSunKeyButtons();
}

void TirselLightWidget::buildAdvancedRows(int forMode) {
  if (advancedBuilt || record == nullptr) return;
  advancedBuilt = true;
  // Tab pages need a tab widget, so the detailed layout is requested only when the panel has one.
  const bool details = forMode == LightUIDetails && tabs != nullptr;
  const bool texture = record->rect_has_texture != nullptr && record->rect_has_texture->value().asBool();
  const LightAdvancedLayout layout = lightAdvancedLayout(entry.type, texture, details);
  PanelPage box = newPage(advancedHolder);
  addRows(box, layout.inBox);
  for (const LightRowPage& group : layout.pages) {
    const bool scrolled = !entry.sun;
    PanelPage page = newPanelPage(scrolled);
    page.linkFlags = UseSliders | (noUndo ? NoUndo : 0);
    page.linkGroup = linkGroup;
    auto* heading = new QLabel(group.heading);
    heading->setObjectName(QStringLiteral("tabLabel"));
    // The heading spans both columns, and the increment leaves page.row at the first free row for
    // addRows.
    page.layout->addWidget(heading, static_cast<int>(page.row++), 0, 1, 2);
    addRows(page, group.entries);
    addPanelPageTab(tabs, QIcon(group.icon), QString(), group.heading, page);
  }
  linkGroupMembers();
  // A sun that is switched off must not keep the tab just added, so the tabs are matched to its
  // state again.
  updateSunTabs();
}

// Null for a row that hasn't been built, including keys for which a lookup elsewhere left a null
// entry.
QWidget* TirselLightWidget::propertyField(const char* key) const {
  const auto found = rows.find(QByteArray(key));
  return found != rows.end() && found->second != nullptr ? found->second->widget : nullptr;
}

// Shows the key buttons and gives the date and time captions the accent colour while the sun's
// position mode is 3. Before the parameter rows exist it does nothing.
void TirselLightWidget::updateSunKeyButtons() {
  if (entry.type != kldx::LightSun || startKey == nullptr) return;
  kldx::Property* mode = property("sun_position_mode");
  const bool animated = mode != nullptr && mode->value().asInt() == 3;
  startKey->setVisible(animated);
  endKey->setVisible(animated);
  const QColor accent = TirselColors::accentColor(TirselColors::accentPalette(), kSunDateAccent);
  const QColor colour = animated ? accent : makeDarkPalette().color(QPalette::Text);
  for (QWidget* label : {dateLabel, timeLabel})
    if (label != nullptr) label->setStyleSheet(QStringLiteral("color: %1").arg(colour.name()));
}

// Takes the last tab off while the sun is disabled and puts it back when it is enabled.
// removedAdvancedPage holds the page in between and also marks the state, so repeated calls with
// the sun off don't remove a second tab.
void TirselLightWidget::updateSunTabs() {
  if (!sunPanel || tabs == nullptr || enabledCheck == nullptr) return;
  kldx::Property* enabled = property("enabled");
  // A light without the property counts as enabled.
  const bool on = enabled == nullptr || enabled->value().asBool();
  if (!on && removedAdvancedPage.isNull() && tabs->count() > 1) {
    const int last = tabs->count() - 1;
    removedAdvancedPage = tabs->widget(last);
    tabs->removeTab(last);
    // Removing a tab doesn't delete its page or free it from its parent; unparented, it belongs to
    // this panel until addTab takes it back.
    removedAdvancedPage->setParent(nullptr);
  } else if (on && !removedAdvancedPage.isNull()) {
    QWidget* page = removedAdvancedPage.data();
    removedAdvancedPage.clear();
    const int index = tabs->addTab(page, QIcon(QStringLiteral(":/res/icons/post_processing_settings.svg")), QString());
    tabs->setTabToolTip(index, tr("Advanced tab"));
  }
  // The enabled check box is not in this list, so it stays in view and the sun can be switched on
  // again.
  for (QWidget* widget : {parameterHolder, static_cast<QWidget*>(colorPick), static_cast<QWidget*>(intensity),
                          static_cast<QWidget*>(kindLabel)})
    if (widget != nullptr) widget->setVisible(on);
}

// The widgets already made stay; only the pointers to the light are dropped, which the builders
// and the destructor test.
void TirselLightWidget::onPropertyOwnerDestroyed(kldx::PropertyList&) {
  if (registered) owner->removeObserver(this);
  registered = false;
  // The light is gone: nothing reaches it any more.
  owner = nullptr;
  record = nullptr;
}

void TirselLightWidget::onPropertyChanged(kldx::Property& changed) {
  if (entry.type != kldx::LightSun || record == nullptr) return;
  // Properties are told apart by address, against the pointers in the record.
  if (&changed == record->sun_position_mode) updateSunKeyButtons();
  if (&changed == record->enabled) updateSunTabs();
}

void TirselLightWidget::setLightName(const QString& name) {
  entry.name = name;
  updateHeaderText();
  // The leader's tooltip lists its members by name, so it has to be rebuilt.
  if (leader != nullptr) leader->updateGroupUi();
}

QString TirselLightWidget::groupedName() const { return (group.empty() ? QString() : QStringLiteral("[G] ")) + entry.name; }

// The name is measured in the window's font at 13 pixels and cut in the middle, so its start and
// end stay readable; the tooltip keeps it whole and adds the light's type.
void TirselLightWidget::updateHeaderText() {
  const QString text = groupedName();
  QFont font = window()->font();
  font.setPixelSize(13);
  rollout->setText(QFontMetrics(font).elidedText(text, Qt::ElideMiddle, kHeaderWidth));
  rollout->setToolTip(text + QLatin1Char(' ') + lightTypeName(entry.type));
  if (currentMode == LightUICompact && enabledCheck != nullptr) {
    enabledCheck->setText(text);
    enabledCheck->setToolTip(rollout->toolTip());
  }
}

void TirselLightWidget::addToGroup(TirselLightWidget& member) {
  if (&member == this || group.contains(member.entry.id)) return;
  // The former leader goes first: its removeFromGroup clears member.leader and shows the panel,
  // which would undo the two lines below if it ran after them.
  if (member.leader != nullptr) member.leader->removeFromGroup(&member);
  member.leader = this;
  member.hide();
  group.emplace(member.entry.id, &member);
  // Without controls the linking waits for the end of buildBasicControls.
  if (enabledCheck != nullptr) services.links->linkPropertyList(member.properties(), linkGroup);
  updateGroupUi();
}

void TirselLightWidget::updateGroupUi() {
  updateHeaderText();
  if (group.empty()) {
    grouped->hide();
    return;
  }
  grouped->setChecked(true);
  // Until the basic controls are built the box has no parent, and showing it would open it as a
  // window of its own.
  grouped->setVisible(enabledCheck != nullptr);
  grouped->setText(tr("Grouped with %1 other %2")
                       .arg(group.size())
                       .arg(group.size() > 1 ? QStringLiteral("lights") : QStringLiteral("light")));
  QString tip = tr("Click to ungroup:");
  size_t listed = 0;
  for (const auto& [id, member] : group) {
    // Nine members are all named; with ten or more, nine names are followed by the dots.
    if (listed++ == kGroupTipNames) {
      tip += QStringLiteral("\n  ...");
      break;
    }
    tip += QStringLiteral("\n  ") + member->entry.name;
  }
  grouped->setToolTip(tip);
}

void TirselLightWidget::removeFromGroup(TirselLightWidget* member) {
  if (member == nullptr || !group.contains(member->entry.id)) return;
  services.links->unlinkPropertyList(member->properties(), linkGroup);
  member->leader = nullptr;
  member->show();
  // Erased before the updates below, so that the count, the tooltip and the highlight no longer
  // include this member.
  group.erase(member->entry.id);
  updateGroupUi();
  updateGroupHighlight();
}

void TirselLightWidget::onUngroup(bool deletingAllLights) {
  if (group.empty()) return;
  // The group is emptied before the loop starts, so the updates after it already see a panel
  // without members.
  for (auto& [id, member] : std::exchange(group, {})) {
    services.links->unlinkPropertyList(member->properties(), linkGroup);
    member->leader = nullptr;
    if (!deletingAllLights) member->show();
  }
  updateGroupUi();
  updateGroupHighlight();
}

void TirselLightWidget::onRollout(bool checked) {
  // A panel that follows a leader ignores the request and keeps its fold state.
  if (leader == nullptr && rollout->isChecked() != checked) rollout->setChecked(checked);
}

void TirselLightWidget::setHighlighted(bool on) {
  if (on == isHighlighted) return;
  isHighlighted = on;
  const QPalette& palette = makeDarkPalette();
  // Both states draw a border of one pixel, so highlighting changes the colour but not the size of
  // the panel.
  stack->setStyleSheet(QStringLiteral("QStackedWidget { border: 1px solid %1 }")
                           .arg(palette.color(on ? QPalette::Highlight : QPalette::Base).name()));
}

// Members' panels are hidden, so the leader lights up in place of a selected one. A leader that is
// selected itself is left as it is.
void TirselLightWidget::updateGroupHighlight() {
  if (selected) return;
  bool memberSelected = false;
  for (const auto& [id, member] : group) memberSelected = memberSelected || member->selected;
  setHighlighted(memberSelected);
}
