// The hair-generation exports' kernels; what each computes is written in
// gpu/geometry/hair_generation_kernels.h.
#include "gpu/geometry/hair_generation_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "gpu/graph/material_eval.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "gpu/shader_math.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Grows hair strands on a mesh in four ray-generation kernels that pass their results on through
// one buffer of counts. The first clears the buffer, the second adds up candidate strands per
// face, the third counts per thread the candidates that pass the validity test, and the fourth
// writes those strands out. They must run in that order, because the later ones read sums left by
// the earlier ones. The buffer holds two sum trees, faces first and threads behind them, from
// which a thread finds its share of candidates and its first output position. Random draws depend
// only on face, strand and draw number, so with the same constants and textures the last two
// kernels agree on which strands exist.
constexpr UINT kHairParams = 136, kHairFaceList = 137, kHairAreaList = 138, kHairMtlIdList = 139;
constexpr UINT kHairVertices = 140, kHairTriangles = 141, kHairFaceMtlIds = 142, kHairTrees = 143;
constexpr UINT kHairOutputSpace = 3, kHairShardRegisters = 32;
// The order fixes the registers: an output's shard s sits at output * 32 + s in space 3, so
// kOutLengths (4) for shard 2 is register 130. The kernel's binding list is built from the same
// numbering, and kHairOutputCount must follow the enumerators.
enum HairOutput : UINT { kOutBoxes = 0, kOutPosAndDirs, kOutSegmentToStrand, kOutFirstSegment, kOutLengths, kOutUVWs };
constexpr UINT kHairOutputCount = 6;

// The constants of one dispatch, as the header lists them.
struct HairParams {
  // faces counts leaves of the face tree: entries of the face list when placement is 1, triangles
  // otherwise. floatsPerVertex and normalOffset are in floats, and a normalOffset of 0 means the
  // vertices carry no normals.
  UINT faces, faceLevels, threads, threadLevels, areaListLength, floatsPerVertex, normalOffset, uvDims;
  float3 tm[3], offset, normalRows[3];
  // placement 1 grows on listed faces and 2 on faces with matching material ids. distribution 0
  // gives a face hairsPerFace strands; other values go by area and hairsPerArea.
  UINT strandsPerShard, knots, fixedAreas, placement, distribution, hairsPerFace;
  float hairsPerArea;
  INT partMaterialId, placementMaterialId;
  UINT mtlIdListLength;
  float3 gravity;
  float thickness, length, bend, taper, lengthVar, dirVar, thicknessVar, gravityVar;
  bool curl;
  float curlRadius, curls, curlRadiusVar;
  // The fur's texture graph (-1: none) and the result slot of each texture
  // input, in the order of HairTexture.
  INT graph;
  std::array<INT, 8> textureSlots;
};

// The values index textureSlots, whose entries are read from consecutive constants, so reordering
// them would attach textures to the wrong inputs.
enum HairTexture : size_t {
  kBendDirectionTexture = 0,
  kInitialDirectionTexture,
  kLengthTexture,
  kThicknessTexture,
  kGravityTexture,
  kBendTexture,
  kDensityTexture,
  kCurlTexture
};

