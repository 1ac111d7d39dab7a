/*
 * Shows one light as a row or a tabbed details panel and sends what the user changes to its
 * callbacks. The entry member holds the values last shown or sent; the layout is redrawn from it
 * whenever the mode changes. Property rows are built on first need and then kept, being hidden or
 * shown by mode. A row can lead others: members point back to their leader, hide behind it and
 * receive its edits. Both ends of that link are raw pointers, so joining, leaving and destruction
 * must update the two together.
 */
#include "gui/light_lister_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// Below nine names the grouped box's tip lists them all.
constexpr size_t kLightRowTipNames = 9;
constexpr int kLightRowHeaderWidth = 195;
// The accent colour of values an animation keys.
constexpr QColor kLightRowAnimatedColour{227, 187, 76};

// The intensity field steps in proportion to the light's intensity.
double lightRowIntensityStep(double intensity) {
  // An intensity of 10 gives 50 and a step of 0.01; 100 gives 500 and 0.1; 4000 gives exactly
  // 20000, which is no longer below the last limit, so 100.
  const double range = 5.0 * intensity;
  if (range < 100.0) return 0.01;
  if (range < 1000.0) return 0.1;
  if (range < 20000.0) return 1.0;
  return 100.0;
}

// Serves both first placement and moves between layouts: removing a widget the grid does not hold
// has no effect.
void lightRowPlace(QGridLayout& grid, QWidget* widget, int row, int column, int columnSpan = 1) {
  grid.removeWidget(widget);
  grid.addWidget(widget, row, column, 1, columnSpan);
}

// The light's texture flag, read when the rows are made:
// later changes of it do not add or drop rows.
bool lightRowHasTexture(const LightListerRow::Services& services, int32_t id) {
  // Without a property callback, or without a value for the key, the light counts as untextured.
  const std::optional<LightPropertyView> texture =
      services.property ? services.property(id, QByteArrayLiteral("rect_has_texture")) : std::nullopt;
  return texture && texture->value.toBool();
}

}  // namespace

