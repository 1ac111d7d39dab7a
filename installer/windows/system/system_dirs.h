#pragma once
// The machine's well-known folders by the ids install descriptions use, on
// Linux: the install prefix (a process-wide setting the program's -prefix
// option fills) holds the programs, their common files and the data of all
// users; the user's folders follow the XDG base and user directories.

#include <string>

#include "kutils/errors/error_code.h"

// The install prefix: the set one, else $XDG_DATA_HOME/Programs, else
// ~/.local/share/Programs.
std::string getInstallPrefix();
// The prefix the program was given; empty when it runs with the default.
std::string getChosenInstallPrefix();
// Sets the prefix (an empty text returns to the default).
void setInstallPrefix(const std::string& prefix);
// A user folder of the XDG user directories: the variable (say
// XDG_DESKTOP_DIR) when it holds an absolute path, else its line in the
// user-dirs.dirs file of the configuration folder, else ~/`fallback`.
std::string getUserFolder(const char* variable, const char* fallback);
// The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents).
std::string getDocumentsFolder();
// The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop).
std::string getDesktopFolder();
// Where the user's menu entries go: $XDG_DATA_HOME/applications.
std::string getApplicationsFolder();

class SystemDirsCollection {
 public:
  // Flag: create the folder when it does not exist.
  static constexpr int kCreate = 1;

  static SystemDirsCollection& instance();

  void getDirectory(KUtils::ErrorCode& error, const char* stringId, std::string& path, int flags) const;
  void getDirectoryById(KUtils::ErrorCode& error, int id, std::string& path, int flags) const;
  // The numeric id of a string id (exact case), 0 when unknown.
  int idOf(const char* stringId) const;

 private:
  SystemDirsCollection() = default;
};
