// A bitmap node's textures: the bitmap buffer's file (a frame of a
// sequence, or a set of tiles) or renderer bitmap becomes texture slots of
// the texture manager, held by the graph, and the buffer's colour space,
// gamma and flags become the node's inputs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/params/plugin_queries.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph_anim.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {

namespace {

// An input the node's type lacks is skipped silently.
void setBitmapInt(ShadingNode& node, const char* name, int32_t value) {
  if (ShadingNodeInput* input = node.findInput(name)) input->intValue = value;
}

void setBitmapFloat(ShadingNode& node, const char* name, float value) {
  if (ShadingNodeInput* input = node.findInput(name)) input->floats[0] = value;
}

}  // namespace

// Does nothing unless the conversion has animated bindings and no fixed frame. Must run before the
// node asks for textures from files, because hasAnimatedBitmap decides which of the graph's lists
// keeps them.
void ShadingNode::bindAnimatedBitmap(const RendererPlugin* buffer, ShadingConversionContext& context) {
  const ShadingAnimContext* anim = context.anim;
  if (!anim || anim->fixedFrame || !anim->binding.animated || !anim->sequences || !anim->params) return;
  struct AnimatedBitmapParam {
    const char* name;
    int32_t valueType;
    // The integer setting a key value goes to; null for "file", which is a string and no member of
    // ImageSequenceParams.
    int32_t ImageSequenceParams::*field;
  };
  static constexpr AnimatedBitmapParam kAnimatedBitmapParams[] = {
      {"file", kAnimString, nullptr},
      {"frame_number", kAnimInt, &ImageSequenceParams::frameNumber},
      {"frame_offset", kAnimInt, &ImageSequenceParams::frameOffset},
      {"frame_sequence", kAnimInt, &ImageSequenceParams::frameSequence},
      {"ifl_start_frame", kAnimInt, &ImageSequenceParams::iflStartFrame}};
  for (const AnimatedBitmapParam& param : kAnimatedBitmapParams) {
    // The registry reads the parameter and never changes the plug-in.
    AnimParamRecord* record = anim->params->registerParam(const_cast<RendererPlugin*>(buffer), param.name,
                                                          *anim->sequences, anim->binding, param.valueType, nullptr,
                                                          nullptr, -1, -1);
    // Without a sequence the parameter is not bound, and it does not mark the node as animated.
    if (!record || !record->sequence) continue;
    hasAnimatedBitmap = true;
    graph->hasAnimatedTextures = true;
    ShadingGraphAnimDst* dst = graph->animDsts.acquire();
    dst->bind(nullptr, this, param.field);
    record->sequence->setDestination(dst);
    graph->addAnimSequence(*anim->sequences, record->sequence);
  }
}

// The texture slot of one file, its reference kept by the graph; -1 without
// a texture.
int32_t ShadingNode::acquireBitmapTexture(const char* file, const AssetPathResolution* pathResolver) {
  // Also the way out for nodes whose bitmapTextures was not set, such as those reading a
  // RawBitmapBuffer.
  if (!bitmapTextures || !file || !*file) return -1;
  const TextureHandle handle = bitmapTextures->addTextureFromFile(file, pathResolver, colorInfo, &textureOptions);
  if (handle.empty()) return -1;
  (hasAnimatedBitmap ? graph->reloadableTextures : graph->textures).push_back(handle);
  return handle.index;
}

// One slot per tile, row by row; the node reads them through -2.
void ShadingNode::setBitmapTiles(const SequenceFileInfo& info, const AssetPathResolution* pathResolver) {
  // A negative tile count is taken as 0, which leaves an empty list.
  const int32_t count = std::max(info.tilesU, 0) * std::max(info.tilesV, 0);
  // Grid places without a tile keep -1, the same value as a tile whose texture could not be had.
  std::vector<int32_t> slots(static_cast<size_t>(count), -1);
  for (const SequenceTile& tile : info.tiles) {
    const int32_t slot = acquireBitmapTexture(tile.file.ptr(), pathResolver);
    // With 4 tiles across, the tile at u 1, v 2 goes to entry 9. A tile's u and v must lie inside
    // the grid, as the list has no entries beyond it.
    slots[static_cast<size_t>(info.tilesU * tile.v + tile.u)] = slot;
  }
  if (ShadingNodeInput* ids = findInput("bitmap_tiled_tex_ids")) {
    ids->ints = std::move(slots);
    // Must equal the list's length: serialize reserves room by `count`, not by the size of `ints`.
    ids->count = count;
  }
  setBitmapInt(*this, "bitmap_tex_id", -2);
  setBitmapInt(*this, "num_tiles_u", info.tilesU);
  setBitmapInt(*this, "num_tiles_v", info.tilesV);
}

