/*
 * Checks when object properties lead to a KeloObjectProperties plug-in, how it is named and which
 * parameters are written. Each test builds a property record from attribute values, prepares the
 * plug-in with recording parameters under the name the exporter will use, exports the record and
 * compares the log line by line, including the order. Exclude lists take a longer way: the export
 * queues them, and they are written when the sync events run.
 */
#include "exporter_fixture.h"

#include "hdKelo/exporter/obj_properties_plugin.h"

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::ObjProperty;

namespace {

class ObjPropertiesPluginTest : public ExporterTest {
protected:
    // A record that read `values` (attribute, value), with its hash.
    static HdKeloObjProperties recordOf(std::initializer_list<std::pair<const char*, VtValue>> values) {
        HdKeloObjProperties record;
        SampledValueMap map;
        for (const auto& [attribute, value] : values) {
            // Indexing the map inserts an entry for the attribute, and the reference lets it be
            // filled in place with a single time sample.
            HdKeloTimeSamples& samples = map[TfToken(attribute)];
            samples.Resize(1);
            samples.values[0] = value;
        }
        record.readValues(map, 0);
        // The hash is taken after reading, so that it covers the values just read.
        record.computeHash();
        return record;
    }
    // Needs a plug-in that exists; tests assert the handle or compare it before asking for the
    // name.
    std::string nameOf(const Kelo::Plugin& plugin) const { return plugin.handle->getPluginName(); }

