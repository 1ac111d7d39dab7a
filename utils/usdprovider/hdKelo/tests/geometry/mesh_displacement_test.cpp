/*
 * Checks how a mesh is wrapped in a displaced or subdivided geometry plug-in. The fixture keeps
 * one settings record that asks for nothing and one that asks for displacement, and the tests feed
 * them to the whole-mesh export, the single-wrapper export or the hash. Created plug-ins are then
 * found again by name and their parameters read back through the facade. Override reading, hashing
 * and comparison of settings are checked on bare records.
 */
#include "hdKelo/geometry/mesh_displacement.h"

#include "hdKelo/prims/prim_export_settings.h"

#include "exporter_fixture.h"
#include "../settings/plugin_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Each suffix is appended to the common prefix, so "edge_length" becomes
// kelo:GeomDisplacedMesh_edge_length, and its value is stored as a single time sample. A suffix
// given twice keeps the later value, because both land in the same map entry.
SampledValueMap displacementOverrides(std::vector<std::pair<const char*, VtValue>> attributes) {
    SampledValueMap map;
    for (auto& [suffix, value] : attributes) {
        HdKeloTimeSamples& samples = map[TfToken(std::string("kelo:GeomDisplacedMesh_") + suffix)];
        samples.Resize(1);
        samples.values[0] = std::move(value);
    }
    return map;
}

// The settings records are members so that sources can point at them. A test may change a record
// before an export and the source sees the change.
class MeshDisplacementTest : public ExporterTest {
protected:
    MeshDisplacementTest() {
        displacing.requestFlags = HdKeloPrimExportSettings::requestDisplacement;
        displacing.displacementTexture = texture("|bumps");
    }
    Kelo::PluginOutput texture(const char* name) {
        Kelo::PluginOutput out;
        // Assigns only the plug-in part. The rest of the output keeps its default state, so no
        // particular output of the texture is named.
        static_cast<Kelo::Plugin&>(out) = make(name, "TexAColor");
        return out;
    }
    // The source holds addresses, not copies, of the settings and the override map. The map passed
    // in must therefore outlive the source, which is why the tests keep it in a named local.
    // Position in the materials list is the material id: 0 asks for nothing, 1 displaces.
    HdKeloMeshDisplacementSource twoMaterialMesh(const SampledValueMap& values) {
        HdKeloMeshDisplacementSource source;
        source.primPath = "/World/mesh";
        source.pluginName = "|World|mesh";
        source.materials = {&plain, &displacing};
        source.meshSettings = &meshSettings;
        source.values = &values;
        return source;
    }
    // A null handle or missing meta gives an empty string, so a wrapper that was not created fails
    // the comparison instead of being dereferenced.
    std::string typeOf(const Kelo::Plugin& plugin) {
        const Kelo::PluginMetaImpl* meta = plugin.handle ? facade->getPluginMeta(plugin.handle) : nullptr;
        return meta ? meta->typeName() : std::string();
    }
    float number(const Kelo::Plugin& plugin, const char* name) { return facade->getParamFloat(plugin.handle, name); }

    HdKeloPrimExportSettings plain;
    HdKeloPrimExportSettings displacing;
    HdKeloPrimExportSettings meshSettings;
};

TEST_F(MeshDisplacementTest, OneDisplacingMaterialOfTwoSwitchesTexturesByMaterialId) {
    const SampledValueMap none;
    const Kelo::Plugin mesh = make("|World|mesh|geom", "GeomStaticMesh");
    // The multi texture is created here under the name the export uses, so that the recorder is
    // already in place when the export writes the list.
    const RecordingParam& textures = record(make("|World|mesh|multi_subdiv_tex", "TexMulti"), "textures_list");
    const Kelo::Plugin wrapper = exportMeshDisplacement(exporter, twoMaterialMesh(none), 0xAB, mesh);
    EXPECT_EQ(progress.textsAt(KUtils::kMessageWarning),
              std::vector<std::string>{"/World/mesh: Multiple materials are prodiving subdivision, but geometry "
                                       "displacement properties are not set! Using default subdivision type and "
                                       "parameters."});
    EXPECT_EQ(typeOf(wrapper), "GeomDisplacedMesh");
    // The key is part of the name in upper-case hexadecimal without a prefix: 0xAB gives "AB".
    EXPECT_EQ(exporter.findPluginByName("|data|displace|AB").handle, wrapper.handle);
    ASSERT_EQ(textures.lastValues.count(), 2);
    const Kelo::Plugin black = exporter.findPluginByName("|World|mesh|no_subdiv_tex");
    // Material 0 has no displacement but must still hold its place in the list, or id 1 would pick
    // the wrong entry. A texture with zero alpha fills the slot, and entry 1 is the material's own
    // texture.
    EXPECT_EQ(textures.lastValues[0].getObjectId().handle, black.handle);
    KUtils::AColor colour;
    facade->getParamAColor(black.handle, "texture", colour);
    EXPECT_EQ(colour.alpha, 0.0f);
    EXPECT_EQ(textures.lastValues[1].getObjectId().handle, displacing.displacementTexture.handle);
    EXPECT_EQ(number(wrapper, "displacement_amount"), 1.0f);
    EXPECT_EQ(number(wrapper, "displacement_shift"), 0.0f);
    EXPECT_EQ(channel_reads::reference(wrapper, "mesh"), mesh.handle);
    // An amount of 1 and a shift of 0 add no operation plug-ins.
    EXPECT_EQ(exporter.findPluginByName("|World|mesh|subdiv_tex_1_mult").handle, nullptr);
}

