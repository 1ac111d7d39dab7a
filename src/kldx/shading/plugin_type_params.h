#pragma once
// What node registration asks of the renderer's plug-in types: the parameter
// list of a type (null when no plug-in of that name is loaded) and its main
// texture inputs. The hub hands an adapter over its plug-in manager; tests
// give their own descriptions.
#include <array>

namespace KUtils {
class KeloParameterListDesc;
}

namespace kldx {

class PluginTypeParams {
 public:
  virtual ~PluginTypeParams() = default;
  virtual const KUtils::KeloParameterListDesc* paramListDesc(const char* typeName) const = 0;
  // Up to three parameter names, unused entries null.
  virtual std::array<const char*, 3> mainInputs(const char* typeName) const = 0;
};

}  // namespace kldx
