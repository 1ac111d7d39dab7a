#pragma once
// The core's record behind a parameter-list description.

#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "kelo/parameter_list.h"

namespace kelo {

// One definition with the storage of its texts.
struct ParamDefEntry {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> meta;
  std::optional<std::string> text;  // the string default
  std::optional<std::string> aliases;
  KUtils::KeloParamDef def;
};

// Throws std::bad_alloc when the countdown of failDeclarationAfter runs out.
void checkDeclarationFault();

struct ParamListRecord {
  // A deque keeps the definitions' addresses stable while more are declared.
  std::deque<ParamDefEntry> entries;
  // Names and aliases of parameters, and those of outputs; the first
  // declaration of a name wins.
  std::unordered_map<std::string, int> params;
  std::unordered_map<std::string, int> outputs;
  KUtils::KeloPluginHostInterface* host = nullptr;
  KUtils::KeloPluginDesc* desc = nullptr;
};

}  // namespace kelo
