#include "console_fields.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/disk_space_evaluator.h"
#include "input_provider.h"
#include "installer.h"
#include "installer_file_utils.h"
#include "kutils/files/path_text.h"
#include "kutils/strings/text_helpers.h"
#include "text_utils.h"

namespace ConsoleInterface {

namespace {

constexpr int kTextSize = 1560;

// A condition that evaluates to 0 hides the field; an error shows it.
bool hidden(const FieldDescription& field, VariableManager& variables) {
  return variables.evaluateCondition(field.condition.c_str()) == 0;
}

std::string read(VariableManager& variables, const std::string& name, int size) {
  std::vector<char> buffer(size_t(size), '\0');
  variables.getVariable(name.c_str(), buffer.data(), size);
  return buffer.data();
}

std::string readDefault(VariableManager& variables, const std::string& name) {
  std::vector<char> buffer(kTextSize, '\0');
  variables.getDefaultValue(name.c_str(), buffer.data(), kTextSize);
  return buffer.data();
}

void writeNumber(VariableManager& variables, const std::string& name, int value) {
  variables.setVariable(name.c_str(), std::to_string(value).c_str());
}

// A whole decimal number, or nothing.
bool parseFieldDecimal(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  value = int(parsed);
  return true;
}

// The answer to a text question: what was typed, or the default once input
// was closed.
std::string askText(const FieldDescription& field, InputProvider& provider, const std::string& value,
                    const std::string& fallback, bool echo) {
  std::vector<char> answer(kTextSize, '\0');
  if (!provider.askText(field.label.c_str(), answer.data(), kTextSize, value.c_str(), fallback.c_str(), echo))
    return fallback;
  return answer.data();
}

int showList(const FieldDescription& field, InputProvider& provider, Installer& installer) {
  VariableManager& variables = *installer.getVariableManager();
  if (hidden(field, variables)) return 0;
  const std::string value = read(variables, field.variable, 512);
  std::vector<std::string> labels = field.content.empty() ? std::vector<std::string>{} : splitText(field.content, ';');
  const std::vector<std::string> descriptions =
      field.description.empty() ? std::vector<std::string>{} : splitText(field.description, ';');
  if (labels.size() >= descriptions.size()) {
    for (size_t i = 0; i < descriptions.size(); ++i) labels[i] += ": " + descriptions[i];
  }
  std::vector<bool> enabled(labels.size(), true);
  if (!field.enable.empty()) {
    const std::vector<std::string> conditions = splitText(field.enable, '|');
    for (size_t i = 0; i < conditions.size() && i < enabled.size(); ++i)
      enabled[i] = variables.evaluateCondition(conditions[i].c_str()) != 0;
  }
  int current = -1;
  if (int parsed = 0; parseFieldDecimal(value, parsed) && parsed >= 0 && size_t(parsed) < labels.size()) current = parsed;
  writeNumber(variables, field.variable, provider.askChoice(field.label.c_str(), current, labels, enabled));
  return 1;
}

}  // namespace

void cleanPath(std::string& path) {
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  KUtils::trimWhitespace(buffer.data());
  KUtils::setPathSeparators(buffer.data(), KUtils::kPathSeparator);
  path = buffer.data();
}

bool validateDirectoryPath(const char* path, int32_t flags) {
  if (path == nullptr || *path == '\0') return false;
  if ((flags & FieldDescription::kPathValidation) && !InstallerFileUtils::isValidPathText(path)) return false;
  if (flags & FieldDescription::kAccessCheck) {
    const KUtils::CharString folder = InstallerFileUtils::findExistingParent(path);
    if (folder.ptr() == nullptr || *folder.ptr() == '\0') return false;
    const auto access = InstallerFileUtils::directoryAccessCheck(folder.ptr());
    if (!access.hasValue() || !access.value()) return false;
  }
  return true;
}

int CheckboxField::show(const FieldDescription& field, InputProvider& provider, Installer& installer) {
  VariableManager& variables = *installer.getVariableManager();
  if (hidden(field, variables)) return 0;
  int current = -1;
  if (!parseFieldDecimal(read(variables, field.variable, 16), current) || current < -1 || current > 1) current = -1;
  writeNumber(variables, field.variable, provider.askYesNo(field.label.c_str(), current, "no", "yes", false, false));
  return 1;
}

int RadioField::show(const FieldDescription& field, InputProvider& provider, Installer& installer) {
  return showList(field, provider, installer);
}

int DropdownField::show(const FieldDescription& field, InputProvider& provider, Installer& installer) {
  return showList(field, provider, installer);
}

int PlainTextField::show(const FieldDescription& field, InputProvider& provider, Installer& installer) {
  VariableManager& variables = *installer.getVariableManager();
  if (hidden(field, variables)) return 0;
  std::string answer = askText(field, provider, read(variables, field.variable, kTextSize),
                               readDefault(variables, field.variable), true);
  std::vector<char> buffer(answer.begin(), answer.end());
  buffer.push_back('\0');
  KUtils::trimWhitespace(buffer.data());
  variables.setVariable(field.variable.c_str(), buffer.data());
  return 1;
}

int PasswordField::show(const FieldDescription& field, InputProvider& provider, Installer& installer) {
  VariableManager& variables = *installer.getVariableManager();
  if (hidden(field, variables)) return 0;
  // The typed secret never reaches a dump or an argument log.
  variables.markSecret(field.variable.c_str());
  const std::string answer = askText(field, provider, read(variables, field.variable, kTextSize),
                                     readDefault(variables, field.variable), false);
  variables.setVariable(field.variable.c_str(), answer.c_str());
  return 1;
}

int DirectoryField::show(const FieldDescription& field, InputProvider& provider, Installer& installer) {
  VariableManager& variables = *installer.getVariableManager();
  if (hidden(field, variables)) return 0;
  const std::string value = read(variables, field.variable, kTextSize);
  const std::string fallback = readDefault(variables, field.variable);
  std::string answer;
  for (;;) {
    answer = askText(field, provider, value, fallback, true);
    cleanPath(answer);
    if (validateDirectoryPath(answer.c_str(), field.details)) break;
    provider.showText(
        "The specified path FAILED validation - it is invalid or inaccessible path.\nPlease enter new path or restart "
        "process with elevated access.\n");
    if (!provider.isInteractive()) break;
  }
  variables.setVariable(field.variable.c_str(), answer.c_str());
  return 1;
}

int DiskSpaceField::show(const FieldDescription& field, InputProvider& provider, Installer& installer) {
  VariableManager& variables = *installer.getVariableManager();
  std::vector<KUtils::CharString> places;
  if (!field.content.empty()) {
    for (const std::string& place : splitText(field.content, ';'))
      if (!place.empty()) places.emplace_back(place.c_str());
  }
  if (places.empty() || hidden(field, variables)) return 0;
  std::vector<DiskSpaceResult> results;
  if (DiskSpaceEvaluator* evaluator = installer.getDiskSpaceTracker()) {
    KUtils::ErrorCode ignored;
    evaluator->evaluateDiskSpace(ignored, places, results);
  }
  std::string text;
  for (const DiskSpaceResult& result : results) {
    char line[2048];
    std::snprintf(line, sizeof line, "%s : Free space %s, Required space %s", result.directory.ptr() ? result.directory.ptr() : "",
                  formatByteSize(result.free).ptr(), formatByteSize(result.required).ptr());
    if (!text.empty()) text += '\n';
    text += line;
  }
  provider.showText(text.c_str());
  return 1;
}

}  // namespace ConsoleInterface
