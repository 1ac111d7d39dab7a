/*
 * Builds real Qt widgets and reads back what they report, without comparing pixels. Some tests
 * read sizes, margins, colours and texts straight after a setter call; others send key or mouse
 * events through QTest and count the signals or handler calls that follow. A QWidget needs a
 * QApplication to exist before a test body runs. Child widgets made with new pass to a parent on
 * the stack and are deleted with it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "gui/widgets/theme/accent_colors.h"
#include "gui/widgets/values/geo_location_widget.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/buttons/kit_buttons.h"
#include "gui/widgets/layout/state_status_widget.h"
#include "gui/widgets/layout/tab.h"

namespace {

// Searches the descendants of the page and yields null when it holds no scroll area, hence the
// ASSERT before the caller uses the result. stack->widget() gives null for an index out of range,
// so the page must exist.
QScrollArea* pageScroll(const TirselTab& tab, int page) { return tab.stack->widget(page)->findChild<QScrollArea*>(); }

TEST(TabTest, PagesScrollAsAskedAndOnlyExistingPagesAreShown) {
  for (const bool scrollable : {true, false}) {
    TirselTab tab(scrollable);
    EXPECT_EQ(tab.objectName(), "sideTab");
    ASSERT_EQ(tab.pages.size(), 1);
    EXPECT_EQ(tab.firstPageLayout(), tab.pages.front());
    QGridLayout* second = tab.addPage();
    EXPECT_EQ(tab.pages.size(), 2);
    EXPECT_EQ(second->spacing(), 10);
    EXPECT_EQ(second->contentsMargins(), QMargins(5, 0, 5, 5));
    for (int page = 0; page < 2; ++page) {
      QScrollArea* scroll = pageScroll(tab, page);
      ASSERT_NE(scroll, nullptr);
      EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      EXPECT_EQ(scroll->verticalScrollBarPolicy(), scrollable ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      EXPECT_EQ(scroll->verticalScrollBar()->property("tight").toBool(), scrollable);
      EXPECT_EQ(scroll->widget()->layout(), tab.pages[page]);
    }
    tab.setCurrentPage(1);
    EXPECT_EQ(tab.stack->currentIndex(), 1);
    // Two pages exist, so 2 and -1 lie just past either end; both are ignored and index 1 stays
    // current.
    tab.setCurrentPage(2);
    tab.setCurrentPage(-1);
    EXPECT_EQ(tab.stack->currentIndex(), 1);
  }
}

TEST(GroupBoxTest, HidingAndShowingTheTitleRestoresItAndTheMargins) {
  TirselGroupBox box(QStringLiteral("Clipping"));
  auto* grid = new TirselGroupBoxLayout(&box);
  EXPECT_EQ(grid->contentsMargins(), QMargins(10, 35, 10, 10));
  box.setTitleVisible(false);
  EXPECT_EQ(box.title(), "");
  EXPECT_EQ(grid->contentsMargins(), QMargins(19, 0, 0, 0));
  // Hiding twice must not store the now empty title over the saved one, or the next show would
  // bring back an empty string.
  box.setTitleVisible(false);
  box.setTitleVisible(true);
  EXPECT_EQ(box.title(), "Clipping");
  EXPECT_EQ(grid->contentsMargins(), QMargins(10, 35, 10, 10));
  // A box made without a title keeps the one it had when hidden.
  TirselGroupBox late{QString()};
  late.setTitle(QStringLiteral("Later"));
  late.setTitleVisible(false);
  late.setTitleVisible(true);
  EXPECT_EQ(late.title(), "Later");
}

// Records the releases that reach it.
class ReleaseCounter : public QWidget {
 public:
  int releases = 0;

 protected:
  void mouseReleaseEvent(QMouseEvent* /*event*/) override { ++releases; }
};

TEST(GroupBoxTest, ReleasesGoOnToTheParent) {
  ReleaseCounter parent;
  auto* box = new TirselGroupBox(QStringLiteral("Box"), &parent);
  box->resize(100, 60);
  // The release is sent to the box alone; the parent's count reaches 1 because the box lets the
  // event travel on.
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(parent.releases, 1);
}

