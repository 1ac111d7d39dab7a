/*
 * Builds the grid overlay button with its drop-down form, and links the colour button to the grid
 * settings. The build step makes no signal connections itself: it hands the widgets out through
 * the navigation struct and returns the colour button, which the second function then binds. Qt
 * parents own the widgets, so the struct's pointers are valid as long as the tool bar keeps them.
 */
#include "gui/grid_overlay_panel.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <array>
#include <utility>

#include "gui/main_window_texts.h"
#include "gui/navigation_controls.h"
#include "gui/widgets/color_button.h"
#include "gui/widgets/combo_box.h"

namespace {

QToolButton* gridFlipButton(QWidget& parent, const char* icon) {
  auto* button = new QToolButton(&parent);
  const QString path = QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
  button->setIcon(QIcon(path));
  // The path is stored beside the icon, so a change of icon has to update both.
  button->setProperty(kIconPathProperty, path);
  button->setProperty("tighter", true);
  // Only the golden spiral flips; it is not the first guide.
  button->setEnabled(false);
  button->setToolTip(windowText("Not applicable to selected overlay grid"));
  return button;
}

}  // namespace

TirselColorButton* buildGridOverlayPanel(QToolBar& bar, NavigationWidgets& navigation) {
  auto* action = new QAction(windowText("Grid Overlay"), &bar);
  action->setCheckable(true);
  auto* button = new QToolButton(&bar);
  button->setDefaultAction(action);
  // The button's face toggles the action, while its arrow opens the panel without changing the
  // checked state.
  button->setPopupMode(QToolButton::MenuButtonPopup);
  // The drop-down is the panel: closing it hides the panel.
  auto* panel = new QMenu(button);
  panel->setObjectName(QStringLiteral("gridOverlayPanel"));
  button->setMenu(panel);
  bar.addWidget(button);

  auto* contents = new QWidget(panel);
  auto* form = new QFormLayout(contents);
  auto* type = new TirselComboBox(contents);
  // The items carry translated text and no data, so a guide is identified by its index, from 0 for
  // "Rule Of Thirds" to 4 for "Diagonals"; reordering them changes what an index means.
  for (const char* guide : {"Rule Of Thirds", "Central Cross", "Golden Spiral", "Golden Ratio", "Diagonals"})
    type->addItem(windowText(guide));
  form->addRow(windowText("Type"), type);
  auto* flips = new QHBoxLayout;
  QToolButton* flipHorizontal = gridFlipButton(*contents, "flip_horizontal_icon.svg");
  QToolButton* flipVertical = gridFlipButton(*contents, "flip_vertical_icon.svg");
  flips->addWidget(flipHorizontal);
  flips->addWidget(flipVertical);
  form->addRow(windowText("Flip"), flips);
  auto* color = new TirselColorButton(contents);
  color->setToolTip(windowText("Sets the line color of the grid overlay"));
  form->addRow(windowText("Color"), color);
  auto* width = new QSpinBox(contents);
  width->setRange(1, 15);
  // Stepping from 1 gives the odd widths 1, 3, 5 up to 15, but an even width can still be typed.
  width->setSingleStep(2);
  width->setSuffix(windowText(" px"));
  width->setToolTip(windowText("Sets the line width in px of the grid overlay"));
  form->addRow(windowText("Line width"), width);
  auto* holder = new QWidgetAction(panel);
  // The action takes ownership of the form, which lets the menu show ordinary widgets as an entry.
  holder->setDefaultWidget(contents);
  panel->addAction(holder);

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
  // The settings are captured by reference and must outlive the button. Components are stored as
  // floats from 0 to 1, so white becomes 1, 1, 1, and alpha is dropped.
  QObject::connect(&button, &TirselColorButton::colorChanged, &button, [&grid](const QColor& color) {
    grid.color = {static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                  static_cast<float>(color.blueF())};
  });
  if (choose) button.setChooser(std::move(choose));
  // Set after the connection, so that a colour change signalled by this call reaches the grid
  // settings as well.
  button.setColor(Qt::white);
}
