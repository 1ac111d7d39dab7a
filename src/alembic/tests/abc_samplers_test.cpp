// Sample choice, the typed samplers and readers, and transforms and
// bounds over written archives.
#include <gtest/gtest.h>

#include <cmath>

#include "abc_test_support.h"
#include "alembic/abc_samplers.h"
#include "alembic/abc_transforms.h"

namespace {

using namespace KUtils;
using namespace abc_test;
using Alembic::Abc::ISampleSelector;
namespace AbcGeom = Alembic::AbcGeom;

// Two samples at times 0 and 1 (time sampling 1: uniform, one second).
Archive twoSampleArchive(std::vector<Property> properties) {
  Archive archive;
  archive.timeSamplings.push_back(TimeSamplingRecord{1.0, {0.0}});
  // Reaches the outer properties only; those nested in a compound keep the time sampling their
  // builder gave them.
  for (auto& property : properties) property.timeSampling = 1;
  // The object is the first child of the top object, which is where propertiesOf looks.
  archive.top.children.push_back(Object{"o", "", std::move(properties), {}, {}});
  return archive;
}

TEST(SampleChoice, TimesBetweenTwoSamples) {
  // Uniform sampling, one second apart from time 0. The sample count is passed separately, so the
  // same sampling also serves the cases with one sample and with none below.
  const auto sampling = std::make_shared<Alembic::Abc::TimeSampling>(Alembic::Abc::TimeSamplingType(1.0), std::vector<double>{0.0});
  const struct {
    int32_t mode;
    double time;
    bool blend;
    // With blending this is the weight of the second sample. Without it, it is the time minus the
    // chosen sample's time: 0.25 read from the sample at 1 gives -0.75. In mode 0 a time very
    // close to a sample snaps to it and gives 0.
    double alpha;
    int64_t firstIndex;     // -1: by time
    double firstTime;
    bool blends;
  } cases[] = {
      {0, 0.25, true, 0.25, 0, 0, true},
      {0, 0.25, false, -0.75, 1, 0, false},
      {1, 0.25, false, 0.25, -1, 0.0, false},
      {1, 0.75, false, -0.25, -1, 1.0, false},
      {0, 0.99995, true, 0.0, 1, 0, false},
      {0, 0.00005, true, 0.0, 0, 0, false},
      {0, 5.0, false, 4.0, 1, 0, false},  // past the last sample
      {0, 5.0, true, 0.0, 1, 0, false},
      {1, 5.0, false, 4.0, 1, 0, false},
      {0, -2.0, false, -2.0, 0, 0, false},  // before the first
      {0, -2.0, true, 0.0, 0, 0, false},
      // Mode 1 halfway between: the tie goes to the earlier sample.
      {1, 0.5, false, 0.5, -1, 0.0, false},
      {1, 0.99995, false, -0.00005, -1, 1.0, false},
      {1, 1.0, false, 0.0, 1, 0, false},  // on a sample
      {2, 0.5, false, -0.5, 1, 0, false},  // other modes take the later one
      {0, 0.99995, false, 0.0, 1, 0, false},
  };
  for (const auto& c : cases) {
    const SampleChoice choice = makeSampleChoice(c.mode, c.time, c.blend, sampling, 2);
    // The tolerance is tight enough to tell the snapped 0 of mode 0 from the -0.00005 that mode 1
    // keeps for the same time.
    EXPECT_NEAR(choice.alpha, c.alpha, 1e-9) << c.time;
    EXPECT_EQ(choice.first.getRequestedIndex(), c.firstIndex) << c.time;
    // A requested index of -1 means that the selector asks by time, and then the time it carries
    // is checked as well.
    if (c.firstIndex < 0) {
      EXPECT_EQ(choice.first.getRequestedTime(), c.firstTime) << c.time;
    }
    // Asking for a blend is not enough: on a sample, before the first or after the last there is
    // no second sample to mix in.
    EXPECT_EQ(choice.blends(c.blend), c.blends) << c.time;
  }
  // One sample: every time reads it; without blending α is the distance.
  const SampleChoice one = makeSampleChoice(0, 3.0, false, sampling, 1);
  EXPECT_EQ(one.first.getRequestedIndex(), 0);
  EXPECT_DOUBLE_EQ(one.alpha, 3.0);
  // With no samples at all and blending on, alpha is 0 rather than the distance of 3.
  EXPECT_DOUBLE_EQ(makeSampleChoice(0, 3.0, true, sampling, 0).alpha, 0.0);
}

Alembic::Abc::ICompoundProperty propertiesOf(const Alembic::Abc::IArchive& archive) {
  return archive.getTop().getChild(0).getProperties();
}

TEST(VectorSamplers, BlendConvertAndRefuseMismatchedCounts) {
  // Thirty floats are ten vectors, all (1,1,1) in the first sample and (3,3,3) in the second; the
  // 36 floats are twelve vectors of (9,9,9).
  std::vector<float> tenA(30, 1.0f), tenB(30, 3.0f), twelve(36, 9.0f);
  const Alembic::Abc::IArchive archive = archiveOf(write(twoSampleArchive({
      array<float>("P", Alembic::Util::kFloat32POD, 3, {tenA, tenB}, 0, "interpretation=point"),
      array<float>("grow", Alembic::Util::kFloat32POD, 3, {tenA, twelve}, 0, "interpretation=vector"),
      array<uint8_t>("bytes", Alembic::Util::kUint8POD, 3, {{200, 100, 0}, {200, 100, 0}}, 0, "interpretation=rgb"),
      array<uint16_t>("halves", Alembic::Util::kFloat16POD, 4, {{0x3C00, 0x4000, 0x3800, 0x3C00}}, 0, "interpretation=rgba"),
  })));
  ASSERT_TRUE(archive.valid()) << archive.getErrorHandler().getErrorLog();
  const auto properties = propertiesOf(archive);
  const int32_t mode = 0;
  // One handle serves all the calls below; each call puts a new sampler in place of the previous
  // one.
  CountedHandle<VectorSampler> sampler;
  createVectorSampler(&mode, 0.25, Alembic::Abc::IP3fArrayProperty(properties, "P"), 1, sampler);
  ASSERT_EQ(sampler->size(), 10u);
  // A quarter of the way from 1 to 3: 1 + 0.25 * 2 = 1.5.
  EXPECT_FLOAT_EQ(sampler->value(4).y, 1.5f);
  EXPECT_EQ(sampler->value(10), Imath::V3f(0, 0, 0));  // out of range
  createVectorSampler(&mode, 0.5, Alembic::Abc::IV3fArrayProperty(properties, "grow"), 1, sampler);
  EXPECT_EQ(sampler->size(), 10u);  // a second sample of another count is not blended in
  // The first sample is used unchanged; mixing in the 9 halfway would have given 5.
  EXPECT_EQ(sampler->value(0).x, 1.0f);
  createVectorSampler(&mode, 0.0, Alembic::Abc::ITypedArrayProperty<Alembic::Abc::C3cTPTraits>(properties, "bytes"), 0, sampler);
  // Bytes convert to floats at their own value and are not divided by 255.
  EXPECT_EQ(sampler->value(0), Imath::V3f(200.0f, 100.0f, 0.0f));
  createVectorSampler(&mode, 0.0, Alembic::Abc::ITypedArrayProperty<Alembic::Abc::C4hTPTraits>(properties, "halves"), 0, sampler);
  // The 16-bit floats widen to 1, 2 and 0.5, and the fourth component is dropped.
  EXPECT_EQ(sampler->value(0), Imath::V3f(1.0f, 2.0f, 0.5f));
  createVectorSampler(&mode, 0.0, Alembic::Abc::IP3fArrayProperty(properties, "missing"), 1, sampler);
  // A property that is not there still yields a sampler, one of size 0, so a caller must test the
  // size and not just the handle.
  ASSERT_TRUE(sampler);
  EXPECT_EQ(sampler->size(), 0u);
}

TEST(VectorSamplers, TwoComponentGeometryParameters) {
  const Alembic::Abc::IArchive archive = archiveOf(write(twoSampleArchive({
      compound("uvd", {array<double>(".vals", Alembic::Util::kFloat64POD, 2, {{0.5, 0.25}}),
                       array<uint32_t>(".indices", Alembic::Util::kUint32POD, 1, {{0, 0, 0}})},
               "geoScope=fvr;isGeomParam=true;podExtent=2;podName=float64_t;arrayExtent=7"),
  })));
  const auto properties = propertiesOf(archive);
  const int32_t mode = 0;
  CountedHandle<Vector2Sampler> sampler;
  Alembic::Abc::IUInt32ArrayProperty indices;
  // Both start at -1, a value neither result uses, so that an untouched output can be told from a
  // written one.
  int32_t scope = -1, extent = -1;
  // The values are stored as doubles, so opening them as float pairs is refused: the result is 0,
  // and the sampler and scope stay as they were.
  EXPECT_EQ(openGeomParamVector2Sampler<Alembic::Abc::V2fTPTraits>(&mode, 0.0, properties, CharString("uvd"), 0, sampler,
                                                                   &indices, &scope, &extent), 0);
  EXPECT_FALSE(sampler);
  EXPECT_EQ(scope, -1);
  // The matching type opens the same parameter; its doubles are handed out as float pairs.
  EXPECT_EQ(openGeomParamVector2Sampler<Alembic::Abc::V2dTPTraits>(&mode, 0.0, properties, CharString("uvd"), 0, sampler,
                                                                   &indices, &scope, &extent), 1);
  ASSERT_TRUE(sampler);
  EXPECT_EQ(sampler->value(0), Imath::V2f(0.5f, 0.25f));
  EXPECT_TRUE(indices.valid());
  // Taken from geoScope=fvr in the parameter's metadata.
  EXPECT_EQ(scope, AbcGeom::kFacevaryingScope);
  EXPECT_EQ(extent, 0);  // 7 is outside 1 to 4
}

TEST(TypedReaders, ScalarAndArrayValues) {
  const Alembic::Abc::IArchive archive = archiveOf(write(twoSampleArchive({
      scalar<float>("zero", Alembic::Util::kFloat32POD, 1, {{0.0f}, {0.0f}}),
      scalar<double>("ramp", Alembic::Util::kFloat64POD, 1, {{2.0}, {4.0}}),
      scalar<int32_t>("count", Alembic::Util::kInt32POD, 1, {{2}, {4}}),
      array<float>("first", Alembic::Util::kFloat32POD, 1, {{1.0f, 7.0f}, {3.0f}}),
      array<int16_t>("none", Alembic::Util::kInt16POD, 1, {{}, {}}),
  })));
  const auto properties = propertiesOf(archive);
  const int32_t mode = 0;
  // Starts away from 0, so the zero read next must have been written by the call. The return value
  // 1 tells a stored zero from a failed read.
  float f = -1;
  EXPECT_EQ(readScalarPropertyValue(&mode, f, 0.5, properties, *properties.getPropertyHeader("zero"), 1), 1);
  EXPECT_EQ(f, 0.0f);
  double d = 0;
  EXPECT_EQ(readScalarPropertyValue(&mode, d, 0.25, properties, *properties.getPropertyHeader("ramp"), 1), 1);
  // A quarter of the way from 2 to 4.
  EXPECT_DOUBLE_EQ(d, 2.5);
  int32_t i = 0;
  EXPECT_EQ(readScalarPropertyValue(&mode, i, 0.25, properties, *properties.getPropertyHeader("count"), 1), 1);
  EXPECT_EQ(i, 2);  // integers never blend: the earlier sample of the blend
  EXPECT_EQ(readScalarPropertyValue(&mode, i, 0.25, properties, *properties.getPropertyHeader("count"), 0), 1);
  EXPECT_EQ(i, 4);  // without blending the later sample
  EXPECT_EQ(readArrayPropertyValue(&mode, f, 0.5, properties, *properties.getPropertyHeader("first"), 1), 1);
  // The array reader returns the first element, here blended halfway between 1 and 3. The samples
  // have two elements and one, and the differing counts do not prevent it.
  EXPECT_FLOAT_EQ(f, 2.0f);
  int16_t s = 0;
  // Both samples are empty, so there is no first element and the read reports 0.
  EXPECT_EQ(readArrayPropertyValue(&mode, s, 0.0, properties, *properties.getPropertyHeader("none"), 0), 0);
  // The property holds doubles and the target is an int32_t: a type mismatch is a failed read, not
  // a conversion.
  EXPECT_EQ(readScalarPropertyValue(&mode, i, 0.0, properties, *properties.getPropertyHeader("ramp"), 0), 0);
}

TEST(AlembicTransforms, ChainsComposeSkipAndStop) {
  Archive archive;
  // The moving transform in this chain has its two samples at times 0 and 1 of this sampling.
  archive.timeSamplings.push_back(TimeSamplingRecord{1.0, {0.0}});
  const char* xf = "schema=AbcGeom_Xform_v3";
  Object mesh{"mesh", "schema=AbcGeom_PolyMesh_v1", {}, {}, {}};
  // Innermost first: translate (1, 0, 0) moving to (3, 0, 0) at t = 1.
  Object inner{"inner", xf, {xformOf({0x10}, {{1, 0, 0}, {3, 0, 0}}, {{1}, {1}})}, {mesh}, {}};
  // A transform without samples in the middle is skipped.
  Object empty{"empty", xf, {compound(".xform", {scalar<uint8_t>(".inherits", Alembic::Util::kBooleanPOD, 1, {})})}, {inner}, {}};
  Object scale{"scale", xf, {xformOf({0x00}, {{2, 2, 2}}, {{1}})}, {empty}, {}};
  // The chain from the outside in is top, scale, empty, inner, mesh. A point passes through it
  // from the mesh outwards, so the order of translation and scaling shows in the result.
  archive.top.children.push_back(Object{"top", xf, {xformOf({0x10}, {{0, 0, 10}}, {{1}})}, {scale}, {}});
  // The same chain under a transform that does not inherit.
  Object mesh2 = mesh;
  // The last argument is the inherit flag, 0 here. The transform's own (0, 5, 0) still applies,
  // but the chain ends with it.
  Object stop{"stop", xf, {xformOf({0x10}, {{0, 5, 0}}, {{0}})}, {mesh2}, {}};
  archive.top.children.push_back(Object{"far", xf, {xformOf({0x10}, {{100, 0, 0}}, {{1}})}, {stop}, {}});
  const Alembic::Abc::IArchive read = archiveOf(write(archive));
  ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();
  // The record is filled by hand from an archive in memory, so the walk is called directly, with
  // -1 for the absent parents.
  AbcArchiveRecord record;
  record.archive = read;
  walkObjects(record, read.getTop(), -1, -1);
  const AbcObjectEntry* entry = record.findEntry("/top/scale/empty/inner/mesh");
  ASSERT_NE(entry, nullptr);
  // The box check further down uses this transform as well: its corner (0,0,0) goes to (2,0,10)
  // and (1,1,1) to (4,2,12).
  const TraceTransform at0 = worldTransform(record.tables, entry->transformIndex, 0.0, 0);
  const Vector p = transformPoint(at0, {1, 1, 1});
  // (1,1,1) + (1,0,0) = (2,1,1), scaled by 2 = (4,2,2), then + (0,0,10).
  EXPECT_EQ(p.x, 4.0f);
  // The inner translation leaves y at 1 and the scale doubles it.
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 12.0f);
  // Halfway the translation blends to (2, 0, 0).
  EXPECT_FLOAT_EQ(transformPoint(worldTransform(record.tables, entry->transformIndex, 0.5, 0), {0, 0, 0}).x, 4.0f);
  const AbcObjectEntry* stopped = record.findEntry("/far/stop/mesh");
  ASSERT_NE(stopped, nullptr);
  const Vector q = transformPoint(worldTransform(record.tables, stopped->transformIndex, 0.0, 0), {0, 0, 0});
  // With the parent's translation included, x would be 100.
  EXPECT_EQ(q.x, 0.0f);  // the parent's (100, 0, 0) does not apply
  EXPECT_EQ(q.y, 5.0f);
  // A box through the transform; the empty box stays empty.
  EXPECT_EQ(transformBox({0, 0, 0, 1, 1, 1}, at0), (MeshBox{2, 0, 10, 4, 2, 12}));
  // An empty box has no real corners to move, so it must come back equal to the constant and not
  // as some other box.
  EXPECT_EQ(transformBox(kEmptyMeshBox, at0), kEmptyMeshBox);
}

