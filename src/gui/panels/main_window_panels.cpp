#include "gui/panels/main_window_panels.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenuBar>
#include <QPushButton>
#include <QSize>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

#include <array>
#include <span>

#include "gui/panels/camera/camera_options_panel.h"
#include "gui/panels/lights/lighting_panel.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/theme/separators.h"
#include "gui/panels/render/render_quality_presets.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/layout/tab.h"
#include "gui/widgets/windows/tool_bar_overflow.h"
#include "gui/panels/tools/tools_tool_bar.h"

namespace {

// A square button of the top bar: as wide as it is high.
QPushButton* topBarButton(QWidget* parent, const char* icon, const char* toolTip) {
  auto* button = new QPushButton(parent);
  const QString path = QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
  button->setIcon(QIcon(path));
  button->setProperty(kIconPathProperty, path);
  button->setToolTip(windowText(toolTip));
  button->setAutoDefault(false);
  button->setFixedWidth(button->sizeHint().height());
  return button;
}

struct PanelTabEntry {
  const char* key;
  const char* toolTip;
  const char* icon;
  const char* caption;
  bool scrollable;
};

// The tabs of the left bar, then of the right one, in page order.
constexpr std::array<PanelTabEntry, 3> kLeftPanelTabs{{
    {"Camera", "Camera tab", "camera_settings.svg", "Camera", true},
    {"Color", "Color correction tab", "color_corrections_icon.svg", "Color corrections", true},
    {"Render", "Render settings tab", "render_settings.svg", "Render settings", true},
}};
constexpr std::array<PanelTabEntry, 5> kRightPanelTabs{{
    {"Environment", "Environment tab", "environment_icon.svg", "Environment", true},
    {"Lights", "Lights tab", "lights.svg", "Lights", false},
    // The Objects page's outliner, Details box and transform fields scroll
    // together, under one visible bar.
    {"Objects", "Objects tab", "objects.svg", "Objects", true},
    {"Materials", "Materials tab", "materials_settings.svg", "Materials", false},
    {"States", "Scene states tab", "scene_states.svg", "Scene states", false},
}};

// A stack of pages, one per tab, each a captioned tab page, and the bar
// over it.
TirselSideBar* sideBarWithPages(QWidget& window, const char* name, bool rightSide,
                                std::span<const PanelTabEntry> entries, QWidget*& stackOut) {
  auto* stack = new QStackedWidget(&window);
  stack->setObjectName(QString::fromLatin1(name));
  stack->setFixedWidth(TirselSideBar::kPanelWidth);
  QSizePolicy policy = stack->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Fixed);
  policy.setVerticalPolicy(QSizePolicy::Preferred);
  stack->setSizePolicy(policy);
  auto* bar = new TirselSideBar(*stack, rightSide, &window);
  for (const PanelTabEntry& entry : entries) {
    auto* page = new QWidget(stack);
    page->setObjectName(QString::fromLatin1(entry.key) + QStringLiteral("Page"));
    // Each page is a native child window, as the viewport beside it is: the
    // window system clips the two against each other, so that a page's
    // repaint (a field typed into, a row scrolled) is its own window's and
    // does not reach into the viewport's.
    page->setAttribute(Qt::WA_NativeWindow);
    makeSidePageTab(*page, QCoreApplication::translate("SidePages", entry.caption), entry.scrollable);
    const int pageIndex = stack->addWidget(page);
    const QString key = QString::fromLatin1(entry.key);
    // The scene-state tab's tip is the same in every language.
    const QString toolTip =
        key == QLatin1String("States") ? QString::fromLatin1(entry.toolTip) : windowText(entry.toolTip);
    bar->addPanelTab(QIcon(QStringLiteral(":/res/icons/") + QString::fromLatin1(entry.icon)), QString(), pageIndex,
                     toolTip, key);
  }
  stackOut = stack;
  return bar;
}

// A 20-pixel button of the camera lister's tool bar.
QPushButton* cameraListerButton(QWidget& parent, const char* icon, const char* toolTip, bool flat) {
  auto* button = new QPushButton(&parent);
  const QString path = QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
  button->setIcon(QIcon(path));
  button->setProperty(kIconPathProperty, path);
  button->setToolTip(windowText(toolTip));
  button->setFixedSize(20, 20);
  button->setIconSize(QSize(20, 20));
  if (flat) button->setStyleSheet(QStringLiteral("QPushButton { padding: 0; margin: 0 };"));
  return button;
}

// The "Camera lister" group in content row 2 of the Camera page, below the
// camera options: its tool bar with the buttons that make a camera of the
// view and import cameras. The lister's own tiles and groups go below (the
// window's camera lister).
void addCameraListerHeader(TirselTab& page, MainWindowPanelWidgets& panels) {
  QGridLayout* content = page.firstPageLayout();
  auto* group = new TirselGroupBox(windowText("Camera lister"), content->parentWidget());
  auto* grid = new TirselGroupBoxLayout(group);
  // A row rather than a tool bar: the window's tool bars are its own
  // (a live-link session puts them away), these buttons belong to the page.
  auto* tools = new QWidget(group);
  auto* row = new QHBoxLayout(tools);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  QPushButton* create =
      cameraListerButton(*tools, "create_camera.svg", "Create a camera from current view and camera settings", true);
  QPushButton* import = cameraListerButton(*tools, "import_icon.svg", "Import camera from file", true);
  row->addWidget(create);
  row->addWidget(import);
  row->addStretch(1);
  grid->addWidget(tools, 0, 0);
  content->addWidget(group, 2, 0);
  content->setRowStretch(3, 1);
  panels.createCamera = create;
  panels.importCamera = import;
  panels.cameraListerTools = tools;
  panels.cameraListerGrid = grid;
}

}  // namespace

