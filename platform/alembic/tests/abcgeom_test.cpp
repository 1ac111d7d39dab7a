// The AbcGeom layer: transform matrices, meshes, face sets, geometry
// parameters and visibility, over written and real archives.
#include <gtest/gtest.h>

#include "Alembic/AbcCoreFactory/All.h"
#include "Alembic/AbcGeom/All.h"
#include "abc_test_support.h"
#include "test_paths.h"

namespace {

using namespace Alembic::AbcGeom;
using namespace abc_test;
using Alembic::AbcCoreFactory::IFactory;

// The core type that getArchive reports is taken into a local and dropped. Nothing is checked
// here, so a file that fails to open shows up only when the test asserts on the archive or on an
// object found in it.
IArchive openData(const char* name) {
  IFactory::CoreType coreType;
  return IFactory().getArchive(std::string(ALEMBIC_DATA) + "/" + name, coreType);
}

// Points are row vectors, so the translation sits in row 3 and the operation added last is the
// first to act on a point. Here that means X, then Y, then Z, then the translation.
TEST(AbcGeom, TransformOperationsComposeFirstOpLast) {
  // The format notes' check value: translate (10, 20, 30), rotate Z 15,
  // Y 10, X 5.
  XformSample sample;
  // The translation is added first and so acts last, which is why no rotation turns it.
  XformOp translate(kTranslateOperation);
  translate.setChannelValue(0, 10), translate.setChannelValue(1, 20), translate.setChannelValue(2, 30);
  sample.addOp(translate);
  // Only the first pair spells out its type; the loop's list takes its element type from it and
  // converts the other two.
  for (const auto& [type, angle] : {std::pair{kRotateZOperation, 15.0}, {kRotateYOperation, 10.0}, {kRotateXOperation, 5.0}}) {
    XformOp rotate(type);
    rotate.setChannelValue(0, angle);
    sample.addOp(rotate);
  }
  const M44d m = sample.getMatrix();
  // Row 0 is where the X axis lands. The X rotation leaves that axis alone, so only Y 10 and Z 15
  // count: cos 10 * cos 15 = 0.951251, cos 10 * sin 15 = 0.254887, and -sin 10 = -0.173648.
  EXPECT_NEAR(m[0][0], 0.951251, 1e-6);
  EXPECT_NEAR(m[0][1], 0.254887, 1e-6);
  EXPECT_NEAR(m[0][2], -0.173648, 1e-6);
  // Compared exactly, since the rotations must not touch the offsets. Composed in the opposite
  // order, row 3 would hold a rotated (10, 20, 30).
  EXPECT_EQ(m[3][0], 10);
  EXPECT_EQ(m[3][1], 20);
  EXPECT_EQ(m[3][2], 30);
  // An operation byte holds the type in its high four bits and the hint in its low four: 0x13 is a
  // translation (1) with hint 3.
  EXPECT_EQ(XformOp(uint8_t(0x13)).getHint(), kRotatePivotPointHint);
}

TEST(AbcGeom, WrittenTransformsAndMeshesRead) {
  Archive archive;
  // One sample of two bytes, matching the extent of 2 given to ".ops" below. The type is spelled
  // out because the helper takes a vector of samples, each a vector of values.
  const std::vector<std::vector<uint8_t>> ops = {{0x10, 0x00}};  // translate, scale
  // ".vals" holds the channels of the operations back to back, so its extent is 3 for the
  // translation plus 3 for the scale. The first sample reads as translate (1, 2, 3), scale (2, 2,
  // 2).
  Property xform = compound(".xform", {scalar<uint8_t>(".ops", Alembic::Util::kUint8POD, 2, ops),
                                       scalar<double>(".vals", Alembic::Util::kFloat64POD, 6, {{1, 2, 3, 2, 2, 2}, {4, 5, 6, 1, 1, 1}}),
                                       scalar<uint8_t>(".inherits", Alembic::Util::kBooleanPOD, 1, {{1}, {0}}),
                                       scalar<uint8_t>("isNotConstantIdentity", Alembic::Util::kBooleanPOD, 1, {{1}})},
                            "schema=AbcGeom_Xform_v3");
  // The set holds face 1, the triangle of the two faces in the mesh below.
  Property faces = compound(".faceset", {array<int32_t>(".faces", Alembic::Util::kInt32POD, 1, {{1}})}, "schema=AbcGeom_FaceSet_v1");
  // A face set is a child object of its mesh, not one of the mesh's properties, so it goes into
  // the children list of "mesh".
  Object faceSet{"top", "schema=AbcGeom_FaceSet_v1;schemaObjTitle=AbcGeom_FaceSet_v1:.faceset", {faces}, {}, {}};
  // An indexed parameter is a compound of ".vals" and ".indices". Two UV pairs, (0, 0) and (1, 1),
  // are shared by seven indices, one for each face corner (4 + 3), as the "fvr" scope requires.
  Property uv = compound("uv", {array<float>(".vals", Alembic::Util::kFloat32POD, 2, {{0, 0, 1, 1}}),
                                array<uint32_t>(".indices", Alembic::Util::kUint32POD, 1, {{0, 1, 1, 0, 0, 1, 1}})},
                         "geoScope=fvr;interpretation=vector;isGeomParam=true;podExtent=2;podName=float32_t");
  // Four points, a quad and a triangle: the counts 4 and 3 add up to the seven entries of
  // ".faceIndices". The box is stored as the minimum corner followed by the maximum corner.
  Property geom = compound(".geom", {array<float>("P", Alembic::Util::kFloat32POD, 3, {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}}, 0, "interpretation=point"),
                                     array<int32_t>(".faceIndices", Alembic::Util::kInt32POD, 1, {{0, 1, 2, 3, 0, 2, 3}}),
                                     array<int32_t>(".faceCounts", Alembic::Util::kInt32POD, 1, {{4, 3}}),
                                     scalar<double>(".selfBnds", Alembic::Util::kFloat64POD, 6, {{0, 0, 0, 1, 1, 0}}, 0, "interpretation=box"),
                                     uv},
                           "schema=AbcGeom_PolyMesh_v1");
  // The visibility property lives on the object beside ".geom", not inside it.
  Object mesh{"mesh", "schema=AbcGeom_PolyMesh_v1;schemaObjTitle=AbcGeom_PolyMesh_v1:.geom",
              {geom, scalar<int8_t>("visible", Alembic::Util::kInt8POD, 1, {{0}})}, {faceSet}, {}};
  archive.top.children.push_back(Object{"xf", "schema=AbcGeom_Xform_v3;schemaObjTitle=AbcGeom_Xform_v3:.xform", {xform}, {mesh}, {}});
  const IArchive read = archiveOf(write(archive));
  ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();