HairParams hairParamsOf(const Bindings& b) {
  const auto u = [&b](UINT at) { return b.constant<UINT>(kHairParams, at); };
  const auto f = [&b](UINT at) { return b.constant<float>(kHairParams, at); };
  const auto v = [&f](UINT at) { return float3{f(at), f(at + 4), f(at + 8)}; };
  HairParams p{};
  // Tree levels of 32-bit counts lie between 1 and 33 (whatever is bound).
  p.faces = u(0);
  p.faceLevels = std::clamp(u(4), 1u, 33u);
  p.threads = u(8);
  p.threadLevels = std::clamp(u(12), 1u, 33u);
  p.areaListLength = u(16);
  p.floatsPerVertex = u(20);
  p.normalOffset = u(24);
  // A root's UVW has three components, and this bound keeps the per-dimension loop inside it.
  p.uvDims = std::min(u(28), 3u);
  // Rows lie 16 bytes apart although a float3 takes 12, so tm is read at 32, 48 and 64.
  for (UINT i = 0; i < 3; ++i) {
    p.tm[i] = v(32 + 16 * i);
    p.normalRows[i] = v(96 + 16 * i);
  }
  p.offset = v(80);
  // Strand numbers are divided by this, so it may not be 0.
  p.strandsPerShard = std::max(u(152), 1u);
  // The lower bound keeps the divisions by knots - 1 defined; the upper one matches the 128-entry
  // arrays in generateStrands, so both must change together.
  p.knots = std::clamp(u(160), 2u, 128u);
  p.fixedAreas = u(164);
  p.placement = u(168);
  p.distribution = u(172);
  p.hairsPerFace = u(176);
  p.hairsPerArea = f(180);
  p.partMaterialId = static_cast<INT>(u(184));
  p.placementMaterialId = static_cast<INT>(u(188));
  p.mtlIdListLength = u(192);
  p.gravity = v(208);
  p.thickness = f(224);
  p.length = f(228);
  p.bend = f(232);
  p.taper = f(236);
  p.lengthVar = f(240);
  p.dirVar = f(244);
  p.thicknessVar = f(248);
  p.gravityVar = f(252);
  p.curl = u(256) != 0;
  p.curlRadius = f(260);
  p.curls = f(264);
  p.curlRadiusVar = f(268);
  p.graph = static_cast<INT>(u(272));
  for (UINT i = 0; i < 8; ++i) p.textureSlots[i] = static_cast<INT>(u(276 + 4 * i));
  return p;
}

// A random number in [0, 1) from three words (a 32-bit mix of each in turn).
float hairRandom(UINT face, UINT strand, UINT which) {
  // The third word separates the draws of one strand. Numbers 0 to 12 are taken, with 8 used for a
  // face's count and the others for its strands; reusing one would correlate two properties.
  UINT h = 0x9E3779B9u;
  for (const UINT w : {face, strand, which}) {
    h ^= w + 0x7F4A7C15u + (h << 6) + (h >> 2);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
  }
  // The top 24 bits fit a float exactly, so the largest result is 1 - 2^-24 and rounding cannot
  // produce 1.
  return static_cast<float>(h >> 8) * 0x1p-24f;
}

// Word `node` of level `level` in a tree of `levels` levels starting at `base`.
UINT64 treeWord(UINT64 base, UINT levels, UINT level, UINT64 node) {
  // Levels are stored leaves first, each half the size of the one before. With 3 levels the leaves
  // are words 0 to 3, their parents 4 and 5, and the root 6. The tree uses 2^levels - 1 words, so
  // another one can start at base + 2^levels.
  return base + (UINT64{1} << levels) - (UINT64{1} << (levels - level)) + node;
}

// Adds `count` to leaf `leaf` and every node above it.
void addToTree(const Bindings& b, UINT64 base, UINT levels, UINT64 leaf, UINT count) {
  // Threads share the upper nodes, hence the atomic adds. In a tree of 4 levels, leaf 5 updates
  // nodes 5, 2, 1 and 0, one per level.
  for (UINT level = 0; level < levels; ++level, leaf >>= 1) b.atomicAdd(kHairTrees, treeWord(base, levels, level, leaf), count);
}

// The sum of the leaves before `leaf`, walking down from the root.
UINT64 leavesBefore(const Bindings& b, UINT64 base, UINT levels, UINT64 leaf) {
  UINT64 sum = 0;
  // The root has no sibling, so the walk begins one level below it. With 3 levels and leaf 3, it
  // adds node 0 of level 1 (leaves 0 and 1) and then leaf 2. A one-level tree gives 0.
  for (UINT level = levels - 1; level-- > 0;) {
    const UINT64 node = leaf >> level;
    // A right child adds its left sibling.
    if (node & 1) sum += b.load<UINT>(kUav, kHairTrees, treeWord(base, levels, level, node - 1));
  }
  return sum;
}

class HairPart {
 public:
  HairPart(const Bindings& b, const HairParams& p)
      : b_(b), p_(p), triangles_(b.bufferElements(kSrv, kHairTriangles) / 3),
        perFaceIds_(b.bufferElements(kSrv, kHairFaceMtlIds) > 0) {}

