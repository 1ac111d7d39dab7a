/*
 * Tests the way a volume's settings table and field names become parameters on a shader plug-in.
 * The plain tests hand a table and field names to the channel parser, splitters or setting readers
 * and compare what comes back. The fixture tests make a plug-in, run one export helper on it and
 * read back the plug-in's parameters or the fixture's write log. Most tables start from
 * defaultVolumeSettings() and are then overridden entry by entry, so the expected values rest on
 * those defaults too. A test that compares the log clears it just before the call under test.
 */
#include "strand_fixture.h"

#include "hdKelo/geometry/simulation_shader.h"

#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3f.h"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// The channel numbers follow from the cases: 1 is fire, 2 smoke, 4 to 6 velocity, 7 to 9 a colour
// made of three components, and 10 a colour read from a single grid. In "defaults" the field heat
// is present, yet channel 1 is absent because fire has to be enabled first.
TEST(SimulationChannels, SpecsSelectTheirGrids) {
    struct ChannelSpecCase {
        const char* what;
        // Laid over the defaults by name, so a setting listed here replaces the default entry and
        // the others stay.
        std::vector<std::pair<const char*, VtValue>> settings;
        HdKeloFieldNames fields;
        // One "channel,grid;" item for each mapped channel, in rising channel number.
        const char* expected;
    };
    const VtValue noColour(std::string(""));
    // "vel_x" comes out as "vel.x", so both spellings select the same grid. A single vector grid
    // fills three channels with a component suffix, as in "v(x)", and a spec whose grid is not
    // among the fields maps nothing.
    const ChannelSpecCase cases[] = {
        {"defaults", {}, {"density", "heat", "vel.x", "vel.y", "vel.z"}, "2,density;4,vel.x;5,vel.y;6,vel.z;10,density;"},
        {"fire on", {{"fireEnabled", VtValue(1)}}, {"density", "heat"}, "1,heat;2,density;10,density;"},
        {"underscored velocity", {{"smokeEnabled", VtValue(0)}}, {"vel_x", "vel_y", "vel_z"}, "4,vel.x;5,vel.y;6,vel.z;"},
        {"vector field and its components", {{"smokeEnabled", VtValue(0)}}, {"vel", "vel.x", "vel.y", "vel.z"},
         "4,vel.x;5,vel.y;6,vel.z;"},
        {"colour wildcard", {{"smokeColorVolumeName", VtValue(std::string("Cd.*"))}}, {"density", "Cd.r", "Cd.g", "Cd.b"},
         "2,density;7,Cd.r;8,Cd.g;9,Cd.b;"},
        {"spaced triple", {{"smokeColorVolumeName", VtValue(std::string(" red green blue "))}},
         {"red", "green", "blue"}, "7,red;8,green;9,blue;"},
        {"slashed triple", {{"smokeColorVolumeName", VtValue(std::string("red/green/blue"))}}, {"red", "green", "blue"},
         "7,red;8,green;9,blue;"},
        {"one vector grid", {{"velocityVolumeName", VtValue(std::string("v"))}, {"smokeEnabled", VtValue(0)}}, {"v"},
         "4,v(x);5,v(y);6,v(z);"},
        {"vector grid missing", {{"velocityVolumeName", VtValue(std::string("v"))}, {"smokeEnabled", VtValue(0)}},
         {"density"}, ""},
        {"wildcard alone", {{"velocityVolumeName", VtValue(std::string("*"))}, {"smokeEnabled", VtValue(0)}},
         {"a", "b", "c"}, "4,a;5,b;6,c;"},
        {"colour forced to a vector", {{"isSmokeColorAVector", VtValue(TfToken("1"))}}, {"density"},
         "2,density;7,density(x);8,density(y);9,density(z);"},
        {"no colour", {{"smokeColorVolumeName", noColour}}, {"density"}, "2,density;"},
    };
    for (const ChannelSpecCase& c : cases) {
        // A fresh table for each case keeps one case's overrides out of the next.
        HdKeloVolumeShaderTable table = defaultVolumeSettings();
        for (const auto& [name, value] : c.settings) table[TfToken(name)] = value;
        EXPECT_EQ(formatChannelMap(parseChannelMap(table, c.fields)), c.expected) << c.what;
    }
}

