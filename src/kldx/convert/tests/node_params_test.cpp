/*
 * Reads one small scene and checks that a single NodeParamIndex, used for nodes, decals and
 * clippers in turn, gives the same answers as the lookups by name. The plug-ins are visited in a
 * mixed order through that one index, so an answer carried over from another type would show as a
 * difference. A second part compares selected values with the numbers written in the scene, and
 * covers undeclared parameters and null plug-ins.
 */
#include "kldx/convert/nodes/node_params.h"

#include <gtest/gtest.h>

#include <string>

#include "kldx/params/plugin_queries.h"
#include "stub_scene_fixture.h"

namespace {

using kldx::NodeParam;

class NodeParamIndexTest : public kldx_test::StubSceneTest {};

// One index serves plug-ins of several types, met in turn and again: each
// answer is the one the lookups by name give, for declared parameters set
// or left at their default, for names a type does not declare, and for
// undeclared values set on a plug-in.
TEST_F(NodeParamIndexTest, AnswersAsTheLookupsByNameForEveryTypeMetInAnyOrder) {
  read(R"({"type": "GeomStaticMesh", "name": "mesh1", "params": {}},
          {"type": "GeomStaticMesh", "name": "mesh2", "params": {}},
          {"type": "Node", "name": "set", "params": {"geometry": {"plugin": "mesh1"}, "visible": 0, "objectID": 4,
             "user_attributes": "a=1", "scene_name": {"strings": ["box", "scene/g1/box"]},
             "pivot_offset": {"vector": [1, 2, 3]},
             "transform": {"transform": [2,0,0, 0,2,0, 0,0,2, 5,6,7]}}},
          {"type": "Node", "name": "bare", "params": {}},
          {"type": "Node", "name": "extras", "params": {"geometry": {"plugin": "mesh2"}, "object_id": 9,
             "clip_mesh": {"plugin": "mesh1"}}},
          {"type": "KeloDecal", "name": "decal", "params": {"objectID": 3, "user_attributes": "b=2",
             "scene_name": {"strings": ["d"]}, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 1,1,1]}}},
          {"type": "KeloClipper", "name": "clip", "params": {"object_id": 6, "clip_mesh": {"plugin": "mesh2"}}})");
  // Every type comes up at least twice with another type in between, so both the first meeting and
  // a return to a known type are tested.
  const struct {
    const char* type;
    const char* name;
  } plugins[] = {{"Node", "set"},     {"KeloDecal", "decal"}, {"Node", "bare"}, {"KeloClipper", "clip"},
                 {"Node", "extras"},  {"Node", "set"},        {"KeloClipper", "clip"}, {"KeloDecal", "decal"}};

  kldx::NodeParamIndex index;
  for (const auto& row : plugins) {
    const kldx::RendererPlugin* plugin = named(row.type, row.name);
    ASSERT_NE(plugin, nullptr);
    // Relies on the enumerators running from 0 without gaps and on kCount standing last; a
    // parameter added before it is then covered without a change here.
    for (int p = 0; p < static_cast<int>(NodeParam::kCount); ++p) {
      const auto param = static_cast<NodeParam>(p);
      const char* name = kldx::nodeParamName(param);
      SCOPED_TRACE(std::string(row.name) + " " + name);
      EXPECT_EQ(index.index(plugin, param), kldx::findParamIndex(plugin, name));
      EXPECT_EQ(index.param(plugin, param), kldx::paramNamed(plugin, name));
      // Each reader is called for each parameter whatever its type, so reading an integer from a
      // transform must agree as well.
      EXPECT_EQ(index.readPlugin(plugin, param), kldx::readPluginParam(plugin, name, 0, nullptr, nullptr));
      EXPECT_EQ(index.readInt(plugin, param), kldx::readIntNamed(plugin, name));
      // Element 1 exists in the scene_name of "set" but not in that of "decal", which holds one
      // string. Two null pointers count as equal here.
      EXPECT_STREQ(index.readString(plugin, param, 1),
                   kldx::readStringParam(plugin, kldx::findParamIndex(plugin, name), 1, 0.0));
      const KUtils::Vector vector = index.readVector(plugin, param);
      const KUtils::Vector byName = kldx::readVectorParam(plugin, kldx::findParamIndex(plugin, name), 0, 0.0);
      EXPECT_TRUE(vector == byName);
      const KUtils::Transform transform = index.readTransform(plugin, param);
      const KUtils::Transform transformByName =
          kldx::readTransformParam(plugin, kldx::findParamIndex(plugin, name), nullptr, 0, 0.0);
      EXPECT_TRUE(transform == transformByName);
    }
  }

  // The values themselves, so that agreement is not agreement on nothing.
  const kldx::RendererPlugin* set = named("Node", "set");
  EXPECT_EQ(index.readPlugin(set, NodeParam::kGeometry), first("GeomStaticMesh"));
  EXPECT_EQ(index.readInt(set, NodeParam::kVisible), 0);
  // "bare" sets nothing, so the 1 is the declared default, in contrast to the explicit 0 of "set".
  EXPECT_EQ(index.readInt(named("Node", "bare"), NodeParam::kVisible), 1);
  EXPECT_STREQ(index.readString(set, NodeParam::kSceneName, 1), "scene/g1/box");
  // The twelve numbers are three matrix vectors followed by the offset, so 7 is the offset's z.
  EXPECT_EQ(index.readTransform(set, NodeParam::kTransform).offset.z, 7.0f);
  EXPECT_EQ(index.readVector(set, NodeParam::kPivotOffset).y, 2.0f);
  EXPECT_EQ(index.readInt(named("KeloDecal", "decal"), NodeParam::kObjectId), 3);
  EXPECT_EQ(index.readPlugin(named("KeloClipper", "clip"), NodeParam::kClipMesh), named("GeomStaticMesh", "mesh2"));
  // Undeclared on a node: found by name among the plug-in's own values.
  const kldx::RendererPlugin* extras = named("Node", "extras");
  // An index of -1 does not mean that there is no value: the reader below still finds the mesh by
  // name.
  EXPECT_EQ(index.index(extras, NodeParam::kClipMesh), -1);
  EXPECT_EQ(index.readPlugin(extras, NodeParam::kClipMesh), named("GeomStaticMesh", "mesh1"));
  // Neither declared by the type nor set on this plug-in, so there is nothing to return.
  EXPECT_EQ(index.param(named("Node", "bare"), NodeParam::kClipMesh), nullptr);
  // A null plug-in is accepted and answers like a parameter that is not there.
  EXPECT_EQ(index.index(nullptr, NodeParam::kTransform), -1);
  EXPECT_EQ(index.param(nullptr, NodeParam::kTransform), nullptr);
}

}  // namespace
