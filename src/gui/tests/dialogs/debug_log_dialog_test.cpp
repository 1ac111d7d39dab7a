/*
 * Tests the log window against a real log manager: lines are added through the owner, and the view
 * takes them in when it is refreshed. Level boxes and the search field change the manager's filter
 * at once, while the text follows on the next refresh, so the tests call refreshView() before they
 * look at filtered text. Opening goes through one fixture method that reuses or replaces the
 * dialog held in a guarded pointer. The last test has a second thread write while the main thread
 * refreshes.
 */
#include "gui/log/debug_log_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QObject>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gui_test_app.h"

namespace {

// Finds a level's check box by its visible label; null when no label matches.
QCheckBox* levelBox(const DebugLogDialog& dialog, const QString& label) {
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
    if (box->text() == label) return box;
  return nullptr;
}

// Finds a tool button by the text of its default action. Buttons without such an action are
// skipped, which is why the clear button is looked up by tool tip instead.
QToolButton* buttonOf(const DebugLogDialog& dialog, const QString& actionText) {
  for (QToolButton* button : dialog.findChildren<QToolButton*>())
    if (button->defaultAction() && button->defaultAction()->text() == actionText) return button;
  return nullptr;
}

class DebugLogDialogTest : public gui_test::GuiTest {
 protected:
  // Runs before the members are destroyed, so the dialog goes while the window and the log owner
  // still exist. It also covers a detached dialog, which has no parent to delete it; a null
  // pointer is harmless here.
  ~DebugLogDialogTest() override { delete dialog.data(); }

