#include "kutils/params/def_list_params.h"

namespace KUtils {

PluginInterface* DefPluginListParam::getInterface(uint64_t id) const {
  auto* self = const_cast<DefPluginListParam*>(this);
  if (id == kSettableParamInterfaceId) return static_cast<KeloSettableParamInterface*>(self);
  if (id == kCloneableParamInterfaceId) return static_cast<KeloCloneableParamInterface*>(self);
  return KeloPluginParameter::getInterface(id);
}

PluginBase* DefPluginListParam::getObject(int index, double, const char** outputName) {
  if (outputName && index >= 0 && index < outputs_.count()) *outputName = outputs_[index];
  return index >= 0 && index < plugins_.count() ? plugins_[index] : nullptr;
}

void DefPluginListParam::setObject(PluginBase* plugin, const char* outputName, int index, double) {
  if (index >= 0 && index < plugins_.count()) {
    plugins_[index] = plugin;
    if (index < outputs_.count()) outputs_[index] = outputName;
    return;
  }
  plugins_.append(plugin);
  outputs_.append(outputName);
}

void DefPluginListParam::setCount(int count) {
  plugins_.setCount(count);
  outputs_.setCount(count);
  for (PluginBase*& plugin : plugins_) plugin = nullptr;
  for (const char*& output : outputs_) output = nullptr;
}

void DefPluginListParam::reserve(int count) {
  setTableCapacity(plugins_, count, 0);
  setTableCapacity(outputs_, count, 0);
}

KeloPluginParameter* DefPluginListParam::clone() {
  auto* copy = new DefPluginListParam(name_);
  copy->plugins_ = plugins_;
  copy->outputs_ = outputs_;
  copy->nesting_ = nesting_;
  return copy;
}

void DefStringListParam::clearFrom(int32_t first) {
  for (int32_t i = first; i < strings_.capacity(); ++i) strings_.data()[i].clear();
}

void DefStringListParam::setString(const char* text, int index, double) {
  if (index >= 0 && index < strings_.count()) {
    CharString& entry = strings_[index];
    if (!text) {
      entry.clear();
    } else if (text != entry.ptr()) {
      entry.assign(text);
    }
    return;
  }
  strings_.append(CharString(text));
}

void DefStringListParam::setStringList(const SharedArray<CharString>& list, double) {
  setCount(list.count());
  for (int32_t i = 0; i < list.count(); ++i) {
    if (list[i].ptr()) {
      strings_[i] = list[i];
    } else {
      strings_[i].clear();
    }
  }
}

void DefStringListParam::setCount(int count) {
  const int32_t old = strings_.count();
  strings_.setCount(count);
  // Entries that come back into use start empty.
  for (int32_t i = old; i < strings_.count(); ++i) strings_[i].clear();
  clearFrom(strings_.count());
}

void DefStringListParam::reserve(int count) {
  setTableCapacity(strings_, count, 0);
  clearFrom(0);
}

KeloPluginParameter* DefStringListParam::clone() {
  auto* copy = new DefStringListParam(name_, copyName_);
  copy->strings_ = strings_;  // each entry shares the source's string
  copy->flags_ = flags_;
  copy->nesting_ = nesting_;
  return copy;
}

}  // namespace KUtils
