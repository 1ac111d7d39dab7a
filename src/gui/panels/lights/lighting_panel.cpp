/*
 * Builds the light lister on the Lights page and the fold-out sun group on the Environment page,
 * and returns pointers to the widgets that other code fills and connects. The lister's grid has
 * seven columns: row 0 holds the mode switch, row 1 the tool buttons, row 2 the search and filter
 * row, and row 3 the scrolling light rows. Only the filter menu's opening and the sun group's
 * folding are connected here. The Qt parents own the widgets, so the returned pointers are good
 * only while the pages live.
 */
#include "gui/panels/lights/lighting_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <array>

#include "gui/panels/side_pages.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/buttons/sort_tool_button.h"

namespace {

QString lightingText(const char* text) { return QCoreApplication::translate("LightingPanel", text); }

QIcon lightingIcon(const char* name) { return QIcon(QStringLiteral(":/res/icons/") + QString::fromLatin1(name)); }

// One tool button of the header: its grid column and, as a pointer to member, the
// LightListerWidgets field that receives the button once it is made.
struct LightingHeaderButton {
  int column;
  QAbstractButton* LightListerWidgets::*slot;
  const char* icon;
  const char* toolTip;
};

// The header's tool buttons by column; column 4 stretches between them.
// The ungroup and import buttons are kept apart, for the window.
constexpr std::array<LightingHeaderButton, 4> kLightingHeaderButtons{{
    {0, &LightListerWidgets::enableAll, "check_all_icon.svg", "Enable all lights"},
    {1, &LightListerWidgets::disableAll, "check_none_icon.svg", "Disable all lights"},
    {5, &LightListerWidgets::expandAll, "fold_none_icon.svg", "Expand all lights"},
    {6, &LightListerWidgets::collapseAll, "fold_all_icon.svg", "Collapse all lights"},
}};

// Takes the untranslated tool tip and translates it here, so the button table can stay constexpr.
QToolButton* lightingToolButton(QWidget* parent, const char* icon, const char* toolTip) {
  auto* button = new QToolButton(parent);
  button->setIcon(lightingIcon(icon));
  button->setToolTip(lightingText(toolTip));
  button->setAutoRaise(true);
  return button;
}

// The room between one mode's label and the next mode's circle.
constexpr int kModeSwitchGap = 8;

void buildLightingModeSwitch(QGroupBox& box, QGridLayout& grid, LightListerWidgets& lister) {
  // Radio buttons with the same parent exclude one another, so the three modes get a widget of
  // their own to form one group.
  auto* modes = new QWidget(&box);
  modes->setObjectName(QStringLiteral("radioSwitch"));
  auto* row = new QHBoxLayout(modes);
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  const std::array<std::pair<QAbstractButton* LightListerWidgets::*, std::pair<const char*, const char*>>, 3> radios{{
      {&LightListerWidgets::compact, {"Compact", "compact_settings_icon.svg"}},
      {&LightListerWidgets::basic, {"Basic", "basic_settings_icon.svg"}},
      {&LightListerWidgets::advanced, {"Advanced", "post_processing_settings.svg"}},
  }};
  for (const auto& [slot, texts] : radios) {
    auto* radio = new QRadioButton(lightingText(texts.first), modes);
    radio->setIcon(lightingIcon(texts.second));
    radio->setIconSize(QSize(16, 16));
    // The circle keeps close to its own label and apart from the label
    // before it, within the side bar's width.
    radio->setStyleSheet(QStringLiteral("padding-left: 0; spacing: 2px"));
    // The gap goes in before each button but the first, so the switch starts flush with the left
    // edge.
    if (row->count() > 0) row->addSpacing(kModeSwitchGap);
    row->addWidget(radio);
    lister.*slot = radio;
  }
  // Must come after the loop, which sets lister.basic. The choice is made before the caller gets
  // the button, so handlers connected later don't hear of it.
  lister.basic->setChecked(true);
  grid.addWidget(modes, 0, 0, 1, 7);
}

void buildLightingFilterRow(QGroupBox& box, QGridLayout& grid, LightingPanelWidgets& panel) {
  LightListerWidgets& lister = panel.lister;
  auto* row = new QWidget(&box);
  row->setObjectName(QStringLiteral("searchFilter"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* search = new QLineEdit(row);
  search->addAction(lightingIcon("search.svg"), QLineEdit::LeadingPosition);
  lister.filter.search = search;
  // The clear action is only handed on here; emptying the field is up to whoever connects it.
  lister.filter.clear = search->addAction(lightingIcon("clear.svg"), QLineEdit::TrailingPosition);

  auto* filterButton = new QToolButton(row);
  filterButton->setIcon(lightingIcon("filter.svg"));
  filterButton->setToolTip(lightingText("Filter lights in the lister by type.\nRight click to reset the filter."));
  filterButton->setPopupMode(QToolButton::MenuButtonPopup);
  // With this policy a right click emits customContextMenuRequested instead of opening a menu,
  // which leaves the signal free for the filter reset.
  filterButton->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(filterButton);
  // Boxes and actions are added in category order, so an index into either list is the category
  // itself: entry 4 is Rectangle in both.
  for (int category = 0; category < kLightFilterCategories; ++category) {
    // A check box inside a widget action takes the click itself, so the menu stays open while
    // several types are switched.
    auto* boxAction = new QWidgetAction(menu);
    auto* typeBox = new QCheckBox(lightFilterCategoryName(category), menu);
    typeBox->setChecked(true);
    // The table holds full resource paths, so lightingIcon, which adds the folder, must not be
    // used here.
    typeBox->setIcon(QIcon(QString::fromLatin1(kLightFilterCategoryTable[static_cast<size_t>(category)].icon)));
    typeBox->setToolTip(lightingText("Ctrl+Click to isolate type. Repeat to view all types again."));
    boxAction->setDefaultWidget(typeBox);
    menu->addAction(boxAction);
    lister.filter.types.push_back(typeBox);
    lister.typeActions.push_back(boxAction);
  }
  filterButton->setMenu(menu);
  // The popup mode opens the menu from the arrow only; this makes a press on the button's main
  // part open it too.
  QObject::connect(filterButton, &QToolButton::pressed, filterButton, &QToolButton::showMenu);
  lister.filter.filterButton = filterButton;
  lister.typeMenu = menu;

  auto* sort = new TirselSortToolButton({}, false, row);
  panel.sortButton = sort;
  lister.sortButton = sort;
  // Captures the button's pointer and not the panel, so the function still works after the panel
  // struct is returned or copied. It must not be called once the button is gone.
  lister.sortKey = [sort] { return sort->currentSort(); };
  line->addWidget(search);
  line->addWidget(filterButton);
  line->addWidget(panel.sortButton);
  grid.addWidget(row, 2, 0, 1, 7);
  // Shown once the lister has a row.
  row->hide();
  lister.header = row;
}

void buildLightingRows(QGroupBox& box, QGridLayout& grid, LightListerWidgets& lister) {
  auto* scroll = new QScrollArea(&box);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFrameShadow(QFrame::Plain);
  // The container follows the width of the view, and as the horizontal bar is off, light rows have
  // to fit that width.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* container = new QWidget(scroll);
  container->setObjectName(QStringLiteral("lightsContainer"));
  auto* rows = new QGridLayout(container);
  rows->setSpacing(4);
  rows->setContentsMargins(0, 0, 0, 0);
  // The rows stay at the top.
  constexpr int kLightingSpacerRow = 100000;
  // The spacer takes up the spare height below the lights. Light rows must use grid rows below
  // this number, or they would land under the spacer.
  rows->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), kLightingSpacerRow, 0, 1, 2);
  rows->setRowStretch(kLightingSpacerRow, 1);
  // The container already has its layout here, as QScrollArea expects of a widget handed to
  // setWidget.
  scroll->setWidget(container);
  grid.addWidget(scroll, 3, 0, 1, 7);
  lister.scrollArea = scroll;
  lister.container = container;
}

// The Environment page's "Sun" group, folded in until opened.
void buildLightingSunGroup(QWidget& page, LightingPanelWidgets& panel) {
  QGridLayout* grid = sidePageTab(page).firstPageLayout();
  QWidget& area = *grid->parentWidget();
  auto* rollout = new QToolButton(&area);
  rollout->setText(lightingText("Sun"));
  rollout->setCheckable(true);
  rollout->setChecked(false);
  rollout->setToolButtonStyle(Qt::ToolButtonTextOnly);
  rollout->setAutoRaise(true);
  auto* group = new QWidget(&area);
  group->setObjectName(QStringLiteral("sunGroup"));
  panel.lister.sunGrid = new QGridLayout(group);
  panel.lister.sunGrid->setContentsMargins(0, 0, 0, 0);
  // Matches the unchecked header button. The toggled signal comes only on a change, so the two
  // starting states must agree by hand.
  group->hide();
  QObject::connect(rollout, &QToolButton::toggled, group, &QWidget::setVisible);
  grid->addWidget(rollout, 2, 0, 1, 2);
  grid->addWidget(group, 3, 0, 1, 2);
  // The empty row below takes the spare height and keeps the header and group together at the top.
  grid->setRowStretch(4, 1);
  panel.sunGroup = group;
  panel.sunRollout = rollout;
}

}  // namespace