LightListerRow::LightListerRow(const ListedSceneLight& light, int mode, bool manyLights_, Services services_,
                               QWidget* parent)
    : QFrame(parent),
      entry(light),
      manyLights(manyLights_),
      services(std::move(services_)),
      tabs(mode == LightUIDetails ? new QTabWidget(this) : nullptr),
      rollout(new QToolButton(this)),
      body(new QWidget(this)),
      basics(new QWidget(body)),
      parameterHolder(new QWidget(body)),
      advancedHolder(new QWidget(body)),
      grouped(new QCheckBox(basics)),
      enabled(new QCheckBox(basics)),
      colorPick(new TirselColorButton(basics)),
      intensity(new QDoubleSpinBox(basics)),
      kind(new QLabel(lightTypeName(light.type), basics)) {
  // The name is what the style rule in setHighlighted() selects, so that the border goes on the
  // row and not on its child frames.
  setObjectName(QStringLiteral("lightRow"));
  // Number fields use a decimal point whatever the system's locale; the child widgets inherit
  // this.
  setLocale(QLocale::c());
  auto* frameColumn = new QVBoxLayout(this);
  frameColumn->setContentsMargins(1, 1, 1, 1);
  frameColumn->setSpacing(0);
  QWidget* content = this;
  if (tabs != nullptr) {
    // The details view: the row's controls are the first tab.
    content = new QWidget(tabs);
    QWidget* page = content;
    // The sun's page goes straight into the tabs; other lights' pages can scroll.
    if (!light.sun) {
      auto* scroll = new QScrollArea(tabs);
      scroll->setObjectName(QStringLiteral("scrollAreaForBasicDetailsTab"));
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setFrameShadow(QFrame::Plain);
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setWidget(content);
      page = scroll;
    }
    const int basicTab = tabs->addTab(page, QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")), QString());
    tabs->setTabToolTip(basicTab, tr("Basic settings"));
    frameColumn->addWidget(tabs);
  }
  auto* column = content == this ? frameColumn : new QVBoxLayout(content);
  if (content != this) {
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
  }
  rollout->setCheckable(true);
  // In a scene of many lights a row shows only its header until opened:
  // its rows are made then.
  rollout->setChecked(!manyLights || tabs != nullptr);
  rollout->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  rollout->setAutoRaise(true);
  // The category indexes the icon table directly, so it has to lie within that table.
  rollout->setIcon(QIcon(QString::fromLatin1(
      kLightFilterCategoryTable[static_cast<size_t>(lightFilterCategory(light.type, light.disc))].icon)));
  column->addWidget(rollout);
  column->addWidget(body);
  if (tabs != nullptr) column->addStretch(1);
  auto* stacked = new QVBoxLayout(body);
  stacked->setContentsMargins(0, 0, 0, 0);
  stacked->setSpacing(0);
  for (QWidget* box : {basics, parameterHolder, advancedHolder}) stacked->addWidget(box);
  // Both holders stay hidden until setMode() decides what the mode shows.
  parameterHolder->hide();
  advancedHolder->hide();
  auto* grid = new QGridLayout(basics);
  grid->setContentsMargins(1, 6, 1, 1);
  grid->addWidget(grouped, 0, 0, 1, 3);
  grouped->hide();
  grouped->setStyleSheet(QStringLiteral("QCheckBox {color: %1}").arg(palette().color(QPalette::Highlight).name()));
  // The heading shares the grouped box's cell. That works because the lister groups neither the
  // sun's row nor a details panel, so the box stays hidden in this layout.
  if (tabs != nullptr) {
    auto* heading = new QLabel(tr("Basic settings"), basics);
    heading->setObjectName(QStringLiteral("tabLabel"));
    grid->addWidget(heading, 0, 0, 1, 3);
  }
  // A spin box clamps to its range, and the default one ends below 100, so it is widened before a
  // value is set.
  intensity->setRange(0.0, std::numeric_limits<float>::max());
  // Taken from the intensity at construction; later changes of the value keep this step.
  intensity->setSingleStep(lightRowIntensityStep(light.intensity));

  // Compact mode has no header and its body is always shown, so a toggle there changes nothing
  // visible. The checked state is still kept, and setMode() reads it on leaving compact mode.
  // Otherwise the rows are built before the body shows.
  connect(rollout, &QToolButton::toggled, body, [this](bool expanded) {
    if (currentMode == LightUICompact) return;
    if (expanded) buildRowsForMode();
    body->setVisible(expanded);
  });
  // The row keeps what it last showed or sent, so that a new layout shows it.
  connect(enabled, &QCheckBox::toggled, this, [this](bool on) {
    entry.enabled = on;
    sendEdit(QByteArrayLiteral("enabled"), on);
  });
  connect(colorPick, &TirselColorButton::colorChanged, this, [this](const QColor& color) {
    entry.color = color;
    sendEdit(QByteArrayLiteral("color"), color);
  });
  // Without a callback the colour button keeps its own way of choosing.
  if (services.chooseColor) colorPick->setChooser(services.chooseColor);
  connect(intensity, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    entry.intensity = value;
    sendEdit(QByteArrayLiteral("intensity"), value);
  });
  // Clicking the checked box ungroups: the members show again.
  connect(grouped, &QCheckBox::clicked, this, [this](bool checked) { ungroup(checked); });
  // The mode lays out the controls and may build property rows; the values then go into whatever
  // exists. Both calls block the value signals, so making a row edits nothing.
  setMode(mode);
  showValues(light);
}

LightListerRow::~LightListerRow() {
  // Unlinks both ways, or the leader would keep a pointer to a dead member and the members one to
  // a dead leader. Freed members are not shown here; that is left to the caller's next filter
  // pass.
  if (leader != nullptr) leader->removeFromGroup(*this);
  for (auto& [id, member] : members) member->leader = nullptr;
  // A page taken off the tabs has no parent to free it.
  delete removedAdvancedPage.data();
}

