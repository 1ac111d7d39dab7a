// Replaying a configuration's object changes through the configuration
// reader, against a scene double.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/editing/object_states.h"
#include "app/config/scene_change_replay.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_object_refs.h"
#include "kldx/scene/scene_edit_role.h"
#include "log_capture.h"

namespace {

// Objects found by full name; records what the replay does to them.
class RecordingChangeScene final : public SceneChangeReplaying, public kldx::SceneObjectDirectory {
 public:
  // The scene double is also its own object directory, so the lookups made through objects() end
  // in findByFullName() below.
  const kldx::SceneObjectDirectory& objects() const override { return *this; }
  void replaceTransform(int32_t id, const KUtils::Transform& transform) override { moved.emplace_back(id, transform); }
  void setPivot(int32_t id, const KUtils::Vector& pivot) override { pivots.emplace_back(id, pivot); }
  void setVisible(int32_t id, bool visible) override { shown.emplace_back(id, visible); }
  void rebuildLightGroups() override {}
  int32_t mainSceneId() const override { return -1; }

  bool isNewObject(int32_t) const override { return false; }
  KUtils::CharString name(int32_t) const override { return {}; }
  KUtils::CharString fullName(int32_t) const override { return {}; }
  // Matches the whole name exactly. ptr() can be null, and building a std::string from a null
  // pointer is undefined, hence the fallback to "". A name that is not in ids gives nullopt, which
  // is how a record about a missing object looks to the replay.
  std::optional<int32_t> findByFullName(const KUtils::CharString& name) const override {
    const auto found = ids.find(name.ptr() ? name.ptr() : "");
    return found == ids.end() ? std::nullopt : std::optional(found->second);
  }

  // The objects that exist for the replay. "room/gone" in the configurations below has no entry
  // here, so its records find nothing.
  std::map<std::string, int32_t> ids{{"room/objects/sphere", 7}, {"room/lamp", 9}};
  // Lists instead of maps keyed by id: a record replayed twice would show as a second entry.
  std::vector<std::pair<int32_t, KUtils::Transform>> moved;
  std::vector<std::pair<int32_t, KUtils::Vector>> pivots;
  std::vector<std::pair<int32_t, bool>> shown;
};

// The edit commands' side: material 4 exists; records what it is asked.
class RecordingReplayEdits final : public ReplayedSceneEdits,
                                   public kldx::SceneMaterialCatalog,
                                   public kldx::SceneLightAccess,
                                   public kldx::ScenePropertyObjects {
 public:
  const kldx::SceneMaterialCatalog& materials() const override { return *this; }
  const kldx::SceneLightAccess& lights() const override { return *this; }
  const kldx::ScenePropertyObjects& propertyObjects() const override { return *this; }
  // Appends to what is already there, so a second call with the same table would be seen in the
  // size check.
  void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) override {
    for (const ModifiedMaterialAssignment& record : table) assigned.push_back(record);
  }
  void deleteObject(int32_t id) override { deletedIds.push_back(id); }

  Entry entry(const kldx::Material&) const override { return {}; }
  bool isMainSceneAsset(int32_t) const override { return false; }
  KUtils::CharString assetFilePath(int32_t) const override { return {}; }
  int32_t findLoadedAsset(const KUtils::CharString&) const override { return -1; }
  kldx::Material* findMaterialByName(int32_t, const KUtils::CharString&) const override { return nullptr; }
  // Id 4 is the one material that resolves, and the lookup by name above finds none. An assignment
  // in these tests can therefore get its material through an id and in no other way.
  kldx::Material* findMaterialById(int32_t id) const override { return id == 4 ? &paint : nullptr; }

  std::vector<int32_t> collectLights() const override { return {}; }
  kldx::PropertyList* lightProperties(int32_t) const override { return nullptr; }
  std::vector<int32_t> objectHierarchy() const override { return {}; }
  int32_t objectKind(int32_t) const override { return NoObject; }
  bool isClone(int32_t) const override { return false; }
  kldx::PropertyList* objectProperties(int32_t) const override { return nullptr; }

  // Mutable because the const lookup hands out a non-const pointer to it. The test compares that
  // address, not a copy of the material.
  mutable kldx::Material paint{4};
  std::vector<ModifiedMaterialAssignment> assigned;
  std::vector<int32_t> deletedIds;
};

