/*
 * Checks the queued events that connect plug-ins once the objects they name are known. A test
 * pushes events and then calls runSyncEvents; the connections show up in recorders attached to the
 * target's parameters. Node lists are resolved by name or pattern against the registered
 * geometries. Projections are resolved through the registered cameras, which remember them by name
 * so that a later sync can connect them to new plug-ins.
 */
#include "exporter_fixture.h"

#include "hdKelo/exporter/sync_events.h"

#include <algorithm>
#include <deque>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class SyncEventsTest : public ExporterTest {
protected:
    SyncEventsTest() {
        for (const char* path : {"/World/A", "/World/B", "/World/NoNode"}) objects.emplace_back(path);
        for (FixtureGeometry& object : objects) {
            // The third object is registered without a plug-in, to show that a name can match and
            // still add nothing to a list.
            if (object.path != "/World/NoNode") object.state.nodeHandle = make(object.path, "Node");
            exporter.addGeometry(SdfPath(object.path), &object);
        }
    }
    // Records the plug-in's parameter and answers the recorder.
    RecordingParam& follow(const Kelo::Plugin& plugin, const char* parameter) {
        record(plugin, parameter);
        return *params.back();
    }
    // The names of the plug-ins of the last list written, sorted.
    static std::vector<std::string> listed(const RecordingParam& param) {
        std::vector<std::string> names;
        // Entries without a plug-in are skipped here, so a list compared through this helper says
        // nothing about null elements.
        for (std::int32_t i = 0; i < param.lastValues.count(); ++i)
            if (::Plugin* element = param.lastValues[i].getObjectId().handle) names.push_back(element->getPluginName());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::deque<FixtureGeometry> objects;
};

TEST_F(SyncEventsTest, NodeListsSelectByNameAndPatternAndKeepTheirListWhenNothingMatches) {
    const Kelo::Plugin target = make("|props", "KeloObjectProperties");
    RecordingParam& exclude = follow(target, "reflection_exclude");
    // The tab separates two names. The second pattern matches only /World/NoNode, which has no
    // plug-in, so the list holds A alone.
    exporter.pushSyncEvent(new KfuSyncNodesList(target, "reflection_exclude", "/World/A\t/World/N*"));
    exporter.runSyncEvents();
    EXPECT_EQ(listed(exclude), (std::vector<std::string>{"|World|A"}));

    // A selection that finds nothing must not clear the parameter: the recorder still shows A from
    // the run before.
    exporter.pushSyncEvent(new KfuSyncNodesList(target, "reflection_exclude", "/Elsewhere/*"));
    exporter.runSyncEvents();
    EXPECT_EQ(listed(exclude), (std::vector<std::string>{"|World|A"}));

    exporter.pushSyncEvent(new KfuSyncNodesList(target, "reflection_exclude", "/World/*"));
    exporter.runSyncEvents();
    EXPECT_EQ(listed(exclude), (std::vector<std::string>{"|World|A", "|World|B"}));
}

TEST_F(SyncEventsTest, AProjectionFollowsItsCameraFromTheNextCameraSync) {
    FixtureCamera camera;
    camera.view = make("|cam|view", "RenderView");
    camera.settings = make("|cam|settings", "SettingsCamera");
    exporter.registerCamera(SdfPath("/Cam"), &camera);
    const Kelo::Plugin projection = make("|proj", "UVWGenProjection");
    RecordingParam& viewParam = follow(projection, "camera_view");
    RecordingParam& settingsParam = follow(projection, "camera_settings");

    // An unknown camera leaves both parameters unwritten.
    exporter.pushSyncEvent(new KfuSyncUVWGenProjection(projection, "/Missing"));
    exporter.runSyncEvents();
    EXPECT_TRUE(writes.empty());

    exporter.pushSyncEvent(new KfuSyncUVWGenProjection(projection, "/Cam"));
    exporter.runSyncEvents();
    EXPECT_EQ(viewParam.lastObject, camera.view.handle);
    EXPECT_EQ(settingsParam.lastObject, camera.settings.handle);
    // The event also leaves the projection's name with the camera, which is what the next step
    // builds on.
    ASSERT_EQ(camera.projections, (std::vector<std::string>{"|proj"}));

    // The camera's next sync made new plug-ins and re-points what it keeps.
    const Kelo::Plugin view = make("|cam|view2", "RenderView");
    const Kelo::Plugin settings = make("|cam|settings2", "SettingsCamera");
    // The events carry names, not handles, so each projection is looked up when the event runs.
    for (const std::string& name : camera.projections)
        exporter.pushSyncEvent(new KfuNotifyUVWGenProjection(name, view, settings));
    // No plug-in has this name, as after a deletion. The event must pass without effect and leave
    // the real projection's new connections in place.
    exporter.pushSyncEvent(new KfuNotifyUVWGenProjection("|deleted", view, settings));
    exporter.runSyncEvents();
    EXPECT_EQ(viewParam.lastObject, view.handle);
    EXPECT_EQ(settingsParam.lastObject, settings.handle);
}

}  // namespace