// Takes over the scene's values. The blockers matter: without them, setting the controls would
// send the same values back as user edits. The property rows are refreshed last, once entry holds
// the new state.
void LightListerRow::showValues(const ListedSceneLight& light) {
  const QSignalBlocker enabledQuiet(enabled);
  const QSignalBlocker colorQuiet(colorPick);
  const QSignalBlocker intensityQuiet(intensity);
  entry = light;
  enabled->setChecked(light.enabled);
  colorPick->setColor(light.color);
  intensity->setValue(light.intensity);
  updateHeaderText();
  refreshRows();
}

// Moves the same controls between two layouts instead of making new ones, so their values and
// connections carry over. A call with the current mode does nothing.
void LightListerRow::setMode(int mode) {
  if (mode == currentMode) return;
  currentMode = mode;
  auto& grid = static_cast<QGridLayout&>(*basics->layout());
  // Fewer decimals round the field's value: that is no edit of the light,
  // and the light's own value shows again with the new decimals.
  const QSignalBlocker intensityQuiet(intensity);
  // With the header gone, the light's name moves to the enabled box, which updateHeaderText() sees
  // to below.
  if (mode == LightUICompact) {
    rollout->hide();
    body->show();
    kind->hide();
    intensity->setDecimals(2);
    intensity->setMaximumWidth(70);
    lightRowPlace(grid, enabled, 1, 0);
    lightRowPlace(grid, colorPick, 1, 1);
    lightRowPlace(grid, intensity, 1, 2);
    // The name column takes the spare width. The grid remembers this, so the other branch has to
    // set it back to 0.
    grid.setColumnStretch(0, 1);
  } else {
    // The details view shows without a fold-out header.
    rollout->setVisible(mode != LightUIDetails);
    body->setVisible(mode == LightUIDetails || rollout->isChecked());
    kind->show();
    intensity->setDecimals(3);
    intensity->setMaximumWidth(1000);
    lightRowPlace(grid, enabled, 1, 0);
    lightRowPlace(grid, kind, 1, 1);
    lightRowPlace(grid, colorPick, 1, 2);
    lightRowPlace(grid, intensity, 2, 0, 3);
    grid.setColumnStretch(0, 0);
  }
  // With an entry of 0.12345 compact mode shows 0.12 and the other layouts 0.123. The blocker
  // keeps the rounded figure out of entry, so no precision is lost by switching back and forth.
  intensity->setValue(entry.intensity);
  // A closed row puts off building until it is opened; the details view has no header to open, so
  // it builds at once.
  if (mode == LightUIDetails || rollout->isChecked()) buildRowsForMode();
  // These tests rely on the numeric order of the modes: a fuller layout must have a higher value
  // than the ones it includes.
  parameterHolder->setVisible(mode >= LightUIBasic);
  advancedHolder->setVisible(mode >= LightUIAdvanced);
  updateHeaderText();
  // Must come last: for a sun that is off it hides again some of what was just shown.
  updateSunTabs();
}

// Can be called on every opening and mode change, since both builders return at once if their rows
// exist.
void LightListerRow::buildRowsForMode() {
  if (currentMode >= LightUIBasic) buildParameterRows();
  if (currentMode >= LightUIAdvanced) buildAdvancedRows();
}

// The id is read from entry at each call, and edits go through sendEdit(), so a property changed
// on a leader reaches its whole group.
LightRowLinks LightListerRow::rowLinks() {
  LightRowLinks links;
  links.property = [this](const QByteArray& key) {
    return services.property ? services.property(entry.id, key) : std::nullopt;
  };
  links.edit = [this](const QByteArray& key, const QVariant& value) { sendEdit(key, value); };
  links.chooseColor = services.chooseColor;
  links.choosePath = services.choosePath;
  return links;
}

