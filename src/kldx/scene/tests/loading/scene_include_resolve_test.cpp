// Files a scene names are looked for through the scene's path resolver: an
// include the resolver finds in a search folder is read from there, one it
// finds nowhere is not read at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scene_file_fixture.h"

namespace {

class SceneIncludeResolveTest : public kldx_test::SceneFileTest {};

TEST_F(SceneIncludeResolveTest, IncludesAreReadWhereTheResolverFindsThemAndNotAtAllElse) {
  const std::string triangle = R"(
    {"type": "GeomStaticMesh", "name": "tri", "params": {
      "vertices": {"vectors": [[0,0,0], [1,0,0], [0,1,0]]}, "faces": {"ints": [0,1,2]}}},
    {"type": "Node", "name": "shape", "params": {"geometry": {"plugin": "tri"}}})";
  // The including scene names a file that is not beside it.
  const std::string main = writeScene("main.klscene", R"(
    {"type": "KeloScene", "name": "part", "params": {"filepath": "library/part.klscene", "add_nodes": 1}})");
  std::filesystem::create_directory(folder / "assets");
  struct Include {
    const char* what;
    bool inSearchFolder;
  };
  const Include cases[] = {{"by its name in the assets folder", true}, {"nowhere", false}};
  for (const Include& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder / "assets" / "part.klscene");
    if (c.inSearchFolder) writeScene("assets/part.klscene", triangle);
    remakeScene();
    // The fixture's top level outlives its scenes.
    const int32_t before = structures->liveInstanceCount();
    ASSERT_FALSE(open(main));
    EXPECT_EQ(scene->tree.findByFullName("part/shape") >= 0, c.inSearchFolder);
    EXPECT_EQ(structures->liveInstanceCount() - before, c.inSearchFolder ? 1 : 0);
  }
}

}  // namespace
