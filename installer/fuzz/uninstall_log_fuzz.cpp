// Runs the uninstall pass over a fuzzed installation log, backup file and
// set of folders inside a scratch install prefix, and aborts when anything
// outside the prefix changed.
//
// Input: three parts separated by NUL bytes.
//   1. the log's records (CR LF or LF lines); "@P" stands for the prefix and
//      "@O" for a folder beside it, so records can name both;
//   2. the bytes of the backup file the log names;
//   3. folders to make inside the prefix, one relative path per line; a line
//      "name>" makes a link named "name" to the outside folder instead.
// The header lines, the variable block and the PREFIX record come first, as
// an installation writes them. Records of the kinds whose undo legitimately
// writes outside the prefix (shortcuts, INI files, modified files) are
// passed over: their targets are named by the installation itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_scratch.h"
#include "installer.h"
#include "installer_error.h"
#include "installer_ui.h"
#include "wini.h"

namespace fs = std::filesystem;

namespace {

using InstallerFuzz::DiscardingConsole;
using InstallerFuzz::ScratchTree;

std::string_view nextPart(std::string_view& input) {
  const size_t end = input.find('\0');
  const std::string_view part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

bool namesUnconfinedKind(std::string_view records) {
  for (const char* kind : {"SHORTCUT", "INI", "MODIFYFILE"})
    if (records.find(kind) != std::string_view::npos) return true;
  return false;
}

// Folders (and links to the outside folder) inside the prefix; paths that
// leave the prefix are skipped.
void makeFolders(std::string_view list, const ScratchTree& scratch) {
  while (!list.empty()) {
    const size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    const bool link = !line.empty() && line.back() == '>';
    if (link) line.remove_suffix(1);
    const fs::path relative = fs::path(std::string(line)).lexically_normal();
    if (line.empty() || relative.is_absolute() || relative.empty() || *relative.begin() == "..") continue;
    std::error_code ignored;
    const fs::path target = scratch.prefix / relative;
    if (link) {
      fs::create_directories(target.parent_path(), ignored);
      fs::create_directory_symlink(scratch.outside, target, ignored);
    } else {
      fs::create_directories(target, ignored);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchTree scratch("uninstall_log_fuzz");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view records = nextPart(input);
  const std::string_view backup = nextPart(input);
  const std::string_view folders = nextPart(input);
  if (namesUnconfinedKind(records)) return 0;

  scratch.reset();
  makeFolders(folders, scratch);
  const fs::path backupPath = scratch.root / "tmp" / "backup.bin";
  ScratchTree::write(backupPath, backup);
  chmod(backupPath.c_str(), 0600);
  const std::string log = "\r\n" + backupPath.string() + "\r\nNUMVARS\t0\r\nPREFIX\t" + scratch.prefix.string() +
                          "\r\n" + scratch.substitute(records);
  const fs::path logPath = scratch.root / "tmp" / "install.log";
  ScratchTree::write(logPath, log);

  {
    DiscardingConsole console;
    InstallerUI ui;
    Wini engine(0, 0, 0, false);
    engine.setConsole(&console, 3);
    KUtils::ErrorCode error;
    try {
      engine.init(error, logPath.c_str(), 0, Installer::kUninstallMode, Installer::kFromLog);
      if (!error && engine.isInitializedFromLog()) engine.uninstallFromLog(&ui, false);
    } catch (const InstallerError&) {
      // A log the engine refuses changes nothing; the check below holds.
    }
  }
  if (!scratch.outsideUnchanged()) {
    std::fprintf(stderr, "the uninstall pass changed files outside its install prefix\n");
    std::abort();
  }
  return 0;
}