// Runs its body once per row. The set of rows is fixed by the light's type and texture flag at
// that moment; refreshRows() later updates values.
void LightListerRow::buildParameterRows() {
  if (parameters) return;
  auto* grid = new QGridLayout(parameterHolder);
  grid->setContentsMargins(1, 5, 0, 1);
  parameters = std::make_unique<LightPropertyRows>(*grid, rowLinks());
  // Other types leave both buttons null, which is also how updateSunKeyButtons() knows there is
  // nothing to do.
  if (entry.type == 10) {
    startKey = new QPushButton(QIcon(QStringLiteral(":/res/icons/play_start_icon.svg")), tr("Set start key"),
                               parameterHolder);
    endKey = new QPushButton(QIcon(QStringLiteral(":/res/icons/play_end_icon.svg")), tr("Set end key"),
                             parameterHolder);
    for (QPushButton* button : {startKey, endKey}) {
      button->setObjectName(QStringLiteral("interfaceButton"));
      button->setProperty("tight", true);
      button->hide();
    }
    connect(startKey, &QPushButton::clicked, this, [this] {
      if (services.sunKeyStored) services.sunKeyStored(entry.id, true);
    });
    connect(endKey, &QPushButton::clicked, this, [this] {
      if (services.sunKeyStored) services.sunKeyStored(entry.id, false);
    });
  }
  const std::vector<LightRowEntry> rows = lightParameterEntries(entry.type, lightRowHasTexture(services, entry.id));
  // The buttons are made before this call because the rows take them in; for other types two null
  // pointers go along.
  parameters->add(rows, {startKey, endKey});
  if (auto* mode = qobject_cast<QComboBox*>(parameters->field(QByteArrayLiteral("sun_position_mode")))) {
    // Reports whether the chosen item's data is 3, the same value that makes updateSunKeyButtons()
    // show the key buttons.
    connect(mode, &QComboBox::currentIndexChanged, this, [this, mode](int index) {
      if (services.sunAnimationToggled) services.sunAnimationToggled(entry.id, mode->itemData(index).toInt() == 3);
    });
  }
  // The buttons were made hidden, so a light that is already animated needs them shown now.
  updateSunKeyButtons();
}

// Puts some entries in the row's own box and the rest on tabs of their own, as the layout
// dictates. Without tabs the layout must come back with no pages, since the loop adds to tabs
// unconditionally.
void LightListerRow::buildAdvancedRows() {
  if (advanced) return;
  const bool details = tabs != nullptr;
  const LightAdvancedLayout layout = lightAdvancedLayout(entry.type, lightRowHasTexture(services, entry.id), details);
  auto* grid = new QGridLayout(advancedHolder);
  grid->setContentsMargins(1, 5, 0, 1);
  advanced = std::make_unique<LightPropertyRows>(*grid, rowLinks());
  advanced->add(layout.inBox);
  for (const LightRowPage& page : layout.pages) {
    QWidget* holder = new QWidget(tabs);
    auto* pageGrid = new QGridLayout(holder);
    pageGrid->setContentsMargins(1, 5, 0, 1);
    auto* title = new QLabel(page.heading, holder);
    title->setObjectName(QStringLiteral("tabLabel"));
    pageGrid->addWidget(title, 0, 0, 1, 2);
    auto rows = std::make_unique<LightPropertyRows>(*pageGrid, rowLinks());
    rows->add(page.entries);
    // An empty stretching row below the last one keeps the entries together at the top of the
    // page.
    pageGrid->setRowStretch(pageGrid->rowCount(), 1);
    QWidget* tab = holder;
    if (!entry.sun) {
      auto* scroll = new QScrollArea(tabs);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setWidget(holder);
      tab = scroll;
    }
    const int index = tabs->addTab(tab, QIcon(page.icon), QString());
    tabs->setTabToolTip(index, title->text());
    // Kept so that refreshRows() and propertyField() reach the rows on the tabs as well.
    pages.push_back(std::move(rows));
  }
  // A sun that is off loses its last tab, so this has to wait until the tabs are in.
  updateSunTabs();
}

