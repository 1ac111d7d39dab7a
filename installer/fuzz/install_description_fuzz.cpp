// Runs initialisation and file installation from a fuzzed install
// description into a scratch install prefix, and aborts when anything
// outside the prefix changed.
//
// Input: the description's XML; "@P" stands for the prefix and "@O" for a
// folder beside it. Each run packs the description with a fixed payload of a
// few files onto a small program image in the scratch tree (in-process, with
// the packer library), then runs init, loadPayloadTables, initInstallerData
// and installFiles without a user interface, so that a failed file loop also
// rolls back.
//
// What keeps the machine running the fuzzer safe:
//  - Only the elements initialisation and the file loop read are taken (the
//    list below, compared without regard to case as the engine does, and
//    checked before initialisation, whose triggers may run actions); a
//    description with any other element is skipped. The install steps and
//    actions (programs, registry, shortcuts, INI and modified files,
//    firewall, embedded and previous installations) name targets of their
//    own and are never reached; a run that finds a previous installation is
//    skipped too.
//  - After initialisation every file destination (its folder, and folder
//    and file name joined with the extension cut where asked), the
//    installation log and the backup file are expanded with the engine's own
//    variables; an input is skipped unless each is an absolute path inside
//    the prefix, read both with and without '\' as a separator.
//  - What is checked is what the run writes: variables recalculated on each
//    change are refused, and the error control variables a run may set are
//    set to "1" before the check.
// Besides the files outside the prefix, a folder in the prefix that no
// description may name holds a file: a roll-back that removes it removed
// what the run never installed.

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_scratch.h"
#include "installer.h"
#include "installer_error.h"
#include "installer_file_utils.h"
#include "kutils/documents/pxml.h"
#include "payload_packer.h"
#include "system/system_dirs.h"
#include "text_utils.h"
#include "wini.h"

namespace fs = std::filesystem;

namespace {

using InstallerFuzz::DiscardingConsole;
using InstallerFuzz::ScratchTree;

constexpr std::string_view kKeptText = "kept: no description names this file";

constexpr const char* kReadElements[] = {
    "MorvoGroupInstallation", "Desc", "ProductDesc", "Fullname", "Title", "MajorVersion", "MinorVersion",
    "MinestVersion", "NightlyBuildVersion", "Website", "Supportemail", "InstallHelpURL", "Installation",
    "Uninstall", "InstallLogFile", "InstallBackupFile", "UninstallXmlFile", "UninstallCmd", "GlobalSettings",
    "PreviousInstallationCheck", "DefValues", "Value", "Trigger", "FileSet", "FN", "DiskSpaceInfo", "Track",
    "Localization", "Lang", "LS", "Dialogs", "Welcome", "Finish", "BadFinish", "InstallerControlVariables",
    "PreviousInstallation", "LegacyInstallation", "ShouldUninstall", "CustomizeSettings", "ProgressDetails",
    "InstallError", "UninstallError", "DlgCondition", "ExternalLegacyInstallation", "InstallationsCount",
    "CleanupLogFile", "MtllibDldStatus", "MtllibDldDir", "InstallerLanguage"};

bool readsOnlyKnownElements(const PXML& description) {
  for (int32_t i = 0; i < description.getNodeCount(); ++i) {
    const char* name = description.getNode(i).getName();
    if (name == nullptr ||
        std::none_of(std::begin(kReadElements), std::end(kReadElements),
                     [&](const char* known) { return strcasecmp(known, name) == 0; }))
      return false;
  }
  return true;
}

// Where a run may write: the prefix, but never the kept folder inside it,
// which holds a file no description may name. A roll-back that removes it
// removed what the run never installed.
struct WritableArea {
  fs::path prefix;
  fs::path kept;

  // Inside the prefix (or the prefix itself when `mayBePrefix`) and not in
  // the kept folder, with and without '\' read as a separator.
  bool holds(std::string path, bool mayBePrefix) const {
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) std::replace(path.begin(), path.end(), '\\', '/');
      const fs::path normal = fs::path(path).lexically_normal();
      if (!normal.is_absolute() || !inside(normal, prefix, mayBePrefix) || inside(normal, kept, true)) return false;
    }
    return true;
  }

  static bool inside(const fs::path& normal, const fs::path& folder, bool mayBeFolder) {
    const fs::path relative = normal.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && (mayBeFolder || relative != ".");
  }
};

