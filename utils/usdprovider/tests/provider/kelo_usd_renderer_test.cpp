/*
 * Drives the USD renderer facade over a scene and checks what its calls leave behind in plugins,
 * parameters and the collected table. The fixture loads the stub plugin library, builds a scene on
 * that plugin manager and puts the renderer on top, so a test starts with an empty scene. Writes
 * are observed either by reading values back through the renderer, or by putting a RecordingParam
 * into a plugin and comparing the shared log line by line. The remaining tests cover lookup by
 * name and type, refused creation, render modes and creation from several threads.
 */
#include "usdprovider/kelo_usd_renderer.h"

#include "usdprovider/provider_statics.h"

#include <kelo/param_value.h>
#include <kelo/parameter_list.h>
#include <kelo/recording_host.h>
#include <kelo/scene.h>
#include <kelo/timed_param.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <gtest/gtest.h>

#include "kept_params.h"

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_paths.h"

using namespace KUtils;

namespace {

using Log = std::vector<std::string>;

// A parameter that records how it is written, one line per call, into a log
// that several parameters may share.
class RecordingParam final : public KeloPluginParameter,
                             public KeloSettableParamInterface,
                             public KeloTimedParamInterface,
                             public KeloParamCacheInterface {
public:
    // The log is held by reference and must outlive the parameter; the name is the prefix of each
    // line it writes.
    RecordingParam(std::string name, Log& log) : _name(std::move(name)), _log(log) {}

    // The cast to the asked base matters: with several interface bases, each one sits at its own
    // address inside the object, so handing out a plain this pointer would make the caller use the
    // wrong function table. The const_cast is there because the query is const while its result is
    // used for writing.
    PluginInterface* getInterface(uint64_t id) const override {
        auto* self = const_cast<RecordingParam*>(this);
        if (id == kSettableParamInterfaceId) return static_cast<KeloSettableParamInterface*>(self);
        if (id == kTimedParamInterfaceId) return static_cast<KeloTimedParamInterface*>(self);
        if (id == kParamCacheInterfaceId) return static_cast<KeloParamCacheInterface*>(self);
        return KeloPluginParameter::getInterface(id);
    }
    uint64_t getInterfaceID() const override { return 0; }
    PluginBase* getOwner() const override { return const_cast<RecordingParam*>(this); }
    const char* getName() override { return _name.c_str(); }

    // The mark gets a line of its own, so the log shows whether it came before or after the value
    // it belongs to.
    void setTimedWrite(int timed) override { record("mark " + std::to_string(timed)); }
    // Leaves no line, so the expected logs say nothing about invalidation.
    void invalidate() override {}
    void setInt(int v, int i, double t) override { record("int", v, i, t); }
    void setFloat(float v, int i, double t) override { record("float", v, i, t); }
    void setBool(int v, int i, double t) override { record("bool", v, i, t); }
    // A null string is logged as text, because streaming a null char pointer is undefined
    // behaviour.
    void setString(const char* v, int i, double t) override { record("string", v ? v : "(null)", i, t); }
    // The log keeps whether a plugin was given and not which one, so a test that cares about
    // identity has to compare handles itself.
    void setObject(PluginBase* p, const char* output, int i, double t) override {
        record("object", p ? "plugin" : "null", i, t, output ? output : "(none)");
    }
    using KeloSettableParamInterface::setObject;
    // The list setters log the element count in place of a value, and index -1 because they take
    // no index.
    void setColorList(const SharedArray<Color>& list, double t) override { record("colors", list.count(), -1, t); }
    void setTransformList(const SharedArray<TraceTransform>& list, double t) override {
        record("transforms", list.count(), -1, t);
    }
    void setValueList(const SharedArray<KeloUsdValue>& list, double t) override {
        record("values", list.count(), -1, t);
    }
    void setIntList(const SharedArray<int>& list, double t) override { record("ints", list.count(), -1, t); }
    // Also logs the first string, so {"b", "c"} gives "strings 2 @-1 t=0 b". The count is tested
    // first since an empty list has no element 0.
    void setStringList(const SharedArray<CharString>& list, double t) override {
        record("strings", list.count(), -1, t, list.count() ? list[0].ptr() : "");
    }

private:
    void record(const std::string& line) { _log.push_back(_name + " " + line); }
    // Builds the line the tests compare: value 7, index 0 and time 2.5 of kind int become "int 7
    // @0 t=2.5". Default stream precision is six digits, so the time 0.1f, widened to double,
    // still prints as 0.1.
    template <class V>
    void record(const char* kind, const V& value, int index, double time, const char* extra = nullptr) {
        std::ostringstream line;
        line << kind << ' ' << value << " @" << index << " t=" << time;
        if (extra) line << ' ' << extra;
        record(line.str());
    }

    std::string _name;
    Log& _log;
};

// Answers 0 for the one type name it was given and 1 for other names; the renderer takes 0 as a
// refusal to create.
class RefusingRendererFilter final : public ScenePluginFilter {
public:
    explicit RefusingRendererFilter(std::string refused) : _refused(std::move(refused)) {}
    int acceptPluginType(const CharString& type, CharString&, int) override { return _refused == type.ptr() ? 0 : 1; }

private:
    std::string _refused;
};

class KeloUsdRendererTest : public ::testing::Test {
protected:
    // The library is loaded before anything is built on the manager, so the stub types exist by
    // the time a test asks for a plugin. The renderer gets the addresses of store and collected,
    // which are members and live as long as it does.
    KeloUsdRendererTest() {
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
        scene = std::make_unique<KeloScene>(manager.get(), nullptr, 0);
        renderer = std::make_unique<KeloUsdKeloRenderer>(*scene, store, &collected, 0);
    }
    ~KeloUsdRendererTest() override {
        // The order is needed: the renderer refers to the scene, the scene to the manager, and the
        // plugins run code from the loaded library. Left to the member destructors, scene and
        // renderer would go after this body, when the library is already unloaded.
        renderer.reset();
        scene.reset();
        manager->unloadAllLibraries(&host);
    }