TEST_F(MeshDisplacementTest, ASubdivisionOverrideWithoutDisplacementWritesNoTextureAndNoAmount) {
    // Overrides on the geometry settle the question for both materials, so the warning about unset
    // geometry properties is not given. With displ_use false the result is a pure subdivision
    // wrapper, named under "subdiv" and not "displace".
    const SampledValueMap overrides =
        displacementOverrides({{"render_as_subdivision", VtValue(true)}, {"displ_use", VtValue(false)}});
    const Kelo::Plugin mesh = make("|World|mesh|geom", "GeomStaticMesh");
    const Kelo::Plugin wrapper = exportMeshDisplacement(exporter, twoMaterialMesh(overrides), 7, mesh);
    EXPECT_TRUE(progress.textsAt(KUtils::kMessageWarning).empty());
    EXPECT_EQ(typeOf(wrapper), "GeomStaticSmoothedMesh");
    EXPECT_EQ(exporter.findPluginByName("|data|subdiv|7").handle, wrapper.handle);
    EXPECT_EQ(channel_reads::reference(wrapper, "displacement_tex_float"), nullptr);
    EXPECT_EQ(number(wrapper, "displacement_amount"), 0.0f);
    // The multi texture is still created, although the wrapper does not reference it.
    EXPECT_NE(exporter.findPluginByName("|World|mesh|multi_subdiv_tex").handle, nullptr);
}

TEST_F(MeshDisplacementTest, TheWrapperFollowsTypeFlagsAndSwitches) {
    const Kelo::Plugin mesh = make("|mesh", "GeomStaticMesh");
    HdKeloPrimExportSettings record = displacing;
    // The mode decides which texture slot and which vector setting are written: mode 5 fills the
    // colour slot and leaves vector_displacement at 0, while mode 3 below gives 2.
    record.displacementMode = 5;
    record.displacementAmount = 2.5f;
    const Kelo::Plugin coloured = exportDisplacedMeshPlugin(exporter, record, mesh, 1, true, true, {});
    EXPECT_NE(channel_reads::reference(coloured, "displacement_tex_color"), nullptr);
    EXPECT_EQ(facade->getParamInt(coloured.handle, "vector_displacement"), 0);
    EXPECT_EQ(number(coloured, "displacement_amount"), 2.5f);

    // When both are requested, subdivision decides the type and the name, and the displacement
    // values are written onto that same plug-in.
    record.requestFlags = HdKeloPrimExportSettings::requestDisplacement | HdKeloPrimExportSettings::requestSubdivision;
    record.displacementMode = 3;
    const Kelo::Plugin both = exportDisplacedMeshPlugin(exporter, record, mesh, 0x2F, true, true, {});
    EXPECT_EQ(typeOf(both), "GeomStaticSmoothedMesh");
    EXPECT_EQ(exporter.findPluginByName("|data|subdiv|2F").handle, both.handle);
    EXPECT_EQ(facade->getParamInt(both.handle, "vector_displacement"), 2);
    EXPECT_EQ(number(both, "displacement_amount"), 2.5f);

    HdKeloPrimExportSettings subdivisionOnly;
    subdivisionOnly.requestFlags = HdKeloPrimExportSettings::requestSubdivision;
    // Three ways to get no wrapper: the only request is subdivision and its switch, the second
    // flag, is off; there is no mesh to wrap; or the record requests nothing.
    EXPECT_EQ(exportDisplacedMeshPlugin(exporter, subdivisionOnly, mesh, 3, true, false, {}).handle, nullptr);
    EXPECT_EQ(exportDisplacedMeshPlugin(exporter, displacing, Kelo::Plugin{}, 3, true, true, {}).handle, nullptr);
    EXPECT_EQ(exportDisplacedMeshPlugin(exporter, HdKeloPrimExportSettings{}, mesh, 3, true, true, {}).handle, nullptr);
}

