/*
 * Drives the exporter's toon volume handling through a shared fixture and reads the results back
 * from the attached renderer. A prim's toon primvars go in first, then syncToon gives the prim its
 * own volume, and updateToon spreads the render settings or deletes volumes when the switch is
 * off. With no prim volume registered, updateToon makes one global volume instead, so the order of
 * syncToon and updateToon decides how many volumes exist. Checks look at the registered names, the
 * parameter values, the write log and the trace lines.
 */
#include "exporter_fixture.h"

#include "../geometry/primvar_samples.h"

#include "hdKelo/tokens.h"

#include <usdprovider/shading_vocabulary.h>

#include <algorithm>
#include <deque>
#include <thread>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::ObjProperty;
using HdKelo::ToonProperty;

namespace {

class ToonVolumesTest : public ExporterTest {
protected:
    // The returned reference stays usable after further calls, because toonPrims is a deque and
    // growing it at the end does not move its elements.
    FixtureGeometry& addToonPrim(const std::string& path, bool asksForToon) {
        FixtureGeometry& prim = toonPrims.emplace_back(path);
        askForToon(prim, asksForToon);
        return prim;
    }
    static void askForToon(FixtureGeometry& prim, bool on) {
        // A prim that asks with false still carries the primvar, which is a different case from a
        // prim that has no such primvar at all.
        putPrimvarSample(prim.state.primvars, HdKeloToonTokens().on, VtValue(on));
    }
    // Through the interface's slot, as the geometry prims reach it.
    void syncToon(FixtureGeometry& prim) {
        HdKeloExporterInterface& gate = exporter;
        gate.syncToon(SdfPath(prim.path), prim, prim.state.toonHandle);
    }
    void switchToon(bool on) {
        // The switch lives in the object property defaults, so it acts on every prim and on
        // updateToon, while askForToon acts on one prim.
        exporter.getObjectPropertiesDefaults().param<bool>(ObjProperty::toon_on).update(VtValue(on), 0);
    }
    std::vector<std::string> registeredNames() {
        std::vector<std::string> names;
        for (const Kelo::Plugin& volume : exporter.toonVolumes()) names.push_back(volume.handle->getPluginName());
        // Sorting makes the comparisons independent of the order in which the exporter holds its
        // volumes, which matters most when prims sync from several threads.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::size_t traceCount(const std::string& line) const {
        // Counts whole lines that are equal to the given text, so the caller has to build the
        // complete trace line, type suffix included.
        const std::vector<std::string> lines = traces();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // A deque rather than a vector: tests keep references to earlier prims while they add later
    // ones, and a vector would invalidate them when it reallocates.
    std::deque<FixtureGeometry> toonPrims;
};

TEST_F(ToonVolumesTest, WithoutToonSettingsTheSwitchIsOnAndNoPrimToonMakesTheGlobalVolume) {
    exporter.updateToon();
    const Kelo::Plugin global = exporter.findPluginByName(HdKeloGlobalToonVolumeName);
    ASSERT_NE(global.handle, nullptr);
    EXPECT_EQ(exporter.getPluginTypeMeta("VolumeKeloToon"), attached->getPluginMeta(global.handle));
    EXPECT_EQ(registeredNames(), (std::vector<std::string>{HdKeloGlobalToonVolumeName}));
    EXPECT_NE(exporter.changes() & 0x10u, 0u);
}

TEST_F(ToonVolumesTest, APrimAskingForToonGetsItsOwnVolumeOnceWithItsOwnValues) {
    FixtureGeometry& prim = addToonPrim("/World/A", true);
    putPrimvarSample(prim.state.primvars, TfToken("kelo:Toon_opacity"), VtValue(0.25f));
    syncToon(prim);
    ASSERT_NE(prim.state.toonHandle.handle, nullptr);
    // The volume name comes from the prim path with slashes turned into bars and "|toon" appended:
    // /World/A gives |World|A|toon.
    EXPECT_EQ(std::string(prim.state.toonHandle.handle->getPluginName()), "|World|A|toon");
    EXPECT_FLOAT_EQ(attached->getParamFloat(prim.state.toonHandle.handle, "opacity"), 0.25f)
        << "the prim writes its own toon values onto its new volume";

    // Recording starts after the first sync, so writes made while the volume was created are not
    // in the log. What remains is what runSyncEvents sends, and one line for two syncs shows that
    // the event was queued once.
    record(prim.state.toonHandle, "excludeType");
    syncToon(prim);
    EXPECT_EQ(registeredNames(), (std::vector<std::string>{"|World|A|toon"}));
    exporter.runSyncEvents();
    EXPECT_EQ(writes, (WriteLog{"excludeType bool 1 t=0"})) << "two syncs queue one toon sync";
}

TEST_F(ToonVolumesTest, APrimSyncedWithToonOffLeavesTheMapAndKeepsItsVolume) {
    FixtureGeometry& prim = addToonPrim("/World/A", true);
    syncToon(prim);
    // A copy taken before the second sync, so that the later comparisons are against the old
    // handle and not against whatever the prim holds by then.
    const Kelo::Plugin made = prim.state.toonHandle;
    askForToon(prim, false);
    syncToon(prim);
    EXPECT_TRUE(registeredNames().empty());
    EXPECT_EQ(prim.state.toonHandle.handle, made.handle);
    EXPECT_EQ(exporter.findPluginByName("|World|A|toon").handle, made.handle);
    // No prim has a volume now: the settings go to the global one.
    exporter.updateToon();
    EXPECT_EQ(registeredNames(), (std::vector<std::string>{HdKeloGlobalToonVolumeName}));
}

TEST_F(ToonVolumesTest, APrimWithoutTheAttributeOrWithTheSwitchOffGetsNoVolume) {
    // This prim gets no toon primvar, while the next one asks for toon but meets a switch that is
    // already off. Both must end without a volume.
    FixtureGeometry& silent = toonPrims.emplace_back("/World/Silent");
    syncToon(silent);
    FixtureGeometry& asking = addToonPrim("/World/Asking", true);
    switchToon(false);
    syncToon(asking);
    EXPECT_EQ(silent.state.toonHandle.handle, nullptr);
    EXPECT_EQ(asking.state.toonHandle.handle, nullptr);
    EXPECT_EQ(exporter.findPluginByName("|World|Asking|toon").handle, nullptr);
}

TEST_F(ToonVolumesTest, SwitchingToonOffDeletesTheGlobalAndEveryPrimVolume) {
    // Raised before anything is deleted, since the deletions are counted from the trace at the
    // end.
    exporter.renderSettings.debugLevel = 4;
    // Must run before the prims sync. With a prim volume already registered updateToon would make
    // no global one, and the count below would be 2 instead of 3.
    exporter.updateToon();
    FixtureGeometry& first = addToonPrim("/World/A", true);
    FixtureGeometry& second = addToonPrim("/World/B", true);
    syncToon(first);
    syncToon(second);
    ASSERT_EQ(registeredNames().size(), 3u);

    switchToon(false);
    exporter.updateToon();
    EXPECT_TRUE(registeredNames().empty());
    // The braced list deduces one element type, so the literals are wrapped in std::string to
    // match the global name. A count of exactly 1 catches a volume that was missed as well as one
    // deleted twice.
    for (const std::string& name :
         {HdKeloGlobalToonVolumeName, std::string("|World|A|toon"), std::string("|World|B|toon")})
        EXPECT_EQ(traceCount("deletePlugin(" + name + " [VolumeKeloToon])"), 1u) << name;
}

TEST_F(ToonVolumesTest, ApplyingTheSettingsWithTheSwitchOffDeletesTheVolume) {
    switchToon(false);
    // Not const, because applyToonSettings clears the handle of the plugin it is given once the
    // volume is deleted.
    Kelo::Plugin toon = make("/toon", "VolumeKeloToon");
    HdKeloExporterInterface& gate = exporter;
    gate.applyToonSettings(toon);
    EXPECT_EQ(toon.handle, nullptr);
}

// The interface's toon slots: a material's volume is a scene-wide target, a
// prim's own volume is registered with the objects it outlines.
TEST_F(ToonVolumesTest, TheToonTargetAndNamesSlotsRegisterAndDropVolumes) {
    HdKeloExporterInterface& gate = exporter;
    const Kelo::Plugin target = make("/Looks/Ink/toon", "VolumeKeloToon");
    const Kelo::Plugin own = make("/World/A/toon", "VolumeKeloToon");
    gate.setToonTarget(target, true);
    EXPECT_EQ(registeredNames(), (std::vector<std::string>{"|Looks|Ink|toon"}));
    EXPECT_NE(exporter.changes() & 0x10u, 0u);

    gate.setToonNames(own, "/World/A", true);
    EXPECT_EQ(registeredNames(), (std::vector<std::string>{"|Looks|Ink|toon", "|World|A|toon"}));

    // Each volume is dropped through the slot that added it, with the same arguments apart from
    // the flag.
    gate.setToonNames(own, "/World/A", false);
    gate.setToonTarget(target, false);
    EXPECT_TRUE(registeredNames().empty());
}

TEST_F(ToonVolumesTest, OnlyTheSettingsTheRenderSettingsGaveAreWritten) {
    // Made up front under the global name so that recording can be attached before updateToon
    // writes. The expected log holds only if updateToon reuses this plugin.
    const Kelo::Plugin global = make(HdKeloGlobalToonVolumeName, "VolumeKeloToon");
    // Every parameter of the table is recorded, so a write for a setting that was not given would
    // show up as an extra line.
    for (const HdKelo::AnyTrackedParam& field : exporter.renderSettings.toon.params)
        record(global, std::visit([](const auto& f) { return f.parameter.c_str(); }, field));
    HdKeloToonSettings& toon = exporter.renderSettings.toon;
    // The width is set before the colour, while the log expects the colour first. The write order
    // therefore follows the table and not the order of these updates.
    toon.param<float>(ToonProperty::lineWidth_tex).update(VtValue(3.0f), 0);
    toon.param<KUtils::AColor>(ToonProperty::lineColor_tex).update(VtValue(GfVec4f(1.0f, 0.5f, 0.0f, 1.0f)), 0);
    toon.param<int>(ToonProperty::widthType).update(VtValue(1), 0);
    exporter.updateToon();
    // In table order.
    EXPECT_EQ(writes, (WriteLog{"lineColor_tex acolor 1,0.5,0 1 t=0", "lineWidth_tex float 3 t=0",
                                "widthType int 1 t=0"}));
}

TEST_F(ToonVolumesTest, EveryPrimVolumeTakesTheSettingsWhileNoGlobalVolumeIsMade) {
    FixtureGeometry& prim = addToonPrim("/World/A", true);
    // Syncing first registers the prim's volume, which is what keeps updateToon from making the
    // global one.
    syncToon(prim);
    exporter.renderSettings.toon.param<float>(ToonProperty::traceBias).update(VtValue(0.75f), 0);
    exporter.updateToon();
    EXPECT_FLOAT_EQ(attached->getParamFloat(prim.state.toonHandle.handle, "traceBias"), 0.75f);
    EXPECT_EQ(exporter.findPluginByName(HdKeloGlobalToonVolumeName).handle, nullptr);
}

TEST_F(ToonVolumesTest, TheEnvironmentListsTheRegisteredToonVolumes) {
    exporter.sceneState.isTopLevel = 1;
    const Kelo::Plugin environment = make("kfuSettingsEnvironment", "SettingsEnvironment");
    RecordingParam& volumes = record(environment, "environment_volume");
    FixtureGeometry& prim = addToonPrim("/World/A", true);
    syncToon(prim);
    exporter.updateEnvironmentVolumes();
    // An assertion and not an expectation, because the next line reads element 0.
    ASSERT_EQ(volumes.lastValues.count(), 1);
    EXPECT_EQ(volumes.lastValues[0].getObjectId().handle, prim.state.toonHandle.handle);
}

// Gives the threaded test a suite name of its own while it keeps the same fixture.
class ToonVolumesConcurrency : public ToonVolumesTest {};

TEST_F(ToonVolumesConcurrency, EightPrimsSyncingTogetherAreAllDeletedWhenToonIsSwitchedOff) {
    constexpr int kToonPrimCount = 8;
    // All prims are added before the first thread starts, so the deque does not change while
    // threads use its elements.
    for (int i = 0; i < kToonPrimCount; ++i) addToonPrim("/World/P" + std::to_string(i), true);
    {
        // The scope ends by joining the threads, as std::jthread does in its destructor. Without
        // it the checks below would run while prims are still syncing.
        std::vector<std::jthread> syncs;
        // Capturing prim by reference is sound here: it refers to the deque element, which
        // outlives the threads, and not to a loop copy.
        for (FixtureGeometry& prim : toonPrims)
            syncs.emplace_back([&] {
                syncToon(prim);
                // The repeated sync must find the volume from the first one, so 8 prims give 8
                // names and not 16.
                syncToon(prim);
            });
    }
    EXPECT_EQ(registeredNames().size(), static_cast<std::size_t>(kToonPrimCount));

    exporter.renderSettings.debugLevel = 4;
    switchToon(false);
    exporter.updateToon();
    EXPECT_TRUE(registeredNames().empty());
    for (const FixtureGeometry& prim : toonPrims)
        EXPECT_EQ(traceCount("deletePlugin(" + exporter.getPluginName(SdfPath(prim.path)) + "|toon [VolumeKeloToon])"),
                  1u)
            << prim.path;
}

}  // namespace