  // The triangle leaf `leaf` grows on; false outside the part.
  bool faceOf(UINT64 leaf, UINT64& face) const {
    face = leaf;
    if (p_.placement == 1) {
      // Here the leaf is a position in the face list, and a negative entry stands for no face.
      const INT listed = b_.load<INT>(kSrv, kHairFaceList, leaf);
      if (listed < 0) return false;
      face = static_cast<UINT64>(listed);
    }
    return face < triangles_;
  }

  // The number of candidates on a leaf, before length and density are tested. Leaves outside the
  // part or with another material get 0, so the candidate walk passes over them.
  UINT strandCount(UINT64 leaf) const {
    UINT64 face = 0;
    if (!faceOf(leaf, face) || !placedByMaterial(face)) return 0;
    // Sharing the signed 32-bit maximum among the faces keeps the sum at the tree's root from
    // wrapping its 32-bit word.
    const double limit = 2147483647.0 / std::max(p_.faces, 1u);
    if (p_.distribution == 0) return static_cast<UINT>(std::min<double>(p_.hairsPerFace, limit));
    // Supplied areas are indexed by leaf, not by face. Leaves past the end of that list fall back
    // to the area measured in world space.
    const float area = p_.fixedAreas != 0 && leaf < p_.areaListLength ? b_.load<float>(kSrv, kHairAreaList, leaf)
                                                                        : worldArea(face);
    const double expected = std::clamp(static_cast<double>(p_.hairsPerArea) * area, 0.0, limit);
    const double whole = std::floor(expected);
    // The fraction becomes a chance of one more strand, so small faces still get their share on
    // average. An expected 3.75 gives 3 strands, or 4 when the draw is below 0.75.
    const float rounding = hairRandom(static_cast<UINT>(face), 0xFFFFFFFFu, 8);
    return static_cast<UINT>(whole) + (rounding < expected - whole ? 1u : 0u);
  }

  // Where strand k of a face starts: its point on the triangle (local and
  // world), its world normal and its UVW (0 without UVs, W random).
  struct Root {
    float3 local, world, normal, uvw;
  };
  Root root(UINT64 face, UINT k) const {
    const auto f = static_cast<UINT>(face);
    float u = hairRandom(f, k, 0), v = hairRandom(f, k, 1);
    // Two draws cover a square; folding its far half back gives points spread evenly over the
    // triangle. For example u = 0.8, v = 0.5 becomes 0.2 and 0.5, leaving w0 = 0.3.
    if (u + v > 1.0f) {
      u = 1.0f - u;
      v = 1.0f - v;
    }
    UINT corner[3];
    for (UINT c = 0; c < 3; ++c) corner[c] = static_cast<UINT>(b_.load<INT>(kSrv, kHairTriangles, 3 * face + c));
    const auto at = [&](UINT c, UINT offset) { return vertexVector(corner[c], offset); };
    const float w0 = 1.0f - u - v;
    Root r;
    r.local = at(0, 0) * w0 + at(1, 0) * u + at(2, 0) * v;
    r.world = p_.tm[0] * r.local.x + p_.tm[1] * r.local.y + p_.tm[2] * r.local.z + p_.offset;
    // Without vertex normals the face normal comes from the local edges, so it too has to go
    // through normalRows below.
    float3 normal = p_.normalOffset != 0 ? at(0, p_.normalOffset) * w0 + at(1, p_.normalOffset) * u +
                                               at(2, p_.normalOffset) * v
                                         : cross(at(1, 0) - at(0, 0), at(2, 0) - at(0, 0));
    normal = float3{dot(p_.normalRows[0], normal), dot(p_.normalRows[1], normal), dot(p_.normalRows[2], normal)};
    r.normal = safeNormalize(normal, float3{0, 0, 1});
    r.uvw = float3{0, 0, hairRandom(f, k, 7)};
    if (p_.uvDims > 0) {
      // UVs follow the normal's three floats, or the position's when there is no normal.
      const UINT uvOffset = p_.normalOffset != 0 ? p_.normalOffset + 3 : 3;
      for (UINT d = 0; d < p_.uvDims; ++d) {
        r.uvw[static_cast<int>(d)] = vertexFloat(corner[0], uvOffset + d) * w0 +
                                     vertexFloat(corner[1], uvOffset + d) * u + vertexFloat(corner[2], uvOffset + d) * v;
      }
      if (p_.uvDims < 3) r.uvw.z = hairRandom(f, k, 7);
    }
    return r;
  }

