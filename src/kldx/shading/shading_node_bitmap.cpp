// A bitmap node's textures: the bitmap buffer's file or renderer bitmap
// becomes a texture slot of the texture manager, held by the graph, and the
// buffer's colour space, gamma and flags become the node's inputs.
#include <cstring>

#include "kldx/convert/plugin_queries.h"
#include "kldx/materials/texture_manager.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph_anim.h"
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

void ShadingNode::bindAnimatedFile(const RendererPlugin* buffer, ShadingConversionContext& context) {
  const ShadingAnimContext* anim = context.anim;
  if (!anim || anim->fixedFrame || !anim->binding.animated || !anim->sequences || !anim->params) return;
  // The registry reads the parameter and never changes the plug-in.
  AnimParamRecord* record = anim->params->registerParam(const_cast<RendererPlugin*>(buffer), "file", *anim->sequences,
                                                        anim->binding, kAnimString, nullptr, nullptr, -1, -1);
  if (!record || !record->sequence) return;
  hasAnimatedBitmap = true;
  graph->hasAnimatedTextures = true;
  record->sequence->setDestination(new ShadingGraphAnimDst(nullptr, *this));
  graph->addAnimSequence(*anim->sequences, record->sequence);
}

bool ShadingNode::updateBitmapTextures(const AssetPathResolution* pathResolver, int32_t) {
  if (!hasAnimatedBitmap) return false;
  TextureHandle handle;
  if (bitmapTextures && !bitmapFile.empty()) {
    handle = bitmapTextures->addTextureFromFile(bitmapFile.c_str(), pathResolver, colorInfo, &textureOptions);
  }
  if (!handle.empty()) graph->reloadableTextures.push_back(handle);
  const int32_t slot = handle.empty() ? -1 : handle.index;
  ShadingNodeInput* current = findInput("bitmap_tex_id");
  setBitmapInt(*this, "num_tiles_u", 0);
  setBitmapInt(*this, "num_tiles_v", 0);
  if (!current || current->intValue == slot) return false;
  current->intValue = slot;
  return true;
}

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
      // so only an animated file name changes the texture with the frame.
      const char* file = readStringParam(buffer, findParamIndex(buffer, "file"), 0, 0.0);
      bitmapFile = file ? file : "";
      bitmapTextures = context.textures;
      bindAnimatedFile(buffer, context);
      if (!bitmapFile.empty() || hasAnimatedBitmap) {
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
    if (!handle.empty()) (hasAnimatedBitmap ? graph->reloadableTextures : graph->textures).push_back(handle);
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
