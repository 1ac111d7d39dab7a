#pragma once
// What the render hub holds of the shading-graph manager: its table of
// supported node types (one callable each in the ray-tracing pipeline) and
// the texture manager it is given once that exists. Destroying it frees the
// graphs. The shading-graph manager implements it; tests implement it with
// fakes.

namespace kldx {

class NodeTypeCallables;
class SceneShadingGraphs;
class TextureLibrary;

class ShadingGraphs {
 public:
  virtual ~ShadingGraphs() = default;
  virtual const NodeTypeCallables& nodeTypes() const = 0;
  virtual void setTextures(TextureLibrary* textures) = 0;
  // The same graphs as the GPU scene reads them; null when the library
  // serves no scene.
  virtual SceneShadingGraphs* sceneRole() { return nullptr; }
};

}  // namespace kldx
