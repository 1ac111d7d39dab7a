#pragma once
// The space the selected payload files need on each destination's volume:
// running totals per tracked destination variable, updated when a variable
// that a file's conditions name changes, grouped by volume on request.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

class VariableManager;

struct DiskSpaceResult {
  KUtils::CharString directory;
  int64_t required = 0;
  int64_t free = 0;
};

class DiskSpaceEvaluator {
 public:
  explicit DiskSpaceEvaluator(VariableManager& variables) : m_variables(variables) {}

  // A name already tracked stays as it is.
  void addTrackedVariable(const char* name);
  // The file set's condition; its position is the file-set index of its files.
  void addFileSet(const char* condition);
  // A file whose destination names a tracked variable in brackets; 0, or -1
  // when it is not added.
  int addFile(const char* destination, int64_t size, const char* condition, int32_t fileSetIndex);
  void onVariableChanged(KUtils::ErrorCode& out, const char* name, const char* value);
  // 1 when `name` is a tracked destination or files depend on it, else 0.
  int isWatchedVariable(const char* name) const;
  // Required and free bytes per volume of the named destinations.
  void evaluateDiskSpace(KUtils::ErrorCode& out, const std::vector<KUtils::CharString>& destinationNames,
                         std::vector<DiskSpaceResult>& results);
  // The required bytes of a tracked destination (-1 when not tracked).
  int64_t requiredBytes(const char* name) const;

 private:
  struct Entry {
    int32_t counted = 0;
    int32_t fileSetIndex = -1;
    int64_t size = -1;
    std::string condition;
    std::string destinationVariable;
    std::string destination;
  };
  struct Destination {
    std::string directory;
    int64_t required = 0;
  };
  struct Dependency {
    std::string value;
    bool hasValue = false;
    std::vector<int32_t> files;
  };
  void addDependencies(const std::string& text, int32_t file);

  VariableManager& m_variables;
  std::vector<Entry> m_files;
  std::vector<std::string> m_fileSetConditions;
  std::unordered_map<std::string, Destination> m_destinations;
  std::unordered_map<std::string, Dependency> m_dependencies;
};

// "1.5 KB", "1023 B": a byte count for display.
KUtils::CharString formatByteSize(int64_t bytes);
