#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/shader_math.h"
#include "gpu/geometry/subdivision_kernel.h"
#include "normal_packing.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {


constexpr UINT kBaseVertices = 1;
constexpr UINT kSubdivisionBaseTriangles = 2;
constexpr UINT kSubdivisionNeighbours = 3;
constexpr UINT kVertexInput = 4;
constexpr UINT kSubdivisionIndexOutput = 5;
constexpr UINT kSubdivisionVertexOutput = 6;

constexpr UINT kThreadsPerGroup = 64;
constexpr uint32_t kMaxLevel = 5;
constexpr uint32_t kSeamBit = 0x20000000u;
constexpr uint32_t kTriangleBits = 0x1FFFFFFFu;
// A fan longer than this around one vertex comes only from broken
// neighbour data: the walk stops there and the vertex counts as a border one.
constexpr int kMaxFan = 4096;

struct Constants {
  uint32_t origTriangleCount;
  uint32_t baseLevel;
  uint32_t isFinalLevel;
  uint32_t isNormalsPass;
  uint32_t vertsPerTriangleInput;
  uint32_t vertsPerTriangleOutput;
  uint32_t numFloatsPerBaseVertex;
  uint32_t numFloatsPerOutputVertex;
  uint32_t uvOffsetInBaseMesh;
};
static_assert(sizeof(Constants) == 36);

uint32_t verticesPerBlock(uint32_t segments) { return (segments + 1) * (segments + 2) / 2; }

struct GridPoint {
  int i;
  int j;
};

uint32_t blockIndex(GridPoint p) { return static_cast<uint32_t>(p.i * (p.i + 1) / 2 + p.j); }

struct Vertex {
  float3 position;
  float2 uv;
};

// Sub-triangle (r, c) of source triangle t's block: column c = 2k has the
// grid points (r, k), (r+1, k), (r+1, k+1), column 2k+1 the points (r, k),
// (r+1, k+1), (r, k+1). Its edge x runs from its corner x to corner x+1.
struct Cell {
  uint32_t t;
  int r;
  int c;
  bool operator==(const Cell&) const = default;
};

GridPoint cornerOf(const Cell& cell, int m) {
  static constexpr GridPoint kUp[3] = {{0, 0}, {1, 0}, {1, 1}};
  static constexpr GridPoint kDown[3] = {{0, 0}, {1, 1}, {0, 1}};
  const GridPoint d = cell.c % 2 == 0 ? kUp[m] : kDown[m];
  return {cell.r + d.i, cell.c / 2 + d.j};
}

// A vertex seen from one cell around it.
struct Corner {
  Cell cell;
  int m;
};

// The cell on the other side of an edge, the edge's index there, and
// whether the two cells run along it the same way (an inconsistently
// oriented neighbour).
struct Crossing {
  Cell cell;
  int edge;
  bool flipped;
};

// The source mesh: index triples, corner positions and neighbour words.
class SourceMesh {
 public:
  SourceMesh(const Bindings& b, const Constants& c) : b_(b), c_(c) {}

  uint32_t triangles() const { return c_.origTriangleCount; }

  Vertex corner(uint32_t t, int m) const {
    const auto v = static_cast<uint32_t>(b_.load<int32_t>(kSrv, kSubdivisionBaseTriangles, 3ull * t + static_cast<UINT64>(m)));
    const UINT64 base = UINT64{v} * c_.numFloatsPerBaseVertex;
    Vertex out;
    for (int k = 0; k < 3; ++k) out.position[k] = b_.load<float>(kSrv, kBaseVertices, base + static_cast<UINT64>(k));
    if (c_.uvOffsetInBaseMesh != 0) {
      for (int k = 0; k < 2; ++k) {
        out.uv[k] = b_.load<float>(kSrv, kBaseVertices, base + c_.uvOffsetInBaseMesh + static_cast<UINT64>(k));
      }
    }
    return out;
  }

  uint32_t word(uint32_t t, int edge) const {
    return b_.load<uint32_t>(kSrv, kSubdivisionNeighbours, 3ull * t + static_cast<UINT64>(edge));
  }

