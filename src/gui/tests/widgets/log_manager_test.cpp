/*
 * Feeds lines to a LogManager under a clock the test controls and checks the places they end up:
 * the file, the packed records, the filtered HTML, and the lists and counts of warnings and
 * errors. A line passes the level check, gets a time stamp and is kept as a record, and the view
 * is either added to or rebuilt from the records. Changes to the mask or search text only mark the
 * view as out of date until rebuildFiltered runs. The limit tests flood a log of 64 KiB to see
 * what is dropped and what is still counted.
 */
#include "gui/log/log_manager.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTimeZone>

#include <string>
#include <utility>
#include <vector>

namespace {

// 19 December 2026, 14:03:07.250 local time, moved on by the test.
struct LogClock {
  QDateTime now{QDate(2026, 12, 19), QTime(14, 3, 7, 250)};
  // The callback holds a pointer to this object and reads the time at each call. The clock must
  // therefore stay where it is for as long as the log uses it, and setting now between two lines
  // changes the next stamp.
  LogManager::Clock clock() {
    return [this] { return now; };
  }
};

// Copies the text, so that a result taken before a rebuild can be compared with the one after it.
std::string filteredOf(const LogManager& log) { return std::string(log.filteredHtml()); }

// The markup the view puts around a run of text in one colour. The caller passes html already
// escaped and with its <br> ends.
std::string spanOf(const char* colour, const std::string& html) {
  return "<span style='white-space: pre; color: " + std::string(colour) + "'>" + html + "</span>";
}

// What the view starts with when nothing is filtered out: the date line, in the colour of info
// lines even if the line that caused it is a warning or an error.
const std::string kLogDateSpan = spanOf("rgb(194, 197, 201)", "14:03:07.250 [inf] === 12/19/2026 ===<br>");

class LogManagerTest : public ::testing::Test {
 protected:
  LogManagerTest() {
    // The buffer stands in for the log file. Tests that don't look at the file pass nullptr to
    // addLine instead.
    file.open(QIODevice::ReadWrite);
    QObject::connect(&log, &LogManager::sceneWarningOrErrorChange,
                     [this](int warnings, int errors) { counts.emplace_back(warnings, errors); });
  }
  // Declared before the log, so they outlive every signal it sends.
  LogClock time;
  std::vector<std::pair<int, int>> counts;
  // Takes its clock from the member above, which has to be constructed first.
  LogManager log{time.clock()};
  QBuffer file;
};

// An entry's length is stored as two digits in base 255, each encoded so that its byte is not
// zero. For 256 the digits are 1 and 1, for 254 they are 0 and 254, and the largest length is 255
// * 254 + 254 = 65024. The list holds the values on both sides of each carry.
TEST(LogRecordHeader, EveryEntryLengthTheHeaderHoldsDecodesToItselfWithoutAZeroByte) {
  for (const int n : {0, 1, 127, 128, 254, 255, 256, 32767, 65024}) {
    const char high = log_record::encodeDigit(n / 255);
    const char low = log_record::encodeDigit(n % 255);
    EXPECT_NE(high, 0) << n;
    EXPECT_NE(low, 0) << n;
    EXPECT_EQ(255 * log_record::decodeDigit(high) + log_record::decodeDigit(low), n);
  }
}

TEST_F(LogManagerTest, TheRebuiltTextWalksRecordsOfEveryHeaderLength) {
  // An entry is the 19-byte stamp, the line and its line end.
  for (const int n : {0, 127, 128, 254, 255, 65024}) {
    // Picks the text so that the entry comes to n bytes: for 127 that is 19 for the stamp, 107
    // characters and 1 line end. A text without a line end gives an entry of length 0, which still
    // has its header.
    const std::string text = n == 0 ? std::string("no line end") : std::string(static_cast<size_t>(n - 20), 'x') + "\n";
    log.addLine(text.c_str(), nullptr, n % 2 ? LogManager::kWarning : LogManager::kInfo);
  }
  log.addLine("last\n", nullptr, LogManager::kError);
  const std::string appended = filteredOf(log);
  // Appending built the text line by line, while the rebuild finds each record from the length of
  // the one before. One wrong length would shift all that follows, so equal texts show that both
  // ways agree.
  log.rebuildFiltered();
  EXPECT_EQ(filteredOf(log), appended);
  EXPECT_NE(appended.find("[ERR] last<br>"), std::string::npos);
  // The date record, six records and the last one.
  EXPECT_EQ(log.records().size(), 8u * 3 + 38 + (0 + 127 + 128 + 254 + 255 + 65024) + 24);
}

TEST_F(LogManagerTest, AnEntryOverTheHeaderLimitIsCutAtACharacterBoundary) {
  // Two-byte characters after a 19-byte stamp: the limit falls inside one.
  std::string text;
  // 80,000 bytes of text, well over the 65,024 that a header can hold.
  for (int i = 0; i < 40000; ++i) text += "\xC3\xA9";
  text += "\n";
  log.addLine(text.c_str(), &file, LogManager::kInfo);
  log.addLine("after\n", nullptr, LogManager::kInfo);
  log.rebuildFiltered();
  const std::string html = filteredOf(log);
  // The walk reaches the line after the cut one, so the header states the cut length and not the
  // length of the text passed in.
  EXPECT_NE(html.find("[inf] after<br>"), std::string::npos);
  const std::string_view records = log.records();
  const size_t dateRecord = 3 + 38;
  // The length digits are the second and third header bytes, and the entry's text starts right
  // after them.
  const int n = 255 * log_record::decodeDigit(records[dateRecord + 1]) + log_record::decodeDigit(records[dateRecord + 2]);
  // The limit leaves 65024 - 19 = 65005 bytes for the text, an odd number. The cut goes back one
  // byte to 32502 whole characters, and 19 + 65004 = 65023.
  EXPECT_EQ(n, 65023);
  EXPECT_TRUE(QString::fromUtf8(records.data() + dateRecord + 3, n).isValidUtf16());
  // Half a character would decode to a replacement character, which takes three bytes in UTF-8,
  // and the size would no longer match.
  EXPECT_EQ(QString::fromUtf8(records.data() + dateRecord + 3, n).toUtf8().size(), n);
  // The file keeps the whole line.
  EXPECT_TRUE(file.data().contains(QByteArray::fromStdString(text)));
}

TEST_F(LogManagerTest, TheFirstLineOfARunAndOfEachDayFollowsADateLine) {
  log.addLine("first\n", &file, LogManager::kWarning);
  // Later on the same day, so only the stamp changes and no second date line is written.
  time.now = time.now.addSecs(60);
  log.addLine("same day\n", &file, LogManager::kInfo);
  // Just past midnight: the new date line carries the stamp of the line that caused it.
  time.now = QDateTime(QDate(2026, 12, 20), QTime(0, 0, 1, 5));
  log.addLine("next day\n", &file, LogManager::kInfo);
  EXPECT_EQ(file.data().toStdString(),
            "14:03:07.250 [inf] === 12/19/2026 ===\n"
            "14:03:07.250 [Wrn] first\n"
            "14:04:07.250 [inf] same day\n"
            "00:00:01.005 [inf] === 12/20/2026 ===\n"
            "00:00:01.005 [inf] next day\n");
  // A search from the back that may only match at position 0, which makes it a test for how the
  // text starts.
  EXPECT_EQ(filteredOf(log).rfind(kLogDateSpan, 0), 0u);
}

// The view and the file treat a text differently. The view stamps each complete line and leaves
// out an unfinished rest; the file gets one stamp and the whole text, with a line end added if it
// has none.
TEST_F(LogManagerTest, EachCompleteLineOfATextIsStampedAndWhatFollowsTheLastLineEndIsDropped) {
  log.addLine("one\ntwo\n", &file, LogManager::kError);
  log.addLine("kept\ndropped", &file, LogManager::kDev);
  EXPECT_EQ(filteredOf(log), kLogDateSpan +
                                 spanOf("rgb(255, 0, 0)", "14:03:07.250 [ERR] one<br>14:03:07.250 [ERR] two<br>") +
                                 spanOf("rgb(136, 136, 136)", "14:03:07.250 [dev] kept<br>"));
  // The file has the whole text, ended, so that the next line starts a line.
  EXPECT_TRUE(file.data().endsWith("14:03:07.250 [dev] kept\ndropped\n"));
  // Two lines passed in one call make a single entry in the error list, with both stamped lines in
  // it.
  ASSERT_EQ(log.errors().size(), 1);
  EXPECT_EQ(log.errors()[0], "14:03:07.250 [ERR] one<br>14:03:07.250 [ERR] two<br>");
}

// An empty text (the renderer's log delivers one for an empty message) is
// no line: nothing in the file for the next line to continue, nothing kept,
// no warning counted.
TEST_F(LogManagerTest, AnEmptyTextIsNoLineAndTheNextStartsItsOwn) {
  log.addLine("first\n", &file, LogManager::kInfo);
  const QByteArray before = file.data();
  // Taken after the first line, so the date record is already in and can't hide a change in size.
  const size_t keptBefore = log.records().size();
  for (const int level : {LogManager::kInfo, LogManager::kWarning, LogManager::kError}) {
    log.addLine("", &file, level);
    log.addLine(nullptr, &file, level);
  }
  EXPECT_EQ(file.data(), before);
  EXPECT_EQ(log.records().size(), keptBefore);
  EXPECT_EQ(log.warningCount() + log.errorCount(), 0);
  log.addLine("next\n", &file, LogManager::kInfo);
  // The line end in front of the stamp shows that the line starts on its own.
  EXPECT_TRUE(file.data().endsWith("\n14:03:07.250 [inf] next\n")) << file.data().toStdString();
}

TEST_F(LogManagerTest, AnyOtherLevelIsIgnoredCompletely) {
  // None of these values is one of the levels. Not even the date line is written for them, which
  // is why the file and the records stay empty.
  for (const int level : {0, 3, 16, -8}) log.addLine("nothing\n", &file, level);
  EXPECT_TRUE(file.data().isEmpty());
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(log.filteredHtml().empty());
}

TEST_F(LogManagerTest, TheMaskAndSearchTextPickLinesAndAWiderMaskShowsEarlierLinesAgain) {
  // With info lines off the date line is left out of the view as well, so the expected text below
  // starts with the warning.
  log.setLevelEnabled(LogManager::kDev, false);
  log.setLevelEnabled(LogManager::kInfo, false);
  // Matching ignores case: this finds both "Mesh" and "MESH".
  log.setSearchText(u"mesh");
  log.addLine("Loading Mesh 'floor'\n", nullptr, LogManager::kInfo);
  log.addLine("MESH without normals\n", nullptr, LogManager::kWarning);
  log.addLine("texture missing\n", nullptr, LogManager::kWarning);
  log.addLine("bad mesh index\n", nullptr, LogManager::kError);
  // 12 is 8 + 4, the bits left for warnings and errors.
  EXPECT_EQ(log.levelMask(), 12);
  EXPECT_EQ(filteredOf(log), spanOf("rgb(220, 140, 0)", "14:03:07.250 [Wrn] MESH without normals<br>") +
                                 spanOf("rgb(255, 0, 0)", "14:03:07.250 [ERR] bad mesh index<br>"));
  log.setLevelEnabled(LogManager::kInfo, true);
  // The wider mask doesn't touch the view by itself. The info line was kept as a record though it
  // was filtered out on arrival, so the rebuild can bring it back.
  ASSERT_TRUE(log.rebuildNeeded());
  log.rebuildFiltered();
  EXPECT_FALSE(log.rebuildNeeded());
  EXPECT_NE(filteredOf(log).find("[inf] Loading Mesh 'floor'<br>"), std::string::npos);
  EXPECT_EQ(filteredOf(log).find("texture"), std::string::npos);
}

TEST_F(LogManagerTest, AnUnchangedMaskOrSearchTextAsksForNoRebuild) {
  // Neither call changes what a new log starts with.
  log.setLevelEnabled(LogManager::kError, true);
  log.setSearchText(u"");
  EXPECT_FALSE(log.rebuildNeeded());
  log.setSearchText(u"Mesh");
  log.rebuildFiltered();
  // The search itself ignores case, but the setting is compared exactly, so a change in case alone
  // still asks for a rebuild.
  log.setSearchText(u"mesh");  // compared with its case
  EXPECT_TRUE(log.rebuildNeeded());
}

TEST_F(LogManagerTest, MarkupInALineShowsAsWrittenAndTheSearchMatchesThePlainText) {
  // Unescaped, the "<!--" would open an HTML comment and hide the text behind it.
  log.addLine("Opening C:/scenes/<!-- draft/a&b.klscene\n", nullptr, LogManager::kWarning);
  log.addLine("shown after\n", nullptr, LogManager::kInfo);
  const std::string html = filteredOf(log);
  EXPECT_NE(html.find("[Wrn] Opening C:/scenes/&lt;!-- draft/a&amp;b.klscene<br>"), std::string::npos);
  EXPECT_EQ(html.find("<!--"), std::string::npos);
  // The warning list holds the same escaped HTML as the view.
  EXPECT_EQ(log.warnings()[0], "14:03:07.250 [Wrn] Opening C:/scenes/&lt;!-- draft/a&amp;b.klscene<br>");
  log.setSearchText(u"<!--");
  log.rebuildFiltered();
  EXPECT_NE(filteredOf(log).find("draft"), std::string::npos);
  // "amp" occurs only in the escaped form "&amp;", so a search that looked at the HTML would
  // wrongly find this line.
  log.setSearchText(u"amp");
  log.rebuildFiltered();
  EXPECT_TRUE(filteredOf(log).empty());
}

TEST_F(LogManagerTest, WarningsAndErrorsSignalTheirCountsAndClearingSignalsZero) {
  log.addLine("w\n", nullptr, LogManager::kWarning);
  log.addLine("i\n", nullptr, LogManager::kInfo);
  log.addLine("e\n", nullptr, LogManager::kError);
  log.addLine("w2\n", nullptr, LogManager::kWarning);
  log.clearCounters();
  // The info line sends no signal. Each pair holds the running totals, warnings first, and
  // clearCounters sends the closing pair of zeros.
  EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 1}, {0, 0}}));
  EXPECT_TRUE(log.warnings().isEmpty());
  // Clearing the counters empties the warning list but leaves the records, and so the view, in
  // place. It takes clearAll to drop those.
  EXPECT_FALSE(log.records().empty());
  log.clearAll();
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(log.filteredHtml().empty());
  EXPECT_TRUE(log.rebuildNeeded());
  EXPECT_EQ(counts.back(), std::make_pair(0, 0));
}

}  // namespace

