// Multimatte render channels as scene objects: one tree node each, under a
// group of their own in hierarchy mode.
#include "graph/kldx_graph.h"
#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"

namespace kldx {

void SceneConversion::loadMultiMattes(const KeloPluginMap& plugins, LoadContext& context) {
  PluginPtrTable channels;
  plugins.getAll(channels, "RenderChannelMultiMatte");
  scene_.setupEmptyScene();
  for (RendererPlugin* channel : channels) {
    const KUtils::CharString name = readStringParamByName(channel, "name", 0, 0.0);
    const MovableUID node =
        scene_.hierarchyMode
            ? scene_.tree.addNode(kIdentityTransform, {}, name, KUtils::CharString(channel->getPluginName()),
                                  scene_.multiMatteGroupNode, false, -1, Graph::kFlagExternal)
            : scene_.tree.addMappedNode(kIdentityTransform, {}, -1, name.ptr());
    if (scene_.objectConverters) scene_.objectConverters->loadMultiMatte(channel, node, context);
  }
}

}  // namespace kldx