  struct Link {
    uint32_t t;
    int edge;
    bool flipped;
    bool seam;  // of this side's word
  };
  // The neighbour across source edge `edge` of t. Words that name no
  // triangle of the mesh, are not answered by the neighbour's own word, or
  // join edges whose end points differ give none: the edge is a border.
  std::optional<Link> link(uint32_t t, int edge) const {
    const uint32_t w = word(t, edge);
    const int otherEdge = static_cast<int>(w >> 30);
    const uint32_t other = w & kTriangleBits;
    if (otherEdge == 3 || other >= triangles() || (other == t && otherEdge == edge)) return std::nullopt;
    const uint32_t back = word(other, otherEdge);
    if ((back & kTriangleBits) != t || static_cast<int>(back >> 30) != edge) return std::nullopt;
    const float3 a = corner(t, edge).position;
    const float3 b = corner(t, (edge + 1) % 3).position;
    const float3 p = corner(other, otherEdge).position;
    const float3 q = corner(other, (otherEdge + 1) % 3).position;
    const bool opposite = same(a, q) && same(b, p);
    if (!opposite && !(same(a, p) && same(b, q))) return std::nullopt;
    return Link{other, otherEdge, !opposite, (w & kSeamBit) != 0};
  }

 private:
  static bool same(const float3& a, const float3& b) {
    for (int k = 0; k < 3; ++k) {
      if (std::bit_cast<uint32_t>(a[k]) != std::bit_cast<uint32_t>(b[k])) return false;
    }
    return true;
  }

  const Bindings& b_;
  const Constants& c_;
};

// Where one level's vertices are read: the source corners (level 0) or a
// buffer of refined blocks of `perBlock` vertices.
struct VertexSource {
  const SourceMesh& mesh;
  const Bindings& b;
  D3D12_DESCRIPTOR_RANGE_TYPE kind;
  UINT reg;
  uint32_t perBlock;  // 0 for the source corners
  uint32_t floats;
  bool uv;

  Vertex at(uint32_t t, GridPoint p) const {
    if (perBlock == 0) return mesh.corner(t, static_cast<int>(blockIndex(p)));
    const UINT64 base = (UINT64{t} * perBlock + blockIndex(p)) * floats;
    Vertex out;
    for (int k = 0; k < 3; ++k) out.position[k] = b.load<float>(kind, reg, base + static_cast<UINT64>(k), 0);
    if (uv) {
      for (int k = 0; k < 2; ++k) out.uv[k] = b.load<float>(kind, reg, base + 4 + static_cast<UINT64>(k), 0);
    }
    return out;
  }
  Vertex at(const Corner& c) const { return at(c.cell.t, cornerOf(c.cell, c.m)); }
};

// The vertices and cells around one vertex.
struct Fan {
  std::vector<Corner> ring;  // the ring vertices, each once
  std::vector<Cell> cells;   // the cells around the vertex, each once
  bool closed = false;
  bool seam = false;  // an edge ending at the vertex carries the seam bit
  size_t endA = 0;    // for an open fan, the ring's two ends
  size_t endB = 0;
};

// One level's grid of s segments per source edge over every block.
class Grid {
 public:
  Grid(const SourceMesh& mesh, int segments) : mesh_(mesh), s_(segments) {}

  int segments() const { return s_; }

  // The cell holding grid point p as one of its corners.
  Corner cornerAt(uint32_t t, GridPoint p) const {
    if (p.i < s_) return {{t, p.i, 2 * p.j}, 0};
    if (p.j < s_) return {{t, s_ - 1, 2 * p.j}, 1};
    return {{t, s_ - 1, 2 * (s_ - 1)}, 2};
  }

  // The source edge that edge x of a cell lies on and the segment's place
  // along it from the edge's first corner; edge -1 inside the block.
  std::pair<int, int> sourceEdge(const Cell& cell, int x) const {
    if (cell.c % 2 != 0) return {-1, 0};
    const int k = cell.c / 2;
    if (x == 0 && k == 0) return {0, cell.r};
    if (x == 1 && cell.r == s_ - 1) return {1, k};
    if (x == 2 && k == cell.r) return {2, s_ - 1 - cell.r};
    return {-1, 0};
  }

