/*
 * Builds the grid overlay's bar action and its tool window, and separately binds the line colour
 * to the overlay settings. The builder only creates the controls: it hands them out through
 * `navigation` and its return value, and bindNavigationControls and bindGridOverlayColor connect
 * them afterwards. The action, window and guide list therefore have no effect on
 * GridOverlaySettings until those binders have run.
 */
#include "gui/panels/camera/grid_overlay_panel.h"

#include <QAction>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>

#include <array>
#include <utility>

#include "gui/main_window/main_window_texts.h"
#include "gui/panels/camera/navigation_controls.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/buttons/kit_buttons.h"
#include "gui/widgets/values/spin_box.h"
#include "gui/widgets/windows/tool_dialog.h"

namespace {

QPushButton* gridFlipButton(QWidget& parent, const char* icon) {
  auto* button = new QPushButton(&parent);
  const QString path = QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
  button->setIcon(QIcon(path));
  button->setProperty(kIconPathProperty, path);
  button->setProperty("tighter", true);
  button->setFixedSize(20, 20);
  // Qt makes push buttons in a dialog auto-default, which lets Enter in a field click one;
  // switched off so that only a deliberate press flips the grid.
  button->setAutoDefault(false);
  // Only the golden spiral flips; it is not the first guide.
  button->setEnabled(false);
  button->setToolTip(windowText("Not applicable to selected overlay grid"));
  return button;
}

}  // namespace

TirselColorButton* buildGridOverlayPanel(QToolBar& bar, QWidget& window, NavigationWidgets& navigation) {
  QAction* action = newIconAction(bar, "Grid Overlay", QStringLiteral(":/res/icons/grid_overlays.svg"));
  action->setCheckable(true);
  bar.addAction(action);

  auto* panel = new TirselToolDialog(true, true, &window);
  panel->setObjectName(QStringLiteral("gridOverlayPanel"));
  auto* frame = new QGridLayout(panel);
  auto* box = new TirselGroupBox(windowText("Grid Overlay"), panel);
  box->setObjectName(QStringLiteral("toolBox"));
  box->setFixedSize(220, 120);
  auto* grid = new TirselGroupBoxLayout(box);
  grid->setHorizontalSpacing(2);
  // Created without a parent: adding it to `frame` below makes it a child of `panel`.
  auto* close = new TirselCloseButton;
  close->setToolTip(windowText("Close"));
  QObject::connect(close, &QPushButton::clicked, panel, &QWidget::hide);

  auto* type = new TirselComboBox(box);
  type->setToolTip(windowText("Specifies the grid overlay type to be displayed in the viewport"));
  type->setMinimumWidth(100);
  // The order is part of the contract: an entry's index is what the binding stores as the grid
  // type, and index 2 is the one that enables the flip buttons. A new guide belongs at the end, or
  // kGoldenSpiralGrid and the numbering in GridOverlaySettings must change with it.
  constexpr std::array<std::pair<const char*, const char*>, 5> kGuides{{
      {"Rule Of Thirds", "grid_overlay_rule_of_thirds.svg"},
      {"Central Cross", "grid_overlay_central_cross.svg"},
      {"Golden Spiral", "grid_overlays.svg"},
      {"Golden Ratio", "grid_overlay_golden_ratio.svg"},
      {"Diagonals", "grid_overlay_diagonals.svg"},
  }};
  for (const auto& [guide, icon] : kGuides)
    type->addItem(QIcon(QStringLiteral(":/res/icons/") + QString::fromLatin1(icon)), windowText(guide));
  fitComboBoxPopupWidth(*type);
  QPushButton* flipHorizontal = gridFlipButton(*box, "flip_horizontal_icon.svg");
  QPushButton* flipVertical = gridFlipButton(*box, "flip_vertical_icon.svg");
  auto* color = new TirselColorButton(box);
  color->setToolTip(windowText("Sets the line color of the grid overlay"));
  color->setAutoDefault(false);
  color->setDefault(false);
  auto* width = new TirselIntSpinBox(box);
  width->defaultValue = 3;
  width->setToolTip(windowText("Sets the line width in px of the grid overlay"));
  width->setRange(1, 15);
  width->setSuffix(windowText(" px"));
  // With the range starting at 1, steps of 2 stay on odd widths: 3 goes to 5, and so on up to 15.
  // A typed even number is dealt with in the binding.
  width->setSingleStep(2);

  // Six columns: the guide list spans the first four and the flips take the last two, while the
  // rows below split three and three between label and control.
  grid->addWidget(type, 0, 0, 1, 4);
  grid->addWidget(flipVertical, 0, 4);
  grid->addWidget(flipHorizontal, 0, 5);
  grid->addWidget(new QLabel(windowText("Color"), box), 1, 0, 1, 3);
  grid->addWidget(color, 1, 3, 1, 3, Qt::AlignRight);
  grid->addWidget(new QLabel(windowText("Line Width"), box), 2, 0, 1, 3);
  grid->addWidget(width, 2, 3, 1, 3);
  frame->addWidget(box, 0, 0);
  // Shares cell (0, 0) with the box, so the button lies over the box's top right corner instead of
  // taking a row of its own.
  frame->addWidget(close, 0, 0, Qt::AlignTop | Qt::AlignRight);
  panel->hide();

  navigation.gridOverlay = action;
  navigation.gridPanel = panel;
  navigation.gridType = type;
  navigation.flipHorizontal = flipHorizontal;
  navigation.flipVertical = flipVertical;
  navigation.gridLineWidth = width;
  return color;
}

void bindGridOverlayColor(TirselColorButton& button, GridOverlaySettings& grid,
                          std::function<QColor(const QColor&)> choose) {
  // Connected before the colour is first set, so a change signalled by setColor below also reaches
  // `grid`. The components arrive as 0 to 1: pure red is stored as {1, 0, 0}. `grid` is held by
  // reference and has to outlive the button.
  QObject::connect(&button, &TirselColorButton::colorChanged, &button, [&grid](const QColor& color) {
    grid.color = {static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                  static_cast<float>(color.blueF())};
  });
  // An empty function leaves the button's own chooser as it is.
  if (choose) button.setChooser(std::move(choose));
  button.setColor(Qt::white);
}
