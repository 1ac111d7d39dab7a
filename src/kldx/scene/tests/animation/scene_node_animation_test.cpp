// Keyed transforms of a scene file's nodes and views: each becomes a
// sequence that moves the node (its tree node and its instance) or the
// camera to the time the scene is set to, between and past the keys. A fog
// gizmo's keyed transform, or its mesh file sequence, moves the fog's
// triangles with the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/cameras/camera.h"
#include "proxy_mesh_files.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

// A quad on a node keyed from x = 0 at frame 0 to x = 10 at frame 10, one
// shown until frame 4 and gone from frame 5 on, one keyed alike but kept
// from camera rays, a still one at x = -5, and a view keyed from z = 30 to
// z = 40 over the same frames; 24 frames a second.
const char* const kKeyedNodes = R"(
  {"type": "SettingsOutput", "name": "output", "params": {"frames_per_second": 24.0, "frames": {"list": [{"list": [0, 10]}]}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "moving", "params": {"geometry": {"plugin": "quad"},
    "transform": {"keys": [[0, {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}],
                           [10, {"transform": [1,0,0, 0,1,0, 0,0,1, 10,0,0]}]]}}},
  {"type": "Node", "name": "blinking", "params": {"geometry": {"plugin": "quad"},
    "visible": {"keys": [[0, 1], [4, 1], [5, 0]]}}},
  {"type": "Node", "name": "ghost", "params": {"geometry": {"plugin": "quad"}, "primary_visibility": 0,
    "visible": {"keys": [[0, 1], [4, 1], [5, 0]]}}},
  {"type": "Node", "name": "still", "params": {"geometry": {"plugin": "quad"},
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, -5,0,0]}}},
  {"type": "RenderView", "name": "view", "params": {"fov": 0.5,
    "transform": {"keys": [[0, {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,30]}],
                           [10, {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,40]}]]}}})";

class SceneNodeAnimationTest : public SceneFileTest {
 protected:
  float instanceX(kldx::MovableUID id) const {
    return structures->getInstance(scene->tree.getInstanceId(id))->transform.offset.x;
  }
  uint32_t instanceMask(kldx::MovableUID id) const {
    return structures->getInstance(scene->tree.getInstanceId(id))->mask;
  }
};

TEST_F(SceneNodeAnimationTest, KeyedNodesAndViewsFollowTheSceneTime) {
  ASSERT_FALSE(open(writeScene("keyed.klscene", kKeyedNodes)));
  const kldx::MovableUID moving = scene->tree.findByFullName("moving");
  const kldx::MovableUID still = scene->tree.findByFullName("still");
  const kldx::MovableUID blinking = scene->tree.findByFullName("blinking");
  const kldx::MovableUID ghost = scene->tree.findByFullName("ghost");
  ASSERT_GE(ghost, 0);
  ASSERT_GE(moving, 0);
  ASSERT_GE(still, 0);
  ASSERT_GE(blinking, 0);
  kldx::CameraEx* camera = scene->activeCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(scene->geometryStats.animatedNodes, 1) << "the keyed transform counts, the keyed visibility does not";

  struct TimeCase {
    double frame;
    float nodeX;
    float cameraZ;
    bool shown;
  };
  const TimeCase cases[] = {
      {3, 3, 33, true}, {7.5, 8, 38, false},  // between keys: snapped to the nearest frame
      {10, 10, 40, false},                    // the last key
      {20, 10, 40, false},                    // past the keys the last value holds
      {0, 0, 30, true},                       // and back to the start
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.frame);
    scene->setAnimationTime(c.frame / 24.0, 255);
    EXPECT_FLOAT_EQ(scene->tree.getTransform(moving).offset.x, c.nodeX);
    EXPECT_FLOAT_EQ(instanceX(moving), c.nodeX) << "the instance moves with its node";
    EXPECT_FLOAT_EQ(camera->transform.offset.z, c.cameraZ);
    EXPECT_FLOAT_EQ(scene->renderCam->transform.offset.z, c.cameraZ) << "the render camera follows its camera";
    EXPECT_FLOAT_EQ(instanceX(still), -5.0f);
    EXPECT_EQ(instanceMask(blinking) & 0x3fu, c.shown ? 0x3fu : 0u);
    EXPECT_EQ(instanceMask(ghost) & 0x3fu, c.shown ? 0x3eu : 0u) << "shown, still off for camera rays";
  }
}

