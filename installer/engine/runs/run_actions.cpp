// Run actions: the children of every description element of a given name,
// run in document order (programs, documents and addresses, file copies,
// renames and removals, payload files, registry changes, telemetry choices).

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "description/command_line_separator.h"
#include "installer.h"
#include "installer_error.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "kutils/documents/pxml.h"
#include "processes/program_runs.h"
#include "text_utils.h"
#include "telemetry/tracker.h"

using KUtils::ErrorCode;

namespace {

enum DetailFlag : uint32_t {
  kNoExpansion = 1,
  kNoPathCorrection = 2,
  kLowercase = 4,
  kUppercase = 8,
  kLessDebug = 16,
  kRecursive = 32,
  kAutoQuote = 64,
};

using InstallerFileUtils::entryExists;

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return text;
}

}  // namespace

int32_t Installer::runActions(const char* element, InstallerUI* ui) {
  if (element == nullptr) return -1;
  log("Running Files for installation tag: <%s>", element);
  const PXML& document = *m_description;
  int32_t result = 0;
  bool found = false;
  for (int32_t container = document.findNextByName(element, -1); container >= 0;
       container = document.findNextByName(element, container)) {
    found = true;
    if (!nodeConditionHolds(container)) continue;
    KUtils::Table<int32_t> children;
    document.getChildren(container, children);
    for (int32_t i = 0; i < children.count(); ++i) {
      const int32_t outcome = runAction(children[i], ui);
      // Only a failed payload file and unsplittable arguments fail the list.
      if (outcome != 0) result = outcome;
    }
    if (ui) ui->addProgressDetail(nullptr, true);
  }
  if (!found) log("WARNING: No <%s> tag found in installation.", element);
  return result;
}