// The box and its grid come first because the helpers add to them. The lister fields are filled
// step by step and are complete only on return.
LightingPanelWidgets buildLightingPanel(QWidget& lightsPage, QWidget& environmentPage) {
  LightingPanelWidgets panel;
  LightListerWidgets& lister = panel.lister;
  QGridLayout* page = sidePageTab(lightsPage).firstPageLayout();
  auto* box = new TirselGroupBox(lightingText("Light lister"), page->parentWidget());
  auto* grid = new TirselGroupBoxLayout(box);
  grid->setHorizontalSpacing(0);
  buildLightingModeSwitch(*box, *grid, lister);
  for (const LightingHeaderButton& entry : kLightingHeaderButtons) {
    QToolButton* button = lightingToolButton(box, entry.icon, entry.toolTip);
    grid->addWidget(button, 1, entry.column);
    lister.*entry.slot = button;
  }
  QToolButton* ungroup = lightingToolButton(box, "ungroup_icon.svg", "Ungroup selected lights");
  // Usable once something is selected.
  ungroup->setEnabled(false);
  // Columns 2 and 3 are the ones the button table leaves free before the stretching column 4.
  grid->addWidget(ungroup, 1, 2);
  panel.ungroupLights = ungroup;
  QToolButton* import = lightingToolButton(box, "import_icon.svg", "Import lights from file");
  grid->addWidget(import, 1, 3);
  panel.importLights = import;
  grid->setColumnStretch(4, 1);
  buildLightingFilterRow(*box, *grid, panel);
  buildLightingRows(*box, *grid, lister);
  page->addWidget(box, 2, 0, 1, 2);
  page->setRowStretch(2, 1);
  panel.listerBox = box;
  buildLightingSunGroup(environmentPage, panel);
  return panel;
}
