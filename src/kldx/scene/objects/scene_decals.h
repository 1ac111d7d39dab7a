#pragma once
// The scene's part in decals: the shared procedural box "UnitDecalAABB"
// their instances stand on, made on first use in the load structures, the
// instances with their box records, and the material manager as decals use
// it for their mask materials.

#include <cstdint>
#include <optional>
#include <string>

#include "kldx/objects/decal.h"
#include "kldx/params/plugin_conversion_context.h"
#include "object_kind_context.h"

namespace kldx {

class AdvancedPathResolver;
struct SceneFileSettings;

class SceneDecals final : public DecalScene, public DecalMaterials {
 public:
  static constexpr const char* kUnitBoxName = "UnitDecalAABB";

  // The decals' include/exclude sets are the scene's `sets`; their scale
  // follows the file's units; masks set outside a load resolve through
  // `pathResolver`.
  SceneDecals(const ObjectKindContext& context, IncludeExcludeSets& sets, const SceneFileSettings& settings,
              const AdvancedPathResolver& pathResolver)
      : context_(context), sets_(sets), settings_(settings), pathResolver_(pathResolver) {}

  // DecalScene
  ObjectScene& objects() override;
  IncludeExcludeSets& includeExcludeSets() override;
  BLASWrapper* unitDecalBLAS(BLASBuildTable& toBuild) override;
  int32_t addDecalInstance(BLASWrapper* box, const KUtils::Transform& transform, uint32_t materialCode,
                           const InstanceAttributes& settings, const DecalRecord& record) override;
  void updateDecalInstance(int32_t instance, BLASWrapper* box, const KUtils::Transform& transform,
                           uint32_t materialCode, const DecalRecord& record) override;
  void waitForGpus() override;
  float sceneScale() const override;
  DecalMaterials& decalMaterials() override { return *this; }

  // DecalMaterials. Mask materials are converted in the load that reads
  // the decal (see LoadScope); textures are the scene's texture manager's
  // (none without one).
  int32_t addMaterialFromParam(RendererPlugin* plugin, const char* parameter, uint32_t conversionFlags,
                               const PropertyCopyContext& context) override;
  void changeMaterialUse(int32_t id, int delta) override;
  bool materialTextures(int32_t id, MaterialTextures& out) override;
  int32_t addTextureFromFile(const char* path) override;
  void retainTexture(int32_t slot) override;
  void releaseTexture(int32_t slot) override;
  bool textureSize(int32_t slot, int32_t& width, int32_t& height) override;
  std::string texturePath(int32_t slot) override;

  // The unit box while the load structures hold it; null before the first
  // decal and after the structures were cleared.
  BLASWrapper* unitBox() const;
  // Whether the unit box has instances (the dispatch constants say so).
  bool present() const;

  // The material conversion of the load that reads decals while it lives.
  class LoadScope {
   public:
    LoadScope(SceneDecals& decals, const PluginConversionContext& conversion) : decals_(decals) {
      decals_.conversion_ = conversion;
    }
    ~LoadScope() { decals_.conversion_.reset(); }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

   private:
    SceneDecals& decals_;
  };

 private:
  ObjectKindContext context_;
  IncludeExcludeSets& sets_;
  const SceneFileSettings& settings_;
  const AdvancedPathResolver& pathResolver_;
  std::optional<PluginConversionContext> conversion_;
  // The box is looked up again by id: a clear or a removal may have
  // released it.
  BLASWrapper* unitBox_ = nullptr;
  int32_t unitBoxId_ = -1;
};

}  // namespace kldx