// Looks through parameters, then advanced, then the pages; the first match wins. Null means no
// such field, or that its rows have not been built yet.
QWidget* LightListerRow::propertyField(const QByteArray& key) const {
  for (const LightPropertyRows* rows : {parameters.get(), advanced.get()})
    if (QWidget* found = rows != nullptr ? rows->field(key) : nullptr; found != nullptr) return found;
  for (const auto& page : pages)
    if (QWidget* found = page->field(key); found != nullptr) return found;
  return nullptr;
}

// The edit covers this light and its group. The refresh follows because one change can alter what
// other fields show. It also reads entry.enabled, so the enabled handler stores the new state
// before calling this.
void LightListerRow::sendEdit(const QByteArray& key, const QVariant& value) {
  if (services.edit) services.edit(editedIds(), key, value);
  refreshRows();
}

void LightListerRow::refreshRows() {
  for (LightPropertyRows* rows : {parameters.get(), advanced.get()})
    if (rows != nullptr) rows->refresh();
  for (const auto& page : pages) page->refresh();
  updateSunKeyButtons();
  updateSunTabs();
}

void LightListerRow::updateSunKeyButtons() {
  // A non-null startKey also guarantees that parameters exists, which the label lookup below
  // relies on.
  if (entry.type != 10 || startKey == nullptr) return;
  const std::optional<LightPropertyView> mode =
      services.property ? services.property(entry.id, QByteArrayLiteral("sun_position_mode")) : std::nullopt;
  const bool animated = mode && mode->value.toInt() == 3;
  startKey->setVisible(animated);
  endKey->setVisible(animated);
  // Animated date and time rows show in the accent colour of keyed values.
  const QColor colour = animated ? kLightRowAnimatedColour : palette().color(QPalette::Text);
  for (const char* key : {"date", "time"})
    if (QWidget* label = parameters->label(QByteArray(key)); label != nullptr)
      label->setStyleSheet(QStringLiteral("color: %1").arg(colour.name()));
}

// Drops the sun's last tab while it is off and puts it back when it is on. Safe to repeat:
// removedAdvancedPage is non-null exactly while a page is held out, so a second call in the same
// state moves nothing.
void LightListerRow::updateSunTabs() {
  if (!entry.sun || tabs == nullptr) return;
  // The count test keeps the basic tab: with two tabs, index 1 goes and index 0 stays. It also
  // covers calls made before the advanced page exists.
  if (!entry.enabled && removedAdvancedPage.isNull() && tabs->count() > 1) {
    const int last = tabs->count() - 1;
    removedAdvancedPage = tabs->widget(last);
    tabs->removeTab(last);
    // Removing a tab does not delete its page. Cut from its parent, it belongs to this row until
    // it is added again, or until the destructor deletes it.
    removedAdvancedPage->setParent(nullptr);
  } else if (entry.enabled && !removedAdvancedPage.isNull()) {
    QWidget* page = removedAdvancedPage.data();
    // Cleared as the tabs take the page over, so that the destructor does not delete it a second
    // time.
    removedAdvancedPage.clear();
    const int index = tabs->addTab(page, QIcon(QStringLiteral(":/res/icons/post_processing_settings.svg")), QString());
    tabs->setTabToolTip(index, tr("Advanced tab"));
  }
  // The enabled box is not among these, so a sun that is off can be switched on again.
  for (QWidget* widget : {static_cast<QWidget*>(parameterHolder), static_cast<QWidget*>(colorPick),
                          static_cast<QWidget*>(intensity), static_cast<QWidget*>(kind)})
    widget->setVisible(entry.enabled);
}

void LightListerRow::setLightName(const QString& name) {
  entry.name = name;
  updateHeaderText();
  // The leader's tip lists its members by name and would show the old one.
  if (leader != nullptr) leader->updateGroupUi();
}

QString LightListerRow::groupedName() const { return (members.empty() ? QString() : QStringLiteral("[G] ")) + entry.name; }

