/*
 * Tests the base that preview nodes rest on: rounding of times to keys, the cache that shares
 * equal lists between times, the cache modes for property reads, and the transforms, bounds and
 * face counts built on those reads. Fake objects supply the properties and count how often they
 * are read. A child node is given its parent when it is constructed, so the parent has to exist
 * first.
 */
#include "usdprovider/preview/preview_nodes.h"

#include "fake_objects.h"

#include <gtest/gtest.h>

using namespace KUtils;
using namespace KUtils::Klscene::Preview;
using namespace PreviewTesting;

namespace {

TEST(PreviewTimeKeys, RoundToTenThousandths) {
    const struct {
        double time;
        int32_t key;
    } cases[] = {{1.00004, 10000}, {1.00005, 10001}, {0.99995, 10000}, {0.0, 0}, {-0.5, -5000}};
    for (const auto& c : cases) EXPECT_EQ(timeKey(c.time), c.key) << c.time;
}

TEST(PreviewTimeCache, EqualContentAtTwoTimesIsStoredOnce) {
    VectorListCache cache(CacheLockKind::VectorList);
    // The two lists are built separately from the same numbers, so a single stored content has to
    // come from comparing what they hold.
    const auto first = listOf<Vector>({{1, 2, 3}, {4, 5, 6}});
    const auto same = listOf<Vector>({{1, 2, 3}, {4, 5, 6}});
    cache.store(first, 0.0);
    cache.store(same, 1.0);
    EXPECT_EQ(cache.contentCount(), 1u);
    EXPECT_TRUE(cache.has(1.0));
    EXPECT_EQ(cache.get(1.0).count(), 2);

    cache.store(listOf<Vector>({{7, 8, 9}}), 2.0);
    EXPECT_EQ(cache.contentCount(), 2u);
    EXPECT_EQ(cache.get(2.0)[0], (Vector{7, 8, 9}));
    EXPECT_EQ(cache.get(0.0)[1], (Vector{4, 5, 6}));
    // A new value for a time replaces what that time led to.
    cache.store(listOf<Vector>({{0, 0, 1}}), 0.0);
    EXPECT_EQ(cache.get(0.0)[0], (Vector{0, 0, 1}));
    EXPECT_FALSE(cache.has(3.0));
}

struct VisibleCase {
    int cacheMode;
    int expectedAtTwo;
    int readsAfterTwoCalls;
};

// The property is 0 by default and 1 at the key for time 2. Mode 0 reads it once without regard to
// the requested time and gives 0, mode 1 reads it on each call, and mode 2 reads it once for the
// time and keeps the result.
TEST(PreviewObjectCache, CacheModesDecideTimeAndRereads) {
    const VisibleCase cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 1, 1}};
    for (const auto& c : cases) {
        PreviewScene scene;
        scene.settings.cacheMode = c.cacheMode;
        FakeObject object("/obj");
        FakeProperty& visible = object.add("visible", number(0));
        visible.addKey(2.0, number(1));
        KlsceneObjectNode node(scene, &object, nullptr);
        EXPECT_EQ(node.isVisible(2.0), c.expectedAtTwo) << "mode " << c.cacheMode;
        EXPECT_EQ(node.isVisible(2.0), c.expectedAtTwo) << "mode " << c.cacheMode;
        EXPECT_EQ(visible.reads, c.readsAfterTwoCalls) << "mode " << c.cacheMode;
    }
}

TEST(PreviewObjectCache, VisibilityDefaultsByObjectKind) {
    PreviewScene scene;
    FakeObject object("/obj");
    KlsceneObjectNode node(scene, &object, nullptr);
    KlsceneObjectBase plain(scene, &object, nullptr);
    // With no visible property a scene node counts as shown, while the plain base class answers 0.
    EXPECT_EQ(node.isVisible(0.0), 1);
    EXPECT_EQ(plain.isVisible(0.0), 0);
}

TraceTransform makeTransform(const Matrix& m, double x, double y, double z) { return TraceTransform{m, {x, y, z}}; }