// The value of one action goes to its ResultVariable; what it answers is
// its effect on the list's result.
int32_t Installer::runAction(int32_t node, InstallerUI* ui) {
  const PXML& document = *m_description;
  const PXMLNode& child = document.getNode(node);
  const char* tag = child.getName();
  if (!nodeConditionHolds(node)) return 0;
  uint32_t details = 0;
  if (const char* list = document.getAttribute(node, "Details")) {
    for (const std::string& item : splitText(list, ';')) {
      static constexpr std::pair<const char*, uint32_t> kItems[] = {
          {"NoExpansion", kNoExpansion}, {"NoPathCorrection", kNoPathCorrection}, {"Lowercase", kLowercase},
          {"Uppercase", kUppercase},     {"LessDebug", kLessDebug},               {"Recursive", kRecursive},
          {"AutoQuoteArguments", kAutoQuote}};
      if (item.empty()) continue;
      bool known = false;
      for (const auto& [name, bit] : kItems)
        if (strcasecmp(item.c_str(), name) == 0) {
          details |= bit;
          known = true;
        }
      if (!known) log("WARNING: Unrecognized details flag (%s) for tag %s", item.c_str(), tag);
    }
  }
  if (ui) {
    const std::string line = expandedAttribute(node, "Log");
    if (!line.empty()) ui->addProgressDetail(line.c_str(), true);
  }
  static constexpr const char* kActions[] = {"OpenDocument", "OpenURL",   "RunProgram", "RunProgramEx",
                                             "CopyFile",     "RenameFile", "Registry",   "RemoveFile",
                                             "RemoveDir",    "CreateFile", "ChangeOwner", "SetTelemetry"};
  int action = -1;
  for (int k = 0; k < int(std::size(kActions)); ++k)
    if (strcasecmp(tag, kActions[k]) == 0) action = k;
  if (action < 0) {
    log("WARNING: Unknown action (skipped): %s", tag);
    return 0;
  }
  const std::string_view name = kActions[action];
  uint32_t flags = 0;
  if (attributeHolds(node, "Wait")) flags |= RunFlags::kWait;
  if (attributeHolds(node, "AsRoot")) flags |= RunFlags::kAsRoot;
  if (attributeHolds(node, "Asynchronous")) flags |= RunFlags::kAsynchronous;
  const char* progressText = document.getAttribute(node, "ProgressUpdate");
  const uint32_t progressPeriod = progressText ? uint32_t(std::strtoul(progressText, nullptr, 10)) * 10 : 0;
  if (progressPeriod != 0) flags |= RunFlags::kProgressUpdate;
  if (document.getAttribute(node, "ErrorOutput") != nullptr && !attributeHolds(node, "ErrorOutput"))
    flags |= RunFlags::kNoErrorOutput;
  if (details & kAutoQuote) flags |= RunFlags::kAutoQuoteArguments;
  const char* text = child.getText();
  if (text == nullptr && name != "RunProgramEx" && name != "Registry") return 0;
  if (name == "OpenURL") details |= kNoPathCorrection;
  std::string target;
  if (text != nullptr) {
    target = (details & kNoExpansion) ? cutText(text, InstallerFileUtils::kMaxPathLength) : expandedText(node);
    if (!(details & kNoPathCorrection)) target = correctPath(target);
    if ((details & kLowercase) && (details & kUppercase)) {
      log("WARNING: Encountered Details attribute containing both Lowercase and Uppercase (tag: %s, child: %s)!",
          document.getNode(child.getParent()).getName(), tag);
    } else if (details & (kLowercase | kUppercase)) {
      for (char& c : target) c = char((details & kLowercase) ? std::tolower(uint8_t(c)) : std::toupper(uint8_t(c)));
    }
  }
  const bool hasWorkDir = document.getAttribute(node, "WorkDir") != nullptr;
  const std::string workDir = hasWorkDir ? correctPath(expandedAttribute(node, "WorkDir")) : "";
  std::vector<std::string> arguments;
  if (document.getAttribute(node, "Arguments") != nullptr) {
    const std::string expanded = expandedAttribute(node, "Arguments");
    if (!expanded.empty() && (flags & RunFlags::kAutoQuoteArguments)) {
      CommandLineSeparator::Arguments pieces;
      if (const ErrorCode error = CommandLineSeparator::separateSingle(expanded.c_str(), pieces)) {
        log("ERROR: Failed parsing expanded command line with error: %s (cmd: \"%s\")", error.toString().ptr(),
            expanded.c_str());
        return error.getErrorCode(0);
      }
      for (const KUtils::CharString& piece : pieces) arguments.emplace_back(piece.ptr());
    } else if (!expanded.empty()) {
      arguments.push_back(expanded);
    }
  }

  int32_t value = 0;
  int32_t listResult = 0;
  auto report = [&](const ErrorCode& error, const char* what) {
    const int32_t code = error ? error.getErrorCode(0) : 0;
    log("%s%s was %sstarted: (%d%s%s) \"%s%s%s\"", error ? "ERROR: " : "", what, error ? "NOT " : "", int(code),
        error ? " | " : "", error ? error.toString().ptr() : "", target.c_str(), arguments.empty() ? "" : " ",
        joined(arguments).c_str());
    return code;
  };
  if (name == "OpenDocument" || name == "OpenURL") {
    const ErrorCode error = runProgram(target.c_str(), {}, flags | RunFlags::kOpenWithShell, nullptr, ui, progressPeriod,
                                       nullptr, nullptr);
    value = error ? error.getErrorCode(0) : 0;
    log("%s%s was %sopened: (%d%s%s) \"%s\"", error ? "ERROR: " : "", name == "OpenURL" ? "URL" : "Document",
        error ? "NOT " : "", int(value), error ? " | " : "", error ? error.toString().ptr() : "", target.c_str());
  } else if (name == "RunProgram") {
    const char* outputVariable = document.getAttribute(node, "OutputVariable");
    const bool capture = outputVariable != nullptr && *outputVariable != '\0';
    if (capture) {
      if (!(flags & RunFlags::kWait) || (flags & RunFlags::kAsynchronous))
        log("WARNING: Capturing output in a variable in RunProgram tag requires the 'wait' flag and can not run "
            "asynchronously. It is implicitly added.");
      flags = (flags | RunFlags::kWait | RunFlags::kOutputVariable) & ~RunFlags::kAsynchronous;
    }
    std::string output;
    const ErrorCode error = runProgram(target.c_str(), arguments, flags, hasWorkDir ? workDir.c_str() : nullptr, ui,
                                       progressPeriod, capture ? &output : nullptr, nullptr);
    if ((details & kLessDebug) != 0) {
      value = error ? error.getErrorCode(0) : 0;
      log("%sRunProgram was %sstarted: (%d)", error ? "ERROR: " : "", error ? "NOT " : "", int(value));
    } else {
      value = report(error, "RunProgram");
    }
    if (capture) m_variables.setVariable(outputVariable, output.c_str());
  } else if (name == "RunProgramEx") {
    value = runProgramEx(node, arguments, flags, hasWorkDir ? workDir.c_str() : nullptr, ui, progressPeriod);
  } else if (name == "CopyFile") {
    const std::string dest = collapseSeparators(expandedAttribute(node, "Dest"));
    if (dest.empty()) {
      log("ERROR: Copy file without Dest attribute!");
      value = 1;
    } else {
      const bool ok = copyFile(target.c_str(), dest.c_str());
      log("%sAdditional copy %s: \"%s\"", ok ? "" : "ERROR: ", ok ? "" : "FAILED ", dest.c_str());
      value = ok ? 0 : 1;
    }
  } else if (name == "RenameFile") {
    if (document.getAttribute(node, "Dest") == nullptr) {
      log("ERROR: Rename file requires a 'Dest' attribute!");
    } else if (!entryExists(target)) {
      log("WARNING: Skipping rename of non-existing file: \"%s\"", target.c_str());
    } else {
      const std::string dest = correctPath(expandedAttribute(node, "Dest"));
      if (InstallerFileUtils::renameFile(target.c_str(), dest.c_str()) == 0) {
        log("Successful rename of file: \"%s\" to \"%s\"", target.c_str(), dest.c_str());
      } else {
        log("ERROR: Failed renaming of file: \"%s\" to \"%s\". Error: %s", target.c_str(), dest.c_str(),
            std::strerror(errno));
        value = 1;
      }
    }
  } else if (name == "Registry") {
    runRegistryActions(ui, node);
  } else if (name == "RemoveFile") {
    if (InstallerFileUtils::deleteFileUtf8(target.c_str()) == 0) {
      log("Additionally removed file : \"%s\"", target.c_str());
    } else if (entryExists(target)) {
      log("ERROR: Remove file could not remove file \"%s\"!", target.c_str());
      value = 1;
    } else {
      log("WARNING: Tried to remove a file that doesn't exist \"%s\".", target.c_str());
    }
  } else if (name == "RemoveDir") {
    int removed = 0;
    if (details & kRecursive) {
      removed = InstallerFileUtils::deleteFilesRecursive(target.c_str(), "*", true);
      if (removed > 0) InstallerFileUtils::removeDirectory(target.c_str());
    } else {
      // Links inside are removed as links, never followed.
      std::error_code error;
      struct stat st {};
      if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removed = int(std::filesystem::remove_all(target, error));
    }
    if (removed > 0) {
      log("Additionally removed dir : \"%s\"", target.c_str());
    } else if (entryExists(target)) {
      log("ERROR: Remove dir could not remove directories \"%s\"!", target.c_str());
      value = 1;
    } else {
      log("WARNING: Tried to remove a directory that doesn't exist \"%s\".", target.c_str());
    }
  } else if (name == "CreateFile") {
    if (document.getAttribute(node, "Dest") == nullptr) {
      log("ERROR: Create file without Dest attribute (alias: \"%s\")!", target.c_str());
    } else {
      const std::string dest = collapseSeparators(expandedAttribute(node, "Dest"));
      int mode = 0444;
      if (const char* modeText = document.getAttribute(node, "FileMod")) {
        char* end = nullptr;
        const long parsed = std::strtol(modeText, &end, 0);
        if (end == modeText || *end != '\0')
          log("WARNING: Failed to parse file modification - provided string: %s", modeText);
        else
          mode = int(parsed);
      }
      try {
        createFileFromAlias(target.c_str(), dest.c_str(), attributeHolds(node, "ExpandVarsInFile"),
                            attributeHolds(node, "StripExeExt"), mode);
        log("Created a file from alias(%s) : \"%s\" (0%o)", target.c_str(), dest.c_str(), unsigned(mode));
      } catch (const GenericError& error) {
        log("%s", error.getMessage());
        value = 1;
        listResult = 1;
      }
    }
  } else if (name == "ChangeOwner") {
    log("WARNING: Change file owner is NOT implemented on Windows!");
    value = -1;
  } else if (name == "SetTelemetry") {
    const char* anonymous = document.getAttribute(node, "AnonymousTelemetry");
    const char* personalized = document.getAttribute(node, "PersonalizedTelemetry");
    if (anonymous == nullptr || personalized == nullptr) {
      log("ERROR: AnonymousTelemetry and PersonalizedTelemetry are required in the SetTelemetry tag");
    } else {
      const bool anonymousOn = m_variables.evaluateCondition(anonymous) > 0;
      const bool personalizedOn = anonymousOn && m_variables.evaluateCondition(personalized) > 0;
      KUtils::TrackingService* service = KUtils::processTrackingService();
      PluginInterface* settings =
          service ? service->getInterface(KUtils::TrackingServicePersistentSettingsInterface::kId) : nullptr;
      if (settings == nullptr) {
        log("ERROR: Failed to obtain TrackingServicePersistentSettingsInterface");
      } else if (static_cast<KUtils::TrackerInterface*>(settings)->tracker().saveFeedbackLevels(anonymousOn,
                                                                                             personalizedOn) != 0) {
        log("ERROR: Failed to save the telemetry options");
      }
    }
  }
  if (const char* variable = document.getAttribute(node, "ResultVariable"); variable != nullptr && *variable != '\0')
    m_variables.setVariable(variable, std::to_string(std::abs(int64_t(value))).c_str());
  return listResult;
}