// Builds a sample from operations and their channel values, in the order given, which is the order
// of the stack.
AbcGeom::XformSample sampleOf(std::initializer_list<std::pair<AbcGeom::XformOp, std::vector<double>>> ops) {
  AbcGeom::XformSample sample;
  // The pair is copied because the list's elements are const; setting the channels leaves the
  // caller's operation unchanged, so one XformOp can serve several samples.
  for (auto [op, values] : ops) {
    for (size_t c = 0; c < values.size(); ++c) op.setChannelValue(c, values[c]);
    // Added after its channels are set, so that the stack receives the operation with its values.
    sample.addOp(op);
  }
  return sample;
}

TEST(AlembicTransforms, CompatibleStacksBlendByOperation) {
  using AbcGeom::XformOp;
  const XformOp translate(AbcGeom::kTranslateOperation), rotateZ(AbcGeom::kRotateZOperation),
      pivot(AbcGeom::kTranslateOperation, AbcGeom::kRotatePivotPointHint), matrix(AbcGeom::kMatrixOperation),
      scale(AbcGeom::kScaleOperation);
  // Moves along x and then turns about z, with the angle in degrees; the two arguments are the
  // parts that change between samples.
  const auto tr = [&](double x, double angle) { return sampleOf({{translate, {x, 0, 0}}, {rotateZ, {angle}}}); };
  // A translation followed by a rotation may change in both parts and still be blended operation
  // by operation.
  EXPECT_TRUE(xformSamplesCompatible(tr(0, 0), tr(1, 90)));
  // The same two operations in the reverse order, both changing, are refused, so the order matters
  // and not just the set of operations.
  EXPECT_FALSE(xformSamplesCompatible(sampleOf({{rotateZ, {0}}, {translate, {0, 0, 0}}}),
                                      sampleOf({{rotateZ, {9}}, {translate, {1, 0, 0}}})));
  // Here the translation carries the rotate pivot hint, and a pivot that moves between the samples
  // is refused.
  EXPECT_FALSE(xformSamplesCompatible(sampleOf({{pivot, {0, 0, 0}}}), sampleOf({{pivot, {1, 0, 0}}})));
  // A scale and a rotation that change together are refused too.
  EXPECT_FALSE(xformSamplesCompatible(sampleOf({{scale, {1, 1, 1}}, {rotateZ, {0}}}), sampleOf({{scale, {2, 2, 2}}, {rotateZ, {1}}})));
  // Stacks of two operations and one have no counterpart for every step.
  EXPECT_FALSE(xformSamplesCompatible(tr(0, 0), sampleOf({{translate, {0, 0, 0}}})));
  // Sixteen elements row by row, with the translation in the last row, so element 12 is its x.
  const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A quarter turn about z without translation.
  std::vector<double> turned = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<double> moved = identity;
  moved[12] = 5;
  EXPECT_TRUE(xformSamplesCompatible(sampleOf({{matrix, identity}}), sampleOf({{matrix, turned}})));  // same translation
  EXPECT_TRUE(xformSamplesCompatible(sampleOf({{matrix, identity}}), sampleOf({{matrix, moved}})));   // same rotation
  std::vector<double> both = turned;
  both[12] = 5;
  // Rotation and translation change together here; either of them alone passed above.
  EXPECT_FALSE(xformSamplesCompatible(sampleOf({{matrix, identity}}), sampleOf({{matrix, both}})));
  // By operation, a quarter turn halfway is an eighth turn, not a shrunken
  // matrix as the element blend gives.
  const TraceTransform half = blendXformSamples(tr(0, 0), tr(2, 90), 0.5);
  // The angle blends to 45 degrees, whose cosine is about 0.707, and the translation to 1, half of
  // 2.
  EXPECT_NEAR(half.m.c0.x, std::cos(M_PI / 4), 1e-6);
  EXPECT_NEAR(half.offset[0], 1.0, 1e-12);
  // The second stack has one operation more, so the two cannot be paired and the matrix elements
  // are blended instead. The scale of 1 changes no value. The first element goes from cos 0 = 1 to
  // cos 90 = 0 and gives 0.5 halfway.
  const TraceTransform elements = blendXformSamples(sampleOf({{rotateZ, {0}}}), sampleOf({{rotateZ, {90}}, {scale, {1, 1, 1}}}), 0.5);
  EXPECT_NEAR(elements.m.c0.x, 0.5, 1e-6);
}

