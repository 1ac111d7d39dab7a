/*
 * Builds the Qt widgets of a two-column panel page: the grid with its optional scroll area,
 * headings, separators, tabs and rollouts. A page carries its grid together with the number of the
 * next free row, and whoever places a row must advance that number. Adding the page as a tab puts
 * a stretching spacer at that number, so it belongs after the last row.
 */
#include "gui/property_links/panel_page.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabWidget>

#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/theme/separators.h"

PanelPage::PanelPage(QGridLayout* layout_) : layout(layout_), row(addGridSpacerRow(layout_)) {}

unsigned addGridSpacerRow(QGridLayout* layout) {
  if (layout == nullptr) return 0;
  // An empty QGridLayout already reports one row, so the item count tells it from a grid with one
  // used row. A new grid gets its spacers in row 0 and 1 is returned; a grid of three rows gets
  // them in row 3 and 4 is returned.
  const int row = layout->rowCount() == 1 && layout->count() == 0 ? 0 : layout->rowCount();
  for (int column = 0; column < 2; ++column)
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), row, column);
  return static_cast<unsigned>(row + 1);
}

void setIgnoredWidth(QWidget* widget) {
  if (widget == nullptr) return;
  // Only the horizontal policy is replaced, so the widget keeps its own vertical behaviour.
  QSizePolicy policy = widget->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  widget->setSizePolicy(policy);
}

PanelPage newPanelPage(bool scrollArea) {
  auto* widget = new QWidget;
  auto* grid = new QGridLayout(widget);
  grid->setSpacing(4);
  grid->setContentsMargins(4, 4, 4, 4);
  PanelPage page(grid);
  if (scrollArea) {
    page.scrollArea = new QScrollArea;
    page.scrollArea->setFrameShape(QFrame::NoFrame);
    page.scrollArea->setFrameShadow(QFrame::Plain);
    // The page follows the width of the viewport; as the horizontal bar is off, a page of fixed
    // width could have parts out of reach.
    page.scrollArea->setWidgetResizable(true);
    page.scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.scrollArea->setWidget(widget);
  }
  return page;
}

PanelPage newTitledPanelPage(const QString& title) {
  PanelPage page = newPanelPage(false);
  auto* heading = new QLabel(title);
  heading->setObjectName(QStringLiteral("tabLabel"));
  page.layout->addWidget(heading, static_cast<int>(page.row++), 0, 1, 2);
  return page;
}

TirselHSeparator* addSeparatorRow(QGridLayout* layout, unsigned row) {
  auto* separator = new TirselHSeparator;
  separator->setFrameShape(QFrame::HLine);
  layout->addWidget(separator, static_cast<int>(row), 0, 1, 2);
  return separator;
}

int addPanelPageTab(QTabWidget* tabs, const QIcon& icon, const QString& text, const QString& toolTip,
                    const PanelPage& page) {
  // Takes the spare height below the last row, which keeps the rows together at the top.
  page.layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                       static_cast<int>(page.row), 0, 1, 2);
  // The scroll area already contains the grid's widget, so the outermost of the two becomes the
  // tab.
  QWidget* shown = page.scrollArea != nullptr ? static_cast<QWidget*>(page.scrollArea) : page.layout->parentWidget();
  const int index = tabs->addTab(shown, icon, text);
  tabs->setTabToolTip(index, toolTip);
  return index;
}

TirselRolloutButton* addRolloutGroup(QWidget*& body, const QString& text, bool connect, const QIcon& icon) {
  auto* button = new TirselRolloutButton(icon);
  button->setText(text);
  QGridLayout* grid = nullptr;
  if (body == nullptr) {
    body = new QWidget;
    grid = new QGridLayout(body);
  } else {
    // A body passed in keeps its grid and the rows in it; only spacing, margins, name and
    // visibility are set anew.
    grid = qobject_cast<QGridLayout*>(body->layout());
    if (grid == nullptr) grid = new QGridLayout(body);
  }
  grid->setSpacing(5);
  grid->setContentsMargins(10, 0, 10, 10);
  body->setObjectName(QStringLiteral("rolloutGroup"));
  // The toggled signal reports changes only, so the body stays hidden until the button is switched
  // on.
  body->hide();
  if (connect) QObject::connect(button, &QAbstractButton::toggled, body, &QWidget::setVisible);
  return button;
}