  // The fur's texture inputs at a root: each input's result (its first
  // three floats), or none where the fur has no such input or no graph.
  class Textures {
   public:
    // Keeps a reference to the constants, which must outlive this object. One instance serves many
    // strands, so the graph is bound once per thread.
    Textures(const Bindings& b, const HairParams& p) : p_(p) {
      if (p.graph >= 0) graph_ = std::make_unique<BoundGraph>(b, p.graph);
    }
    void readAt(const Root& r) {
      // Cleared first, so that a missing graph or failed evaluation cannot leave the previous
      // strand's results in use.
      ok_ = false;
      if (!graph_) return;
      ShadingPoint point;
      point.uvw = {r.uvw.x, r.uvw.y, r.uvw.z};
      point.position = {r.world.x, r.world.y, r.world.z};
      point.hasPosition = true;
      point.normal = {r.normal.x, r.normal.y, r.normal.z};
      ok_ = graph_->evaluate(point, locals_);
    }
    std::optional<float3> vector(HairTexture t) const {
      const INT slot = p_.textureSlots[t];
      // The slot needs three floats from its position on; a result array too short for that counts
      // as no input.
      if (!ok_ || slot < 0 || static_cast<size_t>(slot) + 3 > locals_.size()) return std::nullopt;
      const auto at = static_cast<size_t>(slot);
      return float3{locals_[at], locals_[at + 1], locals_[at + 2]};
    }
    // A scalar input's factor: 1 without the input.
    float factor(HairTexture t) const {
      const std::optional<float3> v = vector(t);
      return v ? v->x : 1.0f;
    }

   private:
    const HairParams& p_;
    std::unique_ptr<BoundGraph> graph_;
    std::vector<float> locals_;
    bool ok_ = false;
  };

  float strandLength(UINT64 face, UINT k, const Textures& t) const {
    // Variation shortens only: length 2, variation 0.5 and a draw of 0.4 give 2 * (1 - 0.2) = 1.6
    // before the texture factor.
    return p_.length * (1.0f - p_.lengthVar * hairRandom(static_cast<UINT>(face), k, 2)) * t.factor(kLengthTexture);
  }
  // Longer than 0, and kept by the density: a strand whose draw is not
  // below the density texture does not grow.
  bool valid(UINT64 face, UINT k, Textures& t) const {
    // Fills the texture results that strandLength, the density test and later strand() read, so it
    // must come first.
    if (p_.graph >= 0) t.readAt(root(face, k));
    // Draws lie below 1, so a density of 1 keeps every strand, 0 keeps none and 0.25 keeps about a
    // quarter.
    return strandLength(face, k, t) > 0.0f &&
           (!t.vector(kDensityTexture) || hairRandom(static_cast<UINT>(face), k, 12) < t.factor(kDensityTexture));
  }

