/*
 * Exports networks that hold a single displacement or volume terminal and checks what lands in the
 * fixture's HdKeloPrimExportSettings. The helpers wrap a network in a map under one terminal token
 * and run a fresh exporter on it. The settings object is shared by all exports within a test and
 * is not cleared between them, so tests can seed it with values and see which ones an export
 * overwrites, resets or leaves alone. The terminal is the last node of a network, hence the order
 * in which nodes are listed.
 */
#include "shader_export_fixture.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class TerminalWritersTest : public ShaderExportTest {
protected:
    // The exporter is a temporary, so nothing carries over between calls through it; what persists
    // is held by the fixture's settings and plugin exporter.
    void exportTerminal(const TfToken& terminal, const HdMaterialNetwork& network) {
        HdMaterialNetworkMap map;
        map.map[terminal] = network;
        HdKeloShaderExporter(exporter, SdfPath("/M"), map, settings).exportNetwork();
    }
    void exportDisplacement(const HdMaterialNetwork& network) {
        exportTerminal(HdMaterialTerminalTokens->displacement, network);
    }
    void exportVolume(const HdMaterialNetwork& network) { exportTerminal(HdMaterialTerminalTokens->volume, network); }
};

// One combination of the two switches with the request flags it must give: displacement adds 1 and
// subdivision adds 2, so both together give 3.
struct DisplacementSwitchRow {
    bool use;
    bool subdivide;
    int flags;
};

TEST_F(TerminalWritersTest, ARendererDisplacementNodeSwitchesDisplacementAndSubdivision) {
    for (const DisplacementSwitchRow& row : std::vector<DisplacementSwitchRow>{{true, false, 1}, {false, true, 2},
                                                                               {true, true, 3}}) {
        SCOPED_TRACE(row.flags);
        // Starts each row from defaults. Without this the values written by the first row would
        // still be there and would satisfy the checks of the later ones.
        settings = HdKeloPrimExportSettings{};
        HdMaterialNetwork network;
        network.nodes = {shaderNode("/M/Height", "kelo:TexChecker"),
                         shaderNode("/M/Displace", "kelo:GeomDisplacedMesh",
                                    {{"kelo_displ_use", VtValue(row.use)},
                                     {"render_as_subdivision", VtValue(row.subdivide)},
                                     {"displacement_amount", VtValue(0.5f)},
                                     {"max_subdivs", VtValue(64)},
                                     {"min_bound", VtValue(GfVec3f(-1.0f, -2.0f, -3.0f))},
                                     {"map_channel_name", VtValue(std::string("st"))},
                                     {"type", VtValue(3)},
                                     {"keep_continuity", VtValue(false)}})};
        // The texture is linked into the float input here, while the parameter hash test uses
        // displacement_tex; either input supplies displacementTexture.
        network.relationships = {shaderLink("/M/Height", "", "/M/Displace", "displacement_tex_float")};
        exportDisplacement(network);
        EXPECT_EQ(settings.requestFlags, row.flags);
        EXPECT_EQ(nameOf(settings.displacementTexture), "|M|Height");
        EXPECT_FLOAT_EQ(settings.displacementAmount, 0.5f);
        EXPECT_EQ(settings.maxSubdivs, 64);
        // The vector's third component arrives as b, so -3 shows that the components keep their
        // order.
        EXPECT_FLOAT_EQ(settings.minBound.b, -3.0f);
        EXPECT_EQ(settings.mapChannelName, "st");
        EXPECT_EQ(settings.displacementMode, 3);
        EXPECT_FALSE(settings.keepContinuity);
        // Parameters the node leaves out keep their defaults.
        EXPECT_FLOAT_EQ(settings.edgeLength, 4.0f);
        // The expected hash is recomputed from the node's path and the flags just exported, so it
        // depends on the switches as well as on which node displaces.
        EXPECT_EQ(settings.displacementHash, displacementKeyOf(SdfPath("/M/Displace"), settings.requestFlags));
        EXPECT_NE(settings.displacementKey, 0u);
    }
}

