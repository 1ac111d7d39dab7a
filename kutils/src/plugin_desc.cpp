#include "kutils/plugin_desc.h"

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
