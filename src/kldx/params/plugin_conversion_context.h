#pragma once
// What plug-in scene conversion hands to the material, texture and
// shading-graph conversions for one scene, and the roles of the scene's
// services that those conversions reach through it.
#include <cstdint>
#include <memory>

#include "kutils/strings/charstring.h"

namespace KUtils {
class KeloPlugin;
struct ImageFileList;
}

namespace kldx {

struct ImageSequenceParams;
struct MtlxUnwrapContext;
struct ShadingAnimContext;

// Turns an asset's file name into the path to read.
class AssetPathResolution {
 public:
  // The path of the file; empty when it cannot be found.
  virtual KUtils::CharString resolve(const char* fileName) const = 0;
  // The image file list at a resolved path, loaded for the sequence
  // settings; null when it cannot be loaded or the resolver keeps none.
  // Shared: a resolver attached to another scene meanwhile forgets the
  // list without freeing it under its reader.
  virtual std::shared_ptr<const KUtils::ImageFileList> getImageFileList(const char* /*path*/,
                                                                       const ImageSequenceParams& /*params*/) const {
    return nullptr;
  }

 protected:
  ~AssetPathResolution() = default;
};

// The live-link record of which renderer plug-in stands behind which
// converted object; its implementer decides whether live link is on.
class PluginNodeRecording {
 public:
  // The plug-in became the texture in `slot`.
  virtual void recordTextureNode(const KUtils::KeloPlugin& plugin, int32_t slot) = 0;
  // The texture in `slot` is gone.
  virtual void forgetTextureNode(int32_t slot) = 0;
  // The plug-in became the material `id`.
  virtual void recordMaterialNode(const KUtils::KeloPlugin& /*plugin*/, int32_t /*id*/) {}
  // The plug-in became entry `entry` of the UVW-select generators, and that
  // entry is gone.
  virtual void recordUVWGeneratorNode(const KUtils::KeloPlugin& /*plugin*/, int32_t /*entry*/) {}
  virtual void forgetUVWGeneratorNode(int32_t /*entry*/) {}

 protected:
  ~PluginNodeRecording() = default;
};

struct PluginConversionContext {
  int32_t kind = 0;
  // The scene key and the asset key of the conversion.
  int32_t owner = -1;
  int32_t ownerSub = -1;
  const AssetPathResolution* pathResolver = nullptr;
  // Null: MaterialX wrapper nodes are not unwrapped.
  MtlxUnwrapContext* mtlxContext = nullptr;
  // Null while live link is off.
  PluginNodeRecording* liveLinkNodes = nullptr;
  // Where animated parameters are bound; null: nothing is.
  const ShadingAnimContext* animation = nullptr;
  float frameRate = 24.0f;
  int32_t defaultUVChannel = 0;
  bool registerSceneNames = false;
};

}  // namespace kldx
