#include "param_list_record.h"

#include <string_view>

namespace kelo {
namespace {

std::optional<std::string> copyText(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

const char* textOf(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

ParamListRecord* newParamListRecord() { return new ParamListRecord; }

void deleteParamListRecord(ParamListRecord* record) { delete record; }

int declareParam(ParamListRecord* record, const ParamDeclaration& declaration) {
  if (!record || !declaration.name) return -1;
  checkDeclarationFault();
  const int index = static_cast<int>(record->entries.size());
  ParamDefEntry& entry = record->entries.emplace_back();
  entry.name = declaration.name;
  entry.description = copyText(declaration.description);
  entry.meta = copyText(declaration.meta);
  entry.text = copyText(declaration.defaultValue.text);

  KUtils::KeloParamDef& def = entry.def;
  def.type = declaration.type;
  def.count = declaration.count;
  def.hasDefault = declaration.hasDefault;
  def.transformFlag = declaration.transformFlag;
  def.acceptedInterface = declaration.acceptedInterface;
  def.defaultValue = declaration.defaultValue;
  def.name = entry.name.c_str();
  def.description = textOf(entry.description);
  def.meta = textOf(entry.meta);
  def.defaultValue.text = textOf(entry.text);

  auto& names = def.isOutput() ? record->outputs : record->params;
  names.try_emplace(entry.name, index);
  return index;
}

int setParamAliases(ParamListRecord* record, const char* name, const char* aliases) {
  if (!record || !name || !aliases) return -1;
  const int index = findParamDefIndex(record, name);
  if (index < 0) return -1;
  auto& names = record->entries[index].def.isOutput() ? record->outputs : record->params;
  int added = 0;
  std::string_view rest(aliases);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(",;");
    std::string_view alias = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!alias.empty() && alias.front() == ' ') alias.remove_prefix(1);
    while (!alias.empty() && alias.back() == ' ') alias.remove_suffix(1);
    if (!alias.empty() && names.try_emplace(std::string(alias), index).second) {
      ++added;
      ParamDefEntry& entry = record->entries[index];
      entry.aliases = entry.aliases ? *entry.aliases + "," + std::string(alias) : std::string(alias);
      entry.def.aliases = entry.aliases->c_str();
    }
  }
  return added;
}

int findParamDefIndex(const ParamListRecord* record, const char* name) {
  if (!record || !name) return -1;
  const std::string_view key(name);
  if (auto it = record->params.find(key); it != record->params.end()) return it->second;
  if (auto it = record->outputs.find(key); it != record->outputs.end()) return it->second;
  return -1;
}

int getNumParamDefs(const ParamListRecord* record) {
  return record ? static_cast<int>(record->entries.size()) : 0;
}

const KUtils::KeloParamDef* getParamDef(const ParamListRecord* record, int index) {
  if (!record || index < 0 || index >= getNumParamDefs(record)) return nullptr;
  return &record->entries[index].def;
}

int registerParameters(ParamListRecord* record, KUtils::KeloPluginHostInterface* host, KUtils::KeloPluginDesc* desc) {
  if (!record) return 0;
  record->host = host;
  record->desc = desc;
  return getNumParamDefs(record);
}

KUtils::KeloPluginHostInterface* getRegisteredHost(const ParamListRecord* record) {
  return record ? record->host : nullptr;
}

}  // namespace kelo