TEST(AlembicTransforms, StoredBoundsBlendBetweenSamples) {
  const Alembic::Abc::IArchive archive = archiveOf(write(twoSampleArchive({compound(".geom", {
      scalar<double>(".selfBnds", Alembic::Util::kFloat64POD, 6, {{0, 0, 0, 1, 1, 1}, {2, 2, 2, 3, 3, 3}}, 0, "interpretation=box"),
  })})));
  // The schema is opened on the .geom compound of the first object, where the bounds property was
  // written.
  const AbcGeom::IGeomBaseSchema schema(Alembic::Abc::ICompoundProperty(propertiesOf(archive), ".geom"));
  const auto sampling = schema.getSelfBoundsProperty().getTimeSampling();
  // Each of the six numbers is blended on its own: 0 and 2 give 1, 1 and 3 give 2.
  EXPECT_EQ(readSelfBounds(schema, 0, 0.5, true, sampling, 2), (MeshBox{1, 1, 1, 2, 2, 2}));
  // Without blending, mode 0 takes the later of the two samples around the time.
  EXPECT_EQ(readSelfBounds(schema, 0, 0.5, false, sampling, 2), (MeshBox{2, 2, 2, 3, 3, 3}));
  // A time this close to 0 snaps to the first sample. A blend would leave about 0.000001 in the
  // minimum, and the exact comparison would fail.
  EXPECT_EQ(readSelfBounds(schema, 0, 0.0000005, true, sampling, 2), (MeshBox{0, 0, 0, 1, 1, 1}));
}

}  // namespace