TEST_F(TerminalWritersTest, ADisplacementSwitchedOffTouchesNothingElse) {
    // Arbitrary non-zero marks, there to show that the export writes neither field.
    settings.displacementHash = 11;
    settings.displacementKey = 22;
    HdMaterialNetwork network;
    // With neither switch authored the node counts as off. Its amount of 9 is then not read, and
    // the settings keep the default of 1.
    network.nodes = {shaderNode("/M/Displace", "kelo:GeomDisplacedMesh", {{"displacement_amount", VtValue(9.0f)}})};
    exportDisplacement(network);
    EXPECT_EQ(settings.requestFlags, 0);
    EXPECT_FLOAT_EQ(settings.displacementAmount, 1.0f);
    EXPECT_EQ(settings.displacementHash, 11u);
    EXPECT_EQ(settings.displacementKey, 22u);
}

TEST_F(TerminalWritersTest, AFilePathDisplacesWhenNoTextureIsConnected) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Displace", "kelo:GeomDisplacedMesh",
                                {{"kelo_displ_use", VtValue(true)},
                                 {"displacement_texture", VtValue(std::string("/maps/<UDIM>.exr"))}})};
    exportDisplacement(network);
    // With no texture linked, the file path is turned into a bitmap texture named after that path.
    // The tag in angle brackets is also recorded as a user attribute name.
    EXPECT_EQ(nameOf(settings.displacementTexture), bitmapTextureName("/maps/<UDIM>.exr"));
    EXPECT_TRUE(settings.userAttributeNames.contains(TfToken("UDIM")));
}

TEST_F(TerminalWritersTest, TheParameterHashFollowsEveryParameterOfTheNetwork) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Height", "kelo:TexChecker", {{"contrast", VtValue(0.5f)}}),
                     shaderNode("/M/Displace", "kelo:GeomDisplacedMesh", {{"kelo_displ_use", VtValue(true)}})};
    network.relationships = {shaderLink("/M/Height", "", "/M/Displace", "displacement_tex")};
    exportDisplacement(network);
    // Exporting the same network twice must give the same key, so the key cannot depend on what
    // the settings held before.
    const std::uint64_t first = settings.displacementKey;
    exportDisplacement(network);
    EXPECT_EQ(settings.displacementKey, first);
    // The edited parameter sits on the upstream texture, not on the displacement node. A key built
    // from the terminal's own parameters would miss this change.
    network.nodes[0].parameters[TfToken("contrast")] = VtValue(0.75f);
    exportDisplacement(network);
    EXPECT_NE(settings.displacementKey, first);
}

TEST_F(TerminalWritersTest, AMaterialXDisplacementTakesItsInputTypeAndScale) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Height", "kelo:TexChecker"), shaderNode("/M/Displace", "ND_displacement_vector3")};
    network.relationships = {shaderLink("/M/Height", "", "/M/Displace", "displacement")};
    // A left-over amount that must not survive: the node authors no scale, so the export has to
    // write 1 instead of leaving 7.
    settings.displacementAmount = 7.0f;
    exportDisplacement(network);
    EXPECT_EQ(settings.requestFlags, HdKeloPrimExportSettings::requestDisplacement);
    // The mode follows the node's identifier, here the vector3 variant, as the node authors no
    // type parameter.
    EXPECT_EQ(settings.displacementMode, 2);
    EXPECT_FLOAT_EQ(settings.displacementAmount, 1.0f);
    EXPECT_EQ(nameOf(settings.displacementTexture), "|M|Height");

    // Without its input it does not displace, and its key still follows.
    HdMaterialNetwork unconnected;
    // The authored scale alone does not displace; an input must be connected. Unlike a
    // switched-off kelo:GeomDisplacedMesh, this node still updates the hash, which is computed
    // with flags of 0.
    unconnected.nodes = {shaderNode("/M/Flat", "ND_displacement_float", {{"scale", VtValue(2.0f)}})};
    exportDisplacement(unconnected);
    EXPECT_EQ(settings.requestFlags, 0);
    EXPECT_EQ(settings.displacementHash, displacementKeyOf(SdfPath("/M/Flat"), 0));
}