// Names too long for the header lose their middle, and the tip gives the full text with the type.
// A leader called "Key" reads "[G] Key". In compact mode the enabled box carries the name, uncut,
// and otherwise its usual label.
void LightListerRow::updateHeaderText() {
  const QString text = groupedName();
  QFont font = this->font();
  font.setPixelSize(13);
  rollout->setText(QFontMetrics(font).elidedText(text, Qt::ElideMiddle, kLightRowHeaderWidth));
  rollout->setToolTip(text + QLatin1Char(' ') + lightTypeName(entry.type));
  if (currentMode == LightUICompact) {
    enabled->setText(text);
    enabled->setToolTip(rollout->toolTip());
  } else {
    enabled->setText(tr("Enabled"));
    enabled->setToolTip(QString());
  }
}

// Adding the row itself or a present member does nothing. A member has one leader at a time, so it
// leaves the old one first; that step shows it, which is why hide() must come after.
void LightListerRow::addToGroup(LightListerRow& member) {
  if (&member == this || members.contains(member.entry.id)) return;
  if (member.leader != nullptr) member.leader->removeFromGroup(member);
  member.leader = this;
  member.hide();
  members.emplace(member.entry.id, &member);
  updateGroupUi();
}

// A row that is not a member is left as it is. The freed row shows whatever the filter says, and
// the outline is worked out anew because this member may have been its only reason.
void LightListerRow::removeFromGroup(LightListerRow& member) {
  if (members.erase(member.entry.id) == 0) return;
  member.leader = nullptr;
  member.show();
  updateGroupUi();
  updateGroupHighlight();
}

// Clicking the checked box unchecks it, so the click passes false and the members show; true
// leaves them hidden.
void LightListerRow::ungroup(bool deletingAllLights) {
  if (members.empty()) return;
  // The map is emptied before the loop, so the group already counts as gone while members show,
  // and the update afterwards hides the box.
  for (auto& [id, member] : std::exchange(members, {})) {
    member->leader = nullptr;
    if (!deletingAllLights) member->show();
  }
  updateGroupUi();
  updateGroupHighlight();
}

// The row's own id comes first, then its members': a leader 4 with 7 and 9 gives three ids, a row
// without members just its own.
std::vector<int32_t> LightListerRow::editedIds() const {
  std::vector<int32_t> ids{entry.id};
  for (const auto& [id, member] : members) ids.push_back(id);
  return ids;
}

void LightListerRow::updateGroupUi() {
  updateHeaderText();
  if (members.empty()) {
    grouped->hide();
    return;
  }
  // Setting the box in code does not ungroup, because the handler listens to clicked, which only
  // the user's click sends.
  grouped->setChecked(true);
  grouped->show();
  grouped->setText(tr("Grouped with %1 other %2")
                       .arg(members.size())
                       .arg(members.size() > 1 ? QStringLiteral("lights") : QStringLiteral("light")));
  QString tip = tr("Click to ungroup:");
  size_t listed = 0;
  for (const auto& [id, member] : members) {
    // With ten members, listed is 9 at the tenth, so nine names and the dots appear; with nine
    // members the loop ends before that.
    if (listed++ == kLightRowTipNames) {
      tip += QStringLiteral("\n  ...");
      break;
    }
    tip += QStringLiteral("\n  ") + member->entry.name;
  }
  grouped->setToolTip(tip);
}

// Replaces the row's whole style sheet, so nothing else may be kept there. Switching off paints
// the border in the base colour instead of dropping it, and the contents do not shift by its
// width.
void LightListerRow::setHighlighted(bool on) {
  if (on == isHighlighted) return;
  isHighlighted = on;
  const QColor border = palette().color(on ? QPalette::Highlight : QPalette::Base);
  setStyleSheet(QStringLiteral("QFrame#lightRow { border: 1px solid %1 }").arg(border.name()));
}

// A selected row keeps its own outline. Otherwise it is outlined as long as one member is
// selected: with 7 and 9 selected, deselecting 7 leaves the outline on, and deselecting 9 takes it
// off.
void LightListerRow::updateGroupHighlight() {
  if (isSelected) return;
  bool memberSelected = false;
  for (const auto& [id, member] : members) memberSelected = memberSelected || member->isSelected;
  setHighlighted(memberSelected);
}
