// The counted handle, the object tables and the archive cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "abc_test_writer.h"
#include "alembic/abc_archive_cache.h"
#include "test_paths.h"

namespace {

using namespace KUtils;
using namespace abc_test;

// Raises the caller's counter while an instance lives, so a test can see when the handle deletes
// it. The counter must outlive the object.
struct Counted {
  explicit Counted(int& alive) : alive_(alive) { ++alive_; }
  virtual ~Counted() { --alive_; }
  int& alive_;
};

TEST(CountedHandle, SharesAndDestroysWithTheLastHandle) {
  int alive = 0;
  CountedHandle<Counted> first(new Counted(alive));
  EXPECT_EQ(first.useCount(), 1);
  {
    CountedHandle<Counted> second = first;
    EXPECT_EQ(first.useCount(), 2);
    // Releasing the original empties that handle alone; the count drops from 2 to 1 and the object
    // stays.
    first.release();
    EXPECT_FALSE(first);
    EXPECT_EQ(first.useCount(), 0);
    EXPECT_EQ(alive, 1);  // the copy keeps it
  }
  EXPECT_EQ(alive, 0);
  CountedHandle<Counted> empty;
  // With no counter there is nothing to decrement, so releasing an empty handle changes nothing.
  empty.release();
  EXPECT_FALSE(empty);
}

// Eight threads make 160000 copy and release pairs on one counter. A lost increment or decrement
// would leave a count other than 1 or destroy the object early.
TEST(CountedHandleConcurrency, CopiesOnManyThreadsCountEveryShare) {
  int alive = 0;
  CountedHandle<Counted> shared(new Counted(alive));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        CountedHandle<Counted> copy = shared;
        copy.release();
      }
    });
  // The count is read after the join, when the copies are gone and `shared` holds the one share
  // left.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.useCount(), 1);
  shared.release();
  EXPECT_EQ(alive, 0);
}

