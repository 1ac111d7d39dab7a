// File kinds by name, and what a file dragged over the viewport gets.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/imports/file_kinds.h"

namespace {

// Checks how files are sorted into kinds by name, when a mesh cache counts as current, and what a
// drag over the viewport is answered. The extension, kind and drag tests pass bare paths and
// create no files. The cache test writes two real files to a temporary folder, because currency
// depends on modification times. The kind and drag tests run tables in which a row fixes both what
// a name is and what it is not.
TEST(FileKinds, ExtensionsAreTheTextAfterTheFileNamesLastDot) {
  EXPECT_EQ(fileExtension("/scenes/a.b/room.KLSCENE"), "KLSCENE");
  // The path's last dot is in the folder "v1.2"; a search over the whole path would give "2/room".
  EXPECT_EQ(fileExtension("/scenes/v1.2/room"), "");
  EXPECT_EQ(fileExtension("/scenes/room."), "");
  EXPECT_EQ(fileExtension("archive.tar.gz"), "gz");
}

// A source's mesh cache lies in the program's cache folder, named by the
// source and told apart from another source of the same name; it counts
// while it is newer than the source.
TEST(FileKinds, AMeshCacheLiesInTheProgramsCacheAndCountsWhileNewerThanItsSource) {
  const QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  const QString first = meshCacheCompanion("/m/tree.geo");
  const QString second = meshCacheCompanion("/n/tree.geo");
  for (const QString& cache : {first, second}) {
    EXPECT_TRUE(cache.startsWith(cacheFolder + "/meshes/tree-")) << cache.toStdString();
    EXPECT_TRUE(cache.endsWith(".klmesh")) << cache.toStdString();
  }
  EXPECT_NE(first, second);
  // The name must be repeatable, or a cache written earlier could not be found again for its
  // source.
  EXPECT_EQ(meshCacheCompanion("/m/tree.geo"), first);

  QTemporaryDir folder;
  const QString source = folder.filePath("tree.obj");
  const QString cache = folder.filePath("tree.klmesh");
  // The source is written first, so the cache's modification time is no earlier than the source's.
  for (const QString& path : {source, cache}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  EXPECT_TRUE(meshCacheCurrent(cache, source));
  QFile older(cache);
  // setFileTime needs an open file, and ReadWrite opens it without truncating it.
  ASSERT_TRUE(older.open(QIODevice::ReadWrite));
  // The time is counted from the source's own, not from now, so the cache is 5 s older however
  // long the test has run.
  ASSERT_TRUE(older.setFileTime(QFileInfo(source).lastModified().addSecs(-5), QFileDevice::FileModificationTime));
  older.close();
  EXPECT_FALSE(meshCacheCurrent(cache, source));
  // A cache that does not exist is not current, even though its source does.
  EXPECT_FALSE(meshCacheCurrent(folder.filePath("missing.klmesh"), source));
}

TEST(FileKinds, EachKindByItsTest) {
  struct FileKindCase {
    const char* path;
    // The kinds overlap: a.obj is both an interchange file and a mesh source, and a.abc both a
    // mesh source and an Alembic cache. Code that branches on several of these tests therefore
    // depends on the order in which it asks.
    bool scene, sceneExperimental, config, interchange, meshSource, meshCache, alembic, image, table;
  };
  for (const FileKindCase& c : {
           FileKindCase{"a.KLSCENE", true, true, false, false, false, false, false, false, false},
           FileKindCase{"a.USD", false, true, false, false, false, false, false, false, false},
           FileKindCase{"a.usdc", false, true, false, false, false, false, false, false, false},
           FileKindCase{"a.USDZ", false, true, false, false, false, false, false, false, false},
           FileKindCase{"a.Pellorn", false, false, true, false, false, false, false, false, false},
           FileKindCase{"a.kldx", false, false, true, false, false, false, false, false, false},
           FileKindCase{"a.FBX", false, false, false, true, false, false, false, false, false},
           FileKindCase{"a.x3db", false, false, false, true, false, false, false, false, false},
           FileKindCase{"a.obj", false, false, false, true, true, false, false, false, false},
           FileKindCase{"a.bgeo", false, false, false, false, true, false, false, false, false},
           FileKindCase{"a.abc", false, false, false, false, true, false, true, false, false},
           FileKindCase{"a.klmesh", false, false, false, false, false, true, false, false, false},
           FileKindCase{"a.HDR", false, false, false, false, false, false, false, true, false},
           FileKindCase{"a.jpeg", false, false, false, false, false, false, false, true, false},
           FileKindCase{"a.3DL", false, false, false, false, false, false, false, false, true},
           FileKindCase{"a.txt", false, false, false, false, false, false, false, false, false},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isSceneFile(c.path, false), c.scene);
    // The second argument adds the USD family: a.usdc is a scene only when it is true, while
    // a.KLSCENE is one either way.
    EXPECT_EQ(isSceneFile(c.path, true), c.sceneExperimental);
    EXPECT_EQ(isConfigFile(c.path), c.config);
    EXPECT_EQ(isAssimpImportFormat(c.path), c.interchange);
    EXPECT_EQ(isKLmeshSourceFormat(c.path), c.meshSource);
    EXPECT_EQ(isMeshCacheFile(c.path), c.meshCache);
    EXPECT_EQ(isAlembicCacheFile(c.path), c.alembic);
    EXPECT_EQ(isEnvironmentImage(c.path), c.image);
    EXPECT_EQ(isColourLookUpTable(c.path), c.table);
  }
  // The suffix decides a scene, the extension the other kinds.
  EXPECT_FALSE(isConfigFile("a.kldx.klscene"));
  // Only the folder ends in ".fbx"; the file itself has no extension.
  EXPECT_FALSE(isAssimpImportFormat("/folder.fbx/file"));
}

TEST(FileKinds, DragEnterTakesScenesWithAPreviewAndImagesOnlyOnTheMainWindow) {
  struct DragCase {
    const char* path;
    bool acceptImages, experimental;
    DragAcceptance expected;
  };
  // Rows that share a name differ in one switch, which shows what that switch decides: a.jpg goes
  // from Accepted to Refused without acceptImages, and a.usda from Refused to Placed with
  // experimental. The path without an extension is Accepted with both switches off. a.txt and
  // a.klsc have both on, so their refusal comes from the name alone.
  for (const DragCase& c : {
           DragCase{"/tests", false, false, DragAcceptance::Accepted},
           DragCase{"a.KLSCENE", false, false, DragAcceptance::Placed},
           DragCase{"a.pellorn", true, false, DragAcceptance::Placed},
           DragCase{"a.bhclassic", true, false, DragAcceptance::Placed},
           DragCase{"a.fbx", true, false, DragAcceptance::Placed},
           DragCase{"a.usda", true, false, DragAcceptance::Refused},
           DragCase{"a.usda", true, true, DragAcceptance::Placed},
           DragCase{"a.usdz", true, true, DragAcceptance::Placed},
           DragCase{"a.jpg", true, false, DragAcceptance::Accepted},
           DragCase{"a.jpg", false, false, DragAcceptance::Refused},
           DragCase{"a.JPEG", true, false, DragAcceptance::Accepted},
           DragCase{"a.look", true, false, DragAcceptance::Accepted},
           DragCase{"a.txt", true, true, DragAcceptance::Refused},
           // Part of a listed token is no token.
           DragCase{"a.klsc", true, true, DragAcceptance::Refused},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dragAcceptance(c.path, c.acceptImages, c.experimental), c.expected);
  }
}

}  // namespace
