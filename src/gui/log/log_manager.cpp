#include "gui/log/log_manager.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace log_record {

char encodeDigit(int digit) { return static_cast<char>(digit < 128 ? digit + 128 : digit - 127); }

int decodeDigit(char byte) {
  const int b = static_cast<signed char>(byte);
  return b + 128 - (b > 0 ? 1 : 0);
}

}  // namespace log_record

namespace {

struct LogLevelLook {
  int level;
  const char* tag;
  const char* colour;
};

constexpr std::array<LogLevelLook, 4> kLogLevelLooks{{
    {LogManager::kDev, " [dev] ", "rgb(136, 136, 136)"},
    {LogManager::kInfo, " [inf] ", "rgb(194, 197, 201)"},
    {LogManager::kWarning, " [Wrn] ", "rgb(220, 140, 0)"},
    {LogManager::kError, " [ERR] ", "rgb(255, 0, 0)"},
}};

const LogLevelLook& lookOf(int level) {
  for (const LogLevelLook& look : kLogLevelLooks)
    if (look.level == level) return look;
  return kLogLevelLooks[0];
}

bool isLogLevel(int level) {
  return level == LogManager::kDev || level == LogManager::kInfo || level == LogManager::kWarning ||
         level == LogManager::kError;
}

// The longest prefix of `entry` within the header's limit that does not end
// inside a UTF-8 sequence.
std::string_view cutToRecordLimit(std::string_view entry) {
  if (entry.size() <= static_cast<size_t>(log_record::kMaxEntryBytes)) return entry;
  size_t end = log_record::kMaxEntryBytes;
  while (end > 0 && (static_cast<unsigned char>(entry[end]) & 0xC0) == 0x80) --end;
  return entry.substr(0, end);
}

// The entry length of the record at `at`.
size_t recordLength(std::string_view records, size_t at) {
  return static_cast<size_t>(255 * log_record::decodeDigit(records[at + 1]) + log_record::decodeDigit(records[at + 2]));
}

// The entry as the view shows it: its text escaped, each line ended by a
// break. The kept entry is plain text, so a "<" in a path shows as written.
QByteArray entryHtml(std::string_view entry) {
  QString html = QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())).toHtmlEscaped();
  html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return html.toUtf8();
}

// What an entry kept in a list holds: its UTF-16 text and the list's
// share of the string's header and slot.
int64_t entryBytes(const QString& entry, const QString& firstLine) {
  constexpr int64_t kPerEntry = 64;
  return 2 * static_cast<int64_t>(entry.size() + firstLine.size()) + kPerEntry;
}

// A count as the signal sends it.
int countOf(qsizetype count) { return static_cast<int>(std::min<qsizetype>(count, INT_MAX)); }

}  // namespace

LogManager::LogManager(Clock clock_, int64_t maxKeptBytes_) : clock(std::move(clock_)), maxKeptBytes(maxKeptBytes_) {}

void LogManager::addLine(const char* text, QIODevice* file, int level) {
  // An empty text is no line: stamped in the file, the next line would
  // continue it.
  if (!isLogLevel(level) || text == nullptr || *text == '\0') return;
  const QDateTime now = clock();
  const QByteArray time = now.time().toString(QStringLiteral("hh:mm:ss.zzz")).toUtf8();
  const char* tag = lookOf(level).tag;
  if (now.date() != lastDate) {
    lastDate = now.date();
    const QByteArray dateLine = "=== " + now.date().toString(QStringLiteral("MM/dd/yyyy")).toUtf8() + " ===\n";
    addLine(dateLine.constData(), file, kInfo);
  }
  const std::string_view whole(text);
  if (file) {
    file->write(time + tag);
    file->write(whole.data(), static_cast<qint64>(whole.size()));
    // The file's next line starts a line of its own.
    if (whole.back() != '\n') file->write("\n", 1);
  }
  // Every complete line, stamped; what follows the last line end is dropped.
  QByteArray stamped;
  for (size_t start = 0, end = whole.find('\n'); end != std::string_view::npos;
       start = end + 1, end = whole.find('\n', start)) {
    stamped += time + tag;
    stamped.append(whole.data() + start, static_cast<qsizetype>(end - start));
    stamped += '\n';
  }
  const std::string_view entry = cutToRecordLimit(std::string_view(stamped.constData(), stamped.size()));
  if (level == kWarning || level == kError) {
    QString firstLine = level == kError ? QString::fromUtf8(whole.substr(0, whole.find('\n'))).trimmed() : QString();
    keepEntry(level == kWarning ? warningList : errorList, QString::fromUtf8(entryHtml(entry)), std::move(firstLine));
    Q_EMIT sceneWarningOrErrorChange(countOf(warningCount()), countOf(errorCount()));
  }
  const int n = static_cast<int>(entry.size());
  const char header[log_record::kHeaderBytes + 1] = {static_cast<char>(level), log_record::encodeDigit(n / 255),
                                                     log_record::encodeDigit(n % 255), 0};
  allText.append(header);
  allText.appendN(entry.data(), n);
  if (allText.length() > maxKeptBytes) {
    dropOldest();
    return;
  }
  if (!passes(level, entry)) return;
  appendSpan(level, entry);
  // Without a view that rebuilds it, the shown text would grow on.
  if (filteredText.length() > 4 * maxKeptBytes) {
    filteredText.setLength(0);
    rebuild = true;
  }
}

