/*
 * Translates between plug-in type names, numeric kinds and display names. getBRDFKind looks a type
 * name up in a hash map built once from a constant table, and its result can go straight into
 * getMaterialKindName: "BRDFGGX" gives 4, which gives "Base Reflection". The two name functions
 * index fixed arrays by kind, so array order and kind numbers have to stay in step.
 */
#include "kind_names.h"

#include <array>

#include "kutils/containers/string_hash_map.h"

namespace kldx {

namespace {

struct BRDFKindRow {
  const char* pluginType;
  MaterialRecordKind kind;
};

using K = MaterialRecordKind;

// Several types may share one kind, so a kind can't be turned back into a type name. No row gives
// Unknown, which leaves 0 free to mean "not listed", and none gives MultiMaterialForestProEdge, so
// getBRDFKind doesn't return 22.
constexpr BRDFKindRow kBRDFKinds[] = {
    {"BRDFKeloMtl", K::Generic},
    {"BRDFLight", K::Emissive},
    {"LightMesh", K::Emissive},
    {"BRDFAlSurface", K::AlSurface},
    {"BRDFBlinn", K::BaseReflection},
    {"BRDFCookTorrance", K::BaseReflection},
    {"BRDFGGX", K::BaseReflection},
    {"BRDFMirror", K::BaseReflection},
    {"BRDFPhong", K::BaseReflection},
    {"BRDFWard", K::BaseReflection},
    {"BRDFDiffuse", K::BaseDiffuse},
    {"BRDFDiffuse_forSSS", K::BaseDiffuse},
    {"BRDFGlass", K::BaseGlass},
    {"BRDFGlassGlossy", K::BaseGlass},
    {"BRDFBump", K::Bump},
    {"BRDFCarPaint", K::CarPaint},
    {"BRDFCarPaint2", K::CarPaint},
    {"BRDFLayered", K::Layered},
    {"BRDFScatterVolume", K::ScatterVolume},
    {"BRDFSkinComplex", K::Skin},
    {"BRDFSSS", K::SubsurfaceScattering},
    {"BRDFSSS2", K::SubsurfaceScattering},
    {"BRDFSSS2Complex", K::SubsurfaceScattering},
    {"BRDFStochasticFlakes", K::StochasticFlakes},
    {"BRDFToonMtl", K::Toon},
    {"BSDFPointParticle", K::PointParticle},
    {"BRDFHair4", K::Hair},
    {"MtlSingleBRDF", K::SingleBRDF},
    {"Mtl2Sided", K::TwoSided},
    {"MtlMaterialID", K::MaterialID},
    {"MtlMulti", K::MultiMaterial},
    {"MtlOverride", K::Override},
    {"MtlRenderStats", K::RayTypeVisibility},
    {"MtlRoundEdges", K::RoundEdges},
    {"MtlSelectRE", K::SelectRenderElement},
    {"MtlUVWSelect", K::UVWSelect},
    {"MtlWrapper", K::Wrapper},
};
// Fails the build when a row is added or lost without updating the count.
static_assert(std::size(kBRDFKinds) == 37);

// Fills the map in its constructor, so that a single static object is complete before anyone can
// read it.
struct BRDFKindTable {
  BRDFKindTable() {
    for (const BRDFKindRow& row : kBRDFKinds) map.insert(row.pluginType, static_cast<int32_t>(row.kind));
  }
  KUtils::StringHashMap<int32_t> map;
};

// Filled once, on first use from any thread, and only read afterwards.
const KUtils::StringHashMap<int32_t>& brdfKindTable() {
  // The language guarantees that a local static is initialised once, with other threads waiting
  // until it is done.
  static const BRDFKindTable table;
  return table.map;
}

}  // namespace

const char* getObjectTypeName(int32_t kind) {
  static constexpr std::array<const char*, 9> kNames = {
      "Unknown", "Light", "Scatter", "Fur", "MultiMatte", "Decal", "Camera", "Clipper", "WaterSurface"};
  // Kind 0 and values out of range, such as -1 or 9, share the first entry.
  return kind >= 1 && kind < static_cast<int32_t>(kNames.size()) ? kNames[kind] : kNames[0];
}

const char* getMaterialKindName(int32_t kind) {
  // The position is the MaterialRecordKind value. The empty text at 17 holds the place of the
  // unused value; without it, "Single BRDF" and all later names would shift by one.
  static constexpr std::array<const char*, 29> kNames = {
      "Unknown",
      "Generic",
      "Emissive",
      "Al Surface",
      "Base Reflection",
      "Base Diffuse",
      "Base Glass",
      "Bump",
      "Car Paint",
      "Layered",
      "Scatter Volume",
      "Skin",
      "Subsurface Scattering",
      "Stochastic Flakes",
      "Toon",
      "Point Particle",
      "Hair",
      "",
      "Single BRDF",
      "2-Sided",
      "Material ID",
      "Multi Material",
      "Multi Material for Forest Pro Edge",
      "Override",
      "Ray Type Visibility",
      "Round Edges",
      "Select Render Element",
      "UVW Select",
      "Wrapper",
  };
  return kind >= 0 && kind < static_cast<int32_t>(kNames.size()) ? kNames[kind] : "";
}

// Names must match the table's text; an unlisted one gives 0 and isn't added to the map.
int32_t getBRDFKind(const char* pluginType) {
  if (!pluginType) return 0;
  const KUtils::StringHashMap<int32_t>& table = brdfKindTable();
  const auto it = table.find(pluginType);
  return it == table.end() ? 0 : it.value();
}

}  // namespace kldx