// The timeline plays parts of the scene's animation by its use flags:
// camera 1, objects 4, all of it 255.
TEST_F(SceneNodeAnimationTest, TheUseFlagsChooseWhatTheSceneTimeMoves) {
  ASSERT_FALSE(open(writeScene("parts.klscene", kKeyedNodes)));
  const kldx::MovableUID moving = scene->tree.findByFullName("moving");
  ASSERT_GE(moving, 0);
  kldx::CameraEx* camera = scene->activeCamera();
  ASSERT_NE(camera, nullptr);
  struct UseCase {
    uint32_t flags;
    float nodeX;
    float cameraZ;
  };
  const UseCase cases[] = {{1, 0, 33}, {4, 3, 30}, {2, 0, 30}, {255, 3, 33}};
  for (const UseCase& c : cases) {
    SCOPED_TRACE(c.flags);
    scene->setAnimationTime(0.0, 255);
    scene->setAnimationTime(3.0 / 24.0, c.flags);
    EXPECT_FLOAT_EQ(scene->tree.getTransform(moving).offset.x, c.nodeX);
    EXPECT_FLOAT_EQ(camera->transform.offset.z, c.cameraZ);
  }
}

// A scene that names a single frame is no animation: its keys leave the
// nodes where time 0 puts them.
TEST_F(SceneNodeAnimationTest, ASceneOfOneFrameKeepsItsNodesStill) {
  std::string text = kKeyedNodes;
  const std::string range = R"({"list": [0, 10]})";
  text.replace(text.find(range), range.size(), "3");
  ASSERT_FALSE(open(writeScene("single.klscene", text)));
  const kldx::MovableUID moving = scene->tree.findByFullName("moving");
  ASSERT_GE(moving, 0);
  scene->setAnimationTime(7.0 / 24.0, 255);
  EXPECT_FLOAT_EQ(scene->tree.getTransform(moving).offset.x, 0.0f);
  EXPECT_EQ(scene->geometryStats.animatedNodes, 0);
}

// A GeomInstancer whose instance transforms are keyed, as a moving USD point
// instancer's are: each copy of the quad follows its own element between
// frames 0 and 10, placed by its holder (x = 100) and after the base
// transform (z = 1), whichever copy a source index picks (the copies stood
// where frame 0 put them).
TEST_F(SceneNodeAnimationTest, CopiesOfAKeyedGeomInstancerFollowTheirOwnTransforms) {
  const char* const crowd = R"(
    {"type": "SettingsOutput", "name": "output", "params": {"frames_per_second": 24.0, "frames": {"list": [{"list": [0, 10]}]}}},
    {"type": "GeomStaticMesh", "name": "quad", "params": {
      "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
    {"type": "GeomInstancer", "name": "crowd", "params": {"sources": {"plugin": "quad"},
      "transforms": {"keys": [[0, {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,0], [1,0,0, 0,1,0, 0,0,1, 0,5,0]]}],
                              [10, {"transforms": [[1,0,0, 0,1,0, 0,0,1, 10,0,0], [2,0,0, 0,2,0, 0,0,2, -10,5,0]]}]]},
      "base_transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,1]}}},
    {"type": "Node", "name": "holder", "params": {"geometry": {"plugin": "crowd"},
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 100,0,0]}}})";
  ASSERT_FALSE(open(writeScene("crowd.klscene", crowd)));
  const kldx::MovableUID first = scene->tree.findByFullName("crowd/0_0");
  const kldx::MovableUID second = scene->tree.findByFullName("crowd/0_1");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  struct TimeCase {
    double frame;
    KUtils::Vector first, second;
  };
  // Halfway the second copy is scaled by 1.5, so its base lifts it 1.5.
  const TimeCase cases[] = {{0, {100, 0, 1}, {100, 5, 1}}, {5, {105, 0, 1}, {95, 5, 1.5f}}, {10, {110, 0, 1}, {90, 5, 2}}};
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.frame);
    scene->setAnimationTime(c.frame / 24.0, 255);
    for (const auto& [id, offset] : {std::pair{first, c.first}, std::pair{second, c.second}}) {
      const KUtils::Vector placed = structures->getInstance(scene->tree.getInstanceId(id))->transform.offset;
      EXPECT_FLOAT_EQ(placed.x, offset.x);
      EXPECT_FLOAT_EQ(placed.y, offset.y);
      EXPECT_FLOAT_EQ(placed.z, offset.z);
    }
  }
}

