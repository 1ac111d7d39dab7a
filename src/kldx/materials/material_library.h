#pragma once
// What the render hub and the render core hold of the GPU material manager:
// made with the device table, the name pool, the texture manager and the
// shading graphs; destroying it releases the GPU materials. The material
// manager implements it; tests implement it with fakes.

namespace kldx {

class PropertyList;
class SceneMaterials;

class MaterialLibrary {
 public:
  virtual ~MaterialLibrary() = default;
  // The renderer options the materials read.
  virtual void setRendererOptions(PropertyList* options) = 0;
  // The per-frame update of animated materials.
  virtual void updateAnimatedMaterials() = 0;
  // The same materials as the GPU scene reads them; null when the library
  // serves no scene.
  virtual SceneMaterials* sceneRole() { return nullptr; }
};

}  // namespace kldx
