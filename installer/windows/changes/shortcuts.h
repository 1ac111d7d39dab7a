#pragma once
// Shortcuts of an installation as freedesktop desktop entries. A shortcut
// meant for the start menu's programs folder goes to the user's menu folder
// ($XDG_DATA_HOME/applications, sub-folders kept), one meant for a folder
// named "...Desktop" to the user's desktop folder; a name ending in ".lnk"
// or ".url" ends in ".desktop" instead. A program shortcut is an
// application entry (Exec, Path, Icon, Comment), an address a link entry.

#include <cstdint>
#include <string>

class ErrorsSummary;
class InstallerUI;
class PConsole;

namespace Shortcuts {

// Shortcut types of the install description.
inline constexpr int32_t kSymlink = 1;
inline constexpr int32_t kFile = 2;
inline constexpr int32_t kUrl = 3;
inline constexpr int32_t kUninstall = 4;
// Flag: start the target as administrator (not available here; logged).
inline constexpr uint32_t kRunAsAdministrator = 1;

// Where the shortcut file for `linkPath` really goes. Mapping a mapped path
// again changes nothing, so callers map first and create the folders after.
std::string mapShortcutPath(const std::string& linkPath);
// One argument of an Exec line: quoted and escaped by the desktop-entry
// rules ('%' doubled; a quoted argument escapes " ` $ \).
std::string quoteExecArgument(const std::string& argument);

// What a shortcut is made of. Null texts are left out.
struct Request {
  int32_t type = kFile;
  const char* linkPath = nullptr;
  const char* target = nullptr;  // program, address, or the uninstall program
  const char* description = nullptr;
  const char* arguments = nullptr;  // a command-line text, split by the Windows rules
  const char* workingDirectory = nullptr;
  const char* iconPath = nullptr;
  uint32_t flags = 0;
};

// Writes the shortcut; `undoText` receives "CREATE", a TAB and the written
// file's path. The outcome line ("Create shortcut <path>") goes to `ui`, and
// a failure to `errors` too. A symbolic-link shortcut is refused without a
// line; a destination that is not an absolute Linux path (a drive letter,
// a network share) fails. `console` (may be null) gets the note about run-as-administrator.
bool createShortcut(const Request& request, std::string* undoText, InstallerUI* ui, ErrorsSummary* errors,
                    PConsole* console);
// Deletes the file of a "CREATE" undo text (other texts succeed untouched).
bool removeShortcut(const char* undoText, InstallerUI* ui, ErrorsSummary* errors);

}  // namespace Shortcuts
