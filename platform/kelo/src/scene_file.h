#pragma once
// The ".klscene" form: JSON with typed values (see scene_reader.cpp for the
// grammar). The reader checks and converts a whole text before anything is
// made; the writer reads plug-ins back through their parameter interface.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelo/param_value.h"
#include "kelo/parameter_list.h"
#include "kelo/scene.h"

namespace kelo {

inline constexpr int kSceneFormatVersion = 1;

struct ParsedEntry {
  PluginDesc* desc = nullptr;  // null for a type the manager does not know
  std::string type;
  std::optional<std::string> name;
  std::vector<std::unique_ptr<KUtils::FactoryParamValue>> params;
};

// What a declaration asks of a value: the stored element type (kParamList
// for any), whether links are accepted, and how many elements (-1 single,
// 0 any number, N exactly N). The reader holds values to it, and the writer
// writes each declared parameter in it, so that a written scene reads back.
struct ParamExpect {
  int32_t element = KUtils::kParamList;
  bool links = false;
  int count = -1;
  bool declared = false;
};

// What `def` asks; undeclared (any value) for null or a kind without a
// plain form.
ParamExpect expectOf(const KUtils::KeloParamDef* def);

struct SceneFault {
  int line = 0;
  std::string message;
};

// Converts the text; false with `fault` set when any part of it is bad.
// References carry their entry index (KeloValueRef::entry). Unknown types are
// reported to `progress` as warnings; types `filter` refuses get no
// descriptor, without a warning.
bool parseSceneText(const char* text, size_t size, PluginManager* manager, KUtils::ProgressCallback* progress,
                    KUtils::ScenePluginFilter* filter, std::vector<ParsedEntry>& entries, SceneFault& fault);

// The text of `plugins`, keys limited to [start, end]; a value with no key
// inside is written as its value at `time`. `generator` names the producer.
std::string writeSceneText(const std::vector<Plugin*>& plugins, const std::string& generator, double time,
                           double start, double end);

}  // namespace kelo
