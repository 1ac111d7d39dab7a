// Files a scene names are looked for through the scene's file-name role
// when it has one: an include it maps elsewhere is read from there, one it
// maps to nothing is not read at all.

#include <gtest/gtest.h>

#include <string>

#include "kldx/scene/scene_file_names.h"
#include "scene_file_fixture.h"

namespace {

// Answers one written name with one file; every other name with none.
struct OneNamedFile final : kldx::SceneFileNames {
  std::string written;
  std::string file;
  mutable std::string lastScene;
  std::string resolve(const char* name, const char* scenePath) const override {
    lastScene = scenePath ? scenePath : "";
    return name == written ? file : std::string();
  }
};

class SceneFileNamesTest : public kldx_test::SceneFileTest {};

TEST_F(SceneFileNamesTest, IncludesAreReadFromTheFileTheRoleNamesAndNotAtAllWithoutOne) {
  const std::string triangle = writeScene("triangle.klscene", R"(
    {"type": "GeomStaticMesh", "name": "tri", "params": {
      "vertices": {"vectors": [[0,0,0], [1,0,0], [0,1,0]]}, "faces": {"ints": [0,1,2]}}},
    {"type": "Node", "name": "shape", "params": {"geometry": {"plugin": "tri"}}})");
  // The including scene names a file that is not beside it.
  const std::string main = writeScene("main.klscene", R"(
    {"type": "KeloScene", "name": "part", "params": {"filepath": "library/part.klscene", "add_nodes": 1}})");
  struct NamedInclude {
    const char* what;
    std::string mappedTo;
    bool included;
  };
  const NamedInclude cases[] = {{"mapped to the triangle file", triangle, true}, {"mapped to none", "", false}};
  for (const NamedInclude& c : cases) {
    SCOPED_TRACE(c.what);
    remakeScene();
    OneNamedFile names;
    names.written = "library/part.klscene";
    names.file = c.mappedTo;
    scene->fileNames = &names;
    // The fixture's top level outlives its scenes.
    const int32_t before = structures->liveInstanceCount();
    ASSERT_FALSE(open(main));
    EXPECT_EQ(names.lastScene, main);
    EXPECT_EQ(scene->tree.findByFullName("part/shape") >= 0, c.included);
    EXPECT_EQ(structures->liveInstanceCount() - before, c.included ? 1 : 0);
    scene->fileNames = nullptr;
  }
}

}  // namespace
