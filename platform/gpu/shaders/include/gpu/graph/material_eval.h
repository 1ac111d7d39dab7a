#pragma once
// Material evaluation at a hit: from an instance's material code and the
// hit, the preview record the frame's path tracer shades with. It reads the
// scene's material bindings (space 0):
//   t21   s_mtls            composite material records, 60 bytes each
//   t22   s_mtlsExtraData   32-bit words: the composites' key tables
//   t23   s_brdfs           BRDF records, 1848 bytes each
//   t24   s_nodes           the shading graphs' node data stream
//   t170+ s_textures        the scene textures, by texture index, read
//                            with their records (t25) and mip feedback
//                            (u99) as gpu/textures/scene_texture_sampling.h says
//
// What it computes (a preview, not the full BRDF):
// - The code's tag picks the table: 4 a composite (index = material slot),
//   2 a BRDF (index = BRDF slot); any other tag, a slot past the table
//   sizes the caller gives, or a walk of more than kMaxMaterialSteps steps
//   in all gives the empty preview (all zero, opacity 0).
// - Composites are followed by kind, as the host resolves ids: multi-material
//   (1) by the hit's sub-material key (words 5-14 for keys 0-9, else its
//   extra-data table: single word 0 empty, dense (range, first, values) or
//   sparse (minus count, sorted keys, values), the base id for keys not
//   listed); two-sided (2) word 5 on the front face, word 6 on the back;
//   render stats (3) word 1 when the ray type's bit is set in word 5, else
//   the empty preview; override (5) words 5-9 by ray type (camera, GI,
//   reflection, refraction, shadow), the base (word 5) where one is none;
//   UVW select (4), material ID (7) and round edges (8) their base (word 1),
//   the outermost material ID giving its number (word 4) as `materialId`;
//   layered (6) its layers (words 5 .. 5 + count - 1), the first on top,
//   weighted by the BRDF slot in word 1: with the additive bit (flags bit
//   4) each by its weight w_j, else each over those below it, by w_j times
//   what the layers above it leave (the product of their 1 - w, per
//   channel); layer j's weight w_j is its value slot j's node in that
//   slot's graph where it has one (the textured weight with its opacity),
//   else by texture slot j's chain (times the slot's result multiplier, the
//   layer's opacity, when it has no texture); colours per channel, scalars
//   by the weight's mean; the first layer of some weight with a material
//   ID gives `materialId` (an outer material ID still wins); kind 0
//   gives the empty preview.
// - A texture slot's chain: without a texture its colour; with one, UV =
//   the hit's UV of the slot's channel (-1, or a channel value past the
//   hit's channels: the hit's default channel; else the record's channel
//   value) times the scale plus the offset, a sample of the texture at the
//   hit's footprint (its width times the channel's texture density and the
//   square root of the scales' product; none when the hit has no width or
//   the channel no texture density) with wrapping, or the slot's colour alone when the texture has nothing
//   to sample or the UV lies outside 0..1 on an axis the slot crops
//   (cropU 0x80, cropV 0x100: a decal, not tiled), the colour space (1: power by gamma, 2: sRGB to linear),
//   the channel (useAlpha: alpha, useIntensity: the mean, scalar: red, each
//   in all three), invert (1 - c), brightness and contrast ((c - 0.5) x
//   contrast + 0.5 + brightness), times the result multiplier, then mixed
//   over the slot's colour by its amount.
// - A BRDF's parameter k (0-18) is the result its value slot's node names
//   in the BRDF's main graph (word 0: the graph's first stream word), the
//   graph evaluated once per hit at the hit's default UV channel with the
//   node kernels of gpu/graph/shading_graph_eval.h; without a node, when the
//   graph cannot be evaluated, or for a shadow ray (which reads the opacity
//   alone), texture slot k's chain when that names a texture, else value
//   slot k's value.
// - A texture slot's flags word, bit by bit, as the conversion writes it
//   and these kernels read it: 0x3 the colour space (0 linear, 1 gamma, 2
//   sRGB, 3 as the file is encoded), 0x4 scalar (red), 0x8 invert the
//   texture (1 - c), 0x10 brightness and contrast, 0x20 use intensity (the
//   mean), 0x40 use alpha, 0x80 crop U, 0x100 crop V; on the opacity slot
//   (21) alone: 0x400 the material clips its opacity map
//   (`opacityClipped`), 0x800 the slot holds a transparency, so the opacity is 1
//   minus the slot's result, whether a texture, a graph node or the slot's
//   colour gives it (an emissive BRDF whose transparency is not inverted),
//   and 0x1000 the emission is not multiplied by the opacity
//   (`emissionUnmultiplied`).
// - The opacity, for every ray: the red of the main graph's result at the
//   record's opacity node (byte 1844, the result slot of a network texture
//   slot 21 holds no texture of; -1 none) where it names one and the graph
//   can be evaluated, else texture slot 21's chain; 1 minus that with the
//   slot's 0x800 bit. `opacityMapped` tells an opacity from a texture or a
//   node from a constant one.
// - The preview: diffuse = parameter 0 x chain 1 (its strength), emission =
//   parameter 2 x chain 3, reflection = parameter 4 x chain 5, reflection
//   glossiness = parameter 6, Fresnel IOR = parameter 7 (parameter 15 when
//   the record's IOR lock, flags bit 4, is set), metalness = parameter 8,
//   refraction = parameter 13, refraction glossiness = parameter 14, IOR =
//   parameter 15, opacity as above (red of each scalar); with a
//   translucency flag (bit 20 or 21) the diffuse tends to parameter 17 by
//   parameter 18 (clamped to 0..1), `plainDiffuse` keeping it untinted and
//   `subsurface` set; with a coat layer
//   (flags bit 1 and a `coatType`, byte 328, other than 0) the coat colour
//   = parameter 9, its amount = parameter 10, glossiness = parameter 11
//   and IOR = parameter 12 (none without: amount 0); from the flags word
//   (byte 308) the Fresnel switch (bit 3), refraction affecting shadows
//   (bit 7), roughness in place of glossiness (bit 11) and thin walls
//   (bit 22). A shadow ray reads the whole preview of a record with bit 7,
//   whose light it lets through (gpu/path/shadow_kernels.h). The normal map: the
//   colour of the bump graph's normal-map node (word 1720 of the graph at
//   word 1716) where the record has one, else texture slot 20's chain where
//   it names a texture, else none; its red and green map [0, 1] to [-1, 1],
//   blue likewise with the blue-to-Z bit (13) and as it stands without it,
//   then flip red (bit 14), flip green (bit 15), swap red and green (bit
//   16), the rotation (cosine and sine at byte 1728) of the tangent-plane
//   part, which the strength (byte 1724) scales. The bump: where the record
//   has a bump graph (word 1696) with its three nodes (words 1700-1708:
//   the height h, and h read with u, then v, moved by kBumpSamplingOffset),
//   the height's gradient (h_u - h, h_v - h) over that offset times the
//   bump amount (byte 1692), heights the red of a scalar bump (word 1712)
//   and the mean of a colour's channels otherwise. Without that graph, or
//   when it cannot be evaluated, the three heights are texture slot 19's
//   chain at the hit and at the hit's UVs moved by the offset along u, then
//   v, where the slot names a texture. `resolved` tells a
//   material from the empty preview, whatever its opacity. Layers sum
//   their colours by weight and their scalars by the weight's mean; the
//   switches of any layer hold; the first layer with a normal map or a bump
//   gives it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders {

