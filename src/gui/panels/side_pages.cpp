#include "gui/panels/side_pages.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>

#include "gui/main_window_panels.h"
#include "gui/panels/render_settings_panel.h"
#include "gui/widgets/tab.h"

namespace {

QString pageText(const char* text) { return QCoreApplication::translate("SidePages", text); }

// The left stack's pages by index, and the right one's.
constexpr int kColorPage = 1;
constexpr int kRenderPage = 2;

}  // namespace

QGridLayout* captionedSidePage(QWidget& page, const QString& caption) {
  auto* grid = new QGridLayout(&page);
  grid->setContentsMargins(0, 10, 0, 0);
  auto* label = new QLabel(caption, &page);
  label->setObjectName(QStringLiteral("tabLabel"));
  label->setContentsMargins(10, 0, 10, 0);
  grid->addWidget(label, 0, 0, 1, 2);
  return grid;
}

TirselTab* addSidePageTab(QWidget& page, QGridLayout& grid, bool scrollable) {
  auto* tab = new TirselTab(scrollable, &page);
  grid.addWidget(tab, 2, 0, 1, 2);
  grid.setRowStretch(2, 1);
  return tab;
}

void buildSidePageFrames(MainWindowPanelWidgets& panels) {
  auto* left = qobject_cast<QStackedWidget*>(panels.leftSideBar);
  if (left != nullptr && left->count() > kRenderPage) {
    QWidget& color = *left->widget(kColorPage);
    QGridLayout* grid = captionedSidePage(color, pageText("Color corrections"));
    panels.sidePages.color = addSidePageTab(color, *grid, true);
    panels.colorCorrections.page = panels.sidePages.color;
    panels.sidePages.render = buildRenderSettingsTab(*left->widget(kRenderPage));
  }
  if (QWidget* materials = panels.materialsPage; materials != nullptr) {
    QGridLayout* grid = captionedSidePage(*materials, pageText("Materials"));
    // The top area of the page: the clay mode group, once the render core
    // is there.
    auto* container = new QWidget(materials);
    container->setObjectName(QStringLiteral("materialContainer"));
    panels.sidePages.materialArea = new QGridLayout(container);
    panels.sidePages.materialArea->setContentsMargins(10, 0, 10, 0);
    grid->addWidget(container, 2, 0, 1, 2);
    grid->setRowStretch(4, 1);
  }
}