namespace {

// Past its byte limit the log drops its oldest lines, so that a flood of
// lines keeps the memory it holds bounded; the newest lines stay and the
// view is rebuilt from them.
TEST(LogManagerLimit, AFloodKeepsTheNewestLinesWithinTheLimit) {
  LogClock time;
  constexpr int64_t kLimit = 64 << 10;
  LogManager log(time.clock(), kLimit);
  // Starts from an up-to-date view, so that the rebuild asked for later comes from the lines
  // dropped.
  log.rebuildFiltered();
  for (int i = 0; i < 20000; ++i) log.addLine(("line " + std::to_string(i) + "\n").c_str(), nullptr, LogManager::kInfo);
  EXPECT_LE(static_cast<int64_t>(log.records().size()), kLimit);
  // Dropping must not go too far either: at least half the limit, 32,768 bytes, is still in use.
  EXPECT_GE(static_cast<int64_t>(log.records().size()), kLimit / 2);
  // The view is bounded even when nobody rebuilds it during the flood.
  EXPECT_LE(static_cast<int64_t>(log.filteredHtml().size()), 4 * kLimit);
  EXPECT_TRUE(log.rebuildNeeded());
  log.rebuildFiltered();
  const std::string html(log.filteredHtml());
  EXPECT_NE(html.find("line 19999<br>"), std::string::npos);
  EXPECT_EQ(html.find("line 0<br>"), std::string::npos);
  EXPECT_EQ(html.find("=== 12/19/2026 ==="), std::string::npos);
  // Records still start where the walk expects them.
  EXPECT_EQ(html.rfind("<span", 0), 0u);
}

// The lines dropped are counted, the warnings and errors among them too,
// and the rebuilt view starts with a line that says so, whatever the
// filter; clearing the log starts the count again.
TEST(LogManagerLimit, TheViewCountsTheLinesDroppedAndTheWarningsAndErrorsAmongThem) {
  LogClock time;
  constexpr int64_t kLimit = 64 << 10;
  LogManager log(time.clock(), kLimit);
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) {
    const int level = i % 100 == 0 ? LogManager::kError : i % 10 == 0 ? LogManager::kWarning : LogManager::kInfo;
    log.addLine(("line " + std::to_string(i) + "\n").c_str(), nullptr, level);
  }
  log.rebuildFiltered();
  const QString html = QString::fromUtf8(log.filteredHtml().data(), static_cast<qsizetype>(log.filteredHtml().size()));
  const LogManager::DroppedLines dropped = log.droppedLines();
  ASSERT_GT(dropped.lines, 0);
  // Every line written, the date line too, is either kept or counted.
  EXPECT_EQ(dropped.lines + html.count(QStringLiteral("] line ")), kLines + 1);
  // Multiples of 10 that are not multiples of 100: 2000 - 200 = 1800.
  EXPECT_EQ(dropped.warnings + html.count(QStringLiteral("[Wrn] line ")), kLines / 10 - kLines / 100);
  EXPECT_EQ(dropped.errors + html.count(QStringLiteral("[ERR] line ")), kLines / 100);
  const QString notice = QStringLiteral("%1 earlier lines, %2 warnings and %3 errors among them, are no longer kept "
                                        "here: see the log file<br>")
                             .arg(dropped.lines)
                             .arg(dropped.warnings)
                             .arg(dropped.errors);
  // Checks only how the view starts, since kept lines follow the notice. Further down, where
  // nothing follows it, the span is closed right after it.
  EXPECT_TRUE(html.startsWith(QStringLiteral("<span style='white-space: pre; color: rgb(194, 197, 201)'>") + notice))
      << html.left(300).toStdString();
  // Shown with errors only and a search text no line holds.
  log.setLevelEnabled(LogManager::kInfo | LogManager::kWarning, false);
  log.setSearchText(u"nothing of the log");
  log.rebuildFiltered();
  EXPECT_EQ(QString::fromUtf8(log.filteredHtml().data(), static_cast<qsizetype>(log.filteredHtml().size())),
            QStringLiteral("<span style='white-space: pre; color: rgb(194, 197, 201)'>") + notice +
                QStringLiteral("</span>"));
  log.clearAll();
  EXPECT_EQ(log.droppedLines(), LogManager::DroppedLines());
  log.rebuildFiltered();
  EXPECT_TRUE(log.filteredHtml().empty());
}

}  // namespace