inline constexpr UINT kMaterialRecordsRegister = 21;
inline constexpr UINT kMaterialExtraDataRegister = 22;
inline constexpr UINT kBRDFRecordsRegister = 23;
inline constexpr UINT kShadingNodesRegister = 24;
// The device's gradient-noise table (s_perlinNoiseArrs, "Perlin Noise
// Data"): kNoiseTableWords words, the layout ShadingEval::noiseTable reads.
inline constexpr UINT kNoiseTableRegister = 40;
inline constexpr UINT kSceneTexturesRegister = 170;
inline constexpr int kMaxMaterialSteps = 64;
inline constexpr int kMaxHitUVChannels = 8;
// Local result words one evaluation of a graph has.
inline constexpr size_t kGraphLocalWords = 1024;

// Byte offsets of the record fields read here.
namespace MaterialLayout {
inline constexpr UINT kMaterialSize = 60;
inline constexpr UINT kFlags = 0;
inline constexpr UINT kBaseId = 4;
inline constexpr UINT kExtraOffset = 8;
inline constexpr UINT kCount = 16;
inline constexpr UINT kSubIds = 20;

inline constexpr UINT kBRDFSize = 1848;
inline constexpr UINT kGraphId = 0;
inline constexpr UINT kValueSlots = 4;  // 16 bytes each: RGB, node
inline constexpr UINT kValueNode = 12;
inline constexpr UINT kTexSlots = 332;  // 60 bytes each
inline constexpr UINT kTexSlotSize = 60;
inline constexpr UINT kBRDFFlags = 308;
inline constexpr UINT kUVChannelValues = 1660;
inline constexpr UINT kOpacityNode = 1844;

// Of a texture slot.
inline constexpr UINT kSlotFlags = 0;
inline constexpr UINT kSlotColor = 4;
inline constexpr UINT kSlotAmount = 16;
inline constexpr UINT kSlotTexture = 20;
inline constexpr UINT kSlotMultiplier = 24;
inline constexpr UINT kSlotBrightness = 28;
inline constexpr UINT kSlotContrast = 32;
inline constexpr UINT kSlotGamma = 36;
inline constexpr UINT kSlotScale = 40;
inline constexpr UINT kSlotOffset = 48;
inline constexpr UINT kSlotUVChannel = 56;
}  // namespace MaterialLayout

