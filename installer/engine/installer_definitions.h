#pragma once
// The install engine's names and records (installer.h): its mode flags,
// initialisation types and control variables, the file sets and files of a
// description, its languages and the earlier installations it finds, with
// the external products a dialog uninstalls and the fonts a language asks
// for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "text_utils.h"

// An external product a dialog uninstalls: its name (or pattern), its
// detection flags, and whether its uninstall failed.
struct ExternalApplication {
  std::string name;
  uint32_t flags = 0;
  bool failed = false;
};

// The fonts a language asks for, by name, in order of preference, and the
// best position among the installed families seen so far.
struct FontRequirementState {
  std::unordered_map<std::string, int32_t> positions;
  int32_t best = -1;
};
// Notes one installed font family; always 1 (go on).
int fontRequirementEnumProc(const char* family, FontRequirementState& state);
// The position of the first of `fonts` that an installed family has (from
// fontconfig), or -1.
int32_t chooseRequiredFont(const std::vector<std::string>& fonts);

// The engine's constants and records, which Installer takes as its own.
struct InstallerDefinitions {
  // Installer mode flags.
  static constexpr uint8_t kUninstallMode = 1;
  static constexpr uint8_t kBackupFiles = 2;
  // Initialisation types.
  static constexpr int32_t kFromPayload = 0;
  static constexpr int32_t kFromFileTree = 1;
  static constexpr int32_t kFromLog = 2;
  static constexpr int32_t kFromLogIntegrated = 3;
  // Control variable indices (1 to 14).
  enum ControlVariable : int32_t {
    kPreviousInstallation = 1,
    kLegacyInstallation,
    kShouldUninstall,
    kCustomizeSettings,
    kProgressDetails,
    kInstallError,
    kUninstallError,
    kDlgCondition,
    kExternalLegacyInstallation,
    kInstallationsCount,
    kCleanupLogFile,
    kMtllibDldStatus,
    kMtllibDldDir,
    kInstallerLanguage,
  };
  static constexpr int32_t kControlVariableCount = 14;
  // Destinations of the variable exclusion list.
  static constexpr int32_t kExcludeFromLog = 1;
  static constexpr int32_t kExcludeFromConfig = 2;
  static constexpr size_t kMaxPath = 1559;

  struct ExcludedVariable {
    std::string name;
    int32_t bits = 0;
  };

  // One FileSet of the description (texts cut to their field sizes).
  struct FileSetInfo {
    static constexpr size_t kMaxName = 198;
    static constexpr size_t kMaxDescription = 1022;
    static constexpr size_t kMaxCondition = 510;
    std::string name;
    std::string description;
    std::string condition;
    ZipVarPairs zipPathVariables;
    bool zipSkip = false;
    bool installSkip = false;
  };
  // One file of a FileSet: an FN element.
  struct FileInfo {
    static constexpr size_t kMaxDest = 1558;
    static constexpr size_t kMaxAlias = 258;
    static constexpr size_t kMaxFileName = 258;
    static constexpr size_t kMaxCondition = 510;
    int32_t fileSetIndex = 0;
    std::string dest;
    std::string alias;
    std::string fileName;
    int32_t size = 0;
    bool expandVarsInFile = false;
    bool executable = false;
    bool okIfMissing = false;
    bool stripExeExt = false;
    bool backupExisting = false;
    uint8_t logMode = 0;
    std::string condition;
  };

  struct Language {
    std::string name;
    std::string code;
    std::unordered_map<int32_t, std::string> strings;
    std::vector<std::string> requiredFonts;
  };

  struct PreviousInstallation {
    std::string name;
    std::string logPath;
    int32_t manual = 0;
  };

 protected:
  ~InstallerDefinitions() = default;
};