MainWindowPanelWidgets WindowPanelsBuilder::build(QWidget& window, QMenuBar& menus) {
  MainWindowPanelWidgets panels;
  panels.topBar = new QWidget(&window);
  panels.topBar->setObjectName(QStringLiteral("topBar"));
  auto* row = new QHBoxLayout(panels.topBar);
  row->setContentsMargins(0, 0, 0, 0);
  panels.homeButton = topBarButton(panels.topBar, "home_screen_icon.svg", "Home screen");
  row->addWidget(panels.homeButton);
  row->addWidget(new TirselVSeparator);
  menus.setParent(panels.topBar);
  row->addWidget(&menus);
  row->addStretch(1);
  panels.topBarExtras = new QHBoxLayout;
  row->addLayout(panels.topBarExtras);
  row->addWidget(new TirselVSeparator);
  panels.pinButton = topBarButton(panels.topBar, "pin_icon.svg", "Always on top");
  panels.pinButton->setCheckable(true);
  row->addWidget(panels.pinButton);

  panels.leftTabs = sideBarWithPages(window, "leftSideBar", false, kLeftPanelTabs, panels.leftSideBar);
  panels.rightTabs = sideBarWithPages(window, "rightSideBar", true, kRightPanelTabs, panels.rightSideBar);
  panels.cameraOptionsPage = 0;
  auto* leftPages = static_cast<QStackedWidget*>(panels.leftSideBar);
  TirselTab& cameraPage = sidePageTab(*leftPages->widget(panels.cameraOptionsPage));
  panels.cameraPanel = buildCameraOptionsPanel(cameraPage);
  panels.advancedCamera = panels.cameraPanel.advanced;
  addCameraListerHeader(cameraPage, panels);
  auto* rightPages = static_cast<QStackedWidget*>(panels.rightSideBar);
  const LightingPanelWidgets lighting = buildLightingPanel(*rightPages->widget(1), *rightPages->widget(0));
  panels.lightLister = lighting.lister;
  panels.importLights = lighting.importLights;
  panels.ungroupLights = lighting.ungroupLights;
  panels.lightingSunGroup = lighting.sunGroup;
  panels.lightingSunRollout = lighting.sunRollout;
  panels.objectsPage = rightPages->widget(2);
  panels.materialsPage = rightPages->widget(3);
  panels.statesPage = rightPages->widget(4);
  panels.transformPanel = buildTransformPanel(sidePageHolder(*panels.objectsPage));
  buildSidePageFrames(panels);

  // Each bar with the tool windows of its actions.
  auto* tools = new QToolBar(&window);
  tools->setObjectName(QStringLiteral("bgDark"));
  panels.toolBars.push_back(tools);
  addToolsToToolBar(*tools, window, panels);
  panels.creation = buildCreationToolBar(window);
  panels.toolBars.push_back(panels.creation.bar);
  buildPlacementPanels(window, panels.placeLights, panels.placeDecals);
  panels.render.placeLightsPanel = panels.placeLights.panel;
  panels.render.placeDecalsPanel = panels.placeDecals.panel;
  panels.launcher =
      buildToolPanelLauncher(window, panels.toolPanels, panels.navigation, panels.render, panels.renderSettings);
  panels.render.pickFocus = panels.toolPanels.camera.pickFocus;
  // Pick Focus Point is a tool of the tool group: its bar is disabled with
  // the others (a live link's session), so its key takes no tool then.
  if (panels.toolPanels.camera.bar != nullptr) panels.toolBars.push_back(panels.toolPanels.camera.bar);
  panels.gridColor = panels.toolPanels.camera.gridColor;
  if (QWidget* renderPanel = panels.launcher.panels[kRenderToolPanel]; renderPanel != nullptr)
    panels.renderTool = buildRenderToolPanel(*renderPanel, panels.render, panels.renderSettings,
                                             panels.colorCorrections, &RenderQualityPresets::name);
  // The launcher's headset action shows the session's eye mode.
  panels.headsetAction = panels.launcher.actions[kHeadsetToolPanel];
  panels.toolPanels.headset.indicator = panels.headsetAction;

  // The bars sit centred in their row.
  panels.toolGroups = new QWidget(&window);
  panels.toolGroups->setObjectName(QStringLiteral("toolGroups"));
  auto* toolRow = new QHBoxLayout(panels.toolGroups);
  toolRow->setSpacing(2);
  toolRow->setContentsMargins(0, 0, 0, 0);
  toolRow->addStretch(1);
  for (QToolBar* bar : {tools, panels.creation.bar, panels.launcher.bar}) {
    bar->setParent(panels.toolGroups);
    toolRow->addWidget(bar);
    settleOverflowButtonAfterItsMenu(*bar);
  }
  toolRow->addStretch(1);
  return panels;
}