namespace {

// Warnings and errors keep their latest entries within a share of the
// log's limit, and their counts still count every one.
TEST(LogManagerLimit, AFloodOfWarningsAndErrorsKeepsTheNewestEntriesAndCountsEveryOne) {
  LogClock time;
  // Each of the two lists may hold an eighth of this, 8192 bytes.
  constexpr int64_t kLimit = 64 << 10;
  LogManager log(time.clock(), kLimit);
  std::pair<int, int> signalled;
  QObject::connect(&log, &LogManager::sceneWarningOrErrorChange,
                   [&signalled](int warnings, int errors) { signalled = {warnings, errors}; });
  constexpr int kLines = 5000;
  for (int i = 0; i < kLines; ++i) {
    log.addLine(("warning " + std::to_string(i) + "\n").c_str(), nullptr, LogManager::kWarning);
    // Two lines in one call count as one error, so the errors come to 5000 and not 10,000.
    log.addLine(("error " + std::to_string(i) + "\nits detail\n").c_str(), nullptr, LogManager::kError);
  }
  EXPECT_EQ(signalled, std::make_pair(kLines, kLines));
  EXPECT_EQ(log.warningCount(), kLines);
  EXPECT_EQ(log.errorCount(), kLines);
  for (const QStringList* list : {&log.warnings(), &log.errors()}) {
    ASSERT_FALSE(list->isEmpty());
    // A warning entry is 35 characters or 70 bytes at the end of the flood, so about 117 of them
    // fit; an error entry with its detail is 66 characters, so about 62 fit.
    EXPECT_LT(list->size(), kLines / 4);
    int64_t held = 0;
    // Counts two bytes for each UTF-16 unit of a QString.
    for (const QString& entry : *list) held += 2 * entry.size();
    EXPECT_LE(held, kLimit / 8);
  }
  EXPECT_TRUE(log.warnings().back().contains(QStringLiteral("[Wrn] warning 4999<br>")));
  EXPECT_TRUE(log.errors().back().contains(QStringLiteral("[ERR] error 4999<br>")));
  // The plain first lines and the HTML entries are dropped together, so an index means the same
  // error in both lists.
  ASSERT_EQ(log.errorLines().size(), log.errors().size());
  // The errors are numbered as counted, the dropped ones too.
  EXPECT_EQ(log.firstErrorLineFrom(4990), QStringLiteral("error 4990"));
  EXPECT_EQ(log.firstErrorLineFrom(0), log.errorLines().front());
  EXPECT_TRUE(log.errors().front().contains(log.errorLines().front()));
  EXPECT_TRUE(log.firstErrorLineFrom(kLines).isEmpty());
  log.clearCounters();
  EXPECT_EQ(log.warningCount(), 0);
  EXPECT_EQ(log.errorCount(), 0);
  log.addLine("after\n", nullptr, LogManager::kError);
  EXPECT_EQ(signalled, std::make_pair(0, 1));
  // Clearing the counters starts the numbering at 0 again.
  EXPECT_EQ(log.firstErrorLineFrom(0), QStringLiteral("after"));
}

}  // namespace