TEST(SimulationChannels, SplitsKeepTheirOrder) {
    const HdKeloFieldNames names{"Cd.b", "Cd.g", "Cd.r", "density"};
    // Wildcard matches come back as r, g, b although the fields are listed as b, g, r. A
    // spelled-out list, as in the next check, keeps the order it was written in.
    EXPECT_EQ(splitChannelSpec("Cd.*", names), (std::vector<std::string>{"Cd.r", "Cd.g", "Cd.b"}));
    EXPECT_EQ(splitChannelSpec("Cd.b Cd.g Cd.r", names), (std::vector<std::string>{"Cd.b", "Cd.g", "Cd.r"}));
    // A name without a field is dropped, so a spec of three words can yield two grids.
    EXPECT_EQ(splitChannelSpec("Cd.r nothing Cd.b", names), (std::vector<std::string>{"Cd.r", "Cd.b"}));
    EXPECT_EQ(splitChannelSpec(" density ", names), (std::vector<std::string>{"density"}));
    // Just the first underscore turns into a dot: "vel_x_y" gives "vel.x_y". Names without an
    // underscore pass through as they are.
    EXPECT_EQ(channelMatchNames({"vel_x_y", " ", "v"}), (HdKeloFieldNames{"vel.x_y", " ", "v"}));
    // Two grids cannot fill three channels, so the parse fails. The map starts with an entry so
    // that a failed parse that clears or half fills it would show.
    HdKeloChannelMap untouched{{4, "kept"}};
    EXPECT_FALSE(parseVectorChannels("a b", {"a", "b"}, {4, 5, 6}, untouched));
    EXPECT_EQ(untouched, (HdKeloChannelMap{{4, "kept"}}));
}

TEST(SimulationSettings, ReadersFallBackToTheirDefaults) {
    const HdKeloVolumeShaderTable table{{TfToken("int"), VtValue(7)},
                                        {TfToken("text"), VtValue(TfToken("12"))},
                                        {TfToken("word"), VtValue(TfToken("many"))},
                                        {TfToken("name"), VtValue(std::string("heat"))}};
    EXPECT_EQ(readSettingInt(table, TfToken("int"), -1), 7);
    EXPECT_EQ(readSettingInt(table, TfToken("missing"), -1), -1);
    // With the last argument set, a token's text is read as a number: "12" gives 12. "many" is no
    // number and gives the default -1, not 0.
    EXPECT_EQ(readSettingInt(table, TfToken("text"), -1, true), 12);
    EXPECT_EQ(readSettingInt(table, TfToken("word"), -1, true), -1);
    EXPECT_FLOAT_EQ(readSettingFloat(table, TfToken("text"), -1.0f, true), 12.0f);
    EXPECT_EQ(readSettingString(table, TfToken("name"), "x"), "heat");
    EXPECT_EQ(readSettingString(table, TfToken("missing"), "x"), "x");
}

class SimulationShaderTest : public StrandSceneTest {
protected:
    HdKeloPrimExportSettings volumeRecord(int kind) const {
        HdKeloPrimExportSettings record;
        record.volumeKind = kind;
        return record;
    }
};

TEST_F(SimulationShaderTest, ChannelSourcesFollowTheMap) {
    struct ChannelSourceCase {
        const char* what;
        std::vector<std::pair<const char*, VtValue>> settings;
        int volumeKind;
        HdKeloFieldNames fields;
        int darg, earg, targ;  // -1: not written
    };
    // darg is 10 with a single colour grid, 6 with three colour components, 5 with smoke but no
    // matching colour, and 0 with fire alone. In that last case earg is 1 and targ drops from 2 to
    // 0.
    const ChannelSourceCase cases[] = {
        {"defaults", {}, 1, {"density", "heat", "vel.x", "vel.y", "vel.z"}, 10, 0, 2},
        {"colour triple", {{"smokeColorVolumeName", VtValue(std::string("Cd.*"))}}, 1, {"density", "Cd.r", "Cd.g", "Cd.b"},
         6, 0, 2},
        {"smoke without colour", {{"smokeColorVolumeName", VtValue(std::string("none"))}}, 1, {"density"}, 5, 0, 2},
        {"smoke off, fire on", {{"smokeEnabled", VtValue(0)}, {"fireEnabled", VtValue(1)}}, 1, {"heat"}, 0, 1, 0},
        {"not a volume shader", {{"smokeEnabled", VtValue(0)}}, 2, {"density"}, -1, -1, -1},
    };
    for (const ChannelSourceCase& c : cases) {
        HdKeloVolumeShaderTable table = defaultVolumeSettings();
        for (const auto& [name, value] : c.settings) table[TfToken(name)] = value;
        // The name differs for each case, so a parameter left by an earlier case cannot satisfy
        // written() below.
        const Kelo::Plugin shader = make(std::string("|sim|") + c.what, "SklShaderSim");
        // The placeholder shader type lacks the parameter: a recording one stands in.
        record(shader, "usrchmap");
        // Clearing here makes writes[0] the first write of exportChannelMap itself.
        writes.clear();
        exportChannelMap(exporter, volumeRecord(c.volumeKind), table, c.fields, shader);
        ASSERT_FALSE(writes.empty()) << c.what;
        // The map comes first and is written for volume kind 2 as well. The expected text is built
        // with the same parser, so this checks the write; SpecsSelectTheirGrids checks the
        // parsing.
        EXPECT_EQ(writes[0], "usrchmap string " + formatChannelMap(parseChannelMap(table, c.fields)) + " t=0")
            << c.what;
        for (const auto& [name, expected] : {std::pair{"darg", c.darg}, {"earg", c.earg}, {"targ", c.targ}}) {
            // Presence is checked before the value because an expected 0 is a real write and must
            // be told apart from a parameter that was not written.
            EXPECT_EQ(written(shader, name), expected >= 0) << c.what << " " << name;
            if (expected >= 0) {
              EXPECT_EQ(paramInt(shader, name), expected) << c.what << " " << name;
            }
        }
    }
}