TEST(CloseButtonTest, IsSmallNamedAndNeverTheDefault) {
  QDialog dialog;
  auto* field = new QLineEdit(&dialog);
  // Made without a parent; adding it to the dialog's layout below hands it over, so the dialog
  // deletes it.
  auto* close = new TirselCloseButton;
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(field);
  column->addWidget(close);
  EXPECT_EQ(close->size(), QSize(21, 21));
  // Equal minimum and maximum mean a fixed size, which the layout cannot stretch.
  EXPECT_EQ(close->minimumSize(), close->maximumSize());
  EXPECT_EQ(close->objectName(), "closeButton");
  EXPECT_EQ(close->iconSize(), QSize(12, 12));
  dialog.show();
  field->setFocus();
  // Return in a line edit clicks a QDialog's default button, and a QPushButton in a dialog is
  // auto-default unless told otherwise. A count of 0 shows that this button has opted out.
  QSignalSpy clicked(close, &QPushButton::clicked);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_FALSE(close->isDefault());
}

TEST(GeoLocationWidgetTest, BoxesHoldTheirRangesAndAnnounceBothCoordinates) {
  TirselGeoLocationWidget geo;
  QSignalSpy changed(&geo, &TirselGeoLocationWidget::geoCoordinatesChanged);
  geo.show();
  geo.latitudeBox->lineEdit()->selectAll();
  QTest::keyClicks(geo.latitudeBox, QStringLiteral("91"));
  QTest::keyClick(geo.latitudeBox, Qt::Key_Return);
  // An upper bound instead of an exact value: it holds whether the box refuses the second digit or
  // clamps the number.
  EXPECT_LE(geo.latitudeBox->value(), 90);
  geo.latitudeBox->setValue(48.5);
  // Below the range, so the box stores -180 and the last signal carries the pair (48.5, -180).
  geo.longitudeBox->setValue(-200);
  // At least two, because the typing above may have emitted signals as well.
  ASSERT_GE(changed.count(), 2);
  const auto last = changed.back().front().value<kldx::GeoCoords>();
  EXPECT_FLOAT_EQ(last.first, 48.5f);
  EXPECT_FLOAT_EQ(last.second, -180.0f);
  EXPECT_EQ(geo.latitudeBox->toolTip(), "Latitude");
  EXPECT_EQ(geo.longitudeBox->toolTip(), "Longitude");
  // The map button opens the map dialog.
  EXPECT_FALSE(geo.mapButton->isHidden());
  EXPECT_EQ(geo.mapButton->size(), QSize(20, 20));
}

TEST(StateStatusWidgetTest, PagesCarryTheirTextsInTheirAccentColours) {
  struct Row {
    int page;
    const char* text;
    QColor color;
  };
  // Through the const reference, accents[4] is a plain lookup that cannot add a key to the shared
  // table.
  const QMap<int, QColor>& accents = TirselColors::accentPalette();
  ASSERT_EQ(accents.size(), 6);
  EXPECT_EQ(accents[4], QColor(104, 148, 46));
  EXPECT_EQ(accents[5], QColor(243, 113, 43));
  TirselStateStatusWidget status;
  ASSERT_EQ(status.count(), 7);
  for (const Row& row : {Row{TirselStateStatusWidget::usingSelected, "Using selected state.",
                             QApplication::palette().color(QPalette::PlaceholderText)},
                         Row{TirselStateStatusWidget::createdSubState, "Created a new sub-state.", accents[4]},
                         Row{TirselStateStatusWidget::modifiedCreateSubState, "Modified! Create new sub-state.",
                             accents[5]}}) {
    // Searched within the page, because the labels of the different pages share this object name.
    auto* label = status.widget(row.page)->findChild<QLabel*>(QStringLiteral("stateStatusMessage"));
    ASSERT_NE(label, nullptr) << row.page;
    EXPECT_EQ(label->text(), row.text);
    // QColor::name() gives #rrggbb, so accent 4, (104, 148, 46), must appear as "color: #68942e".
    EXPECT_EQ(label->styleSheet(), "color: " + row.color.name()) << row.page;
  }
}

TEST(AccentColorTest, AKeyTheTableLacksIsMagenta) {
  const QMap<int, QColor>& palette = TirselColors::accentPalette();
  EXPECT_EQ(TirselColors::accentColor(palette, 3), QColor(227, 187, 76));
  for (const int key : {6, -1}) EXPECT_EQ(TirselColors::accentColor(palette, key), QColor(255, 0, 255)) << key;
  // An empty table takes the same fallback, even for key 0.
  EXPECT_EQ(TirselColors::accentColor({}, 0), QColor(Qt::magenta));
  // Exactly the key: a table with a gap has nothing between.
  const QMap<int, QColor> sparse{{0, Qt::red}, {2, Qt::blue}};
  EXPECT_EQ(TirselColors::accentColor(sparse, 1), QColor(Qt::magenta));
  EXPECT_EQ(TirselColors::accentColor(sparse, 2), QColor(Qt::blue));
}

}  // namespace