  const IXform xf(objectAt(read, "/xf"));
  ASSERT_TRUE(xf.valid());
  const IXformSchema& schema = xf.getSchema();
  // The sample count is the largest among the transform's properties: ".ops" has one sample, but
  // ".vals" and ".inherits" have two.
  EXPECT_EQ(schema.getNumSamples(), 2u);
  EXPECT_EQ(schema.getNumOps(), 2u);
  EXPECT_FALSE(schema.isConstantIdentity());
  const XformSample first = schema.getValue(ISampleSelector(index_t(0)));
  EXPECT_TRUE(first.getInheritsXforms());
  // The scale is listed last, so it acts first and leaves the translation alone: 2 on the diagonal
  // and an unscaled (1, 2, 3) in the last row.
  EXPECT_EQ(first.getMatrix(), M44d(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1));
  EXPECT_FALSE(schema.getValue(ISampleSelector(index_t(1))).getInheritsXforms());

  const IPolyMesh polyMesh(objectAt(read, "/xf/mesh"));
  ASSERT_TRUE(polyMesh.valid());
  const IPolyMeshSchema& meshSchema = polyMesh.getSchema();
  // Positions, indices and counts have one sample each, so nothing about the mesh changes over
  // time.
  EXPECT_EQ(meshSchema.getTopologyVariance(), kConstantTopology);
  const auto sample = meshSchema.getValue();
  ASSERT_TRUE(sample.valid());
  EXPECT_EQ(sample.getPositions()->size(), 4u);
  EXPECT_EQ(sample.getFaceCounts()->size(), 2u);
  EXPECT_EQ(sample.getSelfBounds().max, V3d(1, 1, 0));
  std::vector<std::string> names;
  meshSchema.getFaceSetNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"top"});
  // The set is opened by the object's name as getFaceSetNames lists it.
  const auto faceSample = meshSchema.getFaceSet("top").getSchema().getValue();
  ASSERT_TRUE(faceSample.getFaces());
  EXPECT_EQ((*faceSample.getFaces())[0], 1);
  const IV2fGeomParam& uvs = meshSchema.getUVsParam();
  ASSERT_TRUE(uvs.valid());
  EXPECT_TRUE(uvs.isIndexed());
  EXPECT_EQ(uvs.getScope(), kFacevaryingScope);
  EXPECT_EQ(uvs.getIndexProperty().getValue()->size(), 7u);
  // The archive has no normals property, and an absent optional parameter comes back as an invalid
  // object.
  EXPECT_FALSE(meshSchema.getNormalsParam().valid());
  // A stored 0 means hidden. The transform has no "visible" property at all, which reads as
  // deferred, leaving the answer to its parents.
  EXPECT_EQ(GetVisibility(polyMesh), kVisibilityHidden);
  EXPECT_EQ(GetVisibility(xf), kVisibilityDeferred);
  // The object's schema metadata names a polygon mesh, so opening it as a subdivision surface must
  // fail.
  EXPECT_FALSE(ISubD(objectAt(read, "/xf/mesh")).valid());
}

