// Conversions, constants and pass-through ("dot") nodes: each hands its
// input to a renderer texture that gives it back, shaped by the node's kind.
// Conversions to a surface shader make a diffuse BRDF coloured by a
// signature texture over the input.

#include <cstring>

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

constexpr uint64_t kFloatToTex = 2009021002;
constexpr uint64_t kTexInt = 2012071250;
constexpr uint64_t kBRDFDiffuse = 2004101901;
constexpr uint64_t kTexMtlxSignature = 2678038040;

// Each pair maps a node input on the left to a parameter of the renderer plug-in on the right. The
// null pair ends the list, so a new pair has to go before it.
constexpr MtlxInputPair kInToTexture[] = {{"in", "texture"}, {nullptr, nullptr}};
constexpr MtlxInputPair kValueToTexture[] = {{"value", "texture"}, {nullptr, nullptr}};
constexpr MtlxInputPair kValueToInput[] = {{"value", "input"}, {nullptr, nullptr}};

struct Source {
  const char* name;
  int32_t kind;
};
constexpr Source kSources[] = {{"boolean", kMtlxBoolean}, {"color3", kMtlxColor3},   {"color4", kMtlxColor4},
                               {"float", kMtlxFloat},     {"integer", kMtlxInteger}, {"vector2", kMtlxVector2},
                               {"vector3", kMtlxVector3}, {"vector4", kMtlxVector4}};

// The kind of the value a convert-to-surfaceshader node stands for.
int32_t sourceKindOf(const char* typeName) {
  // The prefix is skipped without a check, so only names that begin with ND_convert_ may come in
  // here.
  const char* from = typeName + std::strlen("ND_convert_");
  for (const Source& s : kSources) {
    const size_t n = std::strlen(s.name);
    // The underscore test accepts a source only when it fills the whole part of the name: for
    // ND_convert_color4_surfaceshader six characters match and from[6] is an underscore, which
    // gives kMtlxColor4. That character is read only after n characters have matched, so the read
    // stays inside the string.
    if (std::strncmp(from, s.name, n) == 0 && from[n] == '_') return s.kind;
  }
  return kMtlxColor3;
}

// The value runs from the node's in to input on the signature helper, and from there to color_tex
// on the diffuse BRDF. The source kind is recovered from the plug-in's type name.
void buildSurfaceConversion(KeloMtlxPlugin& node, KeloSequenceData*) {
  KeloPlugin* signature = node.createHelperPlugin(kTexMtlxSignature, "sig");
  node.forwardColorInput(signature, "in", "input", AColor{}, 0);
  node.setHelperInt(signature, "signature", sourceKindOf(getPluginTypeName(&node)));
  node.connectHelperInput(node.implementation(), "color_tex", {signature});
}

}  // namespace

void addConversionNodes(MtlxNodeRegistry& registry) {
  const MtlxNodeSpec copy{kTexAColor, nullptr, kInToTexture};
  for (const char* pair :
       {"boolean_float", "color3_color4", "color3_vector3", "color4_color3", "color4_vector4", "float_color3",
        "float_color4", "float_vector2", "float_vector3", "float_vector4", "integer_float", "vector2_vector3",
        "vector3_color3", "vector3_vector2", "vector3_vector4", "vector4_color4", "vector4_vector3"}) {
    registry.add(std::string("ND_convert_") + pair, copy);
  }
  // The names come from the same table that sourceKindOf searches, so a source added to kSources
  // is both registered and recognised.
  for (const Source& s : kSources) {
    registry.add(std::string("ND_convert_") + s.name + "_surfaceshader",
                 {kBRDFDiffuse, nullptr, nullptr, MtlxNodeBase::Shader, buildSurfaceConversion});
  }

  // Float and integer constants use plug-ins of their own, which take the value as input; the
  // other types below go through kTexAColor.
  registry.add("ND_constant_float", {kFloatToTex, nullptr, kValueToInput, MtlxNodeBase::TextureFloat});
  registry.add("ND_constant_integer", {kTexInt, nullptr, kValueToInput, MtlxNodeBase::TextureInt});
  for (const char* type :
       {"boolean", "color3", "color4", "filename", "matrix33", "matrix44", "string", "vector2", "vector3", "vector4"}) {
    registry.add(std::string("ND_constant_") + type, {kTexAColor, nullptr, kValueToTexture});
  }

  for (const char* type : {"boolean", "color3", "color4", "filename", "float", "integer", "matrix33", "matrix44",
                           "string", "vector2", "vector3", "vector4"}) {
    registry.add(std::string("ND_dot_") + type, copy);
  }
  for (const char* type : {"displacementshader", "lightshader", "surfaceshader", "volumeshader"}) {
    registry.add(std::string("ND_dot_") + type, {kTexAColor, nullptr, kInToTexture, MtlxNodeBase::Shader});
  }
}

}  // namespace mtlx_private
