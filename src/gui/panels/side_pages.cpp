#include "gui/panels/side_pages.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>

#include <algorithm>

#include "gui/panels/main_window_panels.h"
#include "gui/panels/render_settings_panel.h"
#include "gui/widgets/tab.h"

namespace {

QString pageText(const char* text) { return QCoreApplication::translate("SidePages", text); }

// The left stack's pages by index, and the right one's.
constexpr int kCameraPage = 0;
constexpr int kColorPage = 1;
constexpr int kRenderPage = 2;
constexpr char kCaptionName[] = "tabLabel";

QLabel* captionLabel(QWidget& page, const QString& caption) {
  auto* label = new QLabel(caption, &page);
  label->setObjectName(QLatin1String(kCaptionName));
  label->setContentsMargins(10, 0, 10, 0);
  return label;
}

}  // namespace

QGridLayout* captionedSidePage(QWidget& page, const QString& caption) {
  auto* grid = new QGridLayout(&page);
  grid->setContentsMargins(0, 10, 0, 0);
  grid->addWidget(captionLabel(page, caption), 0, 0, 1, 2);
  return grid;
}

void captionColumnPage(QWidget& page, QBoxLayout& column, const QString& caption) {
  QLabel* label = captionLabel(page, caption);
  // The caption sits where the grid pages' does, whatever the column's own
  // margins.
  const QMargins kept = column.contentsMargins();
  label->setContentsMargins(std::max(0, 10 - kept.left()), std::max(0, 10 - kept.top()), std::max(0, 10 - kept.right()),
                            0);
  column.insertWidget(0, label);
}

int columnPageContentStart(const QBoxLayout& column) {
  const QLayoutItem* first = column.count() > 0 ? column.itemAt(0) : nullptr;
  const QWidget* widget = first != nullptr ? first->widget() : nullptr;
  return widget != nullptr && widget->objectName() == QLatin1String(kCaptionName) ? 1 : 0;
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
    QWidget& camera = *left->widget(kCameraPage);
    if (auto* column = qobject_cast<QBoxLayout*>(camera.layout()))
      captionColumnPage(camera, *column, pageText("Camera"));
    QWidget& color = *left->widget(kColorPage);
    QGridLayout* grid = captionedSidePage(color, pageText("Color corrections"));
    panels.sidePages.color = addSidePageTab(color, *grid, true);
    panels.colorCorrections.page = panels.sidePages.color;
    panels.sidePages.render = buildRenderSettingsTab(*left->widget(kRenderPage));
  }
  if (QWidget* objects = panels.objectsPage; objects != nullptr)
    if (auto* column = qobject_cast<QBoxLayout*>(objects->layout()))
      captionColumnPage(*objects, *column, pageText("Objects"));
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
