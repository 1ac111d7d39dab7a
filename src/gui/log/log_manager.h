#pragma once
// The sink behind the debug log: stamps each line, writes it to the log
// file, keeps the run's latest lines in memory (up to a byte limit, the
// oldest dropped beyond it and counted) and the lines that pass the
// level mask and the search text as coloured HTML for the Debug Log view,
// and counts scene warnings and errors, keeping the latest of their entries
// within a share of the same limit. Not locked itself: every caller
// holds the application's log lock (written from any thread, read by the
// view on the GUI thread).

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string_view>

#include "kutils/strings/string_builder.h"

class QIODevice;

// The 3-byte record header of the all-lines buffer: the level, then the
// entry's byte length as two digits in base 255, each digit encoded so that
// no header byte is 0 (the buffer's appends stop at a 0 byte).
namespace log_record {
// The longest entry a header can describe: 255 × 254 + 254.
inline constexpr int kMaxEntryBytes = 65024;
inline constexpr int kHeaderBytes = 3;
char encodeDigit(int digit);
int decodeDigit(char byte);
}  // namespace log_record

class LogManager : public QObject {
  Q_OBJECT

 public:
  // Level bits; any other value is not a level.
  static constexpr int kDev = 1, kInfo = 2, kWarning = 4, kError = 8;

  using Clock = std::function<QDateTime()>;
  // The kept lines' bytes: past it the oldest quarter is dropped, so a
  // flood of lines cannot grow the program's memory without end.
  static constexpr int64_t kDefaultMaxKeptBytes = int64_t{32} << 20;
  // `clock` gives the local date and time each line is stamped with.
  explicit LogManager(Clock clock = &QDateTime::currentDateTime, int64_t maxKeptBytes = kDefaultMaxKeptBytes);

  // Stamps `text` (UTF-8, carrying its own line ends) with the time and the
  // level's tag, writes it to `file` (when given, a missing last line end
  // added) and keeps it; an empty text or a level other than 1, 2, 4 or 8 is
  // ignored. The first line of each day is preceded by an information line
  // with the date.
  void addLine(const char* text, QIODevice* file, int level);
  // Rebuilds the filtered HTML from every kept line with the present mask
  // and search text, and clears the rebuild flag. Dropping old lines asks
  // for one too; once lines were dropped, the HTML starts with a line that
  // counts them, whatever the mask and search text.
  void rebuildFiltered();
  // Empties the warning and error lists, zeroes their counts and signals
  // (0, 0).
  void clearCounters();
  // Empties both buffers and the count of dropped lines, asks for a
  // rebuild and clears the counters.
  void clearAll();

  // Level mask and search text; a changed value asks for a rebuild. The
  // text is compared case-sensitively here and matched ignoring case.
  uint16_t levelMask() const { return mask; }
  void setLevelEnabled(int levelBit, bool enabled);
  const QString& searchText() const { return filter; }
  void setSearchText(QStringView text);
  bool rebuildNeeded() const { return rebuild; }

  // The HTML of the lines that pass; between two rebuilds or clears it only
  // grows, so a reader may keep the length it has shown.
  std::string_view filteredHtml() const { return view(filteredText); }
  // Every kept line as records (level, two length digits, entry).
  std::string_view records() const { return view(allText); }
  // The HTML entries of the latest warning and error lines: each list holds
  // at most an eighth of the kept bytes, its oldest entries dropped past it
  // (and counted), so a flood of warnings cannot grow the memory either.
  const QStringList& warnings() const { return warningList.entries; }
  const QStringList& errors() const { return errorList.entries; }
  // The first line of each kept error's text, plain, in the order of
  // errors().
  const QStringList& errorLines() const { return errorList.firstLines; }
  // The warnings and errors logged since the counters were cleared, those
  // dropped from the lists included; the signal sends these.
  qsizetype warningCount() const { return warningList.dropped + warningList.entries.size(); }
  qsizetype errorCount() const { return errorList.dropped + errorList.entries.size(); }
  // The lines dropped from the kept ones since the log was last cleared,
  // and the warnings and errors among them.
  struct DroppedLines {
    qsizetype lines = 0;
    qsizetype warnings = 0;
    qsizetype errors = 0;
    bool operator==(const DroppedLines&) const = default;
  };
  const DroppedLines& droppedLines() const { return dropped; }
  // The first line of the earliest kept error numbered `number` or later
  // (errors numbered from 0 as errorCount() counts them); empty when there
  // is none.
  QString firstErrorLineFrom(qsizetype number) const;

 Q_SIGNALS:
  void sceneWarningOrErrorChange(int numWarnings, int numErrors);

 private:
  static std::string_view view(const KUtils::StringBuilder& text) {
    return text.ptr() ? std::string_view(text.ptr(), static_cast<size_t>(text.length())) : std::string_view();
  }
  // Whether a line of `level` whose plain entry is `entry` is shown.
  bool passes(int level, std::string_view entry) const;
  void appendSpan(int level, std::string_view entry);
  // Drops the oldest records while the kept ones pass the limit.
  void dropOldest();

  // The entries of one level, the plain first lines beside them for errors,
  // and the bytes they hold.
  struct EntryList {
    explicit EntryList(bool withFirstLines) : keepsFirstLines(withFirstLines) {}
    const bool keepsFirstLines;
    QStringList entries;
    QStringList firstLines;
    int64_t bytes = 0;
    qsizetype dropped = 0;
    void clear();
  };
  // Appends to `list`; past its share of the kept bytes its oldest quarter
  // goes.
  void keepEntry(EntryList& list, QString entry, QString firstLine);

  Clock clock;
  int64_t maxKeptBytes;
  uint16_t mask = 15;
  KUtils::StringBuilder allText{8192, 2.0f};
  KUtils::StringBuilder filteredText{8192, 2.0f};
  QString filter;
  bool rebuild = false;
  QDate lastDate;
  EntryList warningList{false};
  EntryList errorList{true};
  DroppedLines dropped;
};