TEST_F(SimulationShaderTest, RampsScaleIntoTheirRange) {
    const Kelo::Plugin shader = make("|sim|ramps", "SklShaderSim");
    HdKeloVolumeShaderTable table = defaultVolumeSettings();
    // The multiplier acts on the ramp's values: transp_values ends at 0.5 below.
    table[TfToken("transp_curve_mult")] = VtValue(0.5f);
    ASSERT_TRUE(volumeRampsPresent(table));
    for (const HdKeloVolumeRamp& ramp : HdKeloVolumeRampTable) applyRamp(exporter, shader, table, ramp);
    EXPECT_EQ(floats(shader, "dcolor_positions"), (std::vector<float>{0.0f, 5.0f}));
    EXPECT_EQ(ints(shader, "dcolor_interpolations"), (std::vector<int>{1, 1}));
    EXPECT_EQ(floats(shader, "transp_values"), (std::vector<float>{0.0f, 0.5f}));
    // The emission ramps' range "hou_fire_range" is not set: (0, 1).
    EXPECT_EQ(floats(shader, "elum_positions"), (std::vector<float>{0.0f, 1.0f}));

    // A second plug-in is needed because the first already holds dcolor_positions.
    const Kelo::Plugin bare = make("|sim|bare", "SklShaderSim");
    HdKeloVolumeShaderTable wrongKind{{TfToken("hou_dcolor_ramp_keys"), VtValue(VtArray<float>{0.0f, 1.0f})},
                                      {TfToken("hou_dcolor_ramp_values"), VtValue(VtArray<float>{0.0f, 1.0f})}};
    // A refused ramp leaves nothing half done: the keys are a readable float array, yet no
    // positions may reach the plug-in.
    EXPECT_FALSE(applyRamp(exporter, bare, wrongKind, HdKeloVolumeRampTable[1]));
    EXPECT_FALSE(written(bare, "dcolor_positions"));
    EXPECT_FALSE(volumeRampsPresent({{TfToken("renderMode"), VtValue(2)}}));
}

TEST_F(SimulationShaderTest, RenderModeIsOneWhileTheRendererRuns) {
    HdKeloVolumeSettings settings;
    settings.volumeShaderTable[TfToken("renderMode")] = VtValue(4);
    EXPECT_EQ(getRenderMode(exporter, settings), 4);
    KUtils::KeloUsdKeloRenderer running(*scene, store, nullptr, 1);
    // The exporter's view of the renderer is switched through this pointer alone; the settings
    // still say 4, and the answer becomes 1.
    attached = &running;
    EXPECT_EQ(getRenderMode(exporter, settings), 1);
    // running is a local and dies at the end of this test, so the pointer has to go back to the
    // facade first. The check above is an EXPECT, so this line is reached even when it fails.
    attached = facade.get();
}

