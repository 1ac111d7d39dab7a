#pragma once
// Test-only stand-ins for the renderer's own operation types, computing what
// the nodes rely on them computing: colour and float operations, three floats
// to a colour. They are registered in place of the placeholders (which compute
// nothing) so node networks can be checked end to end. Never shipped.

#include <kelo/parameter_list.h>

#include <memory>
#include <vector>

namespace mtlx_test {

// One descriptor per reference type; `make` builds its instances.
class ReferenceDesc final : public KUtils::KeloPluginDesc {
 public:
  using Declare = void (*)(KUtils::KeloParameterListDesc& params);
  using Make = Plugin* (*)(ReferenceDesc* desc);
  ReferenceDesc(const char* name, uint64_t typeId, Declare declare, Make make);

  uint64_t getPluginID() const override { return typeId_; }
  Plugin* newPlugin(void*) override { return make_(this); }
  bool supportsInterface(uint64_t) const override { return true; }
  const char* getName() const override { return name_; }
  const char* getMetaInfo() const override { return ""; }
  const char* getAliases() const override { return nullptr; }

 private:
  const char* name_;
  uint64_t typeId_;
  Make make_;
  KUtils::KeloParameterListDesc params_;
};

// TexAColorOp, TexFloatOp, Float3ToAColor, BRDFLayered, TexAColor, TexClamp,
// TexMix, TexCondition2, TexAColorChannel, TexSampler and the 2-D and object
// UVW generators.
std::vector<std::unique_ptr<ReferenceDesc>> makeReferenceTypes();

}  // namespace mtlx_test
