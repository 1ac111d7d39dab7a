/*
 * Stacks a header grid above a set of pages and hands callers the grids to fill. Page n of the
 * stack belongs to entry n of `pages`, because addPage extends both together.
 */
#include "gui/widgets/layout/tab.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

TirselTab::TirselTab(bool scrollable, QWidget* parent)
    : QWidget(parent), headerLayout(new QGridLayout), stack(new QStackedWidget), scrollable(scrollable) {
  setObjectName(QStringLiteral("sideTab"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(5);
  column->setContentsMargins(0, 0, 0, 0);
  auto* header = new QWidget;
  header->setLayout(headerLayout);
  headerLayout->setSpacing(10);
  headerLayout->setContentsMargins(10, 10, 10, 0);
  column->addWidget(header);
  column->addWidget(stack);
  // Comes last because addPage uses the stack; this first page is what makes firstPageLayout()
  // valid from the start.
  addPage();
}

QGridLayout* TirselTab::addPage() {
  auto* page = new QWidget;
  auto* pageGrid = new QGridLayout(page);
  pageGrid->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(page);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFrameShadow(QFrame::Plain);
  scroll->setWidgetResizable(true);
  // Content wider than the page is cut off, not scrolled to.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (scrollable)
    scroll->verticalScrollBar()->setProperty("tight", true);
  else
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pageGrid->addWidget(scroll);
  auto* content = new QWidget;
  auto* contentGrid = new QGridLayout(content);
  contentGrid->setSpacing(10);
  contentGrid->setContentsMargins(5, 0, 5, 5);
  // Set after the content has its layout, as QScrollArea requires; widgets the caller adds to the
  // returned grid later still show up.
  scroll->setWidget(content);
  pages.append(contentGrid);
  return contentGrid;
}

void TirselTab::setCurrentPage(int index) {
  if (index >= 0 && index < stack->count()) stack->setCurrentIndex(index);
}