  // One strand: its knots (position, radius) and its UVW; false when it is
  // not valid.
  bool strand(UINT64 face, UINT k, Textures& t, float3* positions, float* radii, float3& uvw) const {
    // Besides rejecting the strand, this call loads its texture results into t, which the rest of
    // the method depends on.
    if (!valid(face, k, t)) return false;
    const auto f = static_cast<UINT>(face);
    const float len = strandLength(face, k, t);
    const Root r = root(face, k);
    const float3& normal = r.normal;
    // A direction texture turns the strand's start away from the normal.
    const std::optional<float3> direction = t.vector(kInitialDirectionTexture);
    const float3 start = direction ? safeNormalize(*direction, normal) : normal;

    const float3 spread{2.0f * hairRandom(f, k, 9) - 1.0f, 2.0f * hairRandom(f, k, 10) - 1.0f,
                        2.0f * hairRandom(f, k, 11) - 1.0f};
    // The spread is a random offset in a cube of half-width dirVar. If it cancels the start
    // direction, the strand keeps that direction.
    const float3 initial = safeNormalize(start + spread * p_.dirVar, start);
    const float rootRadius =
        0.5f * p_.thickness * (1.0f - p_.thicknessVar * hairRandom(f, k, 3)) * t.factor(kThicknessTexture);
    // A bend direction texture points gravity its way, its strength kept.
    float3 pull = p_.gravity;
    if (const std::optional<float3> bendDirection = t.vector(kBendDirectionTexture)) {
      // A zero direction falls back to a zero vector, which leaves the strand without pull.
      pull = safeNormalize(*bendDirection, float3{0, 0, 0}) * length(p_.gravity);
    }
    const float3 gravity =
        pull * ((1.0f - p_.gravityVar * hairRandom(f, k, 4)) * t.factor(kGravityTexture));
    const float bend = p_.bend * t.factor(kBendTexture);
    // Knots bound one segment fewer than their number: 5 knots over a length of 2 give segments of
    // 0.5.
    const float segment = len / static_cast<float>(p_.knots - 1);

    // The helper axis is switched when the strand runs nearly along x, as the cross product would
    // otherwise shrink towards zero and not normalize. e1 and e2 then span the plane across the
    // strand in which the curl turns.
    float3 e1 = cross(initial, std::fabs(initial.x) < 0.9f ? float3{1, 0, 0} : float3{0, 1, 0});
    e1 = normalize(e1);
    const float3 e2 = cross(initial, e1);
    const float curlRadius =
        p_.curl ? p_.curlRadius * (1.0f - p_.curlRadiusVar * hairRandom(f, k, 5)) * t.factor(kCurlTexture) : 0.0f;
    const float phase = 2.0f * std::numbers::pi_v<float> * hairRandom(f, k, 6);
    const auto curlAt = [&](float s) {
      const float angle = phase + 2.0f * std::numbers::pi_v<float> * p_.curls * s;
      return (e1 * std::cos(angle) + e2 * std::sin(angle)) * curlRadius;
    };
    // Subtracting the curl's offset at the root makes the strand start on the surface instead of
    // beside it.
    const float3 curlRoot = curlAt(0.0f);

    float3 axis = r.world;
    float3 tangent = initial;
    // The unbent axis starts at the root and takes one equal step per knot, so gravity changes its
    // shape but not its length. Curl is added on top and does not feed back into the axis. The
    // radius shrinks linearly, reaching 0 at the tip when taper is 1.
    for (UINT knot = 0; knot < p_.knots; ++knot) {
      const float s = static_cast<float>(knot) / static_cast<float>(p_.knots - 1);
      positions[knot] = axis + curlAt(s) - curlRoot;
      radii[knot] = rootRadius * (1.0f - p_.taper * s);
      // The pull grows with s, from none at the root to gravity * bend / 10 at the tip. If it
      // cancels the initial direction, the previous tangent is used again.
      tangent = safeNormalize(initial + gravity * (bend * s / 10.0f), tangent);
      axis = axis + tangent * segment;
    }
    uvw = r.uvw;
    return true;
  }

