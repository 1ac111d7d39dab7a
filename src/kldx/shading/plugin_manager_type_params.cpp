/*
 * Answers lookups by plug-in type name, from the plug-in manager for parameter lists and from the
 * main-input table for texture inputs.
 */
#include "kldx/shading/plugin_manager_type_params.h"

#include <kelo/parameter_list.h>

#include "kldx/shading/texture_main_input.h"
#include "kutils/plugin_host/plugin_manager.h"

namespace kldx {

const KUtils::KeloParameterListDesc* PluginManagerTypeParams::paramListDesc(const char* typeName) const {
  PluginDesc* desc = manager_ && typeName ? manager_->getPluginDescByName(typeName) : nullptr;
  // The cast gives null both for a null desc and for a plug-in of another kind, so either ends as
  // a null list.
  const auto* keloDesc = dynamic_cast<const KUtils::KeloPluginDesc*>(desc);
  return keloDesc ? keloDesc->getParamListDesc() : nullptr;
}

std::array<const char*, 3> PluginManagerTypeParams::mainInputs(const char* typeName) const {
  const TextureMainInput row = findTextureMainInput(typeName);
  return {row.mainInput, row.secondInput, row.fallbackInput};
}

}  // namespace kldx
