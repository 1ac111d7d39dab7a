// The reader over the real archives of the project's data folder: each
// gives the result of its layout, Ogawa ones their objects, schemas, time
// samplings and values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Alembic/AbcCoreFactory/All.h"
#include "abc_test_support.h"
#include "test_paths.h"

namespace {

using namespace Alembic::Abc;
using Alembic::AbcCoreFactory::IFactory;
using abc_test::objectAt;

// The name is joined with one slash and existence is not checked, so a test can also build the
// path of a file that is missing.
std::string dataFile(const char* name) { return std::string(ALEMBIC_DATA) + "/" + name; }

// The factory is a temporary that is gone when the call returns, so the archive has to stand
// without it. `coreType` is purely an output here.
IArchive open(const char* name, IFactory::CoreType& coreType) {
  return IFactory().getArchive(dataFile(name), coreType);
}

// Paths of the objects whose schema metadata is `schema`, depth first.
std::vector<std::string> objectsOf(const IObject& object, const std::string& schema) {
  std::vector<std::string> found;
  // A lambda cannot name itself, so the walk goes through a std::function captured by reference.
  // The starting object is tested too, and a parent is stored before its children, which fixes the
  // order that callers compare.
  std::function<void(const IObject&)> walk = [&](const IObject& o) {
    if (o.getMetaData().get("schema") == schema) found.push_back(o.getFullName());
    for (size_t i = 0; i < o.getNumChildren(); ++i) walk(o.getChild(i));
  };
  walk(object);
  return found;
}

// Opens the property untyped, so one helper counts float points and integer indices alike. The
// result is in elements, not components: a cube's "P" gives 8, not 24. A null sample counts as 0.
size_t arraySize(const IObject& mesh, const char* name, index_t sample = 0) {
  const ICompoundProperty geom(mesh.getProperties(), ".geom");
  ArraySamplePtr values;
  IArrayProperty(geom, name).get(values, ISampleSelector(sample));
  return values ? values->size() : 0;
}

TEST(RealArchives, DataFolderIsThere) {
  ASSERT_TRUE(std::filesystem::exists(dataFile("FORMAT.md"))) << "set PELLORN_ALEMBIC_DATA to the data folder";
}

TEST(RealArchives, Hdf5FilesAreRefusedAsCoreTypeZero) {
  for (const char* name : {"hdf5_cube.abc", "hdf5_xforms.abc"}) {
    // Starting from kUnknown shows that kHDF5 was written by the call even though the archive is
    // refused.
    IFactory::CoreType coreType = IFactory::kUnknown;
    const IArchive archive = open(name, coreType);
    EXPECT_EQ(coreType, IFactory::kHDF5) << name;
    EXPECT_FALSE(archive.valid()) << name;
    // The error log is read from an archive that is not valid, so a refused archive still has to
    // carry its error handler.
    EXPECT_NE(archive.getErrorHandler().getErrorLog().find("HDF5 layout, which this build does not read"),
              std::string::npos)
        << archive.getErrorHandler().getErrorLog();
  }
}

TEST(RealArchives, MissingAndForeignFilesAreUnknown) {
  // Starts from a wrong value on purpose: the expected kUnknown then proves that a failed open
  // overwrites the output.
  IFactory::CoreType coreType = IFactory::kOgawa;
  EXPECT_FALSE(IFactory().getArchive(dataFile("no_such_file.abc"), coreType).valid());
  EXPECT_EQ(coreType, IFactory::kUnknown);
  coreType = IFactory::kOgawa;
  // This file exists and can be read, so the refusal has to come from its content, unlike the
  // missing path above.
  const IArchive foreign = IFactory().getArchive(dataFile("FORMAT.md"), coreType);
  EXPECT_FALSE(foreign.valid());
  EXPECT_EQ(coreType, IFactory::kUnknown);
  EXPECT_NE(foreign.getErrorHandler().getErrorLog().find("not an Alembic archive"), std::string::npos);
}

// One set of counts serves all paths of a case, so the meshes listed for one file must have equal
// sizes.
struct MeshCase {
  const char* file;
  const char* schema;
  std::vector<std::string> meshes;
  // `faceIndices` is the sum of the face counts: a cube has 6 faces of 4 corners, hence 24 indices
  // over 8 shared points.
  size_t points, faces, faceIndices;
};

TEST(RealArchives, OgawaFilesGiveTheirMeshes) {
  const std::vector<MeshCase> cases = {
      {"maya_color_sets.abc", "AbcGeom_PolyMesh_v1", {"/hasColorSet/hasColorSetShape", "/hasColorSetCalledVals/hasColorSetCalledValsShape"}, 8, 6, 24},
      {"blender_indexed_uvs.abc", "AbcGeom_PolyMesh_v1", {"/Cube/CubeShape"}, 8, 6, 24},
      {"houdini_animated_mesh.abc", "AbcGeom_PolyMesh_v1", {"/font1/transform1"}, 8, 6, 24},
      {"maya_subd_cylinder.abc", "AbcGeom_SubD_v1", {"/pCylinder1/pCylinderShape1"}, 42, 60, 200},
  };
  for (const MeshCase& c : cases) {
    IFactory::CoreType coreType = IFactory::kUnknown;
    const IArchive archive = open(c.file, coreType);
    // ASSERT leaves the whole test, not just this round of the loop, so the files after a failing
    // one are not tried.
    ASSERT_TRUE(archive.valid()) << c.file << ": " << archive.getErrorHandler().getErrorLog();
    EXPECT_EQ(coreType, IFactory::kOgawa);
    const std::vector<std::string> meshes = objectsOf(archive.getTop(), c.schema);
    // The vectors are compared in depth-first order. The loop below walks the paths found, so a
    // mesh that is missing is noticed here and not there.
    EXPECT_EQ(meshes, c.meshes) << c.file;
    for (const std::string& path : meshes) {
      const IObject mesh = objectAt(archive, path);
      EXPECT_EQ(arraySize(mesh, "P"), c.points) << path;
      EXPECT_EQ(arraySize(mesh, ".faceCounts"), c.faces) << path;
      EXPECT_EQ(arraySize(mesh, ".faceIndices"), c.faceIndices) << path;
      // For a polygon mesh the title reads "AbcGeom_PolyMesh_v1:.geom": the schema name, a colon
      // and the compound that holds the geometry.
      EXPECT_EQ(mesh.getMetaData().get("schemaObjTitle"), std::string(c.schema) + ":.geom");
    }
  }
}

TEST(RealArchives, HoudiniMeshHasThirtyUniformSamples) {
  IFactory::CoreType coreType;
  const IArchive archive = open("houdini_animated_mesh.abc", coreType);
  ASSERT_TRUE(archive.valid());
  const ICompoundProperty geom(objectAt(archive, "/font1/transform1").getProperties(), ".geom");
  const IP3fArrayProperty points(geom, "P");
  ASSERT_TRUE(points.valid());
  ASSERT_EQ(points.getNumSamples(), 30u);
  const TimeSamplingPtr sampling = points.getTimeSampling();
  EXPECT_TRUE(sampling->getTimeSamplingType().isUniform());
  // With a start and a step of 1/30, sample i lies at (i + 1) / 30, so sample 29 falls on 1.0.
  EXPECT_NEAR(sampling->getTimeSamplingType().getTimePerCycle(), 1.0 / 30, 1e-12);
  EXPECT_NEAR(sampling->getSampleTime(0), 1.0 / 30, 1e-12);
  EXPECT_NEAR(sampling->getSampleTime(29), 1.0, 1e-9);
  // 0.5 is 15/30, the time of sample 14 itself, so rounding must not push the floor down to 13.
  EXPECT_EQ(sampling->getFloorIndex(0.5, 30).first, 14);
  // The points move: the first and last samples differ.
  const auto first = points.getValue(ISampleSelector(index_t(0)));
  // The cast to index_t picks the selector for a sample index; a plain int would fit the index and
  // the time constructor equally well.
  const auto last = points.getValue(ISampleSelector(index_t(29)));
  ASSERT_TRUE(first && last);
  bool moved = false;
  // Compares exactly, and one differing point is enough. Both samples are indexed by the size of
  // the first.
  for (size_t i = 0; i < first->size(); ++i) moved = moved || (*first)[i] != (*last)[i];
  EXPECT_TRUE(moved);
  // The stored bounds enclose the points of the same sample.
  const Box3d bounds = IBox3dProperty(geom, ".selfBnds").getValue(ISampleSelector(index_t(29)));
  // The points are floats and the bounds doubles; widening a float to double is exact, so the
  // conversion itself cannot move a point outside.
  for (size_t i = 0; i < last->size(); ++i) EXPECT_TRUE(bounds.intersects(V3d((*last)[i]))) << i;
}

TEST(RealArchives, CameraHasAcyclicSamplings) {
  IFactory::CoreType coreType;
  const IArchive archive = open("camera.abc", coreType);
  ASSERT_TRUE(archive.valid());
  ASSERT_EQ(archive.getNumTimeSamplings(), 4u);
  EXPECT_TRUE(archive.getTimeSampling(1)->getTimeSamplingType().isAcyclic());
  // The two stored-time counts, 20 and 21, come back below as the sample counts of the transform
  // and of the camera's core property.
  EXPECT_EQ(archive.getTimeSampling(1)->getNumStoredTimes(), 20u);
  EXPECT_EQ(archive.getTimeSampling(2)->getNumStoredTimes(), 21u);
  const ICompoundProperty geom(objectAt(archive, "/World/main_cam/main_camShape").getProperties(), ".geom");
  const IScalarProperty core(geom, ".core");
  ASSERT_TRUE(core.valid());
  EXPECT_EQ(core.getDataType(), DataType(kFloat64POD, 16));
  EXPECT_EQ(core.getNumSamples(), 21u);
  // One sample of the property is 16 doubles, as the data type check above states, and the read
  // fills the whole array.
  double values[16];
  ASSERT_TRUE(core.get(values));
  EXPECT_GT(values[0], 0.0);  // focal length
  const ICompoundProperty xform(objectAt(archive, "/World/main_cam").getProperties(), ".xform");
  EXPECT_EQ(IScalarProperty(xform, ".vals").getNumSamples(), 20u);
}

TEST(RealArchives, NestedInstancesResolve) {
  IFactory::CoreType coreType;
  const IArchive archive = open("nested_instancing.abc", coreType);
  ASSERT_TRUE(archive.valid()) << archive.getErrorHandler().getErrorLog();
  std::vector<std::string> roots;
  // The walk does not stop at an instance root but goes on into its children. That is how the
  // instance nested inside instance1 is found as a third entry.
  std::function<void(const IObject&)> walk = [&](const IObject& o) {
    if (o.isInstanceRoot()) roots.push_back(o.getFullName() + " -> " + o.instanceSourcePath());
    for (size_t i = 0; i < o.getNumChildren(); ++i) walk(o.getChild(i));
  };
  walk(archive.getTop());
  EXPECT_EQ(roots, (std::vector<std::string>{"/rootNode/instance0/f/g -> /rootNode/instance0/a",
                                             "/rootNode/c/instance1 -> /rootNode/instance0",
                                             "/rootNode/c/instance1/f/g -> /rootNode/instance0/a"}));
  // This path leads through instance1, while the header below names the object under instance0,
  // where the mesh is really stored.
  const IObject mesh = objectAt(archive, "/rootNode/c/instance1/a/b/bMesh");
  ASSERT_TRUE(mesh.valid());
  EXPECT_EQ(mesh.getHeader().getFullName(), "/rootNode/instance0/a/b/bMesh");
  EXPECT_EQ(IArrayProperty(ICompoundProperty(mesh.getProperties(), ".geom"), "P").getNumSamples(), 2u);
}

TEST(RealArchives, EveryPrefixOfARealFileIsRefused) {
  for (const char* name : {"blender_indexed_uvs.abc", "nested_instancing.abc"}) {
    std::ifstream stream(dataFile(name), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const abc_test::Bytes bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives no bytes, and the loop below would then pass without
    // testing anything.
    ASSERT_FALSE(bytes.empty());
    // The uncut bytes must open, so that the refusals below can be put down to the cut.
    EXPECT_TRUE(abc_test::archiveOf(bytes).valid());
    // Samples the prefixes at 0, 97, 194 and so on, staying below the full size; the first round
    // is the empty file.
    for (size_t size = 0; size < bytes.size(); size += 97) {
      const IArchive archive = abc_test::archiveOf(abc_test::Bytes(bytes.begin(), bytes.begin() + size));
      EXPECT_FALSE(archive.valid()) << name << " cut at " << size;
      EXPECT_FALSE(archive.getErrorHandler().getErrorLog().empty());
    }
  }
}

TEST(RealArchives, LayeredFilesOpenAsOne) {
  IFactory::CoreType coreType;
  const IArchive archive =
      IFactory().getArchive({dataFile("blender_indexed_uvs.abc"), dataFile("maya_color_sets.abc")}, coreType);
  ASSERT_TRUE(archive.valid()) << archive.getErrorHandler().getErrorLog();
  // Both inputs are Ogawa files, yet the type reported is that of the layering.
  EXPECT_EQ(coreType, IFactory::kLayer);
  EXPECT_TRUE(objectAt(archive, "/Cube/CubeShape").valid());
  EXPECT_TRUE(objectAt(archive, "/hasColorSet/hasColorSetShape").valid());
  EXPECT_EQ(arraySize(objectAt(archive, "/Cube/CubeShape"), "P"), 8u);
  // One HDF5 file among the layers decides the reported type, even with a readable layer before
  // it.
  IFactory().getArchive({dataFile("blender_indexed_uvs.abc"), dataFile("hdf5_cube.abc")}, coreType);
  EXPECT_EQ(coreType, IFactory::kHDF5);
}

// Layers are told apart by the file they name: one archive under 400
// spellings (through a link and a folder's "." and "..") is read once, as
// the bytes the process read show; 200 distinct files are more layers than
// an archive takes.
TEST(RealArchives, LayersAreReadOncePerFileAndCounted) {
  // Reads the process's own counter of bytes passed through read calls, which also counts data
  // served from the page cache. It covers the whole process, so just the difference of two
  // readings means something.
  const auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
      if (key == "rchar:") return value;
    // Spelled as uint64_t because the returns of a lambda without a declared type must agree.
    return uint64_t{0};
  };
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("abc_layers_" + std::to_string(::getpid()));
  // "sub" has to exist, since the system resolves "sub/.." by walking through it.
  std::filesystem::create_directories(folder / "sub");
  const std::filesystem::path archive = folder / "over.abc";
  std::filesystem::copy_file(dataFile("camera.abc"), archive);
  std::filesystem::create_symlink(archive, folder / "link.abc");
  // A second, different archive leads the list, so two distinct files remain once the repeated
  // names are merged.
  std::vector<std::string> names{dataFile("maya_color_sets.abc")};
  for (int k = 0; k < 400; ++k) {
    std::string dots;
    // For k = 5 the name becomes "sub/../", five times "./" and then "over.abc"; k = 7 takes the
    // link instead.
    for (int d = 0; d < k % 100; ++d) dots += "./";
    const char* spellings[] = {"", "sub/../", "", ""};
    names.push_back(k % 4 == 3 ? (folder / "link.abc").string()
                               : (folder / (spellings[k % 4] + dots + "over.abc")).string());
  }
  IFactory::CoreType coreType;
  const uint64_t before = bytesRead();
  const IArchive layered = IFactory().getArchive(names, coreType);
  const uint64_t read = bytesRead() - before;
  ASSERT_TRUE(layered.valid()) << layered.getErrorHandler().getErrorLog();
  EXPECT_EQ(coreType, IFactory::kLayer);
  // The limit leaves room for one reading of the copy, the other archive and small extras, but not
  // for hundreds of readings.
  EXPECT_LT(read, 3 * std::filesystem::file_size(archive));

  std::vector<std::string> copies;
  for (int k = 0; k < 200; ++k) {
    copies.push_back((folder / ("copy" + std::to_string(k) + ".abc")).string());
    // The copies hold equal bytes but are separate files, so they must count as 200 layers and
    // pass the limit of 128.
    std::filesystem::copy_file(dataFile("blender_indexed_uvs.abc"), copies.back());
  }
  const IArchive many = IFactory().getArchive(copies, coreType);
  EXPECT_FALSE(many.valid());
  EXPECT_NE(many.getErrorHandler().getErrorLog().find("more than 128 layers"), std::string::npos)
      << many.getErrorHandler().getErrorLog();
  std::filesystem::remove_all(folder);
}

}  // namespace