enum MaterialRayType : uint32_t { kRayCamera = 0, kRayGI = 1, kRayReflection = 2, kRayRefraction = 3, kRayShadow = 4 };

struct MaterialHit {
  uint32_t materialCode = 0;
  uint32_t frontFace = 1;
  uint32_t rayType = kRayCamera;
  // The key a multi-material picks by: the face's material ID number, or
  // the object index where sub-materials are bound by object name.
  int32_t subMaterialKey = 0;
  // The index in `uv` of the geometry's default UV set, and UVs by map
  // channel number; bit n of `uvSets` marks `uv[n]` as holding map channel
  // n's coordinates (the default set is marked at its own index).
  uint32_t defaultChannel = 0;
  uint32_t uvSets = 1;
  float uv[kMaxHitUVChannels][2] = {};
  // Each channel's third coordinate (a colour primvar's blue), 0 where the
  // channel holds two.
  float w[kMaxHitUVChannels] = {};
  // What one sample covers: the ray cone's width at the hit over the cosine
  // of its incidence, in world units (negative: not known, and textures
  // are read at their finest resident level without feedback), and per
  // channel the texture coordinates per world unit of the hit triangle
  // (the square root of its UV area over its world area).
  float footprint = -1.0f;
  float uvDensity[kMaxHitUVChannels] = {};
  // The scene's animation time in seconds, which time-dependent nodes of
  // the material's graph follow (0 where the caller has none).
  float time = 0;
};

// The index in `hit.uv` a texture reading map channel `mapChannel` takes:
// that channel's own coordinates when the hit carries them, else the
// default set's. The default set is the geometry's first (usually map
// channel 1) and never has a slot of its own, so a generator naming it
// reads the default coordinates; so does one naming a channel the mesh
// lacks, or -1 (the default).
inline uint32_t hitUVIndex(const MaterialHit& hit, int32_t mapChannel) {
  if (mapChannel >= 0 && mapChannel < kMaxHitUVChannels && (hit.uvSets >> mapChannel & 1u) != 0) {
    return static_cast<uint32_t>(mapChannel);
  }
  return hit.defaultChannel < kMaxHitUVChannels ? hit.defaultChannel : 0;
}

struct MaterialPreview {
  float diffuse[3] = {};
  float emission[3] = {};
  float reflection[3] = {};
  float reflectionGlossiness = 0;
  float refraction[3] = {};
  float ior = 0;
  float opacity = 0;
  float reflectionIor = 0;
  float metalness = 0;
  float refractionGlossiness = 0;
  float coatColor[3] = {};
  float coatAmount = 0;
  float coatGlossiness = 0;
  float coatIor = 0;
  // The normal in the hit's tangent frame (tangent, bitangent, normal),
  // not of unit length, when `normalMapped`.
  std::array<float, 3> tangentNormal{0, 0, 1};
  // The bump height's derivatives along the hit's default u and v, in
  // scene units per unit of UV, when `bumped`.
  std::array<float, 2> heightGradient{};
  // The ID number of the outermost material ID wrapper on the way (0: none);
  // of a layered material without one, that of its first layer with some
  // weight at the hit that has one.
  int32_t materialId = 0;
  // The diffuse colour before a subsurface material's translucency tints it
  // (`diffuse` where the material has none), which shading with
  // subsurface scattering off takes.
  float plainDiffuse[3] = {};
  // The switches last, after the numbers: no padding lies between fields.
  bool fresnel = false;
  bool useRoughness = false;
  bool thinWalled = false;
  bool refractionAffectsShadows = false;
  bool normalMapped = false;
  bool bumped = false;
  // The diffuse colour is tinted by translucency (subsurface scattering).
  bool subsurface = false;
  // The opacity comes from a texture or a graph (an opacity map), and the
  // material asks for that map to be clipped, not drawn at random.
  bool opacityMapped = false;
  bool opacityClipped = false;
  // The emission is not multiplied by the opacity: where the opacity lets
  // a ray pass, the emission seen on the surface is divided by it.
  bool emissionUnmultiplied = false;
  bool resolved = false;

  // Member by member: the padding between the flags and the floats holds
  // whatever the storage held.
  friend bool operator==(const MaterialPreview&, const MaterialPreview&) = default;
};

