#pragma once
// Plug-in types for node registration: each named type gets a parameter list
// with the given names and, when given, main inputs.
#include <kelo/parameter_list.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "kldx/shading/plugin_type_params.h"

namespace kldx_test {

class FakePluginTypes final : public kldx::PluginTypeParams {
 public:
  // Declares `names` on the type in order, so that a name's index is its
  // position.
  void add(const std::string& type, std::initializer_list<const char*> names,
           std::array<const char*, 3> mainInputs = {}) {
    auto& list = lists_[type];
    list = std::make_unique<KUtils::KeloParameterListDesc>();
    for (const char* name : names) list->addParamInt(name, 0, -1, "");
    main_[type] = mainInputs;
  }
  const KUtils::KeloParameterListDesc* paramListDesc(const char* typeName) const override {
    const auto it = lists_.find(typeName);
    return it == lists_.end() ? nullptr : it->second.get();
  }
  std::array<const char*, 3> mainInputs(const char* typeName) const override {
    const auto it = main_.find(typeName);
    return it == main_.end() ? std::array<const char*, 3>{} : it->second;
  }

 private:
  std::map<std::string, std::unique_ptr<KUtils::KeloParameterListDesc>> lists_;
  std::map<std::string, std::array<const char*, 3>> main_;
};

}  // namespace kldx_test
