/*
 * Covers what a preview mesh hands out in place of its own lists: the box of its bounds, a thinned
 * triangle list, a simplified mesh, or the full list with reversed windings. The tests choose the
 * scene's preview settings, plant statistics for a time where a budget or size matters, and
 * compare the lists or the code and ratio from queryReduction. With cache mode 2 results are kept
 * per time, so the settings have to be in place before the first request for that time.
 */
#include "usdprovider/preview/preview_nodes.h"

#include "fake_objects.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KUtils;
using namespace KUtils::Klscene::Preview;
using namespace PreviewTesting;

namespace {

std::vector<int32_t> toVector(const SharedArray<int32_t>& list) { return {list.begin(), list.end()}; }

// Scene triangle budgets on, cached per time.
void useSceneBudget(PreviewScene& scene, int level, int minTriangles) {
    scene.settings.previewType = 2;
    scene.settings.reduceEnabled = 1;
    scene.settings.budgetEnabled = 1;
    scene.settings.level = level;
    scene.settings.minTriangles = minTriangles;
    scene.settings.cacheMode = 2;
}

// Planted totals replace a count of the scene, so a test can claim a million triangles while
// holding one small mesh.
void setStatistics(PreviewScene& scene, double time, int64_t meshes, int64_t triangles, int64_t largest) {
    scene.statistics.insert(timeKey(time), PreviewSceneStatistics{meshes, triangles, largest});
}

TEST(PreviewReduction, BoxTypeGivesTheEightCornerBox) {
    PreviewScene scene;
    scene.settings.previewType = 1;
    scene.settings.cacheMode = 2;
    FakeObject object("/mesh");
    addMesh(object, {{-1, -2, -3}, {4, 5, 6}, {0, 0, 0}}, {0, 1, 2});
    KlsceneGeomStaticMesh mesh(scene, &object);
    const SharedArray<Vector> vertices = mesh.getPreviewVertices(0.0);
    ASSERT_EQ(vertices.count(), 8);
    // The bits of a corner's number choose its sides: bit 0 takes the maximum on x, bit 1 on y,
    // bit 2 on z. Corner 5 is 101 in binary, so x and z are at their maximum and y at its minimum.
    EXPECT_EQ(vertices[0], (Vector{-1, -2, -3}));
    EXPECT_EQ(vertices[5], (Vector{4, -2, 6}));
    EXPECT_EQ(vertices[7], (Vector{4, 5, 6}));
    // Two triangles per side, in the order z minimum, z maximum, x maximum, x minimum, y maximum,
    // y minimum, wound counterclockwise as seen from outside.
    const std::vector<int32_t> expected{0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 1, 3, 5, 5, 3, 7,
                                        0, 4, 2, 4, 6, 2, 2, 6, 3, 3, 6, 7, 0, 1, 4, 1, 5, 4};
    EXPECT_EQ(toVector(mesh.getPreviewFaces(0.0)), expected);
    const Box box = mesh.getDataBounds(0.0);
    EXPECT_EQ(box.max, (Vector{4, 5, 6}));
}

TEST(PreviewReduction, SceneBudgetThinsTriangles) {
    PreviewScene scene;
    useSceneBudget(scene, 5, 100000);
    // Level 5 puts the budget halfway between the minimum and the scene's total: 100000 + 900000 /
    // 2 = 550000. The ratio is total over budget, about 1.818, so this mesh keeps 1000 / 1.818 =
    // 550 triangles.
    setStatistics(scene, 0.0, 10, 1000000, 1000);
    FakeObject object("/mesh");
    addStrip(object, 1000);
    KlsceneGeomStaticMesh mesh(scene, &object);

    double ratio = 0.0;
    EXPECT_EQ(mesh.queryReduction(1000, 0.0, ratio), 1);
    EXPECT_NEAR(ratio, 1000000.0 / 550000.0, 1e-9);
    const SharedArray<int32_t> faces = mesh.getPreviewFaces(0.0);
    ASSERT_EQ(faces.count(), 550 * 3);
    // Output triangle u is input triangle int(u * ratio); the strip's triangle
    // t is (t, t+1, t+2) and the vertex list is kept (3 * 550 >= 1002).
    EXPECT_EQ(faces[3 * 549], static_cast<int32_t>(549 * ratio));
    EXPECT_EQ(mesh.getPreviewVertices(0.0).count(), 1002);

    // Meshes of 12 triangles or fewer are never thinned; level 0 makes the
    // budget the minimum itself.
    EXPECT_EQ(mesh.queryReduction(12, 0.0, ratio), -1);
    scene.settings.level = 0;
    scene.settings.minTriangles = 999999;
    // A budget of 999999 is one under the scene's total, so thinning still applies; once the
    // budget equals the total there is nothing to drop and the answer is -1.
    EXPECT_EQ(mesh.queryReduction(13, 0.0, ratio), 1);
    scene.settings.minTriangles = 1000000;
    EXPECT_EQ(mesh.queryReduction(13, 0.0, ratio), -1);
}

TEST(PreviewReduction, SmallResultsGetVerticesOfTheirOwn) {
    PreviewScene scene;
    useSceneBudget(scene, 0, 10);
    setStatistics(scene, 0.0, 1, 20, 20);
    FakeObject object("/mesh");
    addStrip(object, 20);
    KlsceneGeomStaticMesh mesh(scene, &object);
    // Budget 10 of 20: ten triangles have 30 corners, more than the 22
    // vertices, so the vertex list is kept.
    EXPECT_EQ(mesh.getPreviewVertices(0.0).count(), 22);
    scene.settings.minTriangles = 2;
    scene.statistics.init(10, 0.8f, 0.25f);
    // A new time is used because the lists for time 0 are already cached under the old budget. The
    // ratio is now 20 / 2 = 10, which picks input triangles 0 and 10.
    setStatistics(scene, 1.0, 1, 20, 20);
    // Budget 2: two triangles, six own vertices copied from their corners.
    const SharedArray<Vector> vertices = mesh.getPreviewVertices(1.0);
    const SharedArray<int32_t> faces = mesh.getPreviewFaces(1.0);
    ASSERT_EQ(vertices.count(), 6);
    EXPECT_EQ(toVector(faces), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(vertices[3], (Vector{5, 0, 0}));  // corner 0 of input triangle 10
}

TEST(PreviewReduction, SimplificationNeedsLargeMeshes) {
    PreviewScene scene;
    scene.settings.previewType = 3;
    scene.settings.level = 0;
    FakeObject object("/mesh");
    KlsceneGeomStaticMesh mesh(scene, &object);
    double ratio = 0.0;
    setStatistics(scene, 0.0, 1, 499, 499);
    // This mesh is the largest in its scene, so it is refused for its size alone.
    EXPECT_EQ(mesh.queryReduction(499, 0.0, ratio), -1);
    setStatistics(scene, 1.0, 2, 1100, 600);
    EXPECT_EQ(mesh.queryReduction(500, 1.0, ratio), -1);  // below the largest mesh at level 0
    EXPECT_EQ(mesh.queryReduction(600, 1.0, ratio), 2);
    scene.settings.previewType = 4;
    scene.settings.level = 1;
    EXPECT_EQ(mesh.queryReduction(600, 1.0, ratio), 3);
    EXPECT_NEAR(ratio, 3.0, 1e-5);
}

TEST(PreviewReduction, SimplifiedMeshReplacesTheLists) {
    PreviewScene scene;
    scene.settings.previewType = 3;
    scene.settings.level = 2;
    scene.settings.cacheMode = 2;
    setStatistics(scene, 0.0, 1, 2000, 2000);
    FakeObject object("/mesh");
    addStrip(object, 2000);
    KlsceneGeomStaticMesh mesh(scene, &object);
    // The two lists are fetched by separate calls but have to fit each other, which the range
    // check on the indices shows. The exact counts are left to the simplifier.
    const SharedArray<int32_t> faces = mesh.getPreviewFaces(0.0);
    const SharedArray<Vector> vertices = mesh.getPreviewVertices(0.0);
    EXPECT_LT(faces.count(), 2000 * 3);
    EXPECT_LT(vertices.count(), 2002);
    for (const int32_t index : faces) {
        ASSERT_GE(index, 0);
        ASSERT_LT(index, vertices.count());
    }
}

// Reversal swaps the last two corners of a triangle: (0, 1, 2) and (1, 2, 3) become (0, 2, 1) and
// (1, 3, 2). Reversing the property's shared list in place would undo itself on the second
// request.
TEST(PreviewReduction, DifferingAxisWordsReverseEveryWindingOnce) {
    PreviewScene scene;
    scene.axisWord = 1;
    scene.settings.cacheMode = 1;  // recomputed on every request
    FakeObject object("/mesh");
    addStrip(object, 2);
    KlsceneGeomStaticMesh mesh(scene, &object);
    const std::vector<int32_t> reversed{0, 2, 1, 1, 3, 2};
    EXPECT_EQ(toVector(mesh.getPreviewFaces(0.0)), reversed);
    // The list read stays as it was: a second request reverses it again once.
    EXPECT_EQ(toVector(mesh.getPreviewFaces(0.0)), reversed);

    scene.settings.previewType = 1;
    const SharedArray<int32_t> box = mesh.getPreviewFaces(0.0);
    EXPECT_EQ(box[1], 2);  // boxes are left as built
}

TEST(PreviewReduction, StatisticsCountVisibleMeshesOnce) {
    PreviewScene scene;
    scene.settings.cacheMode = 2;
    std::vector<std::unique_ptr<FakeObject>> objects;
    const int sizes[] = {4, 9};
    for (const int size : sizes) {
        auto meshObject = std::make_unique<FakeObject>("/mesh" + std::to_string(size));
        addStrip(*meshObject, size);
        auto geometry = std::make_unique<KlsceneGeomStaticMesh>(scene, meshObject.get());
        auto node = std::make_unique<KlsceneObjectNode>(scene, meshObject.get(), nullptr);
        node->setGeometry(geometry.get());
        scene.addGeometry(meshObject->getName(), std::move(geometry));
        scene.addNode(std::move(node));
        objects.push_back(std::move(meshObject));
    }
    objects.back()->add("visible", number(0));  // the 9-triangle mesh is hidden
    // Node and geometry share one object, so its visible property keeps the mesh out of the count.
    // Otherwise the totals would be 2 meshes, 13 triangles and a largest mesh of 9.
    const PreviewSceneStatistics statistics = sceneStatistics(scene, 0.0);
    EXPECT_EQ(statistics.meshInstances, 1);
    EXPECT_EQ(statistics.triangles, 4);
    EXPECT_EQ(statistics.largestMesh, 4);
}

}  // namespace