    // Records every parameter write of the plug-in that `name` will name.
    Kelo::Plugin recorded(const std::string& name) {
        // Has to run before the export, which then finds this plug-in by name. Slashes in the name
        // end up as bars: "/World/Box|holdout" is the plug-in later reported as
        // "|World|Box|holdout". Writes to parameters missing from the list below do not reach the
        // log.
        const Kelo::Plugin plugin = make(name, "KeloObjectProperties");
        for (const char* parameter : {"wrapper_use", "render_stats_use", "matte_for_secondary_rays", "matte_surface",
                                      "alpha_contribution", "affect_alpha", "reflection_amount", "refraction_amount",
                                      "shadows", "no_gi_on_other_mattes", "generate_render_elements",
                                      "camera_visibility", "reflections_visibility", "gi_visibility", "visibility",
                                      "trace_depth", "reflection_exclude"})
            record(plugin, parameter);
        return plugin;
    }
};

TEST_F(ObjPropertiesPluginTest, ARecordWithoutHoldoutStatsOrWrapperMakesNoPlugin) {
    const int before = pluginCount();
    // An object ID and a volume multiplier are both valid settings, but neither calls for this
    // plug-in.
    const HdKeloObjProperties record = recordOf({{"kelo:ObjProperties_objectID", VtValue(3)},
                                                 {"kelo:VolumeRenderStats_gen_gi_mult", VtValue(0.5f)}});
    EXPECT_EQ(exporter.exportObjectProperties(SdfPath("/World/Box"), record).handle, nullptr);
    EXPECT_EQ(pluginCount(), before);
}

TEST_F(ObjPropertiesPluginTest, HoldoutsGetFixedMatteSettingsAndIgnoreTheWrapper) {
    recorded("/World/Box|holdout");
    // The wrapper asks for matte_surface false, yet the log below shows 1: in holdout mode the
    // fixed settings win.
    const HdKeloObjProperties record = recordOf(
        {{"karma:object:holdoutmode", VtValue(2)}, {"kelo:MtlWrapper_matte_surface", VtValue(false)}});
    const Kelo::Plugin plugin = exporter.exportObjectProperties(SdfPath("/World/Box"), record);
    ASSERT_NE(plugin.handle, nullptr);
    EXPECT_EQ(nameOf(plugin), "|World|Box|holdout");
    EXPECT_EQ(writes, (WriteLog{"wrapper_use bool 1 t=0", "matte_for_secondary_rays int 2 t=0",
                                "matte_surface bool 1 t=0", "alpha_contribution float -1 t=0",
                                "affect_alpha bool 1 t=0", "reflection_amount float 0 t=0",
                                "refraction_amount float 0 t=0", "shadows bool 1 t=0",
                                "no_gi_on_other_mattes bool 0 t=0", "generate_render_elements bool 0 t=0"}));

    // Any other mode is a matte without shadows; an instance variant is named by its hash.
    HdKeloObjProperties variant = recordOf({{"karma:object:holdoutmode", VtValue(7)}});
    // The computed hash is replaced by a known one, so the name can be predicted: it appears in
    // upper-case hexadecimal, 0x1A2B as "1A2B". The empty path selects this shared form of the
    // name.
    variant.hash = 0x1A2B;
    const Kelo::Plugin shared = exporter.exportObjectProperties(SdfPath(), variant);
    EXPECT_EQ(nameOf(shared), "|data|obj_props|1A2B|holdout");
    // This plug-in was not prepared for recording, so its values are read back through the facade.
    EXPECT_FALSE(facade->getParamBool(shared.handle, "shadows"));
    EXPECT_TRUE(facade->getParamBool(shared.handle, "matte_surface"));
}

TEST_F(ObjPropertiesPluginTest, RenderStatsWriteOnlyTheSettingsReadAndRemovedOnesResetToVisible) {
    recorded("/World/Box|obj_props");
    HdKeloObjProperties record = recordOf({{"kelo:MtlRenderStats_camera_visibility", VtValue(false)}});
    const Kelo::Plugin plugin = exporter.exportObjectProperties(SdfPath("/World/Box"), record);
    ASSERT_NE(plugin.handle, nullptr);
    EXPECT_EQ(nameOf(plugin), "|World|Box|obj_props");
    EXPECT_EQ(writes, (WriteLog{"render_stats_use bool 1 t=0", "wrapper_use bool 0 t=0",
                                "camera_visibility bool 0 t=0"}));

    writes.clear();
    // The same record is read again, now from an empty map. A setting it had before and has lost
    // is written once more as 1, visible, which undoes the earlier 0 on the existing plug-in.
    record.readValues(SampledValueMap(), 0);
    record.computeHash();
    EXPECT_EQ(exporter.exportObjectProperties(SdfPath("/World/Box"), record).handle, plugin.handle);
    EXPECT_EQ(writes, (WriteLog{"render_stats_use bool 1 t=0", "wrapper_use bool 0 t=0",
                                "camera_visibility bool 1 t=0"}));
}

TEST_F(ObjPropertiesPluginTest, WrapperExcludeListsAreQueuedForTheCommit) {
    recorded("|data|obj_props|0");
    FixtureGeometry lamp("/World/Lamp");
    // The lamp needs a node plug-in and must be registered under its path, because the exclude
    // list names prims by path and is resolved to plug-ins.
    lamp.state.nodeHandle = make("/World/Lamp", "Node");
    exporter.addGeometry(SdfPath(lamp.path), &lamp);

    HdKeloObjProperties record = recordOf({{"kelo:MtlWrapper_trace_depth", VtValue(4)},
                                           {"kelo:MtlWrapper_reflection_exclude", VtValue(std::string("/World/Lamp /Nothing"))}});
    // Fixes the name to the "|data|obj_props|0" prepared above.
    record.hash = 0;
    const Kelo::Plugin plugin = exporter.exportObjectProperties(SdfPath(), record);
    ASSERT_NE(plugin.handle, nullptr);
    EXPECT_EQ(writes, (WriteLog{"render_stats_use bool 0 t=0", "wrapper_use bool 1 t=0", "trace_depth int 4 t=0"}))
        << "the list is not written at once";

    writes.clear();
    exporter.runSyncEvents();
    // The list names two paths separated by a space. "/Nothing" belongs to no registered geometry
    // and is left out, so one value is written.
    EXPECT_EQ(writes, (WriteLog{"reflection_exclude values 1 t=0"}));
}

}  // namespace