TEST_F(SimulationShaderTest, ParametersComeFromConnectionsAndTheTable) {
    const Kelo::Plugin shader = make("|sim|params", "SklShaderSim");
    const Kelo::PluginMetaImpl* meta = facade->getPluginMeta(shader.handle);
    ASSERT_NE(meta, nullptr);
    HdKeloVolumeSettings settings;
    settings.volumeShaderTable = defaultVolumeSettings();
    copyShaderParameters(exporter, shader, meta, settings, false);
    EXPECT_EQ(paramInt(shader, "sarg"), 2);
    EXPECT_FLOAT_EQ(paramFloat(shader, "skiptransp"), 1e-05f);
    // copyShaderParameters leaves darg alone; exportChannelMap is what writes it.
    EXPECT_FALSE(written(shader, "darg"));
}

}  // namespace

namespace {

TEST_F(SimulationShaderTest, OnlyTheRenderStatsThePrimSetsAreWritten) {
    SampledValueMap primvars;
    const auto set = [&primvars](const char* name, VtValue value) {
        HdKeloTimeSamples samples;
        samples.Resize(1);
        samples.times[0] = 0.0f;
        samples.values[0] = std::move(value);
        primvars[TfToken(name)] = samples;
    };
    set("kelo:MtlRenderStats_camera_visibility", VtValue(false));
    set("kelo:VolumeRenderStats_gen_gi_mult", VtValue(0.25f));
    set("kelo:VolumeRenderStats_caust_mult", VtValue(false));
    HdKeloObjProperties properties;
    exporter.readObjectProperties(primvars, properties);
    const Kelo::Plugin shader = make("|sim|stats", "SklShaderSim");
    // Two of the five names, receive_gi and gi_visibility, are not set on the prim. They are
    // recorded too, so that a stray write of either would appear in the log.
    for (const char* name : {"camera_visibility", "gen_gi_mult", "caust_mult", "receive_gi", "gi_visibility"})
        record(shader, name);
    writes.clear();
    applyObjectPropertyOverrides(exporter, properties, shader);
    // Both primvar prefixes are dropped, and the writes come in alphabetical order, not in the
    // order the primvars were set. caust_mult was given a bool and is written as one.
    EXPECT_EQ(writes, (WriteLog{"camera_visibility bool 0 t=0", "caust_mult bool 0 t=0", "gen_gi_mult float 0.25 t=0"}));
}

}  // namespace

namespace {

// Captures what the process's default logger receives at debug level, and
// puts the logger back as it was.
class SimulationLogCapture {
public:
    SimulationLogCapture() : logger(spdlog::default_logger()), level(logger->level()) {
        logger->sinks().push_back(sink);
        logger->set_level(spdlog::level::debug);
    }
    ~SimulationLogCapture() {
        auto& sinks = logger->sinks();
        // Takes out this object's sink alone, found by pointer, so sinks that others added stay in
        // place.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
        logger->set_level(level);
    }
    // A copy would share the sink and restore the logger a second time when destroyed.
    SimulationLogCapture(const SimulationLogCapture&) = delete;
    SimulationLogCapture& operator=(const SimulationLogCapture&) = delete;
    std::vector<std::string> messages() const { return sink->last_formatted(); }

private:
    // Holds the last 16 messages; older ones are overwritten.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink{std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)};
    // Must stay declared before level, whose initializer reads it: members are built in
    // declaration order.
    std::shared_ptr<spdlog::logger> logger;
    spdlog::level::level_enum level;
};

TEST(SimulationChannels, UnparsableSpecsAreLoggedAtDebugLevel) {
    // Has to exist before the parse, since the sink sees just the messages logged while it is
    // attached.
    const SimulationLogCapture capture;
    HdKeloVolumeShaderTable table = defaultVolumeSettings();
    table[TfToken("fireEnabled")] = VtValue(1);
    table[TfToken("velocityVolumeName")] = VtValue(std::string("v"));
    table[TfToken("smokeColorVolumeName")] = VtValue(std::string("Cd.*"));
    EXPECT_EQ(formatChannelMap(parseChannelMap(table, {"density"})), "2,density;");
    std::vector<std::string> texts;
    // Cuts off whatever the logger's pattern puts before the text. A line without "Failed" makes
    // substr throw, which fails the test.
    for (const std::string& line : capture.messages()) texts.push_back(line.substr(line.find("Failed")));
    // The messages come as fire, colour, velocity, which is not the order of the channel numbers.
    // A failed spec does not stop the others: smoke still maps to density above.
    EXPECT_EQ(texts, (std::vector<std::string>{"Failed to parse Fire Luminance channels from \"heat\".\n",
                                               "Failed to parse Smoke Color channels from \"Cd.*\".\n",
                                               "Failed to parse Velocity channels from \"v\".\n"}));
}

}  // namespace