  // Shows the dialog through the same guarded pointer each time, so a second call may return the
  // former dialog or a new one. URLs are recorded and reported as opened instead of reaching the
  // desktop.
  DebugLogDialog& open() {
    DebugLogDialog::showFor(dialog, owner, &window, [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    return *dialog;
  }
  QString shown() const { return dialog->textView()->toPlainText(); }
  // How often the view's text changes during `step`.
  template <typename Step>
  int changesDuring(Step step) {
    // The connection writes to this local, so it is cut before the function returns. A result of 0
    // means that the step left the document untouched, not merely that the text came out equal.
    int changes = 0;
    const auto connection = QObject::connect(dialog->textView()->document(), &QTextDocument::contentsChanged,
                                             [&changes] { ++changes; });
    step();
    QObject::disconnect(connection);
    return changes;
  }

  gui_test::LogOwner owner;
  // Declared before the window, so it outlives every signal the dialog sends.
  std::vector<QUrl> opened;
  QMainWindow window;
  QPointer<DebugLogDialog> dialog;
};

TEST_F(DebugLogDialogTest, OpeningShowsEveryLevelAndLaterRefreshesTakeInOnlyNewLines) {
  // Switched off beforehand to show that opening turns the level on again: the developer line must
  // still appear.
  owner.logManager().setLevelEnabled(LogManager::kDev, false);
  owner.add("developer detail\n", LogManager::kDev);
  owner.add("scene loaded\n", LogManager::kInfo);
  DebugLogDialog& log = open();
  EXPECT_EQ(log.windowTitle(), "Debug Log");
  EXPECT_EQ(log.parentWidget(), &window);
  EXPECT_TRUE(levelBox(log, "Dev Info")->isChecked());
  EXPECT_TRUE(shown().contains("[dev] developer detail")) << shown().toStdString();
  EXPECT_TRUE(shown().contains("[inf] scene loaded"));
  EXPECT_EQ(log.textView()->property("len").toULongLong(), owner.logManager().filteredHtml().size());

  EXPECT_EQ(changesDuring([&] { log.refreshView(); }), 0);
  owner.add("frame 1 done\n", LogManager::kInfo);
  log.refreshView();
  EXPECT_TRUE(shown().trimmed().endsWith("[inf] frame 1 done")) << shown().toStdString();
  // A refresh that appended the whole log again would show this line twice.
  EXPECT_EQ(shown().count("scene loaded"), 1);
}

TEST_F(DebugLogDialogTest, UncheckingALevelReloadsOnceOnTheNextRefresh) {
  owner.add("developer detail\n", LogManager::kDev);
  owner.add("scene loaded\n", LogManager::kInfo);
  DebugLogDialog& log = open();
  levelBox(log, "Dev Info")->setChecked(false);
  // Four level bits make 15; without the developer bit, 1, the mask is 14.
  EXPECT_EQ(owner.logManager().levelMask(), 14);
  EXPECT_TRUE(shown().contains("developer detail"));
  log.refreshView();
  EXPECT_FALSE(shown().contains("developer detail"));
  EXPECT_TRUE(shown().contains("scene loaded"));
  EXPECT_EQ(changesDuring([&] { log.refreshView(); }), 0);
}

TEST_F(DebugLogDialogTest, TheSearchTextFiltersIgnoringCase) {
  owner.add("Mesh 'floor' loaded\n", LogManager::kInfo);
  owner.add("texture missing\n", LogManager::kWarning);
  DebugLogDialog& log = open();
  log.findChild<QLineEdit*>()->setText("MESH");
  EXPECT_EQ(owner.logManager().searchText(), "MESH");
  log.refreshView();
  EXPECT_TRUE(shown().contains("floor"));
  EXPECT_FALSE(shown().contains("texture"));
}

TEST_F(DebugLogDialogTest, TheWindowsLevelFilterLeavesOnlyErrors) {
  owner.add("scene loaded\n", LogManager::kInfo);
  owner.add("no normals\n", LogManager::kWarning);
  owner.add("device lost\n", LogManager::kError);
  DebugLogDialog& log = open();
  // The last argument is the error level, the one left on.
  log.setLevelFilter(false, false, false, true);
  for (const char* label : {"Dev Info", "Info", "Warning"}) EXPECT_FALSE(levelBox(log, label)->isChecked()) << label;
  EXPECT_TRUE(levelBox(log, "Error")->isChecked());
  log.refreshView();
  // No line break in the trimmed text means a single line, so the date line is filtered out as
  // well.
  EXPECT_EQ(shown().trimmed().count('\n'), 0) << shown().toStdString();
  EXPECT_TRUE(shown().contains("[ERR] device lost"));
}

TEST_F(DebugLogDialogTest, MarkupInALineDoesNotHideTheLinesAfterIt) {
  // Taken as HTML, the "<!--" would open a comment that swallows the following line, and "<b>"
  // would vanish as a tag. Both must come out as plain characters.
  owner.add("Opening /scenes/<!-- draft/<b>a.klscene\n", LogManager::kInfo);
  owner.add("next line\n", LogManager::kInfo);
  open();
  EXPECT_TRUE(shown().contains("/scenes/<!-- draft/<b>a.klscene")) << shown().toStdString();
  EXPECT_TRUE(shown().contains("next line"));
}

TEST_F(DebugLogDialogTest, NewLinesFollowAtTheBottomAndLeaveAScrolledUpViewWhereItIs) {
  // Enough lines to overflow the view; without a scroll range the checks below would mean nothing.
  for (int i = 0; i < 200; ++i) owner.add("line of the scene log\n", LogManager::kInfo);
  DebugLogDialog& log = open();
  QScrollBar* scroll = log.textView()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());
  owner.add("more\nand more\n", LogManager::kInfo);
  // Read after the lines are logged but before the refresh, as the view grows only when it is
  // refreshed.
  const int before = scroll->maximum();
  log.refreshView();
  EXPECT_GT(scroll->maximum(), before);
  EXPECT_EQ(scroll->value(), scroll->maximum());
  // Away from the bottom, the position must survive new lines; at the bottom, as above, it follows
  // them.
  scroll->setValue(10);
  owner.add("yet more\n", LogManager::kInfo);
  log.refreshView();
  EXPECT_EQ(scroll->value(), 10);
}

TEST_F(DebugLogDialogTest, WrapTogglesBetweenItsTwoStates) {
  DebugLogDialog& log = open();
  QToolButton* wrap = buttonOf(log, "Wrap Lines");
  ASSERT_NE(wrap, nullptr);
  // The property, the tool tip and the wrap mode must change together on each trigger.
  wrap->defaultAction()->trigger();
  EXPECT_TRUE(wrap->property("Wrapped lines").toBool());
  EXPECT_EQ(wrap->toolTip(), "Wrap Lines ON");
  EXPECT_EQ(log.textView()->lineWrapMode(), QTextEdit::WidgetWidth);
  wrap->defaultAction()->trigger();
  EXPECT_FALSE(wrap->property("Wrapped lines").toBool());
  EXPECT_EQ(wrap->toolTip(), "Wrap Lines OFF");
  EXPECT_EQ(log.textView()->lineWrapMode(), QTextEdit::NoWrap);
}

TEST_F(DebugLogDialogTest, ClearingEmptiesTheLogTheViewAndTheCounters) {
  owner.add("device lost\n", LogManager::kError);
  DebugLogDialog& log = open();
  std::vector<std::pair<int, int>> counts;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&owner.logManager(), &LogManager::sceneWarningOrErrorChange,
                   &scope, [&counts](int warnings, int errors) { counts.emplace_back(warnings, errors); });
  QToolButton* clear = nullptr;
  for (QToolButton* button : log.findChildren<QToolButton*>())
    if (button->toolTip() == "Clear Debug Log") clear = button;
  ASSERT_NE(clear, nullptr);
  // The first click only asks for the second.
  clear->click();
  EXPECT_FALSE(owner.logManager().records().empty());
  EXPECT_TRUE(clear->property("confirmationPending").toBool());
  clear->click();
  EXPECT_TRUE(owner.logManager().records().empty());
  EXPECT_TRUE(owner.logManager().errors().isEmpty());
  // Connected after the error was logged, the list holds what the two clicks send: exactly one
  // signal, with both counts at zero.
  EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{0, 0}}));
  log.refreshView();
  EXPECT_TRUE(shown().isEmpty());
  // The view must start afresh after clearing; if it kept its former reading position, this line
  // could be missed.
  owner.add("after clearing\n", LogManager::kInfo);
  log.refreshView();
  EXPECT_TRUE(shown().contains("after clearing"));
}

