#include "changes/shortcuts.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console_log.h"
#include "installer_ui.h"
#include "changes/outcome_report.h"
#include "processes/process.h"
#include "changes/replacement_file.h"
#include "system/system_dirs.h"

namespace Shortcuts {
namespace {

constexpr size_t kLineSize = 1559;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool endsWithNoCase(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// A value of a desktop-entry key: backslash, line breaks and TAB escaped.
std::string escapeValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// An address with its scheme, "http://" when it has none.
std::string withScheme(const std::string& address) {
  const size_t colon = address.find(':');
  const bool hasScheme = colon != std::string::npos && colon > 0 &&
                         std::all_of(address.begin(), address.begin() + std::ptrdiff_t(colon), [](unsigned char c) {
                           return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                         });
  return hasScheme ? address : "http://" + address;
}

// The name the menu shows: the file name without its extension.
std::string displayName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string execLine(const char* program, const char* arguments) {
  std::string line = quoteExecArgument(program);
  if (arguments != nullptr && *arguments != '\0') {
    // The command-line splitter wants a program part first.
    std::vector<std::string> args = KUtils::splitWindowsCommandLine(std::string("x ") + arguments);
    for (size_t i = 1; i < args.size(); ++i) line += " " + quoteExecArgument(args[i]);
  }
  return line;
}

}  // namespace

std::string mapShortcutPath(const std::string& linkPath) {
  std::string path = linkPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (endsWithNoCase(name, ".lnk") || endsWithNoCase(name, ".url")) name = name.substr(0, name.size() - 4) + ".desktop";

  static constexpr const char* kMenu = "start menu/programs";
  const std::string folderLower = lower(folder);
  size_t menu = folderLower.find(kMenu);
  while (menu != std::string::npos) {
    const size_t end = menu + std::strlen(kMenu);
    if ((menu == 0 || folder[menu - 1] == '/') && (end == folder.size() || folder[end] == '/')) break;
    menu = folderLower.find(kMenu, menu + 1);
  }
  if (menu != std::string::npos) {
    folder = getApplicationsFolder() + folder.substr(menu + std::strlen(kMenu));
  } else if (endsWithNoCase(folder, "desktop")) {
    folder = getDesktopFolder();
  }
  return folder.empty() ? name : folder + "/" + name;
}

std::string quoteExecArgument(const std::string& argument) {
  static constexpr const char* kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string text;
  for (const char c : argument) text += c == '%' ? std::string("%%") : std::string(1, c);
  if (!text.empty() && text.find_first_of(kReserved) == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool createShortcut(const Request& request, std::string* undoText, InstallerUI* ui, ErrorsSummary* errors,
                    PConsole* console) {
  if (request.type < kFile || request.linkPath == nullptr || *request.linkPath == '\0') return false;
  const std::string path = mapShortcutPath(request.linkPath);
  const bool program = request.type == kFile || request.type == kUninstall;
  // A folder left in a drive or network form (or a relative one) would
  // become a folder below the working folder.
  const bool placeable = path.size() > 1 && path[0] == '/' && path[1] != '/';
  bool ok = false;
  if (placeable && (program || request.type == kUrl) && request.target != nullptr && *request.target != '\0') {
    std::string entry = "[Desktop Entry]\n";
    entry += "Name=" + escapeValue(displayName(path)) + "\n";
    if (program) {
      entry += "Type=Application\n";
      entry += "Exec=" + escapeValue(execLine(request.target, request.arguments)) + "\n";
      if (request.type == kFile && request.workingDirectory && *request.workingDirectory)
        entry += "Path=" + escapeValue(request.workingDirectory) + "\n";
      if (request.type == kFile && request.iconPath && *request.iconPath)
        entry += "Icon=" + escapeValue(request.iconPath) + "\n";
      if (request.description && *request.description)
        entry += "Comment=" + escapeValue(request.description) + "\n";
      if ((request.flags & kRunAsAdministrator) != 0 && console)
        console->print("Shortcut %s starts its program with the user's rights (run as administrator is ignored)",
                       path.c_str());
    } else {
      entry += "Type=Link\nURL=" + escapeValue(withScheme(request.target)) + "\n";
    }
    ok = ReplacementFile::replaceWith(path, entry, 0755);
  }
  if (ok && undoText) *undoText = "CREATE\t" + path;
  if (ui) ui->keepResponsive();
  reportOutcome(ui, errors, ok, (ok ? "Create shortcut " : "FAILED to create shortcut ") + path, kLineSize);
  return ok;
}

bool removeShortcut(const char* undoText, InstallerUI* ui, ErrorsSummary* errors) {
  if (undoText == nullptr) return false;
  const char* tab = std::strchr(undoText, '\t');
  if (std::strncmp(undoText, "CREATE", 6) != 0) return true;
  const char* path = tab ? tab : undoText + std::strlen(undoText);
  while (*path == '\t') ++path;
  // unlink removes a link itself, never what it points to.
  const bool ok = *path != '\0' && unlink(path) == 0;
  if (ui) ui->keepResponsive();
  reportOutcome(ui, errors, ok, (ok ? "Remove shortcut " : "FAILED to remove shortcut ") + std::string(path),
                kLineSize);
  return ok;
}

}  // namespace Shortcuts