    // Puts a recording parameter into the plugin under the given name. The plugin gets a raw
    // pointer while the fixture keeps ownership; each one is allocated separately, so the returned
    // reference stays valid when the vector grows.
    RecordingParam& record(::Plugin* plugin, const char* name) {
        params.push_back(std::make_unique<RecordingParam>(name, log));
        getKeloPluginInterface(plugin)->setParameter(params.back().get());
        return *params.back();
    }

    KeloRecordingHost host;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{newDefaultPluginManager(), &deletePluginManager};
    std::unique_ptr<KeloScene> scene;
    KeptParams store;
    Table<::Plugin*> collected;
    std::unique_ptr<KeloUsdKeloRenderer> renderer;
    // Declared before params, so the parameters that refer to it are destroyed first.
    Log log;
    std::vector<std::unique_ptr<RecordingParam>> params;
};

TEST_F(KeloUsdRendererTest, ImageSizeMakesTheOutputSettingsOnce) {
    renderer->setCollectMode(1, 0, 0);
    ASSERT_TRUE(renderer->setImageSize(640, 480));
    const Kelo::Plugin output = renderer->getPlugin("kfuSettingsOutput");
    ASSERT_NE(output.handle, nullptr);
    EXPECT_STREQ(getPluginTypeName(output.handle), "SettingsOutput");
    EXPECT_EQ(renderer->getParamInt(output.handle, "img_width"), 640);
    EXPECT_EQ(renderer->getParamInt(output.handle, "bmp_height"), 480);
    // The region size is a float parameter, unlike its neighbours, hence the different getter.
    EXPECT_EQ(renderer->getParamFloat(output.handle, "rgn_width"), 640.0f);
    EXPECT_EQ(renderer->getParamInt(output.handle, "r_height"), 480);
    ASSERT_EQ(collected.count(), 1);
    EXPECT_EQ(collected[0], output.handle);

    // A second size updates the plugin made by the first call, so the scene still holds one.
    EXPECT_TRUE(renderer->setImageSize(320, 200));
    EXPECT_EQ(scene->getNumPlugins(), 1);
    EXPECT_EQ(renderer->getParamInt(output.handle, "img_width"), 320);
    int width = 0, height = 0;
    EXPECT_TRUE(renderer->getImageSize(width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
}

TEST_F(KeloUsdRendererTest, ImageSizeReusesAnyOutputSettingsAndWritesInOrder) {
    // The name differs from the one the renderer gives its own output settings, so finding this
    // plugin has to go by type.
    const Kelo::Plugin existing = renderer->newPlugin("myOutput", "SettingsOutput");
    ASSERT_NE(existing.handle, nullptr);
    for (const char* name : {"img_width", "img_height", "bmp_width", "bmp_height", "rgn_left", "rgn_top", "rgn_width",
                             "rgn_height", "r_left", "r_top", "r_width", "r_height"})
        record(existing.handle, name);
    EXPECT_TRUE(renderer->setImageSize(64, 32));
    EXPECT_EQ(scene->getNumPlugins(), 1);
    // Fixes the order of the whole sequence: each value follows its own mark 0, width comes before
    // height, and left and top come before the sizes. The rgn_ values go out as floats and the
    // others as ints.
    EXPECT_EQ(log, (Log{"img_width mark 0",  "img_width int 64 @0 t=0",  "img_height mark 0", "img_height int 32 @0 t=0",
                        "bmp_width mark 0",  "bmp_width int 64 @0 t=0",  "bmp_height mark 0", "bmp_height int 32 @0 t=0",
                        "rgn_left mark 0",   "rgn_left float 0 @0 t=0",  "rgn_top mark 0",    "rgn_top float 0 @0 t=0",
                        "rgn_width mark 0",  "rgn_width float 64 @0 t=0", "rgn_height mark 0",
                        "rgn_height float 32 @0 t=0", "r_left mark 0", "r_left int 0 @0 t=0", "r_top mark 0",
                        "r_top int 0 @0 t=0", "r_width mark 0", "r_width int 64 @0 t=0", "r_height mark 0",
                        "r_height int 32 @0 t=0"}));
}

TEST_F(KeloUsdRendererTest, RefusedOutputSettingsStillKeepTheSize) {
    RefusingRendererFilter filter("SettingsOutput");
    renderer->setPluginFilter(&filter);
    // The call succeeds although the filter stops the plugin from being made. The size is then
    // readable from the renderer alone, as the scene has no plugin to hold it.
    EXPECT_TRUE(renderer->setImageSize(640, 480));
    EXPECT_EQ(scene->getNumPlugins(), 0);
    EXPECT_EQ(renderer->newPlugin("x", "SettingsOutput").handle, nullptr);
    EXPECT_EQ(renderer->getOrCreatePlugin("x", "SettingsOutput").handle, nullptr);
    EXPECT_EQ(renderer->getPluginOfType("SettingsOutput").handle, nullptr);
    int width = 0, height = 0;
    renderer->getImageSize(width, height);
    EXPECT_EQ(width, 640);
    // Without a filter the same creation works again, which shows the null handles above came from
    // the filter and not from the name or type.
    renderer->setPluginFilter(nullptr);
    EXPECT_NE(renderer->newPlugin("x", "SettingsOutput").handle, nullptr);
}

TEST_F(KeloUsdRendererTest, TimedAndStaticWritesDifferOnlyInMarkAndTime) {
    const Kelo::Plugin plugin = renderer->newPlugin("out", "SettingsOutput");
    record(plugin.handle, "img_width");
    record(plugin.handle, "img_file");
    EXPECT_TRUE(renderer->setParamValueAtTime(plugin.handle, "img_width", 7, 2.5f));
    EXPECT_TRUE(renderer->setParamValue(plugin.handle, "img_width", 7));
    // The setter follows the type of the value passed: true reaches setBool on the same parameter
    // that took ints before.
    EXPECT_TRUE(renderer->setParamValue(plugin.handle, "img_width", true));
    EXPECT_TRUE(renderer->setParamValueAtTime(plugin.handle, "img_file", std::string("a.exr"), 0.1f));
    EXPECT_TRUE(renderer->setParamValue(plugin.handle, "img_file", std::vector<std::string>{"b", "c"}));
    // An empty list is still written, as a list with count 0, and not skipped.
    EXPECT_TRUE(renderer->setParamValue(plugin.handle, "img_file", Kelo::KUtils::ColorRefList()));
    EXPECT_EQ(log, (Log{"img_width mark 1", "img_width int 7 @0 t=2.5", "img_width mark 0", "img_width int 7 @0 t=0",
                        "img_width mark 0", "img_width bool 1 @0 t=0", "img_file mark 1",
                        "img_file string a.exr @0 t=0.1", "img_file mark 0", "img_file strings 2 @-1 t=0 b", "img_file mark 0",
                        "img_file colors 0 @-1 t=0"}));
}

TEST_F(KeloUsdRendererTest, WritesReachTheScenesValues) {
    const Kelo::Plugin plugin = renderer->newPlugin("out", "SettingsOutput");
    // No recording parameter is put in place here, so the writes go to a value object that the
    // scene holds. Two times on one parameter share that object.
    EXPECT_TRUE(renderer->setParamValueAtTime(plugin.handle, "img_width", 100, 2.5f));
    EXPECT_TRUE(renderer->setParamValueAtTime(plugin.handle, "img_width", 200, 4.0f));
    // One value object per parameter, made from the type's definition.
    ASSERT_EQ(scene->paramValues().size(), 1u);
    EXPECT_STREQ(scene->paramValues().front()->getName(), "img_width");
    EXPECT_EQ(renderer->getParamInt(plugin.handle, "img_width"), 200);
    EXPECT_TRUE(renderer->clearKeyFramesUpToTime(3.0));

    // An unknown parameter name or a null plugin makes the write fail, whereas an empty value on a
    // known parameter reports success. The getters have no failure result and give 0, a null
    // handle or an UNKNOWN value instead.
    EXPECT_FALSE(renderer->setParamValue(plugin.handle, "no_such_param", 1));
    EXPECT_FALSE(renderer->setParamValue(nullptr, "img_width", 1));
    EXPECT_TRUE(renderer->setParamValue(plugin.handle, "img_width", Kelo::Value()));
    EXPECT_EQ(renderer->getParamInt(nullptr, "img_width"), 0);
    EXPECT_EQ(renderer->getParamFloat(plugin.handle, "no_such_param"), 0.0f);
    EXPECT_EQ(renderer->getParamPlugin(plugin.handle, "img_width").handle, nullptr);
    EXPECT_EQ(renderer->getParamValue(plugin.handle, "img_width").kind(), KeloUsdValue::UNKNOWN);
}

TEST_F(KeloUsdRendererTest, PluginWrites) {
    const Kelo::Plugin target = renderer->newPlugin("out", "SettingsOutput");
    const Kelo::Plugin source = renderer->newPlugin("src", "SettingsOutput");
    record(target.handle, "img_file");
    Kelo::PluginOutput output;
    // Assigns the plugin part of the reference alone; the output name is set separately on the
    // next line.
    static_cast<Kelo::Plugin&>(output) = source;
    output.output = "outColor";
    EXPECT_TRUE(renderer->setParamValueAtTime(target.handle, "img_file", output, 1.0f));
    EXPECT_TRUE(renderer->setParamValue(target.handle, "img_file", source));
    EXPECT_EQ(log, (Log{"img_file mark 1", "img_file object plugin @0 t=1 outColor", "img_file mark 0",
                        "img_file object plugin @0 t=0 (none)"}));

    // A flagged reference attaches a reference parameter the facade keeps.
    Kelo::PluginOutput flagged = output;
    flagged.flag = 1;
    // The plugin has no "linked" parameter set beforehand. The write makes one, gives ownership to
    // the store and leaves the plugin pointing to that same object, so the store must outlive its
    // use.
    EXPECT_TRUE(renderer->setParamValue(target.handle, "linked", flagged));
    ASSERT_EQ(store.kept.size(), 1u);
    KeloPluginParameter* linked = getKeloPluginInterface(target.handle)->getParameter("linked");
    ASSERT_EQ(linked, store.kept[0].get());
    const char* outputName = nullptr;
    EXPECT_EQ(linked->getObject(0, 0.0, &outputName), source.handle);
    EXPECT_STREQ(outputName, "outColor");
    // Still the four lines from the two earlier writes: the flagged one did not touch the recorded
    // parameter.
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(KeloUsdRendererTest, LookupsMarkerModeAndMeta) {
    const Kelo::Plugin first = renderer->getOrCreatePluginOfType("one", "SettingsOutput");
    // Lookup by type ignores the name, so "two" is not created and the existing plugin comes back.
    const Kelo::Plugin again = renderer->getOrCreatePluginOfType("two", "SettingsOutput");
    EXPECT_EQ(again.handle, first.handle);
    // Here the name decides: "one" is returned although it is a SettingsOutput and another type
    // was asked for.
    EXPECT_EQ(renderer->getOrCreatePlugin("one", "SettingsGI").handle, first.handle);
    EXPECT_EQ(renderer->getPluginOfType("SettingsOutput").handle, first.handle);
    EXPECT_EQ(renderer->getPluginOfType("SettingsGI").handle, nullptr);
    EXPECT_EQ(renderer->getPlugin(std::string("missing")).handle, nullptr);
    EXPECT_EQ(first.renderer, renderer.get());
    EXPECT_EQ(first.flag, 0u);

    renderer->setSkipMarker(first, 1);
    // While marked, the plugin answers the skip interface id with the address of one shared marker
    // object; clearing the mark makes the answer null again.
    EXPECT_EQ(first.handle->getInterface(KeloSceneUsdHydraSkipNode::kInterfaceId), &KeloUsdHydraSkipMarker);
    renderer->setSkipMarker(first, 0);
    EXPECT_EQ(first.handle->getInterface(KeloSceneUsdHydraSkipNode::kInterfaceId), nullptr);
    // A plugin without a handle must be tolerated; there is no result to check beyond getting past
    // the call.
    renderer->setSkipMarker(Kelo::Plugin{}, 1);

    const Kelo::PluginMetaImpl* meta = renderer->getPluginMeta(first.handle);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->typeName(), "SettingsOutput");
    ASSERT_NE(meta->propertyMeta("img_width"), nullptr);
    EXPECT_EQ(meta->propertyMeta("img_width")->type(), kParamInt);
    EXPECT_EQ(meta->propertyMeta("frames")->type(), 12);
    EXPECT_EQ(renderer->getPluginMeta(std::string("NoSuchType")), nullptr);

    struct Case {
        int option;
        int mode;
    };
    // Option 0 gives mode -1 and the nonzero options tried, the negative one included, give 104.
    for (const Case c : {Case{0, -1}, Case{1, 104}, Case{2, 104}, Case{-1, 104}}) {
        KeloUsdKeloRenderer other(*scene, store, nullptr, c.option);
        EXPECT_EQ(other.getRenderMode(), c.mode) << c.option;
    }
}

using KeloUsdRendererConcurrency = KeloUsdRendererTest;

TEST_F(KeloUsdRendererConcurrency, ManyThreadsMakeOnePlugin) {
    std::vector<Kelo::Plugin> made(8);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, so these references stay valid, and
    // each thread writes its own element, which needs no lock. The results are read after all the
    // joins.
    for (auto& plugin : made)
        threads.emplace_back([&plugin, this] { plugin = renderer->getOrCreatePlugin("x", "SettingsOutput"); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(scene->getNumPlugins(), 1);
    for (const auto& plugin : made) EXPECT_EQ(plugin.handle, made[0].handle);
}

}  // namespace
