// The Debug Log as a user reads it on a private X display: opened from
// Help > Open Debug Log... or from the status bar's warning counter, its
// levels switched in the filter button's menu, a search text typed into its
// field and the log cleared with two clicks of its clear button. The lines
// come through the program's log, as the renderer's do.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolButton>

#include <string>

#include "gui/log/debug_log_dialog.h"
#include "gui/panels/status/status_strip.h"
#include "kldx/render_log.h"
#include "window_app_fixture.h"

namespace {

class WindowDebugLog : public WindowAppTest {
 protected:
  // Opens the log from the Help menu; null when it did not show.
  DebugLogDialog* openFromHelpMenu() {
    trigger("Help", "Open Debug Log...");
    runFor(50);
    auto* dialog = window->findChild<DebugLogDialog*>();
    return dialog && dialog->isVisible() ? dialog : nullptr;
  }
  // The dialog's tool button whose action or tool tip is `text`.
  static QToolButton* toolButton(const DebugLogDialog& dialog, const QString& text) {
    for (QToolButton* button : dialog.findChildren<QToolButton*>())
      if (button->toolTip() == text || (button->defaultAction() && button->defaultAction()->text() == text))
        return button;
    return nullptr;
  }
  // Clicks the level box `label` in the filter button's menu, then closes
  // the menu with Escape.
  void clickLevelBox(DebugLogDialog& dialog, const QString& label) {
    QToolButton* filter = nullptr;
    for (QToolButton* button : dialog.findChildren<QToolButton*>())
      if (button->menu()) filter = button;
    ASSERT_TRUE(filter);
    const bool handed = clickIntoPopup(*filter, std::nullopt, [label](QWidget& popup) {
      for (QCheckBox* box : popup.findChildren<QCheckBox*>()) {
        if (box->text() != label) continue;
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QTest::keyClick(&popup, Qt::Key_Escape);
        return;
      }
      ADD_FAILURE() << "no level box " << label.toStdString();
      QTest::keyClick(&popup, Qt::Key_Escape);
    });
    ASSERT_TRUE(handed) << "the filter menu did not pop up";
    runFor(50);
  }
  // What the view shows once its next refresh (once a second) has run and
  // `until` holds of it, within a few seconds.
  template <typename Until>
  static QString shownOnceRefreshed(const DebugLogDialog& dialog, Until until) {
    QString shown;
    for (const QDeadlineTimer deadline(5000); !deadline.hasExpired();) {
      QTest::qWait(100);
      shown = dialog.textView()->toPlainText();
      if (until(shown)) break;
    }
    return shown;
  }
  QToolButton& warningCounter() const { return *window->statusStrip()->warningsButton(); }
};

// A long run's log past what the view keeps: its oldest lines go, and the
// view opened from the warning counter says how many went and how many
// warnings among them, which the counter still counts.
TEST_F(WindowDebugLog, TheViewCountsTheLinesALongRunDropped) {
  DebugLogDialog* dialog = openFromHelpMenu();
  ASSERT_TRUE(dialog);
  // Developer lines, which the view then leaves out, make the bulk.
  clickLevelBox(*dialog, QStringLiteral("Dev Info"));
  const int warningsBefore = warningCounter().isVisible() ? warningCounter().defaultAction()->text().toInt() : 0;
  // About 40 MiB of lines: past the 32 the view keeps.
  constexpr int kLines = 40000;
  constexpr int kEveryWarning = 100;
  const std::string filler(1000, 'x');
  for (int i = 0; i < kLines; ++i) {
    kldx::logDev("frame detail %d %s", i, filler.c_str());
    if (i % kEveryWarning == 0) kldx::logWarning("flood warning %d", i);
  }
  const int warnings = warningsBefore + kLines / kEveryWarning;
  const auto counted = [this] { return warningCounter().defaultAction()->text(); };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return warningCounter().isVisible() && counted() == QString::number(warnings); }, 5000))
      << counted().toStdString();

  clickOn(warningCounter());
  static const QRegularExpression notice(
      QStringLiteral("^(\\d+) earlier lines, (\\d+) warnings and (\\d+) errors among them, are no longer kept "
                     "here: see the log file\n"));
  const QString shown =
      shownOnceRefreshed(*dialog, [](const QString& text) { return notice.match(text).hasMatch(); });
  const QRegularExpressionMatch dropped = notice.match(shown);
  ASSERT_TRUE(dropped.hasMatch()) << shown.left(400).toStdString();
  EXPECT_GT(dropped.captured(1).toInt(), 0);
  EXPECT_FALSE(shown.contains(QStringLiteral("frame detail"))) << "the counter shows warnings and errors";
  EXPECT_TRUE(shown.contains(QStringLiteral("[Wrn] flood warning %1").arg(kLines - kEveryWarning)));
  // Every warning the counter counts is shown or counted as dropped.
  const int shownWarnings = static_cast<int>(shown.count(QStringLiteral("[Wrn] ")));
  EXPECT_GT(shownWarnings, 0);
  EXPECT_GT(dropped.captured(2).toInt(), 0);
  EXPECT_EQ(shownWarnings + dropped.captured(2).toInt(), warnings);
}