// Records in the three tables; reads never pass them.
struct MaterialTableSizes {
  uint32_t materials = 0;
  uint32_t brdfs = 0;
  uint32_t extraWords = 0;
};

MaterialPreview evaluateMaterial(const Bindings& bindings, const MaterialTableSizes& sizes, const MaterialHit& hit);

// As evaluateMaterial for a hit that carries its keys alone (code, face
// side, ray type, time, sub-material key): `addCoordinates` completes it
// (UVs, footprint, densities) before an evaluation. Under a memo, a
// material whose preview for the same keys read none of the coordinates
// (it reached no texture and no graph) is given again without completing
// the hit or reading the tables.
MaterialPreview evaluateMaterialAt(const Bindings& bindings, const MaterialTableSizes& sizes, MaterialHit hit,
                                   const std::function<void(MaterialHit&)>& addCoordinates);

// While one is alive on a thread (the innermost, when they nest), the
// evaluations on that thread keep what reads nothing of the hit: the
// preview of each BRDF record that reads no texture and no graph node, for
// rays other than shadow rays, given again without reading the record; and
// for evaluateMaterialAt, the preview of each material and keys that read
// no coordinates. A kernel holds one while its rays run: the tables it
// reads do not change during a dispatch, and records are told apart by
// their place in memory.
class PreviewMemo {
 public:
  PreviewMemo();
  ~PreviewMemo();
  PreviewMemo(const PreviewMemo&) = delete;
  PreviewMemo& operator=(const PreviewMemo&) = delete;

  struct BRDFEntry {
    const BYTE* record = nullptr;  // the record's first byte; null while unused
    bool constant = false;         // whether `preview` serves every ray but shadow rays
    MaterialPreview preview;
  };
  struct MaterialEntry {
    bool used = false;
    const BYTE* materials = nullptr;  // the tables' first bytes
    const BYTE* brdfs = nullptr;
    MaterialHit keys;
    bool keyed = false;  // whether the walk read the sub-material key
    MaterialPreview preview;
  };
  // The entry that holds the record at `record` if any does (entries are
  // shared, the later replacing the earlier).
  BRDFEntry& brdfEntryFor(const BYTE* record);
  MaterialEntry& materialEntryFor(const MaterialHit& keys);

 private:
  static constexpr size_t kEntries = 16;
  std::array<BRDFEntry, kEntries> brdfs_{};
  std::array<MaterialEntry, kEntries> materials_{};
  PreviewMemo* outer_;
};

// A colour channel decoded from the sRGB transfer curve: c / 12.92 up to
// 0.04045, else ((c + 0.055) / 1.055)^2.4.
float srgbToLinear(float c);

// One graph of the bound node stream (t24) evaluated at points of their own,
// its part of the stream copied once: from the stream's start to the
// graph's end. Its noises read the gradient-noise table at t40 in place;
// a view there shorter than the table leaves them reading 0.
class BoundGraph {
 public:
  // The graph whose first word is `start` (-1: none).
  BoundGraph(const Bindings& bindings, int32_t start);
  // The graph's local results at `point` into `locals` (kGraphLocalWords);
  // false when there is no graph or it cannot be evaluated.
  bool evaluate(const ShadingPoint& point, std::vector<float>& locals) const;

 private:
  uint32_t word(UINT64 at) const;
  // One past the graph's end mark, found by its blocks' lengths (a block's
  // words may hold the mark's value); the stream's end when the blocks run
  // past it.
  UINT64 graphEnd(UINT64 at, UINT64 words) const;

  const Bindings& bindings_;
  std::vector<uint32_t> words_;
  const uint32_t* noiseTable_ = nullptr;
  int32_t start_ = -1;
};

// Reads a BRDF's parameters as evaluateMaterial does (the value slot's graph
// node, else texture slot k's chain, else the value), at points that carry
// their own coordinates: the point's uvw is UV channel 0 and the default,
// and its footprint the sample's width in those coordinates. The graph's
// part of the node stream is copied once, for all points read.
class BRDFParameterReader {
 public:
  BRDFParameterReader(const Bindings& bindings, const MaterialTableSizes& sizes, uint32_t slot);
  ~BRDFParameterReader();
  BRDFParameterReader(const BRDFParameterReader&) = delete;
  BRDFParameterReader& operator=(const BRDFParameterReader&) = delete;

  // Parameter k (0-18) at the point; none for a slot past the table.
  std::optional<gpu::float3> at(int k, const ShadingPoint& point) const;

 private:
  const Bindings& bindings_;
  MaterialTableSizes sizes_;
  uint32_t slot_;
  std::unique_ptr<BoundGraph> stream_;
};

}  // namespace gpu::shaders
