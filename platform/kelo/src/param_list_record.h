#pragma once
// The core's record behind a parameter-list description.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Names are looked up as views, so that a lookup by a plug-in's text builds
// no string.
struct ParamNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};
using ParamNameIndex = std::unordered_map<std::string, int, ParamNameHash, std::equal_to<>>;

struct ParamListRecord {
  // A deque keeps the definitions' addresses stable while more are declared.
  std::deque<ParamDefEntry> entries;
  // Names and aliases of parameters, and those of outputs; the first
  // declaration of a name wins.
  ParamNameIndex params;
  ParamNameIndex outputs;
  KUtils::KeloPluginHostInterface* host = nullptr;
  KUtils::KeloPluginDesc* desc = nullptr;
};

}  // namespace kelo
