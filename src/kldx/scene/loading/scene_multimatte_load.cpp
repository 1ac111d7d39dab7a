// Multimatte render channels as scene objects: one tree node each, under a
// group of their own in hierarchy mode.
#include "graph/kldx_graph.h"
#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/objects/transforms/transform_tree.h"

namespace kldx {

// A node is made for each channel first, because the converter attaches the matte object to it by
// id. In hierarchy mode the node goes under multiMatteGroupNode and also carries the plug-in's
// name; otherwise a mapped node is made.
void SceneConversion::loadMultiMattes(const KeloPluginMap& plugins, LoadContext& context) {
  PluginPtrTable channels;
  plugins.getAll(channels, "RenderChannelMultiMatte");
  scene_.steps.setupEmptyScene();
  for (RendererPlugin* channel : channels) {
    const KUtils::CharString name = readStringParamByName(channel, "name", 0, 0.0);
    const MovableUID node =
        scene_.settings.hierarchyMode
            ? scene_.tree.addNode(kIdentityTransform, {}, name, KUtils::CharString(channel->getPluginName()),
                                  scene_.records.multiMatteGroupNode, false, -1, Graph::kFlagExternal)
            : scene_.tree.addMappedNode(kIdentityTransform, {}, -1, name.ptr());
    // Without converters the nodes stay in the tree with no object. During loadKLScene a
    // ScopedNodeObjects fills this slot if the caller left it empty.
    if (scene_.roles.objectConverters) scene_.roles.objectConverters->loadMultiMatte(channel, node, context);
  }
}

}  // namespace kldx