  std::optional<Crossing> across(const Cell& cell, int x) const {
    const int r = cell.r;
    const int k = cell.c / 2;
    if (cell.c % 2 != 0) {
      if (x == 0) return Crossing{{cell.t, r, 2 * k}, 2, false};
      if (x == 1) return Crossing{{cell.t, r, 2 * (k + 1)}, 0, false};
      return Crossing{{cell.t, r - 1, 2 * k}, 1, false};
    }
    const auto [edge, place] = sourceEdge(cell, x);
    if (edge < 0) {
      if (x == 0) return Crossing{{cell.t, r, 2 * k - 1}, 1, false};
      if (x == 1) return Crossing{{cell.t, r + 1, 2 * k + 1}, 2, false};
      return Crossing{{cell.t, r, 2 * k + 1}, 0, false};
    }
    const auto link = mesh_.link(cell.t, edge);
    if (!link) return std::nullopt;
    const int q = link->flipped ? place : s_ - 1 - place;
    return Crossing{borderCell(link->t, link->edge, q), link->edge, link->flipped};
  }

  // Whether edge x of the cell lies on a source edge whose word carries
  // the seam bit and names a neighbour.
  bool seam(const Cell& cell, int x) const {
    const int edge = sourceEdge(cell, x).first;
    if (edge < 0) return false;
    const auto link = mesh_.link(cell.t, edge);
    return link && link->seam;
  }

  // Walks the cells around the vertex at `start` one way until back at the
  // start or at a border edge, then, when open, the other way.
  void walk(const Corner& start, Fan& fan) const {
    fan.ring.clear();
    fan.cells.assign(1, start.cell);
    fan.closed = false;
    fan.seam = seam(start.cell, (start.m + 2) % 3);
    if (walkFrom(start, start.m, fan)) {
      fan.closed = true;
      return;
    }
    fan.endA = fan.ring.size() - 1;
    walkFrom(start, (start.m + 2) % 3, fan);
    fan.endB = fan.ring.size() - 1;
  }

 private:
  // The cell along source edge e of triangle t at place q from its first corner.
  Cell borderCell(uint32_t t, int e, int q) const {
    if (e == 0) return {t, q, 0};
    if (e == 1) return {t, s_ - 1, 2 * q};
    return {t, s_ - 1 - q, 2 * (s_ - 1 - q)};
  }

  // True when the walk came back to the start cell.
  bool walkFrom(const Corner& start, int exit, Fan& fan) const {
    Corner at = start;
    for (int step = 0; step < kMaxFan; ++step) {
      const bool leavesFromVertex = exit == at.m;
      fan.ring.push_back({at.cell, leavesFromVertex ? (at.m + 1) % 3 : (at.m + 2) % 3});
      const auto next = across(at.cell, exit);
      if (!next) return false;
      if (next->cell == start.cell) return true;
      // Along an edge the two cells share, the vertex that starts the edge
      // in one ends it in the other, unless they run along it the same way.
      const bool startsThere = leavesFromVertex == next->flipped;
      at = {next->cell, startsThere ? next->edge : (next->edge + 1) % 3};
      exit = next->edge == at.m ? (at.m + 2) % 3 : at.m;
      fan.cells.push_back(at.cell);
      fan.seam = fan.seam || seam(at.cell, (at.m + 2) % 3);
    }
    return false;
  }

  const SourceMesh& mesh_;
  int s_;
};

// A total order on the bits of a vertex: sums taken in it come out the
// same whichever block takes them.
bool canonicalLess(const Vertex& a, const Vertex& b) {
  for (int k = 0; k < 5; ++k) {
    const float x = k < 3 ? a.position[k] : a.uv[k - 3];
    const float y = k < 3 ? b.position[k] : b.uv[k - 3];
    const uint32_t bx = std::bit_cast<uint32_t>(x);
    const uint32_t by = std::bit_cast<uint32_t>(y);
    if (bx != by) return bx < by;
  }
  return false;
}

float loopBeta(size_t n) {
  static constexpr float kTable[] = {0.3046875f, 0.1875f, 0.12109375f, 0.08409322f, 0.0625f};
  if (n >= 2 && n <= 6) return kTable[n - 2];
  const double c = 3.0 / 8.0 + 0.25 * std::cos(2.0 * std::numbers::pi / static_cast<double>(n));
  return static_cast<float>((5.0 / 8.0 - c * c) / static_cast<double>(n));
}

