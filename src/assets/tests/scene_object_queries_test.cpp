// The scene's object queries as the program's editing reaches them: cameras
// made as objects of kind 6, the camera list's last camera, the enabled
// multimattes, the nodes of the top level's listed instances and material
// lists assigned to objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange_files.h"
#include "interchange_scene_fixture.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/multimatte.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "props/kldx_property.h"

namespace {

using ObjectQueries = interchange_test::InterchangeSceneTest;

TEST_F(ObjectQueries, CamerasMadeInTheProgramJoinTheCameraListUnderUniqueNames) {
  kldx::SceneEditRole edits(*scene);
  scene->metresPerUnit = 0.02f;
  const int32_t first = edits.createObject(kldx::ObjectKind::kCamera, "Camera");
  ASSERT_GE(first, 0);
  // One camera on the list is no last camera.
  EXPECT_EQ(edits.lastCamera(), nullptr);
  const int32_t second = edits.createObject(kldx::ObjectKind::kCamera, "Camera");
  ASSERT_GE(second, 0);
  const auto* camera = dynamic_cast<kldx::CameraEx*>(scene->tree.getObject(second));
  ASSERT_NE(camera, nullptr);
  EXPECT_STREQ(camera->name.ptr(), "Camera (002)");
  EXPECT_FLOAT_EQ(camera->metersScale, 0.02f);
  EXPECT_EQ(edits.lastCamera(), camera);
  EXPECT_EQ(kldx::listedCameras(*scene).size(), 2u);
}

TEST_F(ObjectQueries, OnlyEnabledMultiMattesCount) {
  kldx::createMultiMattePropertyDescs(registry);
  kldx::SceneEditRole edits(*scene);
  const int32_t on = edits.createObject(kldx::ObjectKind::kMultiMatte, "Matte");
  const int32_t off = edits.createObject(kldx::ObjectKind::kMultiMatte, "Matte");
  ASSERT_GE(on, 0);
  ASSERT_GE(off, 0);
  EXPECT_EQ(edits.countEnabledMultiMattes(), 2);
  auto* matte = dynamic_cast<kldx::MultiMatteEx*>(scene->tree.getObject(off));
  ASSERT_NE(matte, nullptr);
  matte->enabled->setValue(kldx::Variant(false));
  EXPECT_EQ(edits.countEnabledMultiMattes(), 1);
}

// The top level lists the instances whose reference value (a scene's
// "__thumbnail_target") is set, lowest value first; an instance that no node
// holds gives -1.
TEST_F(ObjectQueries, EachListedInstanceNamesItsNode) {
  const std::string path = write("pair.gltf", interchange_test::gltf("0, 1", R"("nodes": [{"name": "A", "mesh": 0},
  {"name": "B", "mesh": 0}], "meshes": [{"primitives": [)" + interchange_test::gltfPrimitive(2, 0) +
                                                                        R"(]}], "materials": [{"name": "m"}])"));
  const kldx::Scene::LoadContext& context = place(path);
  ASSERT_EQ(context.geometries.size(), 1u);
  kldx::InstanceAttributes attributes;
  attributes.flags = kldx::InstanceAttributes::HasThumbnailTarget;
  const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
  struct Target {
    const char* name;
    int32_t value;
  };
  for (const Target t : {Target{"second", 2}, Target{"first", 1}, Target{nullptr, 3}}) {
    attributes.thumbnailTarget = t.value;
    const int32_t instance = structures->addInstance(context.geometries[0], &identity, 0, &attributes, nullptr);
    if (t.name) scene->tree.addNode(identity, {}, t.name, t.name, -1, false, instance, 1);
  }
  kldx::SceneEditRole edits(*scene);
  std::vector<std::string> names;
  for (const int32_t node : edits.instanceNodes()) names.emplace_back(node >= 0 ? scene->tree.getName(node).ptr() : "-");
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "-"}));
}

// The material list holds no entry (the manager's first material for
// all), one entry for all, or one per object (the none material for an
// empty entry or past the list's end).
TEST_F(ObjectQueries, AssignedMaterialsFollowTheListsLength) {
  const std::string path = write("pair.gltf", interchange_test::gltf("0, 1", R"("nodes": [{"name": "A", "mesh": 0},
  {"name": "B", "mesh": 0}], "meshes": [{"primitives": [)" + interchange_test::gltfPrimitive(2, 0) +
                                                                        R"(]}], "materials": [{"name": "m"}])"));
  place(path);
  const int32_t a = scene->tree.findByFullName("pair.gltf/A"), b = scene->tree.findByFullName("pair.gltf/B");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  kldx::SceneEditRole edits(*scene);
  constexpr int32_t kNone = -1;
  struct AssignCase {
    const char* what;
    std::vector<kldx::Material*> materials;
    int32_t a, b;
  };
  const AssignCase cases[] = {
      {"no entry", {}, 0, 0},
      {"one entry for both", {edits.material(3)}, 3, 3},
      {"one empty entry", {nullptr}, kNone, kNone},
      {"one entry each", {edits.material(4), edits.material(5)}, 4, 5},
      {"an empty entry of two", {nullptr, edits.material(6)}, kNone, 6},
  };
  const auto idOf = [&](int32_t object) {
    const kldx::Material* material = edits.objectMaterial(object);
    return material ? material->id : kNone;
  };
  kldx::ObjectIdTable both;
  both.append(a);
  both.append(b);
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.what);
    edits.assignMaterials(both, c.materials);
    EXPECT_EQ(idOf(a), c.a);
    EXPECT_EQ(idOf(b), c.b);
  }
}

}  // namespace