 private:
  // Returns the fallback for vectors too short to divide by their length, or whose length is
  // infinite or NaN.
  static float3 safeNormalize(const float3& value, const float3& fallback) {
    const float l = length(value);
    return l > 1e-12f && std::isfinite(l) ? value * (1.0f / l) : fallback;
  }
  float vertexFloat(UINT vertex, UINT offset) const {
    return b_.load<float>(kSrv, kHairVertices, UINT64{vertex} * p_.floatsPerVertex + offset);
  }
  float3 vertexVector(UINT vertex, UINT offset) const {
    return {vertexFloat(vertex, offset), vertexFloat(vertex, offset + 1), vertexFloat(vertex, offset + 2)};
  }
  float3 worldPoint(UINT vertex) const {
    const float3 p = vertexVector(vertex, 0);
    return p_.tm[0] * p.x + p_.tm[1] * p.y + p_.tm[2] * p.z + p_.offset;
  }
  float worldArea(UINT64 face) const {
    float3 c[3];
    for (UINT k = 0; k < 3; ++k) c[k] = worldPoint(static_cast<UINT>(b_.load<INT>(kSrv, kHairTriangles, 3 * face + k)));
    return 0.5f * length(cross(c[1] - c[0], c[2] - c[0]));
  }
  bool placedByMaterial(UINT64 face) const {
    if (p_.placement != 2) return true;
    // Without per-face ids, the whole part shares one id and the test has the same result for each
    // of its faces.
    const INT id = perFaceIds_ ? b_.load<INT>(kSrv, kHairFaceMtlIds, face) : p_.partMaterialId;
    // An empty list means a single id is wanted.
    if (p_.mtlIdListLength == 0) return id == p_.placementMaterialId;
    // Binary search over the half-open range [low, high), which requires the list to be in
    // ascending order.
    UINT low = 0, high = p_.mtlIdListLength;
    while (low < high) {
      const UINT mid = low + (high - low) / 2;
      const INT listed = b_.load<INT>(kSrv, kHairMtlIdList, mid);
      if (listed == id) return true;
      if (listed < id) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return false;
  }

  const Bindings& b_;
  const HairParams& p_;
  UINT64 triangles_;
  bool perFaceIds_;
};

// Walks the candidate strands from `first` to `end`: face leaf and strand
// number within the face, skipping faces without strands.
class CandidateWalk {
 public:
  CandidateWalk(const Bindings& b, const HairParams& p, UINT64 first) : b_(b), p_(p) {
    // Down from the root of the face tree to the leaf holding `first`.
    UINT64 node = 0, rest = first;
    // Goes left while the position lies within the left child's count, otherwise subtracts that
    // count and goes right. With leaf counts 3, 0, 2, 4 and first = 3, the right half is taken
    // with 0 left over, then leaf 2, strand 0; the empty leaf 1 is skipped. The position must be
    // below the tree's total.
    for (UINT level = p.faceLevels - 1; level-- > 0;) {
      const UINT64 left = 2 * node;
      const UINT leftCount = b.load<UINT>(kUav, kHairTrees, treeWord(0, p.faceLevels, level, left));
      node = rest < leftCount ? left : left + 1;
      if (node != left) rest -= leftCount;
    }
    leaf_ = node;
    strand_ = static_cast<UINT>(rest);
  }
  UINT64 leaf() const { return leaf_; }
  UINT strand() const { return strand_; }
  void advance() {
    ++strand_;
    // The face tree's leaves start at word 0, so the leaf number is also its word index. The bound
    // stops the walk after the last face.
    while (leaf_ < p_.faces && strand_ >= b_.load<UINT>(kUav, kHairTrees, leaf_)) {
      ++leaf_;
      strand_ = 0;
    }
  }

