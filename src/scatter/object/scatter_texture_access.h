#pragma once
// The maps that drive a scatter object: its density map and its
// translation, rotation and scale maps. The engine cannot evaluate scene
// textures, so each map is baked once into a float raster over the
// rectangle of mapping coordinates its targets cover, and evaluators read
// the nearest texel of that raster from the engine's worker threads.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kldx/scene/objects/scatter_object_kind.h"
#include "scatter/engine/engine_records.h"
#include "scatter/engine/shade_context.h"

namespace kldx {

// The order of the four slots of a scatter object.
enum class ScatterMapSlot : int32_t { Density = 0, Translation = 1, Rotation = 2, Scale = 3 };
inline constexpr int32_t kScatterMapSlots = 4;
inline constexpr int32_t kScatterBakeResolution = 1024;

// What a bitmap's UVW generator does to the coordinates before they pick
// a pixel, as the device's channel generator does: "uvw_transform", then
// "tex_transform", then a division by "coverage" per component; a
// component with its crop flag outside [0, 1] there leaves no valid uvw,
// and one with its wrap flag is then wrapped into [0, 1). Without a
// generator, nothing. Then the bitmap's own region, corner (u, v) and size
// (w, h): crop ("placement_type" 1) maps the whole uv into it, place (2)
// it onto the whole uv.
struct ScatterUVWPlacement {
  KUtils::Transform uvwTransform{KUtils::Matrix::identity(), {}};
  KUtils::Transform texTransform{KUtils::Matrix::identity(), {}};
  KUtils::Vector coverage{1, 1, 1};
  std::array<bool, 3> wrap{};
  std::array<bool, 3> crop{};
  int32_t regionType = 0;
  std::array<float, 4> region{0, 0, 1, 1};
};

// Places `p` by `placement` in place; false where the uvw is not valid.
bool placeUVW(const ScatterUVWPlacement& placement, KUtils::Vector& p);

// What a map is baked from: the scene's shading graph of the parameter,
// which holds its UVW generators and their transforms, baked on the device
// as the device shades it (bitmaps read from the device's textures). A
// bitmap texture whose graph the scene cannot make (a generator the device
// does not evaluate) is read on the CPU instead, from its file (empty when
// it names none), tiling, UVW generator and colour without a valid uvw.
struct ScatterMapSource {
  std::string textureName;
  bool bitmap = false;
  std::string bitmapFile;
  bool tileU = true;
  bool tileV = true;
  ScatterUVWPlacement placement;
  // The bitmap's "nouvw_color" where its generator crops the uvw away.
  std::array<float, 4> noUvwColor{0.5f, 0.5f, 0.5f, 1.0f};
  // Null where the scene could not make the graph.
  std::shared_ptr<const ScatterMapGraph> graph;
  bool present() const { return !textureName.empty(); }
};

// One map's bake slot. "Baked" exactly when `texels` holds elements; only
// then are the size and the ranges those of the raster.
struct ScatterTextureData {
  ScatterMapSource source;
  // Four floats per texel, rows of `rowPitch` floats. Shared with the
  // evaluators of the generation that reads it.
  std::shared_ptr<const std::vector<float>> texels;
  int32_t rowPitch = 0;
  int32_t width = kScatterBakeResolution;
  int32_t height = kScatterBakeResolution;
  float minU = 0, maxU = 1;
  float minV = 0, maxV = 1;
  // 1 for the density map, 0 for the transform maps.
  int32_t kind = 0;

  bool baked() const { return texels && !texels->empty(); }
  // Back to no raster at 1024 x 1024 over (0, 1, 0, 1), kind 0.
  void reset();
};

// The rectangle and size a bake covers.
struct ScatterBakeRequest {
  int32_t width = kScatterBakeResolution;
  int32_t height = kScatterBakeResolution;
  float minU = 0, maxU = 1;
  float minV = 0, maxV = 1;
  int32_t kind = 0;
};

// The nearest texel of (u, v): the column rounds (u - minU) / (maxU - minU)
// x (width - 1) to the nearest integer and is held to 0..width - 1 (a range
// of zero width takes column 0), the row likewise from v; null when the
// slot is not baked.
const float* lookupTexel(const ScatterTextureData& slot, float u, float v);

// Rasterises `image` over the request's rectangle: texel (col, row) holds
// the image's nearest pixel at the source's placement of (u, v, 0),
// u = minU + col / (width - 1) x (maxU - minU) and v likewise, wrapped into
// the unit square where the source tiles and held to its edge where it
// does not; the source's no-uvw colour where the placement leaves no valid
// uvw. Empty for an empty image.
std::vector<float> bakeMapImage(const ScatterMapImage& image, const ScatterMapSource& source,
                                const ScatterBakeRequest& request, int32_t& rowPitch);

// Reads one slot for the engine at the point of a target the shade context
// holds: channel 0 (planar coordinates) with planar mapping, channel 1
// (the geometry's) otherwise. The colour is the texel with alpha 1,
// (0, 0, 0, 1) without a texel; the float the texel's first value with
// weight 1, (1, 1) without one.
class ScatterTextureEvaluator final : public Harnel::IMapEvaluator {
 public:
  ScatterTextureEvaluator(const ScatterTextureData& slot, bool planarMapping);
  Harnel::AColor evaluateColor(const Harnel::IShadeContext& context) const override;
  std::array<float, 2> evaluateFloat(const Harnel::IShadeContext& context) const override;

 private:
  const float* texel(const Harnel::IShadeContext& context) const;

  // The slot's raster and ranges as they were when the evaluator was made,
  // without its source.
  ScatterTextureData slot_;
  bool planarMapping_;
};

// The map the engine reaches a slot through: each evaluator it makes reads
// the slot as it is then. The slot lives in the scatter object, which
// outlives the generation that holds the map.
class ScatterTextureHandler final : public Harnel::IMap {
 public:
  ScatterTextureHandler(const ScatterTextureData& slot, bool planarMapping)
      : slot_(slot), planarMapping_(planarMapping) {}
  Harnel::SharedPtr<const Harnel::IMapEvaluator> createEvaluator() const override;

 private:
  const ScatterTextureData& slot_;
  bool planarMapping_;
};

}  // namespace kldx