TEST(PreviewObjectTransform, ComposesWithParentAndMirrorsAtTheRoot) {
    PreviewScene scene;
    scene.settings.cacheMode = 2;
    // Parent: a quarter turn about z (x -> y), offset (1, 2, 3).
    FakeObject parentObject("/parent");
    parentObject.add("transform", transformValue(makeTransform({{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 1, 2, 3)));
    // Child: scale 2 on x, offset (1, 0, 0).
    FakeObject childObject("/child");
    childObject.add("transform", transformValue(makeTransform({{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, 0, 0)));
    KlsceneObjectNode parent(scene, &parentObject, nullptr);
    KlsceneObjectNode child(scene, &childObject, &parent);

    const TraceTransform composed = child.getTransform(0.0);
    // matrix = parent * child: columns (0, 2, 0), (-1, 0, 0), (0, 0, 1);
    // offset = parent * (1, 0, 0) + (1, 2, 3) = (1, 3, 3).
    EXPECT_EQ(composed.m.c0, (Vector{0, 2, 0}));
    EXPECT_EQ(composed.m.c1, (Vector{-1, 0, 0}));
    EXPECT_EQ(composed.m.c2, (Vector{0, 0, 1}));
    EXPECT_DOUBLE_EQ(composed.offset[0], 1.0);
    EXPECT_DOUBLE_EQ(composed.offset[1], 3.0);
    EXPECT_DOUBLE_EQ(composed.offset[2], 3.0);
    // A slash is put before each name, and the names bring one of their own, hence the doubled
    // slashes.
    EXPECT_EQ(std::string(child.fullName().ptr()), "//parent//child");

    // Differing axis words mirror the root only; the child inherits it.
    scene.axisWord = 1;
    // Mirroring negates z in the finished root transform: the third column and the offset 3 turn
    // negative. The new axis word takes effect at a time already asked for, so the mirroring must
    // stay outside what cache mode 2 keeps.
    const TraceTransform mirroredRoot = parent.getTransform(0.0);
    EXPECT_EQ(mirroredRoot.m.c0, (Vector{0, 1, 0}));
    EXPECT_EQ(mirroredRoot.m.c2, (Vector{0, 0, -1}));
    EXPECT_DOUBLE_EQ(mirroredRoot.offset[2], -3.0);
    // Mirroring the child a second time would bring this back to +3.
    EXPECT_DOUBLE_EQ(child.getTransform(0.0).offset[2], -3.0);

    // Without a transform property the node starts from identity, and the mirroring still applies
    // to it.
    FakeObject bare("/bare");
    KlsceneObjectNode lone(scene, &bare, nullptr);
    const TraceTransform identityMirrored = lone.getTransform(0.0);
    EXPECT_EQ(identityMirrored.m.c0, (Vector{1, 0, 0}));
    EXPECT_EQ(identityMirrored.m.c2, (Vector{0, 0, -1}));
}

TEST(PreviewObjectNode, BoundsTakeTheGeometryBoxThroughTheTransform) {
    PreviewScene scene;
    scene.settings.cacheMode = 2;
    FakeObject meshObject("/mesh");
    addMesh(meshObject, {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}}, {0, 1, 2});
    KlsceneGeomStaticMesh mesh(scene, &meshObject);
    FakeObject nodeObject("/node");
    nodeObject.add("transform", transformValue(makeTransform(Matrix::identity(), 10, 0, 0)));
    KlsceneObjectNode node(scene, &nodeObject, nullptr);
    // A node without geometry has an empty box, not a point at its offset.
    EXPECT_TRUE(node.getBounds(0.0).isEmpty());
    node.setGeometry(&mesh);
    const Box box = node.getBounds(0.0);
    EXPECT_EQ(box.min, (Vector{10, 0, 0}));
    EXPECT_EQ(box.max, (Vector{11, 2, 0}));
}

TEST(PreviewMesh, NumFacesIsZeroWithoutAFacesProperty) {
    PreviewScene scene;
    FakeObject empty("/empty");
    KlsceneGeomStaticMesh mesh(scene, &empty);
    EXPECT_EQ(mesh.getNumFaces(0.0), 0);

    FakeObject strip("/strip");
    addStrip(strip, 5);
    KlsceneGeomStaticMesh stripMesh(scene, &strip);
    EXPECT_EQ(stripMesh.getNumFaces(0.0), 5);
}

}  // namespace