void LogManager::keepEntry(EntryList& list, QString entry, QString firstLine) {
  list.bytes += entryBytes(entry, firstLine);
  list.entries.append(std::move(entry));
  if (list.keepsFirstLines) list.firstLines.append(std::move(firstLine));
  const int64_t share = maxKeptBytes / 8;
  if (list.bytes <= share) return;
  // The oldest entries up to a quarter of the share go at once, so a flood
  // moves the list's rest once in many lines, not at every line; the newest
  // stays.
  qsizetype drop = 0;
  while (drop + 1 < list.entries.size() && list.bytes > share - share / 4) {
    list.bytes -= entryBytes(list.entries[drop], list.firstLines.value(drop));
    ++drop;
  }
  list.entries.remove(0, drop);
  if (list.keepsFirstLines) list.firstLines.remove(0, drop);
  list.dropped += drop;
}

void LogManager::EntryList::clear() {
  entries.clear();
  firstLines.clear();
  bytes = 0;
  dropped = 0;
}

QString LogManager::firstErrorLineFrom(qsizetype number) const {
  const qsizetype at = std::max<qsizetype>(number - errorList.dropped, 0);
  return at < errorList.firstLines.size() ? errorList.firstLines[at] : QString();
}

void LogManager::dropOldest() {
  const std::string_view all = records();
  const size_t keep = static_cast<size_t>(maxKeptBytes - maxKeptBytes / 4);
  size_t at = 0;
  while (at + log_record::kHeaderBytes <= all.size() && all.size() - at > keep) {
    const int level = all[at];
    ++dropped.lines;
    dropped.warnings += level == kWarning;
    dropped.errors += level == kError;
    at += log_record::kHeaderBytes + recordLength(all, at);
  }
  const std::string rest(all.substr(std::min(at, all.size())));
  allText.setLength(0);
  allText.appendN(rest.data(), static_cast<int64_t>(rest.size()));
  filteredText.setLength(0);
  rebuild = true;
}

bool LogManager::passes(int level, std::string_view entry) const {
  if ((level & mask) == 0) return false;
  return filter.isEmpty() ||
         QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())).contains(filter, Qt::CaseInsensitive);
}

void LogManager::appendSpan(int level, std::string_view entry) {
  filteredText.append("<span style='white-space: pre; color: ");
  filteredText.append(lookOf(level).colour);
  filteredText.append("'>");
  filteredText.append(entryHtml(entry).constData());
  filteredText.append("</span>");
}

void LogManager::rebuildFiltered() {
  filteredText.setLength(0);
  // Without this line a reader of the view would take the oldest kept line
  // for the run's first, and a counter's warnings for missing.
  if (dropped.lines > 0) {
    const QByteArray notice =
        QStringLiteral("%1 earlier lines, %2 warnings and %3 errors among them, are no longer kept here: see the "
                       "log file\n")
            .arg(dropped.lines)
            .arg(dropped.warnings)
            .arg(dropped.errors)
            .toUtf8();
    appendSpan(kInfo, std::string_view(notice.constData(), static_cast<size_t>(notice.size())));
  }
  const std::string_view all = records();
  for (size_t at = 0; at + log_record::kHeaderBytes <= all.size();) {
    const int level = all[at];
    const size_t n = recordLength(all, at);
    const std::string_view entry = all.substr(at + log_record::kHeaderBytes, n);
    if (passes(level, entry)) appendSpan(level, entry);
    at += log_record::kHeaderBytes + n;
  }
  rebuild = false;
}

void LogManager::clearCounters() {
  warningList.clear();
  errorList.clear();
  Q_EMIT sceneWarningOrErrorChange(0, 0);
}

void LogManager::clearAll() {
  allText.setLength(0);
  filteredText.setLength(0);
  dropped = DroppedLines();
  rebuild = true;
  clearCounters();
}

void LogManager::setLevelEnabled(int levelBit, bool enabled) {
  const auto changed = static_cast<uint16_t>(enabled ? mask | levelBit : mask & ~levelBit);
  if (changed == mask) return;
  mask = changed;
  rebuild = true;
}

void LogManager::setSearchText(QStringView text) {
  if (filter == text) return;
  filter = text.toString();
  rebuild = true;
}