// Writes an archive to a temporary file; removed with the fixture.
class ArchiveFiles : public testing::Test {
 protected:
  // Also runs for a test that wrote no file: remove_all on a folder that does not exist removes
  // nothing and reports no error.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Creates the folder on first use; later calls find it in place. Reusing a name within one test
  // overwrites the earlier file.
  std::string file(const char* name, const Archive& archive) {
    std::filesystem::create_directories(folder_);
    const std::string path = (folder_ / name).string();
    const Bytes bytes = write(archive);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // The tree is /outer/inner/shape, /outer/lonely and /group/deep: a mesh under two transforms, a
  // transform without children, and points under a group that has no schema.
  static Archive sceneArchive() {
    Archive archive;
    Object mesh{"shape", "schema=AbcGeom_PolyMesh_v1", {}, {}, {}};
    Object lonely{"lonely", "schema=AbcGeom_Xform_v3", {}, {}, {}};
    Object inner{"inner", "schema=AbcGeom_Xform_v3", {}, {mesh}, {}};
    Object other{"group", "", {}, {Object{"deep", "schema=AbcGeom_Points_v1", {}, {}, {}}}, {}};
    archive.top.children = {Object{"outer", "schema=AbcGeom_Xform_v3", {}, {inner, lonely}, {}}, other};
    return archive;
  }
  // The fixture's own address is part of the name, so fixtures alive together in one process do
  // not share a folder.
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("pellorn_alembic_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
};

TEST(AbcObjectTables, PathsAreNormalised) {
  // In the first case the backslash turns into a slash, the double slash collapses, the trailing
  // one goes and a leading one is added.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"a\\b//c/", "/a/b/c"}, {"/", "/"}, {"x", "/x"}, {"/x/", "/x"}, {"\\\\x", "//x"}};
  // (a leading pair of separators stays: runs collapse after the first character)
  for (const auto& c : cases) EXPECT_EQ(normalizeObjectPath(c.in), c.out) << c.in;
}

TEST_F(ArchiveFiles, TheWalkKeepsGeometryAndTransformsWithChildren) {
  // Starts at a value other than the expected 1, so the check below proves that openArchive wrote
  // it.
  int32_t coreType = 3;
  auto record = openArchive({CharString(file("scene.abc", sceneArchive()).c_str())}, coreType);
  ASSERT_TRUE(record->archive.valid()) << record->error.ptr();
  EXPECT_EQ(coreType, 1);
  record->walkOnce();
  record->walkOnce();  // once only
  const AbcObjectTables& tables = record->tables;
  // The root, /outer, /outer/inner, the mesh and the points: not the
  // childless transform nor the plain group.
  ASSERT_EQ(tables.entries.size(), 5u);
  EXPECT_EQ(record->findEntry("/outer/lonely"), nullptr);
  EXPECT_EQ(record->findEntry("/group"), nullptr);
  const AbcObjectEntry* shape = record->findEntry("/outer/inner/shape");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->kind, kAbcPolyMesh);
  EXPECT_STREQ(shape->name.ptr(), "shape");
  EXPECT_STREQ(shape->fullName.ptr(), "/outer/inner/shape");
  // Just /outer and /outer/inner are stored, the parent first: the mesh points to index 1, that
  // one to 0, and -1 ends the chain.
  ASSERT_EQ(tables.transforms.size(), 2u);
  EXPECT_EQ(shape->transformIndex, 1);
  EXPECT_EQ(tables.transforms[1].parentIndex, 0);
  EXPECT_EQ(tables.transforms[0].parentIndex, -1);
  // The points below the plain group hang from the root: no transform.
  EXPECT_EQ(record->findEntry("/group/deep")->transformIndex, -1);
  // A path already present is not added twice.
  EXPECT_EQ(record->tables.addObject(record->archive.getTop().getChild(0), 0), -1);
}

TEST_F(ArchiveFiles, VisibilityIsInheritedUpTheChain) {
  Archive archive;
  // Writes the one-byte visibility property: 1 shows the object, 0 hides it and -1 defers to the
  // parent.
  const auto visible = [](int8_t value) { return scalar<int8_t>("visible", Alembic::Util::kInt8POD, 1, {{value}}); };
  Object shown{"shown", "schema=AbcGeom_PolyMesh_v1", {visible(1)}, {}, {}};
  Object deferred{"deferred", "schema=AbcGeom_PolyMesh_v1", {visible(-1)}, {}, {}};
  archive.top.children = {Object{"hidden", "schema=AbcGeom_Xform_v3", {visible(0)}, {shown, deferred}, {}}};
  int32_t coreType;
  auto record = openArchive({CharString(file("vis.abc", archive).c_str())}, coreType);
  record->walkOnce();
  // An explicit 1 wins over the hidden parent, while -1 takes the parent's 0.
  EXPECT_FALSE(isHiddenAt(*record, *record->findEntry("/hidden/shown"), 0.0));
  EXPECT_TRUE(isHiddenAt(*record, *record->findEntry("/hidden/deferred"), 0.0));
}

TEST_F(ArchiveFiles, TheCacheSharesRecordsAndEvictsAtCapacity) {
  // The three files have the same content, so what tells their records apart is the path.
  const std::string a = file("a.abc", sceneArchive()), b = file("b.abc", sceneArchive()), c = file("c.abc", sceneArchive());
  AbcArchiveCache cache(2);
  int32_t coreType = 3;
  auto first = cache.acquire({CharString(a.c_str())}, coreType);
  auto again = cache.acquire({CharString(a.c_str())}, coreType);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(coreType, 1);
  // A path that does not exist is left out of the key.
  auto viaMissing = cache.acquire({CharString((a + ".missing").c_str()), CharString(a.c_str())}, coreType);
  EXPECT_EQ(viaMissing.get(), first.get());
  // The key is built from the paths that exist, so listing a missing file first still leads to the
  // record of `a`.
  EXPECT_EQ(archiveCacheKey({CharString("/no/such/file"), CharString(a.c_str())}), a);
  cache.acquire({CharString(b.c_str())}, coreType);
  EXPECT_EQ(cache.size(), 2u);
  // A third record exceeds the capacity of 2. Which of the older two leaves is not fixed, so the
  // test checks the size alone.
  cache.acquire({CharString(c.c_str())}, coreType);
  EXPECT_EQ(cache.size(), 2u);  // one of the two went
  // A handle outlives its eviction: the archive stays open for its holder.
  EXPECT_TRUE(first->archive.valid());
  // No listed path exists: no record, core type 3.
  coreType = 1;
  // coreType was set to 1 above, so reading 3 afterwards shows that the failed call wrote it.
  EXPECT_FALSE(cache.acquire({CharString("/no/such/file.abc")}, coreType));
  EXPECT_EQ(coreType, 3);
}

TEST_F(ArchiveFiles, ArchivesThatDoNotOpenAreNotCached) {
  AbcArchiveCache cache(4);
  int32_t coreType = 3;
  const std::string hdf5 = std::string(ALEMBIC_DATA) + "/hdf5_cube.abc";
  // A failed open still returns a record, which carries the error text for the caller.
  auto record = cache.acquire({CharString(hdf5.c_str())}, coreType);
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->archive.valid());
  EXPECT_EQ(coreType, 0);
  EXPECT_NE(std::string(record->error.ptr()).find("HDF5"), std::string::npos);
  EXPECT_EQ(cache.size(), 0u);
  // `record` is still held here, so a new record cannot reuse its address; different pointers
  // prove that the file was opened again.
  EXPECT_NE(cache.acquire({CharString(hdf5.c_str())}, coreType).get(), record.get());
}

TEST(AbcArchiveCache, EvictionGeneratorStaysInTheUnitInterval) {
  // Zero may occur but 1 may not: the interval is half open.
  for (int i = 0; i < 1000; ++i) {
    const float r = nextEvictionRandom();
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
  }
}

// Adds nothing to the fixture; the separate suite name lets a test filter select the threaded
// cases.
class ArchiveCacheConcurrency : public ArchiveFiles {};

TEST_F(ArchiveCacheConcurrency, WorkersOpeningOnePathShareOneRecord) {
  const std::string path = file("shared.abc", sceneArchive());
  AbcArchiveCache cache(2);
  // Sized before the threads start, so each worker writes its own slot and the vector does not
  // reallocate under them.
  std::vector<CountedHandle<AbcArchiveRecord>> records(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < records.size(); ++t)
    threads.emplace_back([&, t] {
      int32_t coreType = 3;
      records[t] = cache.acquire({CharString(path.c_str())}, coreType);
      // All workers ask for the walk on the same record; the five entries checked below show that
      // it filled the tables once.
      records[t]->walkOnce();
    });
  for (auto& thread : threads) thread.join();
  for (const auto& record : records) EXPECT_EQ(record.get(), records.front().get());
  EXPECT_EQ(records.front()->tables.entries.size(), 5u);
  EXPECT_EQ(records.front().useCount(), 9);  // eight workers and the cache
}

}  // namespace