TEST_F(MeshDisplacementTest, OverridesReplaceFieldsTheyConvertInto) {
    HdKeloPrimExportSettings record;
    record.requestFlags = HdKeloPrimExportSettings::requestSubdivision;
    readDisplacementSettings(exporter,
                             displacementOverrides({{"displ_use", VtValue(true)},
                                                    {"edge_length", VtValue(2.0f)},
                                                    {"max_subdivs", VtValue(std::string("many"))},
                                                    {"min_bound", VtValue(GfVec3f(1, 2, 3))}}),
                             record);
    // The subdivision bit set beforehand is kept and displ_use adds the displacement bit, giving
    // 3. The text "many" does not convert to a number, so maxSubdivs stays at its default of 256.
    EXPECT_EQ(record.requestFlags, 3);
    EXPECT_EQ(record.edgeLength, 2.0f);
    EXPECT_EQ(record.maxSubdivs, 256);
    EXPECT_EQ(record.minBound.b, 3.0f);
}

TEST(DisplacementSettingsHash, CountsToAThousandthAndBoundsByTheirProduct) {
    // Hashes a default record with one field changed, so a difference between two results comes
    // from that field alone.
    const auto hashWith = [](auto change) {
        HdKeloPrimExportSettings record;
        change(record);
        return displacementSettingsHash(record);
    };
    const auto amount = [&](float value) { return hashWith([=](auto& r) { r.displacementAmount = value; }); };
    // Scaled by a thousand, the two amounts are 1000.4 and 1000.8 and both count as 1000. Rounding
    // to nearest would have separated them.
    EXPECT_EQ(amount(1.0004f), amount(1.0008f));
    EXPECT_NE(amount(1.0f), amount(1.001f));
    const auto water = [&](float value) { return hashWith([=](auto& r) { r.waterLevel = value; }); };
    // The water level is counted more coarsely than the amount: 0.4 apart still hashes alike here,
    // whereas -100.0 falls on the other side.
    EXPECT_EQ(water(-100.5f), water(-100.9f));
    EXPECT_NE(water(-100.5f), water(-100.0f));
    // Both products are 6, so reordered components collide. Equal hashes therefore do not prove
    // equal settings.
    EXPECT_EQ(hashWith([](auto& r) { r.minBound = {1, 2, 3}; }), hashWith([](auto& r) { r.minBound = {3, 2, 1}; }));
    EXPECT_NE(hashWith([](auto& r) { r.mapChannelName = "st"; }), hashWith([](auto&) {}));
}

TEST(DisplacementSettingsDiffer, ComparesFloatsByClosenessAndTheRestExactly) {
    HdKeloPrimExportSettings a;
    HdKeloPrimExportSettings b;
    EXPECT_FALSE(displacementSettingsDiffer(a, b));
    // The tiny offset stays in the record for the later checks, so the difference reported after
    // the next change is due to maxBound.
    b.displacementAmount += 5e-7f;
    EXPECT_FALSE(displacementSettingsDiffer(a, b));
    b.maxBound.b = 2.0f;
    EXPECT_TRUE(displacementSettingsDiffer(a, b));
    HdKeloPrimExportSettings keyed;
    keyed.displacementKey = 9;
    EXPECT_TRUE(displacementSettingsDiffer(a, keyed));
    HdKeloPrimExportSettings textured;
    // The integer only lends a non-null address to the handle, which must not be dereferenced. The
    // comparison ignores which texture is set.
    int handle = 0;
    textured.displacementTexture.handle = reinterpret_cast<::Plugin*>(&handle);
    EXPECT_FALSE(displacementSettingsDiffer(a, textured));
}

TEST_F(MeshDisplacementTest, AMeshWithNothingDisplacingHashesToZero) {
    const SampledValueMap none;
    HdKeloMeshDisplacementSource source = twoMaterialMesh(none);
    // Zero stands for no wrapper. It results both when no material displaces and when both
    // switches are off.
    source.materials = {&plain};
    EXPECT_EQ(meshDisplacementHash(source, exporter, true, true), 0u);
    EXPECT_EQ(meshDisplacementHash(twoMaterialMesh(none), exporter, false, false), 0u);
    displacing.displacementHash = 0x55;
    HdKeloPrimExportSettings reference;
    // For a single displacing material with default settings, the hash is that of a default record
    // combined by exclusive or with the material's own displacementHash, here 0x55.
    EXPECT_EQ(meshDisplacementHash(twoMaterialMesh(none), exporter, true, false),
              displacementSettingsHash(reference) ^ 0x55);
}

}  // namespace
