/*
 * Checks how a toon plug-in is split up when objects carry toon settings of their own. Each test
 * sets object properties or global defaults, queues a KfuSyncToon event directly or through
 * registerPrimToon, and runs the queue. The results are the toon's recorded exclude list and mode
 * flag, plus override plug-ins named after the toon and the object. Properties must be set before
 * the run, because that is when the event reads them.
 */
#include "exporter_fixture.h"

#include "hdKelo/exporter/sync_events.h"

#include <algorithm>
#include <deque>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::ObjProperty;

namespace {

// Builds three objects with plug-ins and one toon; lineWidth_tex 1.0 and opacity 0.3 are the
// values the objects' own settings are measured against.
class ToonSyncTest : public ExporterTest {
protected:
    ToonSyncTest() {
        for (const char* path : {"/World/A", "/World/B", "/World/C"}) {
            FixtureGeometry& object = toonObjects.emplace_back(path);
            object.state.nodeHandle = make(path, "Node");
            exporter.addGeometry(SdfPath(path), &object);
        }
        toon = make("/toon", "VolumeKeloToon");
        exporter.setFloat(toon, "lineWidth_tex", 1.0f);
        exporter.setFloat(toon, "opacity", 0.3f);
        record(toon, "excludeList");
        record(toon, "excludeType");
        // Index 0 is the exclude list only because its recorder is attached first; swapping the
        // two record calls would break this.
        excludeList = params[0].get();
    }
    FixtureGeometry& object(std::size_t i) { return toonObjects[i]; }
    template <class T>
    static void set(HdKeloObjProperties& record, ObjProperty property, T value) {
        record.param<T>(property).update(VtValue(value), 0);
    }
    // The plug-in names of the toon's last exclude list, sorted.
    std::vector<std::string> excluded() const {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < excludeList->lastValues.count(); ++i) {
            ::Plugin* element = excludeList->lastValues[i].getObjectId().handle;
            // An entry without a plug-in becomes visible text, so a null element makes the
            // comparison fail instead of vanishing.
            names.push_back(element ? element->getPluginName() : "(none)");
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    void runToon(const std::string& names, bool includeMode) {
        exporter.pushSyncEvent(new KfuSyncToon(toon, names, includeMode));
        exporter.runSyncEvents();
    }

    std::deque<FixtureGeometry> toonObjects;
    Kelo::Plugin toon;
    RecordingParam* excludeList = nullptr;
};

TEST_F(ToonSyncTest, AGlobalSwitchOffLeavesTheToonUntouched) {
    set(exporter.getObjectPropertiesDefaults(), ObjProperty::toon_on, false);
    runToon("/World/*", true);
    EXPECT_TRUE(writes.empty());
}

TEST_F(ToonSyncTest, IncludeModeGivesDifferingObjectsAnOverrideOfTheirOwn) {
    set(object(0).properties, ObjProperty::lineWidth_tex, 2.5f);
    set(object(0).properties, ObjProperty::opacity, 0.9f);
    set(exporter.getObjectPropertiesDefaults(), ObjProperty::opacity, 0.5f);
    set(object(1).properties, ObjProperty::lineWidth_tex, 1.0f);  // equals the toon's value
    // A asks for a line width of 2.5 against the toon's 1.0 and gets an override, so the toon
    // itself lists only B, whose 1.0 is no difference. A's opacity of 0.9 does not count because a
    // global opacity is set, and the override keeps the toon's 0.3.
    runToon("/World/A /World/B", true);

    EXPECT_EQ(excluded(), (std::vector<std::string>{"|World|B"}));
    EXPECT_EQ(writes.back(), "excludeType bool 1 t=0");
    const Kelo::Plugin override = exporter.findPluginByName("|toon||World|A");
    ASSERT_NE(override.handle, nullptr);
    EXPECT_FLOAT_EQ(facade->getParamFloat(override.handle, "lineWidth_tex"), 2.5f);
    EXPECT_FLOAT_EQ(facade->getParamFloat(override.handle, "opacity"), 0.3f)
        << "a globally set value is never overridden per object";
    // The override works in include mode as well, whatever mode the toon itself uses.
    EXPECT_TRUE(facade->getParamBool(override.handle, "excludeType"));
    EXPECT_EQ(exporter.findPluginByName("|toon||World|B").handle, nullptr);
    EXPECT_NE(exporter.changes() & 0x10u, 0u) << "the registered override marks the scene";
}

TEST_F(ToonSyncTest, ExcludeModeListsTheNamedAndTheSwitchedOffObjects) {
    set(object(1).properties, ObjProperty::toon_on, false);
    runToon("/World/A", false);
    EXPECT_EQ(excluded(), (std::vector<std::string>{"|World|A", "|World|B"}));
    EXPECT_EQ(writes.back(), "excludeType bool 0 t=0");
}

TEST_F(ToonSyncTest, ARunsEventsOnceAndDropsTheOnesItQueued) {
    set(object(2).properties, ObjProperty::widthType, 1);
    exporter.registerPrimToon(toon, "/World/*", true);
    exporter.registerPrimToon(toon, "/World/*", true);  // known: nothing more is queued
    exporter.runSyncEvents();
    const WriteLog afterFirst = writes;
    // Two writes, the list and its flag, show that the toon was synced once despite being
    // registered twice.
    EXPECT_EQ(afterFirst.size(), 2u);
    // The override registered during the run queued a sync of its own,
    // which went with the run; a second run has nothing to do.
    exporter.runSyncEvents();
    EXPECT_EQ(writes, afterFirst);
    EXPECT_NE(exporter.findPluginByName("|toon||World|C").handle, nullptr);
}

}  // namespace