 private:
  const Bindings& b_;
  const HairParams& p_;
  UINT64 leaf_ = 0;
  UINT strand_ = 0;
};

struct ThreadRange {
  UINT64 first;
  UINT64 end;
};

// Cuts the candidates into contiguous, nearly equal ranges without gaps or overlaps. Ten
// candidates over 4 threads give [0, 2), [2, 5), [5, 7) and [7, 10). The 64-bit products keep the
// multiplication from wrapping.
ThreadRange candidatesOf(const ShaderCall& c, const HairParams& p) {
  const UINT64 total = c.bindings->load<UINT>(kUav, kHairTrees, treeWord(0, p.faceLevels, p.faceLevels - 1, 0));
  const UINT64 threads = std::max<UINT64>(p.threads, 1);
  const UINT64 t = c.launchIndex[0];
  return {t * total / threads, (t + 1) * total / threads};
}

// Runs `body` (part, face, strand number within the face) over the thread's
// candidates on faces of the part.
template <class Body>
void forEachCandidate(const ShaderCall& c, const HairParams& p, Body body) {
  const ThreadRange range = candidatesOf(c, p);
  // An empty range has no first candidate for the tree descent to find.
  if (range.first >= range.end) return;
  const HairPart part(*c.bindings, p);
  CandidateWalk walk(*c.bindings, p, range.first);
  for (UINT64 n = range.first; n < range.end; ++n, walk.advance()) {
    UINT64 face = 0;
    if (part.faceOf(walk.leaf(), face)) body(part, face, walk.strand());
  }
}

void zeroIntervalTrees(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const UINT64 words = b.bufferElements(kUav, kHairTrees);
  const UINT64 threads = c.launchDimensions[0] ? c.launchDimensions[0] : 1;
  // Threads stride through the words by the launch width, so each word is cleared by one thread.
  // The counting kernels add to what is there and need zeros to start from.
  for (UINT64 w = c.launchIndex[0]; w < words; w += threads) b.store<UINT>(kHairTrees, w, 0);
}

void countStrandsPerTriangle(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const HairParams p = hairParamsOf(b);
  const HairPart part(b, p);
  // Steps by the thread count in the constants, so the launch must be that wide for each leaf to
  // be counted once.
  for (UINT64 leaf = c.launchIndex[0]; leaf < p.faces; leaf += std::max(p.threads, 1u)) {
    const UINT count = part.strandCount(leaf);
    if (count > 0) addToTree(b, 0, p.faceLevels, leaf, count);
  }
}

void countValidStrandsPerThread(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const HairParams p = hairParamsOf(b);
  UINT valid = 0;
  HairPart::Textures textures(b, p);
  forEachCandidate(c, p, [&](const HairPart& part, UINT64 face, UINT k) {
    valid += part.valid(face, k, textures) ? 1 : 0;
  });
  // The thread tree starts right behind the face tree's 2^faceLevels words, and a single add per
  // thread keeps atomic traffic low. The launch index must be one of its leaves.
  if (valid > 0) addToTree(b, UINT64{1} << p.faceLevels, p.threadLevels, c.launchIndex[0], valid);
}

void generateStrands(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const HairParams p = hairParamsOf(b);
  const UINT64 threadTree = UINT64{1} << p.faceLevels;
  const UINT64 strands = b.load<UINT>(kUav, kHairTrees, treeWord(threadTree, p.threadLevels, p.threadLevels - 1, 0));
  // Counts the valid strands of all earlier threads, which is where this thread's output begins.
  // Threads thus write without overlap or gaps, provided the validity test gives the same results
  // as in the counting kernel.
  UINT64 next = leavesBefore(b, threadTree, p.threadLevels, c.launchIndex[0]);
  const UINT knots = p.knots;
  float3 positions[128];
  float radii[128];
  float3 uvw{};
  HairPart::Textures textures(b, p);
  forEachCandidate(c, p, [&](const HairPart& part, UINT64 face, UINT k) {
    if (!part.strand(face, k, textures, positions, radii, uvw)) return;
    const UINT64 n = next++;
    // With 32 strands per shard, strand 70 goes to shard 2 as local strand 6; at 5 knots it owns
    // entries 30 to 34 there.
    const auto shard = static_cast<UINT>(n / p.strandsPerShard);
    const UINT64 l = n % p.strandsPerShard;
    const auto reg = [shard](HairOutput output) { return output * kHairShardRegisters + shard; };
    const UINT64 first = l * knots;
    float total = 0.0f;
    for (UINT v = 0; v < knots; ++v) {
      // The last knot has no successor and repeats the direction of the segment that leads to it.
      const float3 towards = v + 1 < knots ? positions[v + 1] - positions[v] : positions[v] - positions[v - 1];
      const float along = length(towards);
      // The direction's length carries the knot's radius, and coinciding knots give a zero vector
      // instead of a division by zero.
      const float3 direction = along > 0.0f ? towards * (radii[v] / along) : float3{0, 0, 0};
      b.store<float3>(reg(kOutPosAndDirs), 2 * (first + v), positions[v], kHairOutputSpace);
      b.store<float3>(reg(kOutPosAndDirs), 2 * (first + v) + 1, direction, kHairOutputSpace);
      b.store<UINT>(reg(kOutSegmentToStrand), first + v, static_cast<UINT>(l), kHairOutputSpace);
      // The last knot starts no segment, so its box stays a single point. Writing it anyway keeps
      // boxes, positions and strand numbers on the same index.
      float3 low = positions[v], high = positions[v];
      // A segment's box encloses the spheres around both of its knots. Only these segments add to
      // the strand's length, so the repeated last direction is not counted twice.
      if (v + 1 < knots) {
        low = min(positions[v] - radii[v], positions[v + 1] - radii[v + 1]);
        high = max(positions[v] + radii[v], positions[v + 1] + radii[v + 1]);
        total += along;
      }
      b.store<float3>(reg(kOutBoxes), 2 * (first + v), low, kHairOutputSpace);
      b.store<float3>(reg(kOutBoxes), 2 * (first + v) + 1, high, kHairOutputSpace);
    }
    b.store<UINT>(reg(kOutFirstSegment), l, static_cast<UINT>(first), kHairOutputSpace);
    // The shard's last strand closes its first-segment list.
    if (l + 1 == p.strandsPerShard || n + 1 == strands) {
      // A strand's end is the next entry of the list, so the last strand needs one extra entry,
      // and a full shard holds strandsPerShard + 1 of them.
      b.store<UINT>(reg(kOutFirstSegment), l + 1, static_cast<UINT>(first + knots), kHairOutputSpace);
    }
    b.store<float>(reg(kOutLengths), l, total, kHairOutputSpace);
    b.store<float3>(reg(kOutUVWs), l, uvw, kHairOutputSpace);
  });
}

}  // namespace

