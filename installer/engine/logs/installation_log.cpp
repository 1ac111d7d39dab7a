/*
 * Reads, writes and rewrites the text log of an installation. Its records are lines with
 * tab-separated fields, so a name or value holding a tab or line break would split a record, which
 * is what isLoggable and breaksLine test for. parse loads the two leading paths, the prefix and
 * the records by kind. Variables form a block, a NUMVARS line with their count and then VAR lines,
 * which writeVariables writes, readLogVariable searches and rewriteVariables exchanges by way of a
 * temporary file.
 */
#include "logs/installation_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console_log.h"
#include "installer_error.h"
#include "installer_file_utils.h"

using KUtils::ErrorCode;

namespace {

constexpr const char* kWhitespace = " \t\r\n\v\f";

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::string trimmed(const char* text) {
  std::string_view view(text);
  const size_t first = view.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const size_t last = view.find_last_not_of(kWhitespace);
  return std::string(view.substr(first, last - first + 1));
}

// Reads one piece of a line (at most kMaxLine characters); false at the end.
bool readPiece(FILE* file, std::string& piece) {
  // A line longer than kMaxLine comes back in several pieces, and parse takes each piece as a line
  // of its own.
  char buffer[InstallationLog::kMaxLine + 1];
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  piece = trimmed(buffer);
  return true;
}

// Reads a whole line, its end of line included; false at the end.
bool readLine(FILE* file, std::string& line) {
  line.clear();
  char buffer[2048];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    line += buffer;
    // A line longer than the buffer is joined from several reads, and a last line without a
    // newline still counts as a line.
    if (!line.empty() && line.back() == '\n') return true;
  }
  return !line.empty();
}

bool writeAll(FILE* file, std::string_view bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Puts the temporary file beside the log, since rename cannot cross file systems: "/opt/app/a.log"
// gives "/opt/app/" plus kTemporaryName, and a bare "a.log" gives kTemporaryName alone.
std::string temporaryPath(const std::string& path) {
  size_t cut = path.size();
  while (cut > 1 && path[cut - 1] != '/' && path[cut - 1] != '\\') --cut;
  if (cut <= 1) cut = 0;
  return path.substr(0, cut) + InstallationLog::kTemporaryName;
}

}  // namespace

void InstallationLogData::clear() {
  uninstallDescriptionPath.clear();
  backupFilePath.clear();
  installPrefix.clear();
  for (auto& list : records) list.clear();
  recordCount = 0;
  parsed = false;
}

namespace InstallationLog {

ErrorCode parse(const char* path, InstallationLogData& data) {
  static constexpr const char* kWhere = "Installer::parseInstallationLog";
  if (path == nullptr || *path == '\0')
    return ErrorCode(kWhere, -1, "The path to the installation log is nullptr or empty");
  // The log names what uninstall deletes: it is read only when nobody but
  // its owner (this user or root) can have changed it.
  errno = 0;
  // When the file is refused without errno being set, the zero stored above selects the second
  // message below.
  const int fd = InstallerFileUtils::openTrusted(path);
  File file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
  if (!file) {
    if (fd >= 0) ::close(fd);
    return ErrorCode(kWhere, -1, "Failed to open the uninstallation log file: %s (error: %s)", path,
                     errno != 0 ? std::strerror(errno) : "not a regular file that only its owner can change");
  }
  // Cleared only once the file is open, so a failed open leaves the caller's data as it was.
  data.clear();
  std::string line;
  if (readPiece(file.get(), line)) data.uninstallDescriptionPath = line;
  if (readPiece(file.get(), line)) data.backupFilePath = line;
  const std::string prefixLead = std::string(kPrefixRecord) + '\t';
  while (readPiece(file.get(), line)) {
    if (line.compare(0, prefixLead.size(), prefixLead) == 0) {
      if (data.installPrefix.empty()) data.installPrefix = line.substr(prefixLead.size());
      continue;
    }
    for (size_t kind = 0; kind < InstallationLogData::kKindCount; ++kind) {
      // The first kind whose name starts the line takes it, so where one name begins another,
      // their order in kKindNames decides. A line that fits no kind is dropped without an error.
      if (line.compare(0, std::strlen(InstallationLogData::kKindNames[kind]), InstallationLogData::kKindNames[kind]) == 0) {
        data.records[kind].push_back(line);
        ++data.recordCount;
        break;
      }
    }
  }
  data.parsed = true;
  return {};
}

// An empty value passes here, though readLogVariable treats such a variable as not found.
bool isLoggable(const LoggedVariable& variable) {
  constexpr std::string_view kBreaks = "\r\n\t";
  return !variable.name.empty() && variable.name.size() <= kMaxName && variable.value.size() <= kMaxValue &&
         variable.name.find_first_of(kBreaks) == std::string::npos &&
         variable.value.find_first_of(kBreaks) == std::string::npos;
}

bool breaksLine(std::string_view text) { return text.find_first_of("\r\n\t") != std::string_view::npos; }

bool breaksLine(std::initializer_list<std::string_view> texts) {
  return std::any_of(texts.begin(), texts.end(), [](std::string_view text) { return breaksLine(text); });
}

void writePrefix(PConsole& log, const std::string& prefix) { log.print("%s%c%s", kPrefixRecord, '\t', prefix.c_str()); }

// The count has to match the VAR lines after it, as readLogVariable looks at no more lines than it
// states.
void writeVariables(PConsole& log, const std::vector<LoggedVariable>& variables) {
  log.print("%s%c%i", "NUMVARS", '\t', int(variables.size()));
  for (const LoggedVariable& v : variables) log.print("%s%c%s%c%s", "VAR", '\t', v.name.c_str(), '\t', v.value.c_str());
}

void rewriteVariables(const char* path, const std::vector<LoggedVariable>& variables) {
  File log(std::fopen(path, "rb"));
  if (!log) throw InstallerError("ERROR: Opening action file (%s)", path);
  const std::string temporary = temporaryPath(path);
  struct stat logStat {};
  // Only the permission bits carry over, and the temporary file stays 0600 until its content is
  // complete.
  const mode_t mode = fstat(fileno(log.get()), &logStat) == 0 ? (logStat.st_mode & 0777) : 0600;
  // A stale file of that name (a link included) is replaced, never written through.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  File out(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
  if (!out) {
    if (fd >= 0) ::close(fd);
    throw InstallerError("ERROR: Creating temp file for new log (%s)", temporary.c_str());
  }
  try {
    std::string line;
    bool found = false;
    while (readLine(log.get(), line)) {
      if (line.find("NUMVARS") != std::string::npos) {
        found = true;
        break;
      }
      if (!writeAll(out.get(), line)) throw InstallerError("ERROR: Writing temp file for new log (%s)", temporary.c_str());
    }
    long resume = -1;
    while (found) {
      // Taken before the read, so that resume marks the start of the first line that is not a VAR
      // line and the copy below includes that line in full.
      const long position = std::ftell(log.get());
      if (!readLine(log.get(), line)) break;
      if (line.compare(0, 3, "VAR") != 0) {
        resume = position;
        break;
      }
    }
    // Still -1 when no line holds NUMVARS, or when the file ends before a line of another type
    // follows the VAR lines.
    if (resume < 0) throw InstallerError("ERROR: No variables in action file");
    std::string block = "NUMVARS\t" + std::to_string(variables.size()) + "\r\n";
    for (const LoggedVariable& v : variables) block += "VAR\t" + v.name + "\t" + v.value + "\r\n";
    bool ok = writeAll(out.get(), block) && std::fseek(log.get(), resume, SEEK_SET) == 0;
    char buffer[32768];
    for (size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, log.get())) > 0;)
      ok = writeAll(out.get(), std::string_view(buffer, n));
    // fflush comes before fsync, which covers only what has left the stream's buffer. ferror tells
    // a read error from the end of the log.
    ok = ok && !std::ferror(log.get()) && std::fflush(out.get()) == 0 && ::fchmod(fileno(out.get()), mode) == 0 &&
         ::fsync(fileno(out.get())) == 0;
    if (!ok) throw InstallerError("ERROR: Writing temp file for new log (%s)", temporary.c_str());
  } catch (const GenericError&) {
    // The log has only been read so far, so dropping the temporary file undoes everything.
    out.reset();
    ::unlink(temporary.c_str());
    throw;
  }
  out.reset();
  log.reset();
  // One rename replaces the log; when it fails the log is as it was and the
  // new content stays in the temporary file.
  if (std::rename(temporary.c_str(), path) != 0)
    throw InstallerError("ERROR: Replacing action file (%s) by (%s): %s", path, temporary.c_str(), std::strerror(errno));
}

