#pragma once
// Shorthands of the compound nodes' network builders: helpers made by type
// id or by this library's node type name, node inputs fed to them, helper
// outputs linked, and pass-throughs of a colour input.

#include <string>

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

inline const KUtils::AColor kOne{{1, 1, 1}, 1};

class Wiring {
 public:
  explicit Wiring(KUtils::KeloMtlxPlugin& node) : node_(node) {}

  KUtils::KeloPlugin* helper(uint64_t typeId, const std::string& name) const {
    return node_.createHelperPlugin(typeId, name.c_str());
  }
  // A helper that is a node of this library.
  KUtils::KeloPlugin* node(const char* type, const std::string& name) const {
    return helper(mtlxTypeId(type), name);
  }
  KUtils::KeloPlugin* impl() const { return node_.implementation(); }

  // The node input feeds the helper parameter: its link, or its value (a
  // zero colour when the node lacks it).
  void input(KUtils::KeloPlugin* h, const char* param, const char* input) const {
    node_.forwardColorInput(h, input, param, KUtils::AColor{}, 0);
  }
  // The node input as it is, or a UVW generator for "texcoord" and
  // "position".
  void pass(KUtils::KeloPlugin* h, const char* param, const char* input) const { node_.forwardInput(h, input, param); }
  void link(KUtils::KeloPlugin* h, const char* param, KUtils::KeloPlugin* source, const char* output = nullptr) const {
    node_.connectHelperInput(h, param, {source, output});
  }
  void setInt(KUtils::KeloPlugin* h, const char* param, int v) const { node_.setHelperInt(h, param, v); }
  void setFloat(KUtils::KeloPlugin* h, const char* param, float v) const { node_.setHelperFloat(h, param, v); }
  void setColor(KUtils::KeloPlugin* h, const char* param, const KUtils::AColor& v) const {
    node_.setHelperAColor(h, param, v);
  }
  // A `TexAColorOp` whose `color_a` carries the node input, so that its
  // channel outputs split it.
  KUtils::KeloPlugin* passThrough(const std::string& name, const char* input) const {
    KUtils::KeloPlugin* h = helper(kTexAColorOp, name);
    this->input(h, "color_a", input);
    return h;
  }
  // A `TexFloatOp` of two helper outputs.
  KUtils::KeloPlugin* floatOp(const std::string& name, int mode, KUtils::PluginOutputRef a,
                              KUtils::PluginOutputRef b) const {
    return node_.createFloatOpHelper(name.c_str(), mode, a, b);
  }
  // The inverting helper of a helper output, named after the source's full
  // name and `label`.
  KUtils::KeloPlugin* invert(uint64_t typeId, KUtils::KeloPlugin* source, const char* output, const char* label) const {
    std::string name = source && source->getPluginName() ? source->getPluginName() : "";
    name += '|';
    name += label;
    name += "|invert";
    KUtils::KeloPlugin* h = helper(typeId, name);
    link(h, "texture", source, output);
    return h;
  }

  KUtils::KeloMtlxPlugin& owner() const { return node_; }

 private:
  KUtils::KeloMtlxPlugin& node_;
};

}  // namespace mtlx_private