// Maps an export name to its kernel and the registers it binds, or returns nothing for a name it
// does not know. Only the two kernels that test strands for validity evaluate the texture graph,
// so only they bind its inputs.
std::optional<ShaderExport> hairGenerationKernel(const std::string& name) {
  const KernelBinding params{kCbv, kHairParams};
  const KernelBinding trees{kUav, kHairTrees};
  const std::vector<KernelBinding> part = {params,
                                           {kSrv, kHairFaceList},
                                           {kSrv, kHairAreaList},
                                           {kSrv, kHairMtlIdList},
                                           {kSrv, kHairVertices},
                                           {kSrv, kHairTriangles},
                                           {kSrv, kHairFaceMtlIds},
                                           trees};
  // The texture inputs: the node stream and the scene textures.
  std::vector<KernelBinding> textured = part;
  textured.insert(textured.end(), {{kSrv, kShadingNodesRegister},
                                   {kSrv, kNoiseTableRegister},
                                   {kSrv, kTextureInfoRegister},
                                   {kSrv, kSceneTexturesRegister, 0, kUnboundedRegisters},
                                   {kUav, kMipFeedbackRegister}});
  if (name == "sp_raygen_GeomHairGen_zeroIntervalTrees") {
    return rayGeneration("sp_raygen_GeomHairGen_zeroIntervalTrees", {trees}, zeroIntervalTrees);
  }
  if (name == "sp_raygen_GeomHairGen_computeMaxNumStrandsPerTri") {
    return rayGeneration("sp_raygen_GeomHairGen_computeMaxNumStrandsPerTri", part, countStrandsPerTriangle);
  }
  if (name == "sp_raygen_GeomHairGen_computeValidStrandsPerThread") {
    return rayGeneration("sp_raygen_GeomHairGen_computeValidStrandsPerThread", textured, countValidStrandsPerThread);
  }
  if (name == "sp_raygen_GeomHairGen_generateStrands") {
    std::vector<KernelBinding> outputs = textured;
    // Each output binds its whole block of 32 shard registers, matching the register arithmetic in
    // generateStrands.
    for (UINT k = 0; k < kHairOutputCount; ++k) {
      outputs.push_back({kUav, k * kHairShardRegisters, kHairOutputSpace, kHairShardRegisters});
    }
    return rayGeneration("sp_raygen_GeomHairGen_generateStrands", std::move(outputs), generateStrands);
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
