// Add and multiply of closures: BSDFs, EDFs and VDFs through the colour
// operation, and a surface shader scaled by a weight through a layered BRDF.

#include <kutils/params/def_list_params.h>

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

constexpr uint64_t kBRDFLayered = 2005060703;

// The layered BRDF gets the connected shader and its weight: the connected
// weight texture, or a constant texture of the weight the node holds (the
// declared white when the scene set none).
void buildLayered(KeloMtlxPlugin& node, KeloSequenceData*) {
  auto* brdfs = new DefPluginListParam("brdfs");
  node.handOver(nullptr, brdfs);
  auto* weights = new DefPluginListParam("weights");
  node.handOver(nullptr, weights);
  if (KeloPlugin* shader = node.connectedPlugin("in1")) {
    brdfs->setObject(shader, nullptr, 0, 0.0);
    const char* output = nullptr;
    KeloPlugin* weight = node.connectedPlugin("in2", &output);
    if (!weight) {
      output = nullptr;
      weight = node.createHelperPlugin(kTexAColor, "white");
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

void addShaderMathNodes(MtlxNodeRegistry& registry) {
  for (const char* closure : {"bsdf", "edf", "vdf"}) {
    registry.add(std::string("ND_add_") + closure, {kTexAColorOp, "sum", kColorOperands, MtlxNodeBase::Shader});
    for (const char* weight : {"C", "F"}) {
      registry.add(std::string("ND_multiply_") + closure + weight,
                   {kTexAColorOp, "product", kColorOperands, MtlxNodeBase::Shader});
    }
  }
  registry.add("ND_multiply_surfaceshaderF", {kBRDFLayered, nullptr, nullptr, MtlxNodeBase::Shader, buildLayered});
}

}  // namespace mtlx_private
