#pragma once
// The material step of a scene load: every material plug-in of the renderer
// scene becomes a material of the material manager.
#include <cstdint>

#include "kldx/materials/material_manager.h"

namespace kldx {

class KeloPluginMap;

// What the loading scene does with the materials of the step.
class SceneMaterialLoading {
 public:
  // Empties the load's material table before the step fills it.
  virtual void clearLoadedMaterials() = 0;
  // The material a material-file plug-in names; the default id on failure.
  virtual int32_t loadKLMatMaterial(KUtils::KeloPlugin& plugin) = 0;
  // Appends a converted material to the load's material table.
  virtual void addLoadedMaterial(MaterialManager::MaterialEx& record) = 0;

 protected:
  ~SceneMaterialLoading() = default;
};

// Converts the scene's material plug-ins in the map's order; material-file
// plug-ins go to the scene, the others to the manager.
void loadMaterialPlugins(const KeloPluginMap& plugins, MaterialManager& manager,
                         const PluginConversionContext& context, SceneMaterialLoading& scene);

}  // namespace kldx
