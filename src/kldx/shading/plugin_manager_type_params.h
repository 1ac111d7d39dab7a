#pragma once
// The plug-in types the renderer's plug-in manager has loaded, as node
// registration asks for them.
#include "kldx/shading/plugin_type_params.h"

class PluginManager;

namespace kldx {

class PluginManagerTypeParams final : public PluginTypeParams {
 public:
  explicit PluginManagerTypeParams(PluginManager* manager) : manager_(manager) {}
  const KUtils::KeloParameterListDesc* paramListDesc(const char* typeName) const override;
  // The main, second and fallback inputs of the texture main-input table.
  std::array<const char*, 3> mainInputs(const char* typeName) const override;

 private:
  PluginManager* manager_;
};

}  // namespace kldx
