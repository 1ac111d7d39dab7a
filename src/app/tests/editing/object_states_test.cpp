/*
 * Checks the walk over the object hierarchy, the table of per-object states filled by such a walk,
 * and the figures computed from a scene's frame times. The hierarchy and table tests share one
 * tree of five objects, and the table's fixture registers it from the root so that flags have
 * entries to land on. Marks gather in the table until a collection goes through the graph and
 * turns them into lists of transforms, pivots and visibility, with values asked from a fake
 * readout. The frame statistics stand apart: a load starts them, frames and memory readings are
 * added, and the figures are asked for at an end time.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/editing/object_hierarchy.h"
#include "app/editing/object_states.h"
#include "app/render/scene_frame_statistics.h"
#include "graph/kldx_graph.h"

namespace {

// 0 -> {1 -> {3, 4}, 2}
void linkObjectTree(kldx::Graph& graph) {
  for (const auto& [child, parent] : {std::pair{1, 0}, {2, 0}, {3, 1}, {4, 1}})
    graph.connect({kldx::Graph::kMovable, child, "parent"}, {kldx::Graph::kMovable, parent, "children"},
                  kldx::Graph::kFlagProgram);
}

TEST(ObjectHierarchy, ARefusedObjectSkipsItsSubtreeButNotItsSiblings) {
  kldx::Graph graph;
  linkObjectTree(graph);
  std::vector<int32_t> pre;
  std::vector<int32_t> post;
  // The first callback records the id and then refuses 1, so 3 and 4 are never reached and 1 gets
  // no second call. The walk goes on to 2 and still returns true; only a refused start object, as
  // in the last check, makes it false.
  const bool result = visitObjectHierarchy(
      graph, [&](int32_t id) { return pre.push_back(id), id != 1; },
      [&](int32_t id) { return post.push_back(id), true; }, 0, std::nullopt);
  EXPECT_TRUE(result);
  EXPECT_EQ(pre, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(post, (std::vector<int32_t>{2, 0}));
  EXPECT_FALSE(visitObjectHierarchy(graph, [](int32_t) { return false; }, {}, 0, std::nullopt));
}

TEST(ObjectHierarchy, IdsOutsideTheRangeAreWalkedThroughButNotVisited) {
  kldx::Graph graph;
  linkObjectTree(graph);
  std::vector<int32_t> visited;
  // The upper bound is exclusive: with 4 as the limit, 3 is visited and 4 is not. The test above
  // passes an empty optional to leave the range open.
  visitObjectHierarchy(graph, [&](int32_t id) { return visited.push_back(id), true; }, {}, 0, 4);
  EXPECT_EQ(visited, (std::vector<int32_t>{0, 1, 3, 2}));
}

// The object tree's answers for the change collection.
struct FakeTransformReadout final : ObjectTransformReadout {
  // The offset tells where a transform came from. For object 4 the current transform has x = 4 and
  // the stored local one x = 104, so the two cannot be confused.
  static KUtils::Transform placedAt(float x) { return {KUtils::Matrix::identity(), {x, 0.0f, 0.0f}}; }
  KUtils::Transform currentTransform(int32_t id) const override { return placedAt(static_cast<float>(id)); }
  KUtils::Transform storedLocalTransform(int32_t id) const override { return placedAt(100.0f + static_cast<float>(id)); }
  bool sceneMarked(int32_t id) const override { return id == 4; }
  KUtils::Vector pivot(int32_t id) const override { return {0.0f, static_cast<float>(id), 0.0f}; }
};

class ObjectStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linkObjectTree(graph);
    table.registerSubtree(graph, 0, [](int32_t) { return RegisteredObjectFacts{}; }, false, false);
  }
  // Dereferences the lookup, so it may be used only for ids the table holds; tests for absent ids
  // call find and compare with null.
  ObjectStateEntry& entry(int32_t id) { return *table.find(id); }

  kldx::Graph graph;
  ObjectStateTable table;
};

TEST_F(ObjectStateTest, RegistrationResetsAnEntryAndMarksTheAssetAndFileRoots) {
  // Serves only as an identity to compare. No material exists at this address, so it must not be
  // dereferenced.
  kldx::Material* const material = reinterpret_cast<kldx::Material*>(0x40);
  // Leaves a flag and a subtree material on 1 so that registering it again has something to reset.
  table.mark(std::vector<int32_t>{1}, object_state::kTransformChanged);
  entry(1).subtreeMaterial = material;
  const int registered = table.registerSubtree(
      graph, 1, [&](int32_t id) { return RegisteredObjectFacts{material, id != 3}; }, true, true);
  // Objects 1, 3 and 4 are registered again in place, so the table still holds five entries.
  EXPECT_EQ(registered, 3);
  EXPECT_EQ(table.count(), 5);
  EXPECT_EQ(entry(1).flags, object_state::kRegistered | object_state::kVisible | object_state::kAssetLibraryRoot |
                                object_state::kOwnFileRoot);
  EXPECT_EQ(entry(1).subtreeMaterial, nullptr);
  EXPECT_EQ(entry(1).currentMaterial, material);
  EXPECT_EQ(entry(1).sceneFileMaterial, material);
  EXPECT_EQ(entry(3).flags, object_state::kRegistered);  // hidden, and the asset mark is used once
  EXPECT_EQ(entry(4).flags, object_state::kRegistered | object_state::kVisible);
  table.registerObject(9, {}, 0);
  // The count follows the highest id, not the number of registered objects. Registering 9 makes
  // ten entries, and those in the gap, such as 7, exist with no flags set.
  EXPECT_EQ(table.count(), 10);
  EXPECT_EQ(entry(7).flags, 0u);
}

TEST_F(ObjectStateTest, MarksSkipIdsWithoutAnEntry) {
  table.mark(std::vector<int32_t>{-1, 2, 77}, object_state::kPivotChanged);
  table.setVisibility(2, false);
  table.setVisibility(-5, true);
  // Hiding clears the visible flag as well as setting the changed one, so kVisible is absent here.
  EXPECT_EQ(entry(2).flags, object_state::kRegistered | object_state::kPivotChanged | object_state::kVisibilityChanged);
  table.clear();
  EXPECT_EQ(table.find(2), nullptr);
}

TEST_F(ObjectStateTest, CollectionStoresWhatChangedInHierarchyOrder) {
  // 1 moved; 2 moved but temporary; 3 pivot only; 4 made in the program and
  // marked by the scene; 0 made in the program and hidden by the user.
  table.mark(std::vector<int32_t>{1, 2}, object_state::kTransformChanged);
  table.mark(std::vector<int32_t>{3}, object_state::kPivotChanged);
  table.setVisibility(0, false);
  // An edge to this slot is what makes an object count as made in the program; an edge to the
  // temporary slot keeps 2 out of the collection although it is marked as moved.
  const kldx::GraphSlot newObjects{kldx::Graph::kNewObjects, 0, nullptr};
  graph.connect({kldx::Graph::kMovable, 0, nullptr}, newObjects, kldx::Graph::kFlagProgram);
  graph.connect({kldx::Graph::kMovable, 4, nullptr}, newObjects, kldx::Graph::kFlagProgram);
  graph.connect({kldx::Graph::kMovable, 2, nullptr}, {kldx::Graph::kTempObjects, 0, nullptr},
                kldx::Graph::kFlagProgram);

  CollectedObjectChanges changes;
  table.collectChanges(graph, 0, FakeTransformReadout{}, changes);
  std::map<int32_t, float> placed;
  std::vector<int32_t> order;
  for (const auto& t : changes.transforms) {
    order.push_back(t.objectId);
    placed[t.objectId] = t.transform.offset.x;
  }
  // Objects 0 and 4 are stored without a transform mark because they were made in the program.
  // Object 3 is missing since only its pivot changed.
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 4}));
  EXPECT_EQ(placed[0], 100.0f);  // the stored local transform of a program object
  EXPECT_EQ(placed[1], 1.0f);
  EXPECT_EQ(placed[4], 4.0f);  // the scene's mark: the tree's transform
  ASSERT_EQ(changes.pivots.size(), 1u);
  EXPECT_EQ(changes.pivots[0].objectId, 3);
  EXPECT_EQ(changes.pivots[0].pivot.y, 3.0f);
  ASSERT_EQ(changes.visibility.size(), 1u);
  EXPECT_EQ(changes.visibility[0].objectId, 0);
  EXPECT_FALSE(changes.visibility[0].visible);
}

TEST(SceneFrameStatistics, TheSceneEndFiguresFollowTheFrameTimes) {
  SceneFrameStatistics stats;
  stats.sceneLoaded(1000);
  for (const int64_t us : {20000, 10000, 40000, 25000}) stats.addFrame(us, 1280, 720);
  stats.addFrame(50000, 640, 480);
  stats.addGpuMemoryUse(3u << 20);
  stats.addGpuMemoryUse(1u << 20);
  // The load was at 1000 ms, so 2999 ms have passed and the duration comes out as 3 seconds.
  const SceneEndFigures figures = stats.figures(3999);
  EXPECT_EQ(figures.durationSec, 3u);
  EXPECT_FLOAT_EQ(figures.fpsMin, 20.0f);
  EXPECT_FLOAT_EQ(figures.fpsMax, 100.0f);
  // Five frames over their summed 145000 microseconds, about 34.5. Averaging the five single rates
  // would give 47 instead.
  EXPECT_FLOAT_EQ(figures.fpsAvg, 5.0f * 1000000.0f / 145000.0f);
  EXPECT_FLOAT_EQ(figures.fpsMedian, 40.0f);  // the middle of the sorted times
  EXPECT_EQ(figures.maxGpuMemoryBytes, 3u << 20);
  EXPECT_EQ(figures.dominantWidth, 1280u);
  EXPECT_EQ(figures.dominantHeight, 720u);
  // A share of frames, not of time: four of five were 1280 by 720. By duration it would be 95000
  // of 145000, about 0.66.
  EXPECT_FLOAT_EQ(figures.dominantRelativeTime, 0.8f);
}

TEST(SceneFrameStatistics, ASceneWithoutFramesAndATieFollowTheirRules) {
  SceneFrameStatistics stats;
  stats.sceneLoaded(0);
  // With no frames and no time passed, the rates must come out as 0 without a division by zero,
  // while the duration is still 1 second.
  const SceneEndFigures none = stats.figures(0);
  EXPECT_EQ(none.durationSec, 1u);
  EXPECT_EQ(none.fpsAvg, 0.0f);
  EXPECT_EQ(none.fpsMin, 0.0f);
  EXPECT_EQ(none.fpsMedian, 0.0f);
  EXPECT_EQ(none.dominantRelativeTime, 1.0f);
  // Equal counts: the first resolution in ascending order.
  stats.addFrame(1000, 800, 600);
  // Added second, yet it wins the tie because 640 sorts before 800; the order in which frames
  // arrive does not decide.
  stats.addFrame(1000, 640, 480);
  const SceneEndFigures tie = stats.figures(0);
  EXPECT_EQ(tie.dominantWidth, 640u);
  EXPECT_FLOAT_EQ(tie.dominantRelativeTime, 0.5f);
  // A new load starts over.
  stats.sceneLoaded(10);
  EXPECT_EQ(stats.figures(10).fpsAvg, 0.0f);
}

}  // namespace
