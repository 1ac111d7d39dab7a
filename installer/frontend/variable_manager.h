#pragma once
// The installer variables of one installation: lookup of names (with the
// "?", "$", "alias/" and ":start:length" forms), expansion of "[NAME]"
// references in texts and of "$NAME" references in definitions, the
// condition language, definitions with their flags, recomputation of
// derived variables, and embedded installations' managers.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

class PConsole;

// Answers the predefined variables of the engine.
class PredefinedVariablesCallback {
 public:
  virtual ~PredefinedVariablesCallback() = default;
  // 2 when `name` is not predefined; otherwise the lookup result with the
  // value in `value`.
  virtual int getPredefinedVariable(const char* name, std::string& value) = 0;
};

struct VariableEntry {
  uint32_t flags = 0;
  std::string name;
  KUtils::CharString value;
  std::string definition;
  std::string defaultValue;
};

class VariableManager {
 public:
  // Entry flags (the keywords of the install description's Flags attribute).
  static constexpr uint32_t kRecalculate = 1u << 0;  // "recalculate"
  static constexpr uint32_t kVerbatim = 1u << 1;     // "verbatim"
  static constexpr uint32_t kTemporary = 1u << 2;    // "temporary"
  static constexpr uint32_t kSecret = 1u << 3;       // "secret": dumps print ********
  static constexpr uint32_t kKeepFlags = 1u << 16;   // request bit, never stored

  // Lookup results.
  static constexpr int kFoundEmbedded = 0;
  static constexpr int kComputed = 1;
  static constexpr int kNotFound = 2;
  static constexpr int kFoundStored = 3;
  static bool isStored(int result) { return result == kFoundEmbedded || result == kFoundStored; }

  // Limits of names and texts.
  static constexpr size_t kMaxName = 1023;
  static constexpr size_t kMaxDefinition = 1559;
  static constexpr size_t kMaxComputedValue = 6239;
  static constexpr size_t kMaxExpansionValue = 1559;
  static constexpr size_t kMaxDollarValue = 1023;

  VariableManager() = default;
  VariableManager(const VariableManager&) = delete;
  VariableManager& operator=(const VariableManager&) = delete;

  KUtils::ErrorCode init(const char* alias, PredefinedVariablesCallback* provider, PConsole* logger);
  KUtils::ErrorCode addEmbeddedVariableManager(VariableManager* manager);
  void assign(const VariableManager& other, PredefinedVariablesCallback* provider, PConsole* logger);
  void copyVariables(std::vector<VariableEntry>& table) const;
  const KUtils::CharString& alias() const { return m_alias; }

  int getVariable(const char* name, char* buffer, int size);
  int getVariableString(const char* name, KUtils::CharString& value);
  int getDefaultValue(const char* name, char* buffer, int size);

  int defineVariable(const char* name, const char* value, const char* definition, uint32_t flags,
                     const char* defaultValue);
  int setVariable(const char* name, const char* value) { return defineVariable(name, value, nullptr, kKeepFlags, nullptr); }
  int setDefaultValue(const char* name, const char* defaultValue) {
    return defineVariable(name, nullptr, nullptr, kKeepFlags, defaultValue);
  }
  int setFromAssignment(const char* text);
  int resetVariable(const char* name, int mode);
  void setAutoRefresh(bool on);
  void recalculateVariables(const VariableEntry* changed);

  // The number of bytes the whole expansion needs, terminator included (the
  // buffer holds what fits); 0 for an empty expression or, with
  // `failOnUndefined`, an undefined variable.
  int expandExpression(const char* expression, char* buffer, int size, bool failOnUndefined);
  int expandToString(const char* expression, KUtils::CharString& result, bool failOnUndefined);
  bool expandDollarReferences(const char* text, char* buffer, int size);
  // 1 true, 0 false, -1 error.
  int evaluateCondition(const char* condition);
  void dumpVariables();
  // The variable `name` is secret from now on, whatever later definitions
  // say (password fields bind their variables so).
  void markSecret(const char* name);

 private:
  int lookup(std::string_view name, std::string& value, VariableEntry* entry);
  int lookupSubstring(std::string_view name, std::string& value, VariableEntry* entry);
  int ownLookup(std::string_view name, std::string& value, VariableEntry* entry);
  VariableManager* embedded(std::string_view alias) const;
  std::string expand(std::string_view expression, bool failOnUndefined, bool& failed);
  bool expandDollar(std::string_view text, std::string& result);
  void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));

  mutable std::recursive_mutex m_lock;
  std::vector<VariableEntry> m_entries;  // in the order they were made
  std::unordered_map<std::string, size_t> m_index;
  std::unordered_set<std::string> m_secretNames;
  std::vector<VariableManager*> m_embedded;
  KUtils::CharString m_alias;
  PredefinedVariablesCallback* m_provider = nullptr;
  PConsole* m_logger = nullptr;
  bool m_autoRefresh = true;
};