// Both faults lie in the meaning of the transform properties, not in the file layout, so the
// archive opens and the refusal comes from IXform.
TEST(AbcGeom, RefusesTransformsWhoseValuesDoNotFitTheirOperations) {
  Archive archive;
  // A translation needs three channels, but ".vals" below has an extent of 2.
  const std::vector<std::vector<uint8_t>> ops = {{0x10}};
  Property xform = compound(".xform", {scalar<uint8_t>(".ops", Alembic::Util::kUint8POD, 1, ops),
                                       scalar<double>(".vals", Alembic::Util::kFloat64POD, 2, {{1, 2}})});
  archive.top.children.push_back(Object{"xf", "schema=AbcGeom_Xform_v3", {xform}, {}, {}});
  // The high four bits give operation type 7, which is not a known operation.
  const std::vector<std::vector<uint8_t>> unknown = {{0x70}};
  Property bad = compound(".xform", {scalar<uint8_t>(".ops", Alembic::Util::kUint8POD, 1, unknown)});
  archive.top.children.push_back(Object{"xf2", "schema=AbcGeom_Xform_v3", {bad}, {}, {}});
  const IArchive read = archiveOf(write(archive));
  // This must hold for the next two checks to mean anything: with an invalid archive they would
  // pass without reaching the transform code.
  ASSERT_TRUE(read.valid());
  EXPECT_FALSE(IXform(objectAt(read, "/xf")).valid());
  EXPECT_FALSE(IXform(objectAt(read, "/xf2")).valid());
}

TEST(AbcGeom, RealArchivesGiveTransformsUVsAndSubdivision) {
  const IArchive blender = openData("blender_indexed_uvs.abc");
  ASSERT_TRUE(blender.valid());
  const IXform cube(objectAt(blender, "/Cube"));
  ASSERT_TRUE(cube.valid());
  ASSERT_EQ(cube.getSchema().getNumOps(), 1u);
  // The transform is stored as one whole matrix, not as separate translate, rotate and scale
  // operations.
  EXPECT_EQ(cube.getSchema().getValue().getOp(0).getType(), kMatrixOperation);
  const IPolyMesh shape(objectAt(blender, "/Cube/CubeShape"));
  ASSERT_TRUE(shape.valid());
  const IV2fGeomParam& uvs = shape.getSchema().getUVsParam();
  ASSERT_TRUE(uvs.valid());
  EXPECT_TRUE(uvs.isIndexed());
  EXPECT_EQ(uvs.getScope(), kFacevaryingScope);
  // 24 is one index per corner for six four-sided faces.
  EXPECT_EQ(uvs.getIndexProperty().getValue()->size(), 24u);

  const IArchive houdini = openData("houdini_animated_mesh.abc");
  // The archive itself is not asserted here; a file that failed to open would be caught by the
  // check on this object.
  const IPolyMesh animated(objectAt(houdini, "/font1/transform1"));
  ASSERT_TRUE(animated.valid());
  EXPECT_EQ(animated.getSchema().getNumSamples(), 30u);
  EXPECT_EQ(IXform(objectAt(houdini, "/font1")).getSchema().getNumSamples(), 30u);

  const IArchive subd = openData("maya_subd_cylinder.abc");
  const ISubD cylinder(objectAt(subd, "/pCylinder1/pCylinderShape1"));
  ASSERT_TRUE(cylinder.valid());
  EXPECT_EQ(cylinder.getSchema().getSubdivisionSchemeProperty().getValue(), "catmull-clark");
  EXPECT_TRUE(cylinder.getSchema().getCreaseIndicesProperty().valid());
  // The reverse of the check on the written mesh: a subdivision object must not open as a polygon
  // mesh.
  EXPECT_FALSE(IPolyMesh(objectAt(subd, "/pCylinder1/pCylinderShape1")).valid());
  const XformSample place = IXform(objectAt(subd, "/pCylinder1")).getSchema().getValue();
  EXPECT_EQ(place.getNumOps(), 1u);
  EXPECT_EQ(place.getOp(0).getType(), kTranslateOperation);
}

