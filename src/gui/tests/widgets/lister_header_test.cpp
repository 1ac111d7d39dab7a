/*
 * Drives a ListerHeader through widgets built by hand and checks the filter it reports after each
 * click, typed text or signal. Each report is appended to a vector, so a test sees both how often
 * the header filtered and what it asked for. The Ctrl key is a plain bool that the header reads
 * through a callback.
 */
#include "gui/panels/lister_header.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

#include <memory>
#include <vector>

#include "gui_test_app.h"

namespace {

class ListerHeaderTest : public gui_test::GuiTest {
 protected:
  // The boxes are checked before the header is built, so setting them up reports nothing.
  ListerHeaderTest() {
    widgets.search = new QLineEdit(&header);
    widgets.clear = new QAction(&header);
    widgets.filterButton = new QToolButton(&header);
    for (const char* type : {"Point", "Spot", "Direct", "IES"}) {
      auto* box = new QCheckBox(QString::fromLatin1(type), &header);
      box->setChecked(true);
      widgets.types.push_back(box);
    }
    lister = std::make_unique<ListerHeader>(
        widgets, [this](const ListerFilter& state) { filters.push_back(state); }, [this] { return ctrl; });
  }
  // Needs at least one report, so tests assert the count of filters first.
  std::vector<bool> shown() const { return filters.back().shown; }

  // Declared before the header, so they outlive every signal its widgets send.
  std::vector<ListerFilter> filters;
  bool ctrl = false;
  QWidget header;
  ListerHeaderWidgets widgets;
  // Declared last and so destroyed first, while the widgets it was given still exist.
  std::unique_ptr<ListerHeader> lister;
};

TEST_F(ListerHeaderTest, CtrlClickIsolatesATypeAndASecondShowsAll) {
  ctrl = true;
  // The click unchecks the box before the header reacts; the header checks it again and turns the
  // other three off, in a single report.
  widgets.types[2]->click();  // was checked: isolates it
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, false}));
  EXPECT_FALSE(filters.back().allTypes);

  widgets.types[2]->click();  // the only one, unchecked: all again
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true}));
  EXPECT_TRUE(filters.back().allTypes);

  // A plain click turns one off; a Ctrl+click on it then isolates it.
  ctrl = false;
  widgets.types[0]->click();
  ctrl = true;
  widgets.types[0]->click();
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(ListerHeaderTest, PlainClicksOnlyToggle) {
  // One report for each box, and a row with every box off stays that way.
  for (QCheckBox* box : widgets.types) box->click();
  EXPECT_EQ(filters.size(), 4u);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(ListerHeaderTest, RightClickShowsAllTypesFilteringOnce) {
  widgets.types[1]->click();
  widgets.types[3]->click();
  // Drops the reports of the two plain clicks, so that the count below is the right click's alone,
  // though it turns two boxes on.
  filters.clear();
  Q_EMIT widgets.filterButton->customContextMenuRequested(QPoint(1, 1));
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_TRUE(filters.back().allTypes);
}

TEST_F(ListerHeaderTest, SearchFiltersOnEveryChangeAndClearsOnce) {
  widgets.search->setText(QStringLiteral("ke"));
  widgets.search->setText(QStringLiteral("key"));
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters.back().search, "key");
  widgets.clear->trigger();
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters.back().search, "");
}

}  // namespace
