// Geometry and time inputs: attributes, vertex colours, texture coordinates,
// the shading normal in a chosen space and the frame time, each read by a
// renderer texture that the node names its attribute, channel or output.

#include <cstring>

#include "mtlx_desc.h"
#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

constexpr uint64_t kTexUserColor = 2011052501;
constexpr uint64_t kTexUserScalar = 2011052601;
constexpr uint64_t kTexUserInteger = 2016041250;
constexpr uint64_t kTexMeshVertexColorChannel = 2009052202;

// The left name is the node's input, the right one a parameter of the user-attribute texture. The
// colour texture takes its default as default_color, the scalar and integer ones as default_value,
// which is why each node family has two tables.
constexpr MtlxInputPair kGeompropColor[] = {
    {"geomprop", "user_attribute"}, {"default_", "default_color"}, {nullptr, nullptr}};
constexpr MtlxInputPair kGeompropValue[] = {
    {"geomprop", "user_attribute"}, {"default_", "default_value"}, {nullptr, nullptr}};
constexpr MtlxInputPair kPrimvarColor[] = {
    {"varname", "user_attribute"}, {"fallback", "default_color"}, {nullptr, nullptr}};
constexpr MtlxInputPair kPrimvarValue[] = {
    {"varname", "user_attribute"}, {"fallback", "default_value"}, {nullptr, nullptr}};
constexpr MtlxInputPair kGeomcolor[] = {{"index", "channelIndex"}, {nullptr, nullptr}};
constexpr MtlxInputPair kTexcoord[] = {{"index", "uv_index"}, {nullptr, nullptr}};

// The sampler's normal in the space the scene names; other names keep the
// output chosen before.
class NormalNode final : public KeloMtlxTexture {
 public:
  NormalNode(MtlxNodeDesc* desc, int32_t kind) : KeloMtlxTexture(desc, kind, kTextureInterfaceId) {
    // Assigned before the parameter is bound, so space_ reads object until something else is
    // written to it.
    space_.assign("object");
    if (KeloParameterList* list = getParameterList()) list->setParamCache("space", &space_);
  }
  uint64_t getImplPluginType() const override { return kTexSampler; }

  // Builds no helper plug-in: the sampler already offers its normals as separate outputs, and the
  // method only points implOutput_ at the one that matches space.
  void buildHelperNetwork(KeloSequenceData*) override {
    const char* space = space_.ptr();
    const char* output = nullptr;
    // The comparisons are exact and case-sensitive. A null or unmatched string leaves output null,
    // and then no lookup is made.
    if (space && std::strcmp(space, "object") == 0) output = "normalObject";
    if (space && std::strcmp(space, "model") == 0) output = "normalCamera";
    if (space && std::strcmp(space, "world") == 0) output = "normal";
    KeloPlugin* impl = implementation();
    KeloParameterList* list = impl && output ? impl->getParameterList() : nullptr;
    PluginInterface* found = list ? list->getOutputParamCache(output, kTextureVectorInterfaceId) : nullptr;
    // Only an interface that passes the check replaces implOutput_, so a failed lookup keeps the
    // earlier output.
    if (isRealInterface(found)) implOutput_ = found;
  }

 private:
  CharString space_;
};

Plugin* makeNormal(MtlxNodeDesc* desc, int32_t kind) { return new NormalNode(desc, kind); }

}  // namespace

void addGeometryNodes(MtlxNodeRegistry& registry) {
  for (const char* type : {"boolean", "color3", "color4", "string", "vector2", "vector3", "vector4"}) {
    // One colour texture serves all these types, strings and booleans included; float and integer
    // use plug-ins of their own below.
    registry.add(std::string("ND_geompropvalue_") + type, {kTexUserColor, nullptr, kGeompropColor});
  }
  registry.add("ND_geompropvalue_float", {kTexUserScalar, nullptr, kGeompropValue, MtlxNodeBase::TextureFloat});
  registry.add("ND_geompropvalue_integer", {kTexUserInteger, nullptr, kGeompropValue, MtlxNodeBase::TextureInt});
  for (const char* type : {"boolean", "string", "vector2", "vector3", "vector4"}) {
    registry.add(std::string("ND_UsdPrimvarReader_") + type, {kTexUserColor, nullptr, kPrimvarColor});
  }
  registry.add("ND_UsdPrimvarReader_float", {kTexUserScalar, nullptr, kPrimvarValue, MtlxNodeBase::TextureFloat});
  registry.add("ND_UsdPrimvarReader_integer", {kTexUserInteger, nullptr, kPrimvarValue, MtlxNodeBase::TextureInt});
  for (const char* type : {"float", "color3", "color4"}) {
    registry.add(std::string("ND_geomcolor_") + type, {kTexMeshVertexColorChannel, nullptr, kGeomcolor});
  }
  for (const char* type : {"vector2", "vector3"}) {
    // The node's index goes to uv_index, and uvCoord names the sampler output to read, here as a
    // vector and not as a colour.
    registry.add(std::string("ND_texcoord_") + type, {kTexSampler, "uvCoord", kTexcoord, MtlxNodeBase::TextureVector});
  }
  MtlxNodeSpec normal;
  // With a factory set, the spec carries no plug-in id or input pairs: NormalNode names its
  // implementation itself in getImplPluginType.
  normal.make = makeNormal;
  registry.add("ND_normal_vector3", normal);
  for (const char* type : {"ND_frame_float", "ND_time_float"}) {
    // The pair list is null because these nodes forward no input; the value comes straight from
    // the sampler output.
    registry.add(type, {kTexSampler, "frame_time", nullptr, MtlxNodeBase::TextureFloat});
  }
}

}  // namespace mtlx_private