// The search text typed into the field and the level boxes clicked in the
// filter menu pick the lines shown; clicking a box again shows the lines
// it hid, which the log kept.
TEST_F(WindowDebugLog, TheSearchTextAndTheLevelBoxesPickTheLinesShown) {
  kldx::logInfo("Mesh 'floor' loaded");
  kldx::logWarning("texture missing for MESH 'wall'");
  kldx::logWarning("texture missing for the lamp");
  kldx::logDev("developer detail of the mesh cache");
  DebugLogDialog* dialog = openFromHelpMenu();
  ASSERT_TRUE(dialog);
  auto* search = dialog->findChild<QLineEdit*>();
  ASSERT_TRUE(search);
  typeInto(*search, QStringLiteral("mEsH"));
  QString shown = shownOnceRefreshed(*dialog, [](const QString& text) { return !text.contains("lamp"); });
  EXPECT_FALSE(shown.contains(QStringLiteral("lamp"))) << shown.right(1000).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("[inf] Mesh 'floor' loaded")));
  EXPECT_TRUE(shown.contains(QStringLiteral("[Wrn] texture missing for MESH 'wall'")));
  EXPECT_TRUE(shown.contains(QStringLiteral("[dev] developer detail of the mesh cache")));

  clickLevelBox(*dialog, QStringLiteral("Dev Info"));
  clickLevelBox(*dialog, QStringLiteral("Info"));
  shown = shownOnceRefreshed(*dialog, [](const QString& text) { return !text.contains("floor"); });
  EXPECT_FALSE(shown.contains(QStringLiteral("floor"))) << shown.right(1000).toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("developer detail")));
  EXPECT_TRUE(shown.contains(QStringLiteral("[Wrn] texture missing for MESH 'wall'")));

  clickLevelBox(*dialog, QStringLiteral("Info"));
  shown = shownOnceRefreshed(*dialog, [](const QString& text) { return text.contains("floor"); });
  EXPECT_TRUE(shown.contains(QStringLiteral("[inf] Mesh 'floor' loaded"))) << shown.right(1000).toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("developer detail")));
}

// The clear button clears at its second click only: the view and the
// status bar's counters empty, and lines logged after show.
TEST_F(WindowDebugLog, TwoClicksOfTheClearButtonEmptyTheViewAndTheCounters) {
  kldx::logWarning("texture missing for the lamp");
  ASSERT_TRUE(QTest::qWaitFor([this] { return warningCounter().isVisible(); }, 5000));
  DebugLogDialog* dialog = openFromHelpMenu();
  ASSERT_TRUE(dialog);
  QToolButton* clear = toolButton(*dialog, QStringLiteral("Clear Debug Log"));
  ASSERT_TRUE(clear);
  clickOn(*clear);
  runFor(1500);
  QString shown = dialog->textView()->toPlainText();
  EXPECT_TRUE(shown.contains(QStringLiteral("texture missing for the lamp"))) << "one click asks for the second";
  EXPECT_TRUE(warningCounter().isVisible());
  clickOn(*clear);
  shown = shownOnceRefreshed(*dialog, [](const QString& text) { return text.isEmpty(); });
  EXPECT_TRUE(shown.isEmpty()) << shown.right(1000).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !warningCounter().isVisible(); }, 5000));
  kldx::logInfo("after clearing");
  shown = shownOnceRefreshed(*dialog, [](const QString& text) { return !text.isEmpty(); });
  EXPECT_TRUE(shown.contains(QStringLiteral("[inf] after clearing"))) << shown.toStdString();
}

}  // namespace