bool writesOnlyInArea(Wini& engine, const WritableArea& area) {
  VariableManager& variables = *engine.getVariableManager();
  std::vector<VariableEntry> entries;
  variables.copyVariables(entries);
  if (std::any_of(entries.begin(), entries.end(),
                  [](const VariableEntry& e) { return (e.flags & VariableManager::kRecalculate) != 0; }))
    return false;
  for (const int32_t control : {Installer::kInstallError, Installer::kUninstallError})
    if (const char* name = engine.getControlVariableName(control); *name != '\0') variables.setVariable(name, "1");

  char buffer[InstallerFileUtils::kPathBufferSize];
  for (const Installer::FileInfo& file : engine.files()) {
    if (file.dest.empty()) continue;
    const int needed = variables.expandExpression(file.dest.c_str(), buffer, sizeof buffer, false);
    // A destination that does not expand fails its file before anything is written.
    if (needed <= 0 || needed > int(sizeof buffer)) continue;
    // The folder is made before the name is checked; an empty name then fails.
    if (!area.holds(buffer, true)) return false;
    if (file.fileName.empty()) continue;
    std::string path = std::string(buffer) + "/" + file.fileName;
    if (file.stripExeExt) {
      stripFileExtension(path.data());
      path.resize(std::strlen(path.c_str()));
    }
    if (!area.holds(path, false)) return false;
  }
  // As the run asks for them: any text left in the buffer is a path.
  for (auto get : {&Wini::getInstallLogFile, &Wini::getInstallBackupFile}) {
    buffer[0] = '\0';
    (engine.*get)(buffer, sizeof buffer);
    if (buffer[0] != '\0' && !area.holds(buffer, false)) return false;
  }
  return true;
}

Packer::Bytes bytesOf(std::string_view text) { return Packer::Bytes(text.begin(), text.end()); }

// A small program image holding one payload offset field, and the fixed
// payload every description draws on.
Packer::Bytes programImage() {
  Packer::Bytes image(256, 0x90);
  std::string field = "_BINARYIMAGEOFFSET_";
  field += '\0';
  std::copy(field.begin(), field.end(), image.begin() + 64);
  return image;
}

Packer::Archive payload(std::string_view description) {
  Packer::Archive archive;
  archive.first.entries = {{"install.xml", bytesOf(description), {}}};
  archive.second.entries = {{"tool", bytesOf("#!/bin/sh\necho tool\n"), {}},
                            {"readme", bytesOf("read me\n"), {}},
                            {"about", bytesOf("installed in [PREFIX]\n"), {}},
                            {"conf", bytesOf("new config\n"), {}},
                            {"empty", {}, {}},
                            {"same", {}, "readme"}};
  return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchTree scratch("install_description_fuzz");
  static const Packer::Bytes image = programImage();
  static const WritableArea area{scratch.prefix, scratch.prefix / "kept"};
  scratch.reset();
  fs::create_directories(area.kept);
  ScratchTree::write(area.kept / "file", kKeptText);
  // The prefix bounds what a roll-back may remove or restore.
  setInstallPrefix(scratch.prefix.string());
  const std::string description = scratch.substitute(std::string_view(reinterpret_cast<const char*>(data), size));
  Packer::Installer packed;
  if (!Packer::buildInstaller(image, payload(description), Packer::Trailer::V3, {}, packed)) std::abort();
  const fs::path setup = scratch.root / "tmp" / "setup";
  ScratchTree::write(setup, std::string_view(reinterpret_cast<const char*>(packed.bytes.data()), packed.bytes.size()));

  {
    DiscardingConsole console;
    Wini engine(0, 0, 0, false);
    engine.setConsole(&console, 3);
    KUtils::ErrorCode error;
    try {
      engine.init(error, setup.c_str(), packed.payloadOffset, Installer::kBackupFiles, Installer::kFromPayload);
      // The elements are checked before initialisation: its triggers may
      // already run actions.
      if (!error && readsOnlyKnownElements(engine.description()) && !engine.loadPayloadTables() &&
          engine.initInstallerData() == 0 && engine.getPreviousInstallationState() == 0 &&
          writesOnlyInArea(engine, area))
        engine.installFiles(nullptr);
    } catch (const InstallerError&) {
      // A description the engine refuses installs nothing; the check holds.
    }
  }
  if (!scratch.outsideUnchanged()) {
    std::fprintf(stderr, "the installation changed files outside its install prefix\n");
    std::abort();
  }
  if (ScratchTree::read(area.kept / "file") != kKeptText) {
    std::fprintf(stderr, "the installation changed a file in its prefix that it never installed\n");
    std::abort();
  }
  return 0;
}
