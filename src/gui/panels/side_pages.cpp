/*
 * Makes the tab frames of the side pages on first use and finds them again later. The accessors
 * build on one another: sidePageColumn asks sidePageHolder, which asks sidePageTab, which calls
 * makeSidePageTab when the page has no tab. Nothing is cached; the widget tree itself is searched
 * each time. buildSidePageFrames uses them to prepare the fixed pages and stores the results in
 * the panels' record.
 */
#include "gui/panels/side_pages.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/panels/main_window_panels.h"
#include "gui/panels/render/render_settings_panel.h"
#include "gui/widgets/layout/tab.h"

namespace {

// The left stack's pages by index.
constexpr int kColorPage = 1;
constexpr int kRenderPage = 2;
// Content row 2 holds a page's main widgets, below its header rows.
constexpr int kContentRow = 2;
// The object name by which sidePageHolder recognises its own widget on a later call.
constexpr char kColumnName[] = "sidePageColumn";

}  // namespace

TirselTab& makeSidePageTab(QWidget& page, const QString& caption, bool scrollable) {
  // Qt does not install a second layout on a widget, which is why sidePageTab looks for an
  // existing tab before it comes here.
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(0, 0, 0, 0);
  auto* tab = new TirselTab(scrollable, &page);
  column->addWidget(tab);
  if (!caption.isEmpty()) {
    auto* label = new QLabel(caption, tab);
    label->setObjectName(QStringLiteral("tabLabel"));
    tab->headerLayout->addWidget(label, 0, 0, 1, 2);
  }
  return *tab;
}

TirselTab& sidePageTab(QWidget& page) {
  // Looks at direct children only, so that a tab nested deeper in the page's content is not taken
  // for its frame.
  if (auto* tab = page.findChild<TirselTab*>(QString(), Qt::FindDirectChildrenOnly)) return *tab;
  return makeSidePageTab(page, QString(), true);
}

QWidget& sidePageHolder(QWidget& page) {
  QGridLayout* content = sidePageTab(page).firstPageLayout();
  QWidget& area = *content->parentWidget();
  if (auto* holder = area.findChild<QWidget*>(QLatin1String(kColumnName), Qt::FindDirectChildrenOnly)) return *holder;
  auto* holder = new QWidget(&area);
  holder->setObjectName(QLatin1String(kColumnName));
  content->addWidget(holder, kContentRow, 0, 1, 2);
  content->setRowStretch(kContentRow, 1);
  return *holder;
}

QBoxLayout& sidePageColumn(QWidget& page) {
  QWidget& holder = sidePageHolder(page);
  if (auto* column = qobject_cast<QBoxLayout*>(holder.layout())) return *column;
  auto* column = new QVBoxLayout(&holder);
  column->setContentsMargins(0, 0, 0, 0);
  return *column;
}

void buildSidePageFrames(MainWindowPanelWidgets& panels) {
  auto* left = qobject_cast<QStackedWidget*>(panels.leftSideBar);
  // More than two pages means that indices 1 and 2 both exist; with fewer, neither frame is made
  // and the record's pointers stay as they are.
  if (left != nullptr && left->count() > kRenderPage) {
    panels.sidePages.color = &sidePageTab(*left->widget(kColorPage));
    panels.colorCorrections.page = panels.sidePages.color;
    panels.sidePages.render = buildRenderSettingsTab(sidePageTab(*left->widget(kRenderPage)));
  }
  if (QWidget* materials = panels.materialsPage; materials != nullptr) {
    QGridLayout* content = sidePageTab(*materials).firstPageLayout();
    // The top area of the page: the clay mode group, once the render core
    // is there.
    auto* container = new QWidget(content->parentWidget());
    container->setObjectName(QStringLiteral("materialContainer"));
    panels.sidePages.materialArea = new QGridLayout(container);
    panels.sidePages.materialArea->setContentsMargins(10, 0, 10, 0);
    content->addWidget(container, kContentRow, 0, 1, 2);
  }
}