class Subdivider {
 public:
  Subdivider(const ComputeGroup& g, const Constants& c) : b_(g.bindings), c_(c), mesh_(g.bindings, c) {}

  void levelPass(uint32_t t) {
    const int s = 1 << c_.baseLevel;
    const Grid grid(mesh_, s);
    const VertexSource input{mesh_,   b_, kSrv, kVertexInput, c_.baseLevel == 0 ? 0 : c_.vertsPerTriangleInput,
                             floats(), withUV()};
    for (int i = 0; i <= 2 * s; ++i) {
      for (int j = 0; j <= i; ++j) {
        const Vertex v = i % 2 == 0 && j % 2 == 0 ? vertexRule(grid, input, {t, {i / 2, j / 2}})
                                                  : edgeRule(grid, input, t, {i, j});
        write(t, {i, j}, v);
      }
    }
    if (c_.isFinalLevel == 0) return;
    const int out = 2 * s;
    for (int r = 0; r < out; ++r) {
      for (int c = 0; c <= 2 * r; ++c) {
        const UINT64 first = (UINT64{t} * static_cast<UINT64>(out * out) + static_cast<UINT64>(r * r + c)) * 3;
        for (int m = 0; m < 3; ++m) {
          const uint32_t index = t * c_.vertsPerTriangleOutput + blockIndex(cornerOf({t, r, c}, m));
          b_.store<int32_t>(kSubdivisionIndexOutput, first + static_cast<UINT64>(m), static_cast<int32_t>(index));
        }
      }
    }
  }

  void normalsPass(uint32_t t) {
    const Grid grid(mesh_, 1 << c_.baseLevel);
    const VertexSource output{mesh_, b_, kUav, kSubdivisionVertexOutput, c_.vertsPerTriangleOutput, floats(), false};
    const int s = grid.segments();
    for (int i = 0; i <= s; ++i) {
      for (int j = 0; j <= i; ++j) {
        grid.walk(grid.cornerAt(t, {i, j}), fan_);
        normals_.clear();
        for (const Cell& cell : fan_.cells) {
          const float3 a = output.at(cell.t, cornerOf(cell, 0)).position;
          const float3 n = cross(output.at(cell.t, cornerOf(cell, 1)).position - a,
                                 output.at(cell.t, cornerOf(cell, 2)).position - a);
          const float l = length(n);
          if (l > 0.0f && std::isfinite(l)) normals_.push_back({n / l, {}});
        }
        std::sort(normals_.begin(), normals_.end(), canonicalLess);
        float3 sum{};
        for (const Vertex& n : normals_) sum += n.position;
        const UINT64 at = (UINT64{t} * c_.vertsPerTriangleOutput + blockIndex({i, j})) * floats() + 3;
        b_.store<uint32_t>(kSubdivisionVertexOutput, at, packNormal(sum));
      }
    }
  }

  // The constants describe a level this program knows, with room for a
  // position and normal in every refined vertex.
  bool consistent() const {
    if (c_.baseLevel > kMaxLevel || c_.numFloatsPerOutputVertex < 4 || c_.numFloatsPerBaseVertex < 3) return false;
    if (withUV() && c_.numFloatsPerOutputVertex < 6) return false;
    const uint32_t s = 1u << c_.baseLevel;
    if (c_.isNormalsPass != 0) return c_.baseLevel > 0 && c_.vertsPerTriangleOutput == verticesPerBlock(s);
    return c_.baseLevel < kMaxLevel && c_.vertsPerTriangleOutput == verticesPerBlock(2 * s) &&
           (c_.baseLevel == 0 || c_.vertsPerTriangleInput == verticesPerBlock(s));
  }

 private:
  uint32_t floats() const { return c_.numFloatsPerOutputVertex; }
  bool withUV() const { return c_.uvOffsetInBaseMesh != 0; }

