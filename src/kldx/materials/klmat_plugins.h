#pragma once
// Material files into renderer plug-ins: each entry of a parsed material
// file becomes a plug-in of its type in a plug-in manager, with typed
// parameters made from the entry's values, so that the ordinary converters
// read them like the plug-ins of a parsed scene.
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/materials/klmat_document.h"
#include "kutils/errors/error_code.h"

class Plugin;
class PluginManager;

namespace KUtils {
class KeloPluginParameter;
}

namespace kldx {

// Owns the parameters made for material-file plug-ins. Plug-ins only point
// at their parameters, so it must outlive the plug-ins' use.
class KLMatParamFactory {
 public:
  // Takes `parameter` over; the parameter itself for the caller to set.
  template <class Param>
  Param* add(std::unique_ptr<Param> parameter) {
    Param* made = parameter.get();
    parameters_.push_back(std::move(parameter));
    return made;
  }
  // A text that lives as long as the factory (plug-in lists borrow their
  // output names).
  const char* keep(std::string text);
  size_t size() const { return parameters_.size(); }

 private:
  std::vector<std::unique_ptr<KUtils::KeloPluginParameter>> parameters_;
  std::deque<std::string> texts_;
};

// The plug-ins made for a document's entries, by instance name.
using KLMatPluginNames = std::unordered_map<std::string, Plugin*>;

// Parses `text` with `parser` and makes a plug-in in `manager` for every
// entry with a name and a type the manager knows, then copies each entry's
// parameters onto its plug-in; a "Node" gets the first `MtlMulti` as its
// material. The parser's error, or none.
KUtils::ErrorCode createPluginsFromKLMatString(KUtils::ErrorCode& error, KLMatParamFactory& factory,
                                               const std::string& text, PluginManager& manager,
                                               KLMatParsing& parser, const std::string& documentPath = {});

// Copies the parameters of entry `entryId` onto `target` by their value
// kinds; references name plug-ins of `names`.
void copyKLMatPluginParams(KLMatParamFactory& factory, Plugin& target, const KLMatPluginNames& names,
                           int32_t entryId, const KLMatDocument& document);

// Sets the texts of a string parameter on `target` as they stand: one
// string, or a string list for a list value.
void addKLMatStringParam(KLMatParamFactory& factory, Plugin& target, const std::string& name, uint32_t kind,
                         const std::vector<std::string>& values);

}  // namespace kldx
