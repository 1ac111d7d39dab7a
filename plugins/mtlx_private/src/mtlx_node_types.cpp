/*
 * Turns the record of a node type into a plug-in instance. The registry fills itself once from the
 * node families; newNodePlugin then builds either the type's own class or a SpecNode, which
 * answers its base class from the record. A SpecNode keeps a reference to the record, so the
 * record must outlive it, as those in the static registry do until program exit.
 */
#include "mtlx_node_types.h"

#include <new>

#include "mtlx_desc.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

uint64_t nativeInterfaceOf(MtlxNodeBase base) {
  switch (base) {
    case MtlxNodeBase::TextureFloat:
      return kTextureFloatInterfaceId;
    case MtlxNodeBase::TextureVector:
      return kTextureVectorInterfaceId;
    case MtlxNodeBase::TextureInt:
      return kTextureIntInterfaceId;
    case MtlxNodeBase::Shader:
      return kKeloPluginInterfaceId;
    case MtlxNodeBase::Texture:
      break;
  }
  return kTextureInterfaceId;
}

// The answers every node class gives from its type's record.
template <class Base>
class SpecNode final : public Base {
 public:
  // The record's own table wins; the descriptor's defaults serve when it has none.
  template <class... Args>
  SpecNode(MtlxNodeDesc* desc, const MtlxNodeSpec& spec, Args... args)
      : Base(desc, args...), spec_(spec), fixed_(spec.fixed ? spec.fixed : desc->paramDefaults()) {}

  uint64_t getImplPluginType() const override { return spec_.implType; }
  const char* getImplOutputName() const override { return spec_.output; }
  const MtlxInputPair* getInputMap() const override { return spec_.inputs; }
  const MtlxParamDefault* getFixedParams() const override { return fixed_; }
  void buildHelperNetwork(KeloSequenceData* sequence) override {
    if (spec_.build) spec_.build(*this, sequence);
  }

 private:
  const MtlxNodeSpec& spec_;
  const MtlxParamDefault* fixed_;
};

}  // namespace

// add() assigns by name, so if two families register the same name, the one called later here
// wins.
MtlxNodeRegistry::MtlxNodeRegistry() {
  addArithmeticNodes(*this);
  addUnaryMathNodes(*this);
  addShaderMathNodes(*this);
  addAdjustmentNodes(*this);
  addRangeNodes(*this);
  addVectorNodes(*this);
  addColorNodes(*this);
  addConditionNodes(*this);
  addSignatureTexture(*this);
  addChannelNodes(*this);
  addConversionNodes(*this);
  addGeometryNodes(*this);
  addNoiseNodes(*this);
  addShapeNodes(*this);
  addDirectNodes(*this);
  addCompositeNodes(*this);
  addPatternNetworks(*this);
  addImageNodes(*this);
  addSurfaceNodes(*this);
}

uint64_t mtlxTypeId(const char* name) {
  static const std::unordered_map<std::string, uint64_t> ids = [] {
    std::unordered_map<std::string, uint64_t> byName;
    for (const MtlxDescRow& row : kDescRows) byName.emplace(row.name, row.typeId);
    return byName;
  }();
  auto found = ids.find(name);
  return found == ids.end() ? 0 : found->second;
}

// The returned pointer survives later additions, since unordered_map does not move its elements
// when it rehashes.
const MtlxNodeSpec* MtlxNodeRegistry::find(const char* name) const {
  auto found = specs_.find(name ? name : "");
  return found == specs_.end() ? nullptr : &found->second;
}

const MtlxNodeRegistry& nodeRegistry() {
  static const MtlxNodeRegistry registry;
  return registry;
}

// A maker in the record goes before the base, so such a record's other fields are not read here.
// ND_invert_float has no maker and base TextureFloat, so it becomes a texture SpecNode with the
// float interface id. Running out of memory gives null; other exceptions reach the caller.
Plugin* newNodePlugin(MtlxNodeDesc* desc, const MtlxNodeSpec& spec, int32_t outputKind) {
  try {
    if (spec.make) return spec.make(desc, outputKind);
    if (spec.base == MtlxNodeBase::Shader) return new SpecNode<KeloMtlxShader>(desc, spec);
    return new SpecNode<KeloMtlxTexture>(desc, spec, outputKind, nativeInterfaceOf(spec.base));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace mtlx_private