  // Loop's rule for an input vertex: smoothed over its ring, or along the
  // border for a vertex on an edge without neighbour.
  Vertex vertexRule(const Grid& grid, const VertexSource& input, std::pair<uint32_t, GridPoint> at) {
    const Corner start = grid.cornerAt(at.first, at.second);
    const Vertex v = input.at(start);
    grid.walk(start, fan_);
    ring_.clear();
    for (const Corner& c : fan_.ring) ring_.push_back(input.at(c));
    Vertex out = v;
    if (!fan_.closed) {
      const Vertex& a = ring_[fan_.endA];
      const Vertex& b = ring_[fan_.endB];
      out.position = 0.75f * v.position + 0.125f * (a.position + b.position);
      return out;
    }
    const size_t n = ring_.size();
    if (n < 2) return out;
    std::sort(ring_.begin(), ring_.end(), canonicalLess);
    Vertex sum{};
    for (const Vertex& r : ring_) {
      sum.position += r.position;
      sum.uv += r.uv;
    }
    const float beta = loopBeta(n);
    const float keep = 1.0f - static_cast<float>(n) * beta;
    out.position = keep * v.position + beta * sum.position;
    if (!fan_.seam) out.uv = keep * v.uv + beta * sum.uv;
    return out;
  }

  // Loop's rule for the output vertex halving an input edge.
  Vertex edgeRule(const Grid& grid, const VertexSource& input, uint32_t t, GridPoint p) const {
    const GridPoint from{p.i / 2, p.j / 2};
    const GridPoint to{(p.i + 1) / 2, (p.j + 1) / 2};
    // An up cell holds the edge: as its edge 0 (along a column) or 2 (the
    // diagonal) from its first corner, or as its edge 1 (along a row) below.
    const int x = p.j % 2 == 0 ? 0 : p.i % 2 == 0 ? 1 : 2;
    const Cell cell{t, x == 1 ? from.i - 1 : from.i, 2 * from.j};
    const Vertex a = input.at(t, from);
    const Vertex b = input.at(t, to);
    Vertex out;
    out.position = 0.5f * (a.position + b.position);
    out.uv = 0.5f * (a.uv + b.uv);
    const auto other = grid.across(cell, x);
    if (!other) return out;
    const Vertex c = input.at(t, cornerOf(cell, (x + 2) % 3));
    const Vertex d = input.at(other->cell.t, cornerOf(other->cell, (other->edge + 2) % 3));
    out.position = 0.375f * (a.position + b.position) + 0.125f * (c.position + d.position);
    if (!grid.seam(cell, x)) out.uv = 0.375f * (a.uv + b.uv) + 0.125f * (c.uv + d.uv);
    return out;
  }

  void write(uint32_t t, GridPoint p, const Vertex& v) const {
    const UINT64 base = (UINT64{t} * c_.vertsPerTriangleOutput + blockIndex(p)) * floats();
    for (int k = 0; k < 3; ++k) b_.store<float>(kSubdivisionVertexOutput, base + static_cast<UINT64>(k), v.position[k]);
    if (!withUV()) return;
    for (int k = 0; k < 2; ++k) b_.store<float>(kSubdivisionVertexOutput, base + 4 + static_cast<UINT64>(k), v.uv[k]);
  }

  const Bindings& b_;
  const Constants& c_;
  SourceMesh mesh_;
  Fan fan_;
  std::vector<Vertex> ring_;
  std::vector<Vertex> normals_;
};

void CSMain(const ComputeGroup& g) {
  const auto c = g.bindings.constant<Constants>(0, 0);
  Subdivider subdivider(g, c);
  if (!subdivider.consistent()) return;
  const uint64_t first = UINT64{g.groupId[0]} * kThreadsPerGroup;
  for (uint64_t t = first; t < std::min<uint64_t>(first + kThreadsPerGroup, c.origTriangleCount); ++t) {
    if (c.isNormalsPass != 0) {
      subdivider.normalsPass(static_cast<uint32_t>(t));
    } else {
      subdivider.levelPass(static_cast<uint32_t>(t));
    }
  }
}

}  // namespace

std::string registerSubdivisionKernel() {
  registerComputeKernel({"Subdivision",
                         {kThreadsPerGroup, 1, 1},
                         {{kCbv, 0},
                          {kSrv, kBaseVertices},
                          {kSrv, kSubdivisionBaseTriangles},
                          {kSrv, kSubdivisionNeighbours},
                          {kSrv, kVertexInput},
                          {kUav, kSubdivisionIndexOutput},
                          {kUav, kSubdivisionVertexOutput}},
                         CSMain});
  return kernelToken("Subdivision");
}

}  // namespace gpu::shaders
