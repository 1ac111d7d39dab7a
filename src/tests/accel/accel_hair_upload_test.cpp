// Hair and fur-range geometry: strand tables, boxes, per-strand data.
#include "accel_fixture.h"
#include "kldx/accel/hair_upload.h"

namespace kldx_test {
namespace {

using kldx::HairGeometryDesc;

// Strands of the given vertex counts along x, one strand per unit of y.
HairGeometryDesc strands(std::vector<int32_t> counts, float halfSize = 0.0f) {
  HairGeometryDesc hair;
  hair.name = "Hair";
  hair.hair.strandCount = static_cast<int32_t>(counts.size());
  for (size_t s = 0; s < counts.size(); ++s) {
    for (int32_t v = 0; v < counts[s]; ++v) {
      // Vertices of a strand lie one unit apart, so a strand of n vertices has length n - 1. With
      // the default halfSize of 0 the vectors are zero and each vertex box shrinks to a point.
      hair.positions.push_back({float(v), float(s), 0});
      hair.vectors.push_back({halfSize, 0, 0});
    }
  }
  // Moved last, because the strand count and both loops still read the counts.
  hair.hair.verticesPerStrand = std::move(counts);
  return hair;
}

class HairUploadTest : public AccelTest {
 protected:
  // The strands travel as the hair argument; the mesh description beside them has a name and no
  // streams.
  const kldx::BLASGeometry& addHair(const HairGeometryDesc& hair) {
    kldx::MeshGeometryDesc none;
    none.name = "Hair";
    const int32_t id = blas->addMeshGeometry(none, true, &hair, nullptr);
    EXPECT_GE(id, 0);
    return *blas->geometry(id);
  }
};

// A strand of n vertices, n at least 2, takes n primitives: n - 1 segments and one tip. A strand
// of one vertex or none takes no primitive. Counts {3, 1, 2} therefore give 3 + 0 + 2 = 5
// primitives, of which 2 + 0 + 1 = 3 are segments.
TEST_F(HairUploadTest, StrandTablesCountOneBoxPerSegmentAndOneTipPerStrand) {
  struct Case {
    std::vector<int32_t> counts;
    // Where each strand's primitives start, closed by the total, so it has one entry more than
    // there are strands. An empty strand repeats the start of the next: {0, 3, 3, 5}.
    std::vector<int32_t> firstSegment;
    // The owning strand of each primitive, tips included; strands without primitives do not
    // appear, as strand 1 in {0, 0, 0, 2, 2}.
    std::vector<int32_t> strandIndex;
    int32_t segments;
    // Two entries of three floats per primitive, so 5 primitives give 10.
    size_t positionEntries;
  };
  const Case cases[] = {
      {{2}, {0, 2}, {0, 0}, 1, 4},
      {{3, 1, 2}, {0, 3, 3, 5}, {0, 0, 0, 2, 2}, 3, 10},
      {{1, 1}, {0, 0, 0}, {}, 0, 0},
      {{0, 4}, {0, 0, 4}, {1, 1, 1, 1}, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.counts));
    // The cases share one structure, and the statistics checked at the end must count the current
    // strands alone.
    blas->clear();
    const kldx::BLASGeometry& g = addHair(strands(c.counts));
    EXPECT_EQ(g.strandCount, static_cast<int32_t>(c.counts.size()));
    EXPECT_EQ(g.primitiveCount, static_cast<int32_t>(c.strandIndex.size()));
    EXPECT_EQ(g.segmentCount, c.segments);
    EXPECT_EQ(uploaded<int32_t>(g, kldx::SlotHairFirstSegment), c.firstSegment);
    EXPECT_EQ(uploaded<int32_t>(g, kldx::SlotHairStrandIndex), c.strandIndex);
    EXPECT_EQ(uploaded<float>(g, kldx::SlotHairPositionAndDir).size(), c.positionEntries * 3);
    EXPECT_EQ(blas->getHairStats().segments, c.segments);
  }
}

TEST_F(HairUploadTest, PointBoxesMakeSegmentBoxesSpanTheirVertices) {
  const kldx::BLASGeometry& g = addHair(strands({2}));
  const auto boxes = uploaded<kldx::HairBox>(g, kldx::SlotHairBoxes);
  // One segment and one tip for a strand of two vertices.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ((std::vector<float>(boxes[0].min, boxes[0].min + 3)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ((std::vector<float>(boxes[0].max, boxes[0].max + 3)), (std::vector<float>{1, 0, 0}));
  // The tip is a flat box at the last vertex box's maximum corner.
  EXPECT_EQ((std::vector<float>(boxes[1].min, boxes[1].min + 3)), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ((std::vector<float>(boxes[1].max, boxes[1].max + 3)), (std::vector<float>{1, 0, 0}));
  EXPECT_TRUE(blas->isProcedural());
}

TEST(HairVertexBox, SpansTheSquareAxesAroundThePoint) {
  // Along z, the axes are x and y: a square of half-side 2 in that plane.
  const kldx::HairBox along = kldx::hairVertexBox({1, 1, 1}, {0, 0, 2});
  // Half-side 2 around (1, 1, 1) runs from -1 to 3 in x and y, while z stays at 1 because the
  // square has no extent along the vector.
  EXPECT_EQ((std::vector<float>{along.min[0], along.min[1], along.min[2], along.max[0], along.max[1], along.max[2]}),
            (std::vector<float>{-1, -1, 1, 3, 3, 1}));
  // A zero vector gives no direction to build the axes from; the box must still be the point
  // itself.
  const kldx::HairBox point = kldx::hairVertexBox({1, 2, 3}, {0, 0, 0});
  EXPECT_EQ((std::vector<float>{point.min[0], point.max[2]}), (std::vector<float>{1, 3}));
}

TEST_F(HairUploadTest, PerStrandAndPerSegmentDataSetTheirFlags) {
  struct Case {
    const char* what;
    size_t colours;
    size_t uvws;
    // The bits expected beside bit 1, which is set in each of these cases. Bit 2 comes with
    // uploaded colours of either count; 16 appears in the case with one colour and one UVW per
    // strand.
    int32_t flags;
    bool coloursUploaded;
    bool uvwUploaded;
  };
  // Two strands of three vertices: six primitives.
  const Case cases[] = {
      {"colours per strand", 2, 2, 2 | 16, true, true},
      {"colours per primitive", 6, 0, 2, true, false},
      {"colours matching nothing", 4, 3, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blas->clear();
    HairGeometryDesc hair = strands({3, 3});
    hair.generateW = true;
    hair.hair.colours.assign(c.colours, {1, 0.5f, 0});
    hair.hair.strandUVW.assign(c.uvws, {0.5f, 0.5f, 0});
    const kldx::BLASGeometry& g = addHair(hair);
    EXPECT_EQ(g.constants.hairFlags, 1 | c.flags);
    EXPECT_EQ(g.sets[kldx::SlotHairColours].count > 0, c.coloursUploaded);
    EXPECT_EQ(g.sets[kldx::SlotHairUVW].count > 0, c.uvwUploaded);
    // Three vertices one unit apart make each strand 2 long.
    EXPECT_EQ(uploaded<float>(g, kldx::SlotHairLength), (std::vector<float>{2, 2}));
  }
}

TEST_F(HairUploadTest, StrandsReachingPastTheirVerticesAreRefused) {
  struct Case {
    const char* what;
    // Each function spoils one property of an otherwise valid hair of two strands with three
    // vertices each, so a refusal can be put down to that property.
    void (*spoil)(HairGeometryDesc&);
  };
  // The hair has six vertices and six primitives. Counts of 3 + 4 need seven vertices, a strand of
  // three starting at vertex 5 would reach up to vertex 7, and three boxes do not match six
  // primitives.
  const Case cases[] = {
      {"a negative strand count", [](HairGeometryDesc& h) { h.hair.strandCount = -1; }},
      {"a negative vertex count", [](HairGeometryDesc& h) { h.hair.verticesPerStrand[0] = -2; }},
      {"counts adding up past the vertices", [](HairGeometryDesc& h) { h.hair.verticesPerStrand[1] = 4; }},
      {"fewer counts than strands", [](HairGeometryDesc& h) { h.hair.verticesPerStrand.pop_back(); }},
      {"a first vertex past the end", [](HairGeometryDesc& h) { h.hair.firstVertex = {0, 5}; }},
      {"fewer vectors than vertices", [](HairGeometryDesc& h) { h.vectors.pop_back(); }},
      {"boxes that match no primitive count", [](HairGeometryDesc& h) { h.boxes.resize(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HairGeometryDesc hair = strands({3, 3});
    c.spoil(hair);
    kldx::MeshGeometryDesc none;
    none.name = "Hair";
    LogCapture log;
    EXPECT_EQ(blas->addMeshGeometry(none, true, &hair, nullptr), -1);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Invalid strands provided for hair 'Hair', it will be ignored !\n"});
    // A refused hair leaves no geometry behind, which is also why the cases need no clear between
    // them.
    EXPECT_EQ(blas->geometryCount(), 0u);
  }
}

TEST_F(HairUploadTest, FurRangeReferencesItsBuffersOnEveryDevice) {
  kldx::FurRangeDesc fur;
  fur.strandCount = 100;
  fur.primitiveCount = 250;
  fur.materialId = 9;
  fur.flag = true;
  fur.devices.resize(1);
  // Each buffer gets a different count, so that two buffers landing in each other's slots would
  // show.
  for (int k = 0; k < kldx::kFurRangeBufferCount; ++k) {
    kldx::FurRangeBuffer& b = fur.devices[0][static_cast<size_t>(k)];
    device().defaultMemory.newBufferResource(b.buffer, kldx::MemoryTier::Forever, 1024, nullptr,
                                             D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, "Fur", nullptr);
    b.count = 10 + k;
    b.stride = 4;
  }
  kldx::MeshGeometryDesc none;
  none.name = "Fur";
  const int32_t id = blas->addMeshGeometry(none, true, nullptr, &fur);
  ASSERT_EQ(id, 0);
  const kldx::BLASGeometry& g = *blas->geometry(id);
  EXPECT_EQ(g.strandCount, 100);
  EXPECT_EQ(g.primitiveCount, 250);
  // Each strand has one tip among its primitives: 250 - 100 = 150 segments.
  EXPECT_EQ(g.segmentCount, 150);
  EXPECT_EQ(g.constants.materialId, 9);
  EXPECT_EQ(g.constants.hairFlags, 1);
  for (int k = 0; k < kldx::kFurRangeBufferCount; ++k) {
    // The range's buffers fill consecutive slots from SlotHairBoxes on, in the order they have in
    // the description.
    const kldx::GeometryBufferSet& set = g.sets[static_cast<size_t>(kldx::SlotHairBoxes + k)];
    EXPECT_EQ(set.count, 10 + k);
    // Nothing is copied for a fur range: there is no upload resource, and the slot's address is
    // that of the buffer handed in.
    EXPECT_EQ(set.uploadResource(0), nullptr);
    EXPECT_EQ(set.gpuAddress(0), fur.devices[0][static_cast<size_t>(k)].buffer->resource->GetGPUVirtualAddress());
  }
  // A hair geometry without fur range does not join a fur-range structure.
  HairGeometryDesc hair = strands({2});
  EXPECT_EQ(blas->addMeshGeometry(none, true, &hair, nullptr), -1);
}

}  // namespace
}  // namespace kldx_test