TEST_F(DebugLogDialogTest, TheFolderButtonOpensTheLogFilesFolder) {
  buttonOf(open(), "Open Debug Log Directory")->defaultAction()->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("file:///tmp/pellorn-logs/"));
}

TEST_F(DebugLogDialogTest, AnAttachedDialogReopensAsItWasADetachedOneIsReplaced) {
  DebugLogDialog* first = &open();
  first->hide();
  EXPECT_EQ(&open(), first);
  EXPECT_TRUE(first->isVisible());
  // Guarded because opening again deletes the detached dialog, after which `first` dangles and
  // must not be used.
  QPointer<DebugLogDialog> undocked = first;
  // The unnamed lookup takes the first push button found, the one that detaches the dialog.
  first->findChild<QPushButton*>()->click();
  EXPECT_TRUE(undocked->detached());
  EXPECT_EQ(undocked->parentWidget(), nullptr);
  EXPECT_TRUE(undocked->isWindow());
  DebugLogDialog& fresh = open();
  EXPECT_TRUE(undocked.isNull());
  EXPECT_FALSE(fresh.detached());
  EXPECT_EQ(fresh.parentWidget(), &window);
}

// A writer thread logs while the view refreshes and a filter changes
// half-way: the view ends with every line shown once, in order.
class DebugLogViewConcurrency : public DebugLogDialogTest {};

TEST_F(DebugLogViewConcurrency, WritersAppendWhileTheViewRefreshes) {
  DebugLogDialog& log = open();
  constexpr int kLines = 400;
  std::atomic<int> written{0};
  std::atomic<bool> filtered{false};
  std::thread writer([&] {
    for (int i = 0; i < kLines; ++i) {
      // The second half is written after the filter change.
      while (i == kLines / 2 && !filtered.load()) std::this_thread::yield();
      owner.add(("line " + std::to_string(i) + "\n").c_str(), i % 3 == 0 ? LogManager::kDev : LogManager::kInfo);
      written.store(i + 1);
    }
  });
  while (written.load() < kLines) {
    log.refreshView();
    if (!filtered.load() && written.load() == kLines / 2) {
      // Widgets belong to the main thread, so the box is changed here and the writer just waits
      // for the flag, which is set after the change.
      levelBox(log, "Dev Info")->setChecked(false);
      filtered.store(true);
    }
  }
  writer.join();
  // Lines may arrive between the loop's last refresh and its end, so one more is needed after the
  // join.
  log.refreshView();
  const QStringList lines = shown().split('\n', Qt::SkipEmptyParts);
  QStringList expected;
  for (int i = 0; i < kLines; ++i)
    if (i % 3 != 0) expected.append(QString(" [inf] line %1").arg(i));
  ASSERT_EQ(lines.size(), expected.size() + 1);  // and the date line
  // Comparing by position catches a missing, doubled or misplaced line; the shift by one skips the
  // date line, and endsWith ignores what stands before the level tag.
  for (qsizetype i = 0; i < expected.size(); ++i) EXPECT_TRUE(lines[i + 1].endsWith(expected[i])) << i;
}

}  // namespace