// Splits "VAR", a tab, the name, a tab and the value: "VAR\tA\tx y" gives "A" and "x y". A field
// runs to the next tab, so blanks inside it are kept while those before it are skipped. A name
// over kMaxName fails the line, but a value over kMaxValue is cut and still accepted, and a
// missing value comes back empty.
bool scanVariable(const std::string& line, std::string& name, std::string& value) {
  if (line.compare(0, 3, "VAR") != 0) return false;
  size_t at = 3;
  auto skipBlanks = [&] {
    while (at < line.size() && std::strchr(kWhitespace, line[at]) != nullptr) ++at;
  };
  auto field = [&](size_t limit, std::string& out) {
    const size_t end = std::min(line.find('\t', at), line.size());
    out = line.substr(at, std::min(end - at, limit));
    const bool whole = end - at <= limit;
    at = end;
    return whole;
  };
  if (at >= line.size() || line[at] != '\t') return false;
  skipBlanks();
  name.clear();
  value.clear();
  if (at >= line.size() || !field(kMaxName, name) || name.empty()) return false;
  skipBlanks();
  if (at < line.size()) field(kMaxValue, value);
  return true;
}

bool readLogVariable(const char* path, const char* name, char* output, int size) {
  if (path == nullptr || name == nullptr || output == nullptr || size < 1) return false;
  File file(std::fopen(path, "r"));
  if (!file) return false;
  char buffer[kMaxLine + 1];
  bool found = false;
  while (!found && std::fgets(buffer, sizeof buffer, file.get()) != nullptr)
    found = std::strstr(buffer, "NUMVARS") != nullptr;
  if (!found) return false;
  // A line that merely contains NUMVARS ends the search above but counts as 0 variables. For
  // "NUMVARS\t3", strtol skips the tab and gives 3.
  const long count = std::strncmp(buffer, "NUMVARS", 7) == 0 ? std::strtol(buffer + 7, nullptr, 0) : 0;
  for (long i = 0; i < count && std::fgets(buffer, sizeof buffer, file.get()) != nullptr; ++i) {
    std::string line(buffer);
    // On a blank line the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(kWhitespace) + 1);
    std::string recordName, value;
    if (!scanVariable(line, recordName, value) || value.empty() || recordName != name) continue;
    // A value longer than size - 1 characters is cut to fit, and the call still succeeds.
    std::snprintf(output, size_t(size), "%s", value.c_str());
    return true;
  }
  return false;
}

}  // namespace InstallationLog
