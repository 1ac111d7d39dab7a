#include "machine/disk_space_evaluator.h"

#include <cstdio>

#include "installer_file_utils.h"
#include "variable_manager.h"

using KUtils::ErrorCode;

namespace {

constexpr size_t kMaxDiskCondition = 511;
constexpr size_t kMaxVariableName = 199;
constexpr size_t kMaxDiskPath = 1559;

using InstallerFileUtils::normalPath;

}  // namespace

void DiskSpaceEvaluator::addTrackedVariable(const char* name) {
  if (name != nullptr) m_destinations.try_emplace(name);
}

void DiskSpaceEvaluator::addFileSet(const char* condition) {
  m_fileSetConditions.push_back(std::string(condition ? condition : "").substr(0, kMaxDiskCondition));
}

int DiskSpaceEvaluator::addFile(const char* destination, int64_t size, const char* condition, int32_t fileSetIndex) {
  if (destination == nullptr || *destination == '\0') return -1;
  const std::string_view path(destination);
  const size_t open = path.find('[');
  if (open == std::string_view::npos) return -1;
  const size_t close = path.find(']', open + 1);
  if (close == std::string_view::npos || close - open - 1 > kMaxVariableName) return -1;
  const std::string name(path.substr(open + 1, close - open - 1));
  if (m_destinations.count(name) == 0) return -1;
  Entry entry;
  entry.fileSetIndex = fileSetIndex;
  entry.size = size;
  entry.condition = std::string(condition ? condition : "").substr(0, kMaxDiskCondition);
  entry.destinationVariable = name;
  entry.destination = std::string(path.substr(0, kMaxDiskPath));
  m_files.push_back(std::move(entry));
  const int32_t index = int32_t(m_files.size() - 1);
  addDependencies(m_files.back().condition, index);
  const std::string setCondition = fileSetIndex >= 0 && size_t(fileSetIndex) < m_fileSetConditions.size()
                                       ? m_fileSetConditions[size_t(fileSetIndex)]
                                       : std::string();
  addDependencies(setCondition, index);
  // Totals change only when a variable named by a condition changes, so a
  // file whose conditions name none is counted now, once.
  Entry& added = m_files.back();
  if (added.condition.find('[') == std::string::npos && setCondition.find('[') == std::string::npos) {
    auto holds = [&](const std::string& text) {
      return text.empty() || m_variables.evaluateCondition(text.c_str()) > 0;
    };
    added.counted = holds(added.condition) && holds(setCondition);
    if (added.counted) m_destinations[name].required += added.size;
  }
  return 0;
}

void DiskSpaceEvaluator::addDependencies(const std::string& text, int32_t file) {
  for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
    const size_t close = text.find(']', open + 1);
    if (close == std::string::npos) return;
    m_dependencies[text.substr(open + 1, std::min(close - open - 1, kMaxDiskCondition))].files.push_back(file);
    open = close;
  }
}

void DiskSpaceEvaluator::onVariableChanged(ErrorCode& out, const char* name, const char* value) {
  out = ErrorCode();
  if (name == nullptr) return;
  const std::string text = value ? value : "";
  if (const auto destination = m_destinations.find(name); destination != m_destinations.end()) {
    const std::string directory = normalPath(text.c_str());
    if (directory != destination->second.directory) destination->second.directory = directory;
    return;
  }
  const auto dependency = m_dependencies.find(name);
  if (dependency == m_dependencies.end()) return;
  if (dependency->second.hasValue && dependency->second.value == text) return;
  dependency->second.value = text;
  dependency->second.hasValue = true;
  auto holds = [&](const std::string& condition) {
    return condition.empty() || m_variables.evaluateCondition(condition.c_str()) > 0;
  };
  for (int32_t index : dependency->second.files) {
    Entry& file = m_files[size_t(index)];
    const std::string& setCondition = file.fileSetIndex >= 0 && size_t(file.fileSetIndex) < m_fileSetConditions.size()
                                          ? m_fileSetConditions[size_t(file.fileSetIndex)]
                                          : std::string();
    const int32_t counted = holds(file.condition) && holds(setCondition);
    if (counted == file.counted) continue;
    file.counted = counted;
    m_destinations[file.destinationVariable].required += counted ? file.size : -file.size;
  }
}

int DiskSpaceEvaluator::isWatchedVariable(const char* name) const {
  return name != nullptr && (m_destinations.count(name) != 0 || m_dependencies.count(name) != 0);
}

int64_t DiskSpaceEvaluator::requiredBytes(const char* name) const {
  const auto it = m_destinations.find(name ? name : "");
  return it == m_destinations.end() ? -1 : it->second.required;
}

void DiskSpaceEvaluator::evaluateDiskSpace(ErrorCode& out, const std::vector<KUtils::CharString>& destinationNames,
                                           std::vector<DiskSpaceResult>& results) {
  static constexpr const char* kWhere = "DiskSpaceEvaluator::evaluateDiskSpace";
  out = ErrorCode();
  results.clear();
  struct Row {
    KUtils::CharString directory;
    int64_t required;
    bool grouped = false;
  };
  std::vector<Row> rows;
  for (const KUtils::CharString& name : destinationNames) {
    const char* text = name.ptr() ? name.ptr() : "";
    const auto destination = m_destinations.find(text);
    if (destination == m_destinations.end()) {
      out = ErrorCode(kWhere, -1, "The destination variable \"%s\" is not from the tracked variables", text);
      return;
    }
    std::string directory = destination->second.directory;
    if (directory.empty()) {
      KUtils::CharString expanded;
      m_variables.expandToString(("[" + std::string(text) + "]").c_str(), expanded, false);
      directory = normalPath(expanded.ptr());
    }
    if (directory.empty()) {
      out = ErrorCode(kWhere, -1, "Could not get free disk space from an empty directory with variable name \"%s\"", text);
      return;
    }
    if (InstallerFileUtils::findExistingParent(directory.c_str()).length() == 0) {
      out = ErrorCode(kWhere, -1, "Could not get free disk space from invalid directory name \"%s\"", directory.c_str());
      return;
    }
    rows.push_back({KUtils::CharString(directory.c_str()), destination->second.required});
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].grouped) continue;
    KUtils::CharString directory = rows[i].directory;
    int64_t required = rows[i].required;
    for (size_t j = i + 1; j < rows.size(); ++j) {
      if (rows[j].grouped) continue;
      const KUtils::CharString root = InstallerFileUtils::commonRoot(directory, rows[j].directory);
      if (root.length() == 0) continue;
      rows[j].grouped = true;
      directory = root;
      required += rows[j].required;
    }
    if (required <= 0) continue;
    uint64_t free = 0;
    if (InstallerFileUtils::getDiskFreeSpace(directory.ptr(), &free)) {
      results.clear();
      out = ErrorCode(kWhere, -1, "Could not get the free disk space of \"%s\" directory", directory.ptr());
      return;
    }
    results.push_back({directory, required, int64_t(free)});
  }
}

KUtils::CharString formatByteSize(int64_t bytes) {
  static constexpr std::pair<int, const char*> kUnits[] = {{30, "GB"}, {20, "MB"}, {10, "KB"}};
  char text[32];
  for (const auto& [shift, unit] : kUnits) {
    if (bytes >= (int64_t(1) << shift)) {
      std::snprintf(text, sizeof text, "%.1lf %s", double(bytes) / double(int64_t(1) << shift), unit);
      return KUtils::CharString(text);
    }
  }
  std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(bytes), "B");
  return KUtils::CharString(text);
}
