// Closures: add and multiply of BSDFs, EDFs and VDFs through the colour
// operation, their mixes through the renderer's mix, surface shaders scaled
// or mixed through a layered BRDF, and the unlit surface, an emitting BRDF.

#include <kutils/params/def_list_params.h>

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {


// The layered BRDF gets the connected shader and its weight: the connected
// weight texture, or a constant texture of the weight the node holds (the
// declared white when the scene set none), so a constant weight scales too.
void buildLayered(KeloMtlxPlugin& node, KeloSequenceData*) {
  auto* brdfs = new DefPluginListParam("brdfs");
  node.keepParam(brdfs);
  auto* weights = new DefPluginListParam("weights");
  node.keepParam(weights);
  if (KeloPlugin* shader = node.getParamLink("in1")) {
    brdfs->setObject(shader, nullptr, 0, 0.0);
    const char* output = nullptr;
    KeloPlugin* weight = node.getParamLink("in2", &output);
    if (!weight) {
      output = nullptr;
      weight = node.createHelperPlugin(kTexAColor, "weight");
      node.forwardInput(weight, "in2", "texture");
    }
    if (weight) weights->setObject(weight, output, 0, 0.0);
  }
  if (KeloPlugin* impl = node.implementation()) {
    impl->setParameter(brdfs);
    impl->setParameter(weights);
  }
}

}  // namespace

// Layers [fg, bg] weighted [mix, white], for a layered BRDF.
void buildMixLayers(KeloMtlxPlugin& node, KeloSequenceData*) {
  auto* brdfs = new DefPluginListParam("brdfs");
  node.keepParam(brdfs);
  auto* weights = new DefPluginListParam("weights");
  node.keepParam(weights);
  int layers = 0;
  if (KeloPlugin* fg = node.getParamLink("fg")) {
    brdfs->setObject(fg, nullptr, layers, 0.0);
    KeloPlugin* weight = nullptr;
    const char* output = nullptr;
    KeloPluginParameter* mix = node.getParameter("mix");
    if (!mix) {
      weight = node.createWhiteWeight();
    } else if (mix->getType(0, 0.0) == kParamPlugin || node.getParamLink("mix")) {
      weight = node.getParamLink("mix", &output);
      if (!weight) weight = node.createWhiteWeight();
    } else {
      weight = node.createHelperPlugin(kTexAColor, "weight");
      node.forwardInput(weight, "mix", "texture");
    }
    weights->setObject(weight, weight ? output : nullptr, layers++, 0.0);
  }
  if (KeloPlugin* bg = node.getParamLink("bg")) {
    brdfs->setObject(bg, nullptr, layers, 0.0);
    weights->setObject(node.createWhiteWeight(), nullptr, layers++, 0.0);
  }
  if (KeloPlugin* impl = node.implementation()) {
    impl->setParameter(brdfs);
    impl->setParameter(weights);
  }
}

constexpr MtlxInputPair kUnlitMap[] = {
    {"emission_color", "color"}, {"emission", "colorMultiplier"}, {"opacity", "transparency"}, {nullptr, nullptr}};

void addShaderMathNodes(MtlxNodeRegistry& registry) {
  for (const char* closure : {"bsdf", "edf", "vdf"}) {
    registry.add(std::string("ND_add_") + closure, {kTexAColorOp, "sum", kColorOperands, MtlxNodeBase::Shader});
    for (const char* weight : {"C", "F"}) {
      registry.add(std::string("ND_multiply_") + closure + weight,
                   {kTexAColorOp, "product", kColorOperands, MtlxNodeBase::Shader});
    }
  }
  registry.add("ND_multiply_surfaceshaderF", {kBRDFLayered, nullptr, nullptr, MtlxNodeBase::Shader, buildLayered});
  for (const char* kind : {"bsdf", "edf", "vdf", "displacementshader", "volumeshader"}) {
    registry.add(std::string("ND_mix_") + kind, {kTexMix, nullptr, kMixMap, MtlxNodeBase::Shader});
  }
  registry.add("ND_mix_surfaceshader", {kBRDFLayered, nullptr, nullptr, MtlxNodeBase::Shader, buildMixLayers});
  registry.add("ND_surface_unlit", {kBRDFLight, nullptr, kUnlitMap, MtlxNodeBase::Shader});
}

}  // namespace mtlx_private