// Each kind of record has to do two things: reach the scene double, and leave its mark in the
// object state table.
TEST(SceneChangeReplay, RecordedMovesPivotsAndVisibilityReachTheirObjectsAndAreMarked) {
  const std::unique_ptr<kldx::ConfigLoad> reader = kldx::createConfigLoader();
  // A result that tests true is a parse error, hence ASSERT_FALSE for success. Of the twelve
  // transform numbers, nine are the matrix and the last three the offset: 0, 5, 0 comes out as the
  // offset {0, 5, 0} below.
  ASSERT_FALSE(reader->parse(R"({"version": 12, "changes": {
      "transforms": [{"scene_name": "room/objects/sphere", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0]},
                     {"scene_name": "room/gone", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 9, 9, 9]}],
      "pivots": [{"scene_name": "room/lamp", "pivot": [0, 1, 0]}],
      "visibility": [{"scene_name": "room/lamp", "visible": false}]}})"));
  RecordingChangeScene scene;
  ObjectStateTable states;
  // Both objects need an entry before the replay, since the checks below dereference
  // states.find(7) and states.find(9).
  for (const int32_t id : {7, 9}) states.registerObject(id, {nullptr, true}, 0);
  // Has to exist before the replay runs, or the summary line would not be in log.lines.
  const RenderLogCapture log;
  // No edit commands are passed here. Moves, pivots and visibility work without them, and the log
  // line then gives 0 materials and 0 deletions.
  const SceneChangeCounts counts = replaySceneChanges(*reader, scene, states, nullptr);
  // Two transforms are recorded but one is counted: "room/gone" finds no object, and its record
  // neither fails the replay nor adds to the count.
  EXPECT_EQ(counts.transforms, 1);
  ASSERT_EQ(scene.moved.size(), 1u);
  EXPECT_EQ(scene.moved[0].first, 7);
  EXPECT_EQ(scene.moved[0].second, (KUtils::Transform{KUtils::Matrix::identity(), {0, 5, 0}}));
  EXPECT_EQ(scene.pivots, (std::vector<std::pair<int32_t, KUtils::Vector>>{{9, {0, 1, 0}}}));
  EXPECT_EQ(scene.shown, (std::vector<std::pair<int32_t, bool>>{{9, false}}));
  // Marked for the next save.
  EXPECT_TRUE(states.find(7)->flags & object_state::kTransformChanged);
  // The lamp has a pivot record and a visibility record, so both marks must be set on the same
  // entry; the second may not overwrite the first.
  EXPECT_TRUE(states.find(9)->flags & object_state::kPivotChanged);
  EXPECT_TRUE(states.find(9)->flags & object_state::kVisibilityChanged);
  // Hiding clears the visible state itself, apart from setting the changed mark checked above.
  EXPECT_FALSE(states.find(9)->flags & object_state::kVisible);
  // Looks through all captured lines for one that matches in full, with its counts and line end.
  // Other log output does not disturb the test.
  bool told = false;
  for (const std::string& line : log.lines)
    told |= line == "Replaying: 1 object position changes; 1 pivot changes; 1 objects shown/hidden; 0 materials "
                    "changed; 0 objects deleted\n";
  EXPECT_TRUE(told);
}

// Materials and deletions go through ReplayedSceneEdits and not through the scene double, so this
// test passes the edits double.
TEST(SceneChangeReplay, AssignmentsAndDeletionsGoToTheEditCommandsAndAreCountedInTheLogLine) {
  const std::unique_ptr<kldx::ConfigLoad> reader = kldx::createConfigLoader();
  // Files of version 2 name materials by their ids.
  ASSERT_FALSE(reader->parse(R"({"version": 2, "changes": {
      "materials": [{"scene_name": "room/objects/sphere", "mtl_index": 4},
                    {"scene_name": "room/lamp", "mtl_index_direct": 9}],
      "deleted": [{"scene_name": "room/lamp"}, {"scene_name": "room/gone"}]}})"));
  RecordingChangeScene scene;
  RecordingReplayEdits edits;
  ObjectStateTable states;
  const RenderLogCapture log;
  const SceneChangeCounts counts = replaySceneChanges(*reader, scene, states, &edits);
  // The lamp's material is unknown: its record is dropped.
  EXPECT_EQ(counts.materials, 1);
  // Two deletions are recorded, and the one for "room/gone" is dropped as its name finds no
  // object.
  EXPECT_EQ(counts.deletions, 1);
  ASSERT_EQ(edits.assigned.size(), 1u);
  // The sphere's "mtl_index" of 4 resolves to paint and arrives as the subtree material, with the
  // object's own material left null. The lamp's record names id 9, which the catalogue answers
  // with null.
  EXPECT_EQ(edits.assigned[0].objectId, 7);
  EXPECT_EQ(edits.assigned[0].subtreeMaterial, &edits.paint);
  EXPECT_EQ(edits.assigned[0].material, nullptr);
  // The lamp is still deleted although its material record was dropped: one unusable record does
  // not stop the others.
  EXPECT_EQ(edits.deletedIds, std::vector<int32_t>{9});
  bool told = false;
  for (const std::string& line : log.lines)
    told |= line == "Replaying: 0 object position changes; 0 pivot changes; 0 objects shown/hidden; 1 materials "
                    "changed; 1 objects deleted\n";
  EXPECT_TRUE(told);
}

// The file parses and has content, but no "changes" member. Unlike the replays above, which log a
// line even where some of its counts are 0, this one must stay silent.
TEST(SceneChangeReplay, AConfigurationWithoutChangesTellsNothing) {
  const std::unique_ptr<kldx::ConfigLoad> reader = kldx::createConfigLoader();
  ASSERT_FALSE(reader->parse(R"({"version": 12, "camera": {"roll_angle": 1}})"));
  RecordingChangeScene scene;
  ObjectStateTable states;
  const RenderLogCapture log;
  const SceneChangeCounts counts = replaySceneChanges(*reader, scene, states, nullptr);
  EXPECT_EQ(counts.transforms + counts.pivots + counts.visibility, 0);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
