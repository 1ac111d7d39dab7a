#pragma once
// The per-type answers of the node types, by type name: which plug-in does a
// node's work, which of its outputs the node reads, how the node's inputs feed
// it, and for compound types the step that builds the helper network. Node
// families add their types to the registry; a descriptor makes a node of its
// type's answers.

#include <string>
#include <unordered_map>

#include "mtlx_node.h"

namespace mtlx_private {

class MtlxNodeDesc;

// The interface through which a node reads its implementation, and the node
// base it is built on.
enum class MtlxNodeBase { Texture, TextureFloat, TextureVector, TextureInt, Shader };

using MtlxBuildFn = void (*)(KUtils::KeloMtlxPlugin& node, KUtils::KeloSequenceData* sequence);

struct MtlxNodeSpec {
  uint64_t implType = 0;
  const char* output = nullptr;
  const KUtils::MtlxInputPair* inputs = nullptr;
  MtlxNodeBase base = MtlxNodeBase::Texture;
  MtlxBuildFn build = nullptr;
  // Replaces the descriptor's fixed-parameter table when set.
  const MtlxParamDefault* fixed = nullptr;
  // Makes the node of a type with a class of its own; `outputKind` is the
  // type's (-1 outside the framework).
  Plugin* (*make)(MtlxNodeDesc* desc, int32_t outputKind) = nullptr;
};

class MtlxNodeRegistry {
 public:
  MtlxNodeRegistry();
  void add(const std::string& name, const MtlxNodeSpec& spec) { specs_[name] = spec; }
  const MtlxNodeSpec* find(const char* name) const;

 private:
  std::unordered_map<std::string, MtlxNodeSpec> specs_;
};

// Built on first use, read-only afterwards.
const MtlxNodeRegistry& nodeRegistry();

// The answers of a type with a class of its own.
inline MtlxNodeSpec classSpec(Plugin* (*make)(MtlxNodeDesc* desc, int32_t outputKind)) {
  MtlxNodeSpec spec;
  spec.make = make;
  return spec;
}

// Makes a `Node` of the type's output kind and the extra arguments.
template <class Node, auto... Args>
Plugin* makeNode(MtlxNodeDesc* desc, int32_t outputKind) {
  return new Node(desc, outputKind, Args...);
}

// Makes a `Node` outside the framework (no output kind).
template <class Node>
Plugin* makePlain(MtlxNodeDesc* desc, int32_t) {
  return new Node(desc);
}

// A node of the type's answers; `outputKind` is the type's output kind.
Plugin* newNodePlugin(MtlxNodeDesc* desc, const MtlxNodeSpec& spec, int32_t outputKind);

// The type id of a node type of this library by name, 0 for none.
uint64_t mtlxTypeId(const char* name);

// Operand maps shared by the operation families.
extern const KUtils::MtlxInputPair kFloatOperands[];  // in1, in2 to float_a, float_b
extern const KUtils::MtlxInputPair kColorOperands[];  // in1, in2 to color_a, color_b
// bg, fg, mix to a TexMix's color1, color2, mix_map.
inline constexpr KUtils::MtlxInputPair kMixMap[] = {
    {"bg", "color1"}, {"fg", "color2"}, {"mix", "mix_map"}, {nullptr, nullptr}};

// The node families.
void addArithmeticNodes(MtlxNodeRegistry& registry);
void addUnaryMathNodes(MtlxNodeRegistry& registry);
void addShaderMathNodes(MtlxNodeRegistry& registry);
void addAdjustmentNodes(MtlxNodeRegistry& registry);
void addRangeNodes(MtlxNodeRegistry& registry);
void addVectorNodes(MtlxNodeRegistry& registry);
void addColorNodes(MtlxNodeRegistry& registry);
void addConditionNodes(MtlxNodeRegistry& registry);
void addSignatureTexture(MtlxNodeRegistry& registry);
void addChannelNodes(MtlxNodeRegistry& registry);
void addConversionNodes(MtlxNodeRegistry& registry);
void addGeometryNodes(MtlxNodeRegistry& registry);
void addNoiseNodes(MtlxNodeRegistry& registry);
void addShapeNodes(MtlxNodeRegistry& registry);
void addDirectNodes(MtlxNodeRegistry& registry);
void addCompositeNodes(MtlxNodeRegistry& registry);
void addPatternNetworks(MtlxNodeRegistry& registry);
void addImageNodes(MtlxNodeRegistry& registry);
void addSurfaceNodes(MtlxNodeRegistry& registry);

}  // namespace mtlx_private