bool ShadingNode::updateBitmapTextures(const AssetPathResolution* pathResolver, int32_t frame) {
  if (!hasAnimatedBitmap) return false;
  // Has to be set before the path is resolved, since the frame is read from `sequence`.
  sequence.frame = frame;
  const SequenceFileInfo info = resolveSequenceFilePath(pathResolver, bitmapFile.c_str(), sequence);
  if (info.isTiled) {
    // A frame's tiles take new slots: the graph changed when any slot did.
    const ShadingNodeInput* before = findInput("bitmap_tiled_tex_ids");
    // A copy, because setBitmapTiles replaces the list in the input.
    const std::vector<int32_t> old = before ? before->ints : std::vector<int32_t>{};
    setBitmapTiles(info, pathResolver);
    const ShadingNodeInput* ids = findInput("bitmap_tiled_tex_ids");
    // A node type without the tile input is reported as changed, since there is nothing to
    // compare.
    return !ids || ids->ints != old;
  }
  const int32_t slot = acquireBitmapTexture(info.path.ptr(), pathResolver);
  // An earlier frame may have been tiled; its counts must not remain beside a single texture.
  setBitmapInt(*this, "num_tiles_u", 0);
  setBitmapInt(*this, "num_tiles_v", 0);
  ShadingNodeInput* current = findInput("bitmap_tex_id");
  // After a tiled frame the input holds -2, which differs from the -1 of a missing texture, so
  // that switch counts as a change.
  if (!current || current->intValue == slot) return false;
  current->intValue = slot;
  return true;
}

// Sets the colour settings first, because the texture requests below pass them on. A node without
// a buffer skips those steps but still gets its texture id, tile counts and alpha flag.
void ShadingNode::readBitmapParams(const RendererPlugin* plugin, ShadingConversionContext& context) {
  MtlxUnwrapContext* mtlx = context.converter ? context.converter->mtlxContext : nullptr;
  TextureHandle handle;
  bool tiled = false;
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
      const char* file = readStringParam(buffer, findParamIndex(buffer, "file"), 0, 0.0);
      // Kept for updateBitmapTextures, which resolves the file again for later frames.
      bitmapFile = file ? file : "";
      bitmapTextures = context.textures;
      const ShadingAnimContext* anim = context.anim;
      // Rounds to the nearest frame, halves upwards: a time of 11.6 gives 12 and 12.5 gives 13.
      sequence.frame = anim ? static_cast<int32_t>(std::floor(anim->time + 0.5)) : 0;
      readImageSequenceParams(sequence, buffer);
      const AssetPathResolution* pathResolver = context.converter ? context.converter->pathResolver : nullptr;
      const SequenceFileInfo info = resolveSequenceFilePath(pathResolver, bitmapFile.c_str(), sequence);
      // A file sequence can change with the frame without any animated parameter, so the flag is
      // set here as well as in bindAnimatedBitmap.
      if (info.isAnimated) {
        hasAnimatedBitmap = true;
        graph->hasAnimatedTextures = true;
      }
      bindAnimatedBitmap(buffer, context);
      if (info.tilesU * info.tilesV > 0) {
        // Tiles take the buffer's colour-space name alone.
        tiled = true;
        setBitmapTiles(info, pathResolver);
      } else if (info.path.length() > 0 || hasAnimatedBitmap) {
        // The consumer's variant holds only for textures it reads directly.
        textureOptions = context.nonMainDepth == 0 ? context.textureOptions : TextureOptions{};
        // The assignment above replaced the whole structure, so the name has to be set again.
        textureOptions.colorSpaceName = rgbName;
        if (context.textures) {
          // An animated bitmap gets here even with no path for this frame; a null path is passed
          // as an empty string.
          handle = context.textures->addTextureFromFile(info.path.ptr() ? info.path.ptr() : "", pathResolver,
                                                        colorInfo, &textureOptions);
        }
      }
    }
    // The graph keeps the reference the texture manager handed out.
    if (!handle.empty()) (hasAnimatedBitmap ? graph->reloadableTextures : graph->textures).push_back(handle);
    setBitmapInt(*this, "bitmap_color_space", colorSpace);
    // Stored as the reciprocal: a gamma of 2.0 becomes 0.5.
    setBitmapFloat(*this, "bitmap_inv_gamma", 1.0f / gamma);
    setBitmapInt(*this, "bitmap_maya_compatible", readIntNamed(buffer, "maya_compatible") != 0 ? 1 : 0);
    setBitmapInt(*this, "allow_negative_colors", readIntNamed(buffer, "allow_negative_colors") != 0 ? 1 : 0);
  }
  // setBitmapTiles has already written -2 and the grid's size, which these lines would overwrite.
  if (!tiled) {
    setBitmapInt(*this, "bitmap_tex_id", handle.empty() ? -1 : handle.index);
    setBitmapInt(*this, "num_tiles_u", 0);
    setBitmapInt(*this, "num_tiles_v", 0);
  }
  // Read from the bitmap plug-in itself, not from its buffer; both settings must match.
  const bool forceAlpha =
      readIntNamed(plugin, "compatibility_with") == 0 && readIntNamed(plugin, "alpha_from_intensity") == 2;
  setBitmapInt(*this, "bitmap_force_alpha_to_one", forceAlpha ? 1 : 0);
}

}  // namespace kldx
