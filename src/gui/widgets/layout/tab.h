#pragma once
// A side-bar page: a header area over a stack of content pages, each in a
// frameless scroll area.

#include <QList>
#include <QWidget>

class QGridLayout;
class QStackedWidget;

class TirselTab : public QWidget {
  Q_OBJECT
 public:
  // Without `scrollable` the pages never scroll vertically.
  explicit TirselTab(bool scrollable, QWidget* parent = nullptr);

  // The new page's content layout.
  QGridLayout* addPage();
  QGridLayout* firstPageLayout() const { return pages.front(); }
  // Indexes past the last page are ignored.
  void setCurrentPage(int index);

  QList<QGridLayout*> pages;
  QGridLayout* const headerLayout;
  QStackedWidget* const stack;
  const bool scrollable;
};