// A still GeomInstancer placed by a keyed one, as nested moving USD point
// instancers are: its copy follows the outer copy's keyed transform, the
// inner placement (z = 3) after it.
TEST_F(SceneNodeAnimationTest, CopiesOfAnInstancerThatAKeyedOnePlacesFollowTheOuterTransform) {
  const char* const nested = R"(
    {"type": "SettingsOutput", "name": "output", "params": {"frames_per_second": 24.0, "frames": {"list": [{"list": [0, 10]}]}}},
    {"type": "GeomStaticMesh", "name": "quad", "params": {
      "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
    {"type": "GeomInstancer", "name": "inner", "params": {"sources": {"plugin": "quad"},
      "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,3]]}}},
    {"type": "GeomInstancer", "name": "outer", "params": {"sources": {"plugin": "inner"},
      "transforms": {"keys": [[0, {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,0]]}],
                              [10, {"transforms": [[1,0,0, 0,1,0, 0,0,1, 10,0,0]]}]]}}},
    {"type": "Node", "name": "holder", "params": {"geometry": {"plugin": "outer"}}})";
  ASSERT_FALSE(open(writeScene("nested.klscene", nested)));
  const kldx::MovableUID copy = scene->tree.findByFullName("inner/0_0");
  ASSERT_GE(copy, 0);
  for (const double frame : {0.0, 5.0, 10.0}) {
    SCOPED_TRACE(frame);
    scene->setAnimationTime(frame / 24.0, 255);
    const KUtils::Vector placed = structures->getInstance(scene->tree.getInstanceId(copy))->transform.offset;
    EXPECT_FLOAT_EQ(placed.x, static_cast<float>(frame));
    EXPECT_FLOAT_EQ(placed.z, 3.0f);
  }
}

// The quad under a fog gizmo keyed from x = 0 at frame 0 to x = 10 at
// frame 10, 24 frames a second.
const char* const kKeyedFogGizmo = R"(
  {"type": "SettingsOutput", "name": "output", "params": {"frames_per_second": 24.0, "frames": {"list": [{"list": [0, 10]}]}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "EnvFogMeshGizmo", "name": "drifting", "params": {"geometry": {"plugin": "quad"},
    "transform": {"keys": [[0, {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}],
                           [10, {"transform": [1,0,0, 0,1,0, 0,0,1, 10,0,0]}]]}}},
  {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "gizmos": {"plugins": ["drifting"]}}},
  {"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}})";

TEST_F(SceneNodeAnimationTest, AFogGizmosKeyedTransformMovesTheFogWithTheSceneTime) {
  ASSERT_FALSE(open(writeScene("fog.klscene", kKeyedFogGizmo)));
  const auto leftmost = [this] {
    float x = 1e9f;
    for (const auto& t : scene->environment.fogGizmoTriangles()) x = std::min({x, t.a.x, t.b.x, t.c.x});
    return x;
  };
  ASSERT_EQ(scene->environment.fogGizmoTriangles().size(), 2u);
  EXPECT_FLOAT_EQ(leftmost(), -1.0f);
  scene->environment.updateFogGizmoBuffer();
  const struct {
    double seconds;
    float leftmost;
  } times[] = {{5.0 / 24, 4.0f}, {10.0 / 24, 9.0f}, {20.0 / 24, 9.0f}, {0.0, -1.0f}};
  for (const auto& t : times) {
    SCOPED_TRACE(t.seconds);
    scene->timedContent.updateAnimatedMeshesAndSequences(t.seconds);
    EXPECT_FLOAT_EQ(leftmost(), t.leftmost);
    scene->environment.updateFogGizmoBuffer();
  }
  // A time that moves nothing uploads nothing.
  scene->timedContent.updateAnimatedMeshesAndSequences(0.0);
  EXPECT_FALSE(scene->environment.fogGizmosChanged());
  scene->timedContent.updateAnimatedMeshesAndSequences(2.0 / 24);
  EXPECT_TRUE(scene->environment.fogGizmosChanged());
}

// A fog gizmo whose geometry is a mesh file sequence, one file a frame:
// frame 0's box spans x -1 to 1, frame 1's x 4 to 6. The fog's triangles
// are the file's of the scene's frame.
TEST_F(SceneNodeAnimationTest, AFogGizmosMeshFileSequenceFollowsTheSceneTime) {
  for (const auto& [frame, low] : {std::pair{0, -1.0f}, std::pair{1, 4.0f}}) {
    const std::string file = (folder / ("box" + std::to_string(frame) + ".klmesh")).string();
    ASSERT_EQ(proxy_test::writeBoxFile(file, {low, -1, -1}, {low + 2, 1, 1}), "");
  }
  const std::string plugins = R"(
  {"type": "SettingsOutput", "name": "output", "params": {"frames_per_second": 24.0, "frames": {"list": [{"list": [0, 10]}]}}},
  {"type": "GeomMeshFile", "name": "boxes", "params": {"file": ")" + (folder / "box<frame>.klmesh").string() + R"("}},
  {"type": "EnvFogMeshGizmo", "name": "box_gizmo", "params": {"geometry": {"plugin": "boxes"}}},
  {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "gizmos": {"plugins": ["box_gizmo"]}}},
  {"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}})";
  ASSERT_FALSE(open(writeScene("fog_file.klscene", plugins)));
  const auto leftmost = [this] {
    float x = 1e9f;
    for (const auto& t : scene->environment.fogGizmoTriangles()) x = std::min({x, t.a.x, t.b.x, t.c.x});
    return x;
  };
  ASSERT_EQ(scene->environment.fogGizmoTriangles().size(), 12u);
  EXPECT_FLOAT_EQ(leftmost(), -1.0f);
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0 / 24);
  EXPECT_EQ(scene->environment.fogGizmoTriangles().size(), 12u);
  EXPECT_FLOAT_EQ(leftmost(), 4.0f);
  scene->timedContent.updateAnimatedMeshesAndSequences(0.0);
  EXPECT_FLOAT_EQ(leftmost(), -1.0f);
}

}  // namespace
}  // namespace kldx_test