TEST(AbcGeom, CurvesPointsAndCameras) {
  Archive archive;
  // One sample of four bytes, with the curve type first and the wrap second. The last two bytes
  // are equal, so the basis check below holds for either of them.
  const std::vector<std::vector<uint8_t>> basis = {{kCubic, kPeriodic, kBsplineBasis, kBsplineBasis}};
  // Fifteen floats are five points, and the vertex counts 4 and 1 use them up exactly.
  Property curves = compound(".geom", {array<float>("P", Alembic::Util::kFloat32POD, 3, {std::vector<float>(15, 0.0f)}),
                                       array<int32_t>("nVertices", Alembic::Util::kInt32POD, 1, {{4, 1}}),
                                       scalar<uint8_t>("curveBasisAndType", Alembic::Util::kUint8POD, 4, basis),
                                       array<float>("width", Alembic::Util::kFloat32POD, 1, {{0.5f}}, 0, "geoScope=con")});
  // The positions have one sample and the ids three. Repeating {10, 11} still counts as a sample,
  // so the schema must report 3, the larger count.
  Property points = compound(".geom", {array<float>("P", Alembic::Util::kFloat32POD, 3, {{0, 0, 0, 1, 1, 1}}),
                                       array<uint64_t>(".pointIds", Alembic::Util::kUint64POD, 1, {{10, 11}, {10, 11}, {12}})});
  // Assigning the list replaces the children of the top object. The camera's ".geom" is left empty
  // so that it lacks the property its schema needs.
  archive.top.children = {Object{"hair", "schema=AbcGeom_Curve_v2", {curves}, {}, {}},
                          Object{"dust", "schema=AbcGeom_Points_v1", {points}, {}, {}},
                          Object{"cam", "schema=AbcGeom_Camera_v1", {compound(".geom", {})}, {}, {}}};
  const IArchive read = archiveOf(write(archive));
  ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();
  const ICurves hair(objectAt(read, "/hair"));
  ASSERT_TRUE(hair.valid());
  EXPECT_EQ(hair.getSchema().getNumVerticesProperty().getValue()->size(), 2u);
  EXPECT_EQ(hair.getSchema().getWrap(), kPeriodic);
  EXPECT_EQ(hair.getSchema().getBasis(), kBsplineBasis);
  EXPECT_TRUE(hair.getSchema().getWidthsParam().valid());
  EXPECT_EQ(hair.getSchema().getWidthsParam().getScope(), kConstantScope);
  const IPoints dust(objectAt(read, "/dust"));
  ASSERT_TRUE(dust.valid());
  EXPECT_EQ(dust.getSchema().getNumSamples(), 3u);  // the ids have more samples than the points
  EXPECT_FALSE(ICamera(objectAt(read, "/cam")).valid());  // no ".core"

  const IArchive cameras = openData("camera.abc");
  const ICamera camera(objectAt(cameras, "/World/main_cam/main_camShape"));
  ASSERT_TRUE(camera.valid());
  EXPECT_EQ(camera.getSchema().getNumSamples(), 21u);
  // With no selector given, this reads the first sample.
  const CameraSample sample = camera.getSchema().getValue();
  EXPECT_GT(sample.getFocalLength(), 0.0);
  EXPECT_LT(sample.getNearClippingPlane(), sample.getFarClippingPlane());
  // A default-constructed sample starts from the library's 35 mm focal length, without any
  // archive.
  EXPECT_EQ(CameraSample().getFocalLength(), 35.0);
}

}  // namespace