// The four exports run on the same settings, so each one also has to replace the kind left by the
// one before: 2 for fog, 3 for foam, then 1 twice.
TEST_F(TerminalWritersTest, VolumeTerminalsAreFogSimulationOrFoamByTheirType) {
    HdMaterialNetwork fog;
    fog.nodes = {shaderNode("/M/Fog", "kelo:EnvironmentFog", {{"enabled", VtValue(false)}})};
    exportVolume(fog);
    EXPECT_EQ(settings.volumeKind, 2);
    EXPECT_EQ(settings.volumeName, "|M|Fog");
    // The authored enabled value reaches volumeEnabled, and the fog plugin is still created when
    // it is false.
    EXPECT_FALSE(settings.volumeEnabled);
    EXPECT_EQ(typeOf(settings.volumePlugin), "EnvironmentFog");

    HdMaterialNetwork foam;
    foam.nodes = {shaderNode("/M/Foam", "kelo:SklShaderFoam", {{"enabled", VtValue(true)}})};
    exportVolume(foam);
    EXPECT_EQ(settings.volumeKind, 3);
    EXPECT_EQ(nameOf(settings.foamPlugin), "|M|Foam");
    // The network authors enabled as true, yet the foam plugin ends up with false.
    EXPECT_FALSE(facade->getParamBool(settings.foamPlugin.handle, "enabled"));

    HdMaterialNetwork simulation;
    simulation.nodes = {shaderNode("/M/Smoke", "kelo:TexChecker"),
                        shaderNode("/M/Sim", "kelo:SklShaderSim", {{"borderFade", VtValue(0.25f)}})};
    simulation.relationships = {shaderLink("/M/Smoke", "", "/M/Sim", "dtex")};
    exportVolume(simulation);
    EXPECT_EQ(settings.volumeKind, 1);
    // The plain parameter borderFade goes into the shader table and the linked input dtex into the
    // connections, so the table holds one entry.
    EXPECT_EQ(settings.volume.volumeShaderTable.size(), 1u);
    EXPECT_EQ(settings.volume.volumeShaderTable.at(TfToken("borderFade")), VtValue(0.25f));
    EXPECT_EQ(nameOf(settings.volume.connections.at("dtex")), "|M|Smoke");
    // The key vtex exists although nothing is linked to it; it holds a null plugin. at() would
    // throw if the key were absent, which sets this case apart from cache below.
    EXPECT_FALSE(settings.volume.connections.at("vtex").handle);
    EXPECT_FALSE(settings.volume.connections.contains("cache"));
    EXPECT_FALSE(settings.volume.connections.contains("borderFade"));

    HdMaterialNetwork foreign;
    // An identifier without the kelo: prefix still counts as a simulation volume, kind 1.
    foreign.nodes = {shaderNode("/M/Other", "pxrVolume")};
    exportVolume(foreign);
    EXPECT_EQ(settings.volumeKind, 1);
    EXPECT_EQ(settings.volumeName, "|M|Other");
    // The simulation export above left borderFade in this table, so an empty table shows that it
    // is cleared for the new terminal.
    EXPECT_TRUE(settings.volume.volumeShaderTable.empty());
}

TEST_F(TerminalWritersTest, AnUnknownRendererVolumeLeavesTheKindReset) {
    // Seeded with a valid kind, because starting from 0 could not show that the export resets it.
    settings.volumeKind = 3;
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/V", "kelo:TexChecker")};
    exportVolume(network);
    EXPECT_EQ(settings.volumeKind, 0);
}

}  // namespace
