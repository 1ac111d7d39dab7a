/*
 * Checks how an instancer's nested list property becomes a table of placed scene nodes. A fixture
 * holds a scene with one mesh; each test writes flag properties and instance records onto a fake
 * object, then asks a KlsceneObjectInstancer for its table, bounds or counts. The flags have to
 * match the records, since they decide at which item the objects begin. Key times and material
 * lookup are tested separately.
 */
#include "usdprovider/preview/preview_nodes.h"

#include "fake_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace KUtils;
using namespace KUtils::Klscene::Preview;
using namespace PreviewTesting;

namespace {

KeloUsdValue listValue(const std::vector<KeloUsdValue>& items) {
    KeloUsdValue out;
    out.setList(listOf(items));
    return out;
}

// Carries an object pointer, as the renderer core's values do.
KeloUsdValue objectValue(Object* object) {
    KeloUsdValue value;
    static_assert(sizeof(Object*) == 8);
    // An "OBJECT" value has no setter: it is built the way the core lays it out.
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    // The pointer fills the first 8 bytes and the 32-bit kind sits at byte 64; both must agree
    // with the layout of KeloUsdValue, or the value reads back as another type.
    std::memcpy(bytes, &object, sizeof(object));
    const int32_t kind = KeloUsdValue::OBJECT;
    std::memcpy(bytes + 64, &kind, sizeof(kind));
    return value;
}

TraceTransform translation(double x) { return TraceTransform{Matrix::identity(), {x, 0, 0}}; }

struct InstancerFixture {
    InstancerFixture() {
        scene.settings.cacheMode = 2;
        addMesh(geometryObject, {{0, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {0, 1, 2});
        auto mesh = std::make_unique<KlsceneGeomStaticMesh>(scene, &geometryObject);
        // Taken before the move below, which leaves mesh null.
        geometry = mesh.get();
        scene.addGeometry("/geo", std::move(mesh));
    }
    void setFlags(int time, int additional, int visibility) {
        instancerObject.add("use_time_instancing", number(time));
        instancerObject.add("use_additional_params", number(additional));
        instancerObject.add("use_visibility", number(visibility));
    }
    void setInstances(const std::vector<KeloUsdValue>& instances) {
        // Item 0 of the list is its time, so the instances start at item 1.
        std::vector<KeloUsdValue> items{number(0.0)};
        items.insert(items.end(), instances.begin(), instances.end());
        instancerObject.add("instances", listValue(items));
    }

    PreviewScene scene;
    FakeObject geometryObject{"/geo"};
    FakeObject instancerObject{"/instancer", "Instancer"};
    KlsceneGeomStaticMesh* geometry = nullptr;
};

// A record is an index, a transform, one number, optional items and then the objects. With both
// flags off the objects start at item 3. Time instancing puts two more items ahead of them;
// additional parameters add one for the flags word, even when that word is 0.
TEST(PreviewInstancer, InstanceItemsPlaceTheObjects) {
    FakeObject other("/missing");
    const struct Case {
        const char* label;
        int timeInstancing;
        int additional;
        std::vector<KeloUsdValue> middle;  // items between the transform and the objects
        bool extras;
    } cases[] = {
        {"objects from item 3", 0, 0, {number(0)}, false},
        {"time instancing: from item 5", 1, 0, {number(0), number(0), number(0)}, false},
        {"flags 0 take their own item", 0, 1, {number(0), number(0)}, false},
    };
    for (const Case& c : cases) {
        InstancerFixture f;
        f.setFlags(c.timeInstancing, c.additional, 0);
        std::vector<KeloUsdValue> instance{number(7), transformValue(translation(5))};
        instance.insert(instance.end(), c.middle.begin(), c.middle.end());
        instance.push_back(objectValue(&f.geometryObject));
        instance.push_back(objectValue(&other));  // not in the scene: skipped
        f.setInstances({listValue(instance)});
        KlsceneObjectInstancer instancer(f.scene, &f.instancerObject, nullptr);
        const InstanceTable table = instancer.instances(0.0);
        // Two objects are listed but the scene knows one of them, hence a single row. The
        // unit-sized mesh moved by 5 spans 5 to 6 on x.
        ASSERT_EQ(table.count(), 1) << c.label;
        EXPECT_EQ(table[0].node, f.geometry) << c.label;
        EXPECT_EQ(table[0].index, 7) << c.label;
        EXPECT_DOUBLE_EQ(table[0].transform.offset[0], 5.0) << c.label;
        const Box box = instancer.getDataBounds(0.0);
        EXPECT_EQ(box.min, (Vector{5, 0, 0})) << c.label;
        EXPECT_EQ(box.max, (Vector{6, 1, 1})) << c.label;
    }
}

// Runs the same records with extras off and on. When off, the text and the list are absent from
// the table but their items are still stepped over; otherwise the visibility number and the object
// behind them would be read from the wrong places.
TEST(PreviewInstancer, FlagsPlaceTheTextAndTheIntegerList) {
    for (const int extras : {0, 1}) {
        InstancerFixture f;
        f.scene.settings.instanceExtras = extras;
        f.setFlags(0, 1, 1);
        KeloUsdValue text;
        text.setString(CharString("user=1"));
        KeloUsdValue ints;
        ints.setIntList(listOf<int32_t>({4, 5}));
        // flags 1032: value 8 (the text) first, then 1024 (the list); then the
        // visibility number and the object.
        f.setInstances({listValue({number(1), transformValue(translation(0)), number(0), number(1032), text, ints,
                                   number(1), objectValue(&f.geometryObject)}),
                        listValue({number(2), transformValue(translation(0)), number(0), number(0), number(0),
                                   objectValue(&f.geometryObject)})});
        KlsceneObjectInstancer instancer(f.scene, &f.instancerObject, nullptr);
        const InstanceTable table = instancer.instances(0.0);
        ASSERT_EQ(table.count(), 1) << "the invisible second instance is left out";
        if (extras) {
            EXPECT_STREQ(table[0].userAttributes.ptr(), "user=1");
            ASSERT_EQ(table[0].intList.count(), 2);
            EXPECT_EQ(table[0].intList[1], 5);
        } else {
            EXPECT_EQ(table[0].userAttributes.ptr(), nullptr);
            EXPECT_EQ(table[0].intList.count(), 0);
        }
        NodeCounts counts;
        instancer.countInstances(counts, 0.0);
        EXPECT_EQ(counts.value(counts.find(f.geometry)), 1);
    }
}

// 1000 instances against a budget of 100 give a step of 10, and the last of each ten is kept: rows
// 0 and 99 carry the indices 10 and 1000. The box still takes in the dropped instances, from 1 for
// the first to 1000 + 1 for the far edge of the last.
TEST(PreviewInstancer, BudgetKeepsEveryStepWhileTheBoxCoversAll) {
    InstancerFixture f;
    f.scene.settings.previewType = 2;
    f.scene.settings.instanceBudget = 100;
    // The totals are planted under the key of time 0, so the step follows from these numbers and
    // not from a count of the scene.
    f.scene.statistics.insert(timeKey(0.0), PreviewSceneStatistics{1000, 1000, 1});
    f.setFlags(0, 0, 0);
    std::vector<KeloUsdValue> instances;
    for (int k = 1; k <= 1000; ++k) {
        instances.push_back(listValue({number(k), transformValue(translation(k)), number(0),
                                       objectValue(&f.geometryObject)}));
    }
    f.setInstances(instances);
    KlsceneObjectInstancer instancer(f.scene, &f.instancerObject, nullptr);
    const InstanceTable table = instancer.instances(0.0);
    ASSERT_EQ(table.count(), 100);
    EXPECT_EQ(table[0].index, 10);
    EXPECT_EQ(table[99].index, 1000);
    const Box box = instancer.getDataBounds(0.0);
    EXPECT_EQ(box.min.x, 1.0f);
    EXPECT_EQ(box.max.x, 1001.0f);
}

// instanceList returns the whole list with its time item, so a count is one more than the number
// of instances: at 1.5 the key at 1.0 applies, with 1 + 2 = 3 items. Ahead of the first key the
// list is empty.
TEST(PreviewInstancer, KeyTimesPickTheLastListNotAfterTheTime) {
    InstancerFixture f;
    f.setFlags(0, 0, 0);
    const auto listAt = [&f](double time, int instances) {
        std::vector<KeloUsdValue> items{number(time)};
        for (int k = 0; k < instances; ++k) {
            items.push_back(listValue({number(k), transformValue(translation(0)), number(0),
                                       objectValue(&f.geometryObject)}));
        }
        return listValue(items);
    };
    FakeProperty& property = f.instancerObject.add("instances");
    property.addKey(0.0, listAt(0.0, 1));
    property.addKey(1.0, listAt(1.0, 2));
    property.addKey(2.0, listAt(2.0, 3));
    EXPECT_EQ(KlsceneInstancer::instanceList(property, 1.5).count(), 3);
    EXPECT_EQ(KlsceneInstancer::instanceList(property, 2.0000001).count(), 4);
    EXPECT_EQ(KlsceneInstancer::instanceList(property, -1.0).count(), 0);
}

// A wrapper leads on through base_material and MtlRenderStats through base_mtl; the id is that of
// the material they end at. Four wrappers are followed and a fifth is not, so that chain gives 0.
TEST(PreviewInstancer, MaterialChainsResolveThroughAtMostFourWrappers) {
    const struct Case {
        std::vector<const char*> chain;  // types from the override to the last
        uint64_t expected;
    } cases[] = {
        {{"MtlWrapper", "MtlRenderStats", "MtlSingleBRDF"}, 42},
        {{"MtlWrapper", "MtlWrapper", "MtlWrapper", "MtlWrapper", "MtlSingleBRDF"}, 42},
        {{"MtlWrapper", "MtlWrapper", "MtlWrapper", "MtlWrapper", "MtlWrapper", "MtlSingleBRDF"}, 0},
        {{"MtlMulti"}, 42},
        {{"MtlWrapper"}, 0},
        {{"BRDFDiffuse"}, 0},
    };
    for (const Case& c : cases) {
        InstancerFixture f;
        std::vector<std::unique_ptr<FakeObject>> chain;
        for (size_t i = 0; i < c.chain.size(); ++i) {
            // Only the end of the chain is named /last, the one name with an id. The two
            // single-object cases that expect 0 show that a wrapper leading nowhere, or a
            // BRDFDiffuse, gets no id even though its name has one.
            chain.push_back(std::make_unique<FakeObject>(i + 1 == c.chain.size() ? "/last" : "/m" + std::to_string(i),
                                                         c.chain[i]));
        }
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            const bool wrapper = std::string(c.chain[i]) == "MtlWrapper";
            chain[i]->add(wrapper ? "base_material" : "base_mtl", objectValue(chain[i + 1].get()));
        }
        f.scene.materialIds.insert("/last", 42);
        KlsceneObjectInstancer instancer(f.scene, &f.instancerObject, nullptr);
        EXPECT_EQ(instancer.resolveMaterial(chain.front().get()), c.expected) << c.chain.size() << c.chain[0];
    }
    InstancerFixture f;
    FakeObject self("/self", "MtlWrapper");
    // A wrapper pointing at itself has no end; the limit on steps is what lets the lookup return,
    // with 0.
    self.add("base_material", objectValue(&self));
    KlsceneObjectInstancer instancer(f.scene, &f.instancerObject, nullptr);
    EXPECT_EQ(instancer.resolveMaterial(&self), 0u);
}

}  // namespace
