#include "kutils/plugin_api/plugin_desc.h"

#include <cstring>

#include "kutils/storage/memory.h"

Plugin::~Plugin() { KUtils::Memory::release(name_); }

void Plugin::setPluginName(const char* name) {
  char* copy = nullptr;
  if (name) {
    const size_t size = std::strlen(name) + 1;
    copy = static_cast<char*>(KUtils::Memory::allocate(size));
    if (!copy) return;
    std::memcpy(copy, name, size);
  }
  KUtils::Memory::release(name_);
  name_ = copy;
}

namespace KUtils {

const char* getPluginTypeName(const Plugin* instance) {
  const PluginDesc* desc = instance ? instance->getPluginDesc() : nullptr;
  return desc ? desc->getName() : nullptr;
}

uint64_t getPluginTypeHandle(const Plugin* instance) {
  const PluginDesc* desc = instance ? instance->getPluginDesc() : nullptr;
  return desc ? desc->getPluginID() : 0;
}

}  // namespace KUtils
