// A bitmap node's textures: the bitmap buffer's file or renderer bitmap
// becomes a texture slot of the texture manager, held by the graph, and the
// buffer's colour space, gamma and flags become the node's inputs.
#include <cstring>

#include "kldx/convert/plugin_queries.h"
#include "kldx/materials/texture_manager.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {

namespace {

void setBitmapInt(ShadingNode& node, const char* name, int32_t value) {
  if (ShadingNodeInput* input = node.findInput(name)) input->intValue = value;
}

void setBitmapFloat(ShadingNode& node, const char* name, float value) {
  if (ShadingNodeInput* input = node.findInput(name)) input->floats[0] = value;
}

}  // namespace

void ShadingNode::readBitmapParams(const RendererPlugin* plugin, ShadingConversionContext& context) {
  MtlxUnwrapContext* mtlx = context.converter ? context.converter->mtlxContext : nullptr;
  TextureHandle handle;
  RendererPlugin* buffer = readPluginParam(plugin, "bitmap", 0, nullptr, mtlx);
  if (buffer) {
    const int32_t colorSpace = readIntNamed(buffer, "color_space");
    const float gamma = readFloatNamed(buffer, "gamma");
    const KUtils::CharString rgbName = readStringParamByName(buffer, "rgb_color_space", 0, 0.0);
    colorInfo = {fullResolutionTextures, colorSpace, gamma};
    textureOptions.colorSpaceName = rgbName;
    if (isPluginType(buffer, "RawBitmapBuffer")) {
      if (context.textures && context.converter) {
        handle = context.textures->addTextureFromBitmapPlugin(buffer, *context.converter, colorInfo);
      }
    } else {
      // The file as named: frame sequences and tile sets are not resolved,
      // so a bitmap is one texture that does not change with the frame.
      const char* file = readStringParam(buffer, findParamIndex(buffer, "file"), 0, 0.0);
      bitmapFile = file ? file : "";
      if (!bitmapFile.empty()) {
        // The consumer's variant holds only for textures it reads directly.
        textureOptions = context.nonMainDepth == 0 ? context.textureOptions : TextureOptions{};
        textureOptions.colorSpaceName = rgbName;
        if (context.textures) {
          handle = context.textures->addTextureFromFile(
              bitmapFile.c_str(), context.converter ? context.converter->pathResolver : nullptr, colorInfo,
              &textureOptions);
        }
      }
    }
    // The graph keeps the reference the texture manager handed out.
    if (!handle.empty()) graph->textures.push_back(handle);
    setBitmapInt(*this, "bitmap_color_space", colorSpace);
    setBitmapFloat(*this, "bitmap_inv_gamma", 1.0f / gamma);
    setBitmapInt(*this, "bitmap_maya_compatible", readIntNamed(buffer, "maya_compatible") != 0 ? 1 : 0);
    setBitmapInt(*this, "allow_negative_colors", readIntNamed(buffer, "allow_negative_colors") != 0 ? 1 : 0);
  }
  setBitmapInt(*this, "bitmap_tex_id", handle.empty() ? -1 : handle.index);
  setBitmapInt(*this, "num_tiles_u", 0);
  setBitmapInt(*this, "num_tiles_v", 0);
  const bool forceAlpha =
      readIntNamed(plugin, "compatibility_with") == 0 && readIntNamed(plugin, "alpha_from_intensity") == 2;
  setBitmapInt(*this, "bitmap_force_alpha_to_one", forceAlpha ? 1 : 0);
}

}  // namespace kldx
