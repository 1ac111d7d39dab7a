/*
 * Fills the plugin metadata registry from managers holding made-up plugin types and checks the
 * flags, property codes and defaults it records. Each test describes a type through a descriptor,
 * registers it with a fresh manager, calls fill and looks the type up by name. Flags depend on
 * which interface ids a temporary instance answers, so the descriptor can also refuse to make
 * instances. The descriptors live on the test's stack and are declared before the manager that
 * points to them.
 */
#include "usdprovider/plugin_meta.h"

#include <kelo/parameter_list.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KUtils;

namespace {

// A plug-in type declaring what a test gives it; its instances answer the
// extra interface ids listed (as the kind marker), or none are made at all.
class MetaTestDesc final : public KeloPluginDesc {
public:
    // The base is given the address of a member, so the descriptor has to stay where it was built;
    // a copy would still point to the parameter list of the first object.
    MetaTestDesc(const char* name, std::uint64_t id, const std::function<void(KeloParameterListDesc&)>& declare,
                 std::vector<std::uint64_t> answers = {}, bool makesInstances = true)
        : _name(name), _id(id), _answers(std::move(answers)), _makesInstances(makesInstances) {
        declare(_params);
        paramListDesc_ = &_params;
    }
    uint64_t getPluginID() const override { return _id; }
    Plugin* newPlugin(void*) override { return _makesInstances ? new Instance(this) : nullptr; }
    bool supportsInterface(uint64_t id) const override { return id == kKeloPluginInterfaceId; }
    const char* getName() const override { return _name; }
    const char* getMetaInfo() const override { return ""; }
    const char* getAliases() const override { return nullptr; }

private:
    class Instance final : public KeloPlugin {
    public:
        explicit Instance(MetaTestDesc* desc) : KeloPlugin(desc), _desc(desc) {}
        PluginInterface* getInterface(uint64_t id) const override {
            // The listed ids are answered with a marker cast to an interface pointer. It says yes
            // to the id and is not an object to call through. Other ids go to the base class.
            for (std::uint64_t answered : _desc->_answers)
                if (answered == id) return reinterpret_cast<PluginInterface*>(kKindMarker);
            return KeloPlugin::getInterface(id);
        }

    private:
        // A plain pointer back to the descriptor, which must outlive its instances because
        // getInterface reads the list of ids from it.
        MetaTestDesc* _desc;
    };

    const char* _name;
    std::uint64_t _id;
    std::vector<std::uint64_t> _answers;
    bool _makesInstances;
    KeloParameterListDesc _params;
};

struct ManagerDeleter {
    void operator()(PluginManager* manager) const { deletePluginManager(manager); }
};
using ManagerPtr = std::unique_ptr<PluginManager, ManagerDeleter>;

// Registers the descriptors by pointer and hands the manager to the caller, so they must outlive
// the returned manager.
ManagerPtr managerOf(std::initializer_list<PluginDesc*> descs) {
    ManagerPtr manager(newDefaultPluginManager());
    for (PluginDesc* desc : descs) manager->registerPluginDesc(desc, nullptr);
    return manager;
}

// One parameter of many sorts. In the calls for numbers, strings and plugins, -1 declares a single
// value and 0 a list, which shows in the codes: "count" is kParamInt while "faces" is 100.
void declareMixed(KeloParameterListDesc& d) {
    d.addParamInt("count", 3, -1, nullptr);
    d.addParamFloat("amount", 0.5f, -1, nullptr);
    d.addParamBool("on", true, -1, nullptr);
    d.addParamString("file", "a.exr", -1, nullptr);
    d.addParamVector("dir", Vector{0.1f, 0.0f, 1.0f}, -1, nullptr);
    d.addParamTransform("tm", 0, Transform{Matrix::identity(), Vector{1.5f, 2.0f, 3.0f}}, -1, nullptr);
    d.addParamPlugin("weight", kTextureFloatInterfaceId, -1, nullptr);
    d.addParamPlugin("uvwgen", 2014021801, -1, nullptr);
    d.addParamPlugin("layers", kTextureMatrixInterfaceId, 0, nullptr);
    d.addParamInt("faces", 0, 0, nullptr);
    d.addParamString("names", "", 0, nullptr);
    d.addParam("anything", kParamList, 0, nullptr);
    d.addParamFloat("count", 9.0f, -1, nullptr);  // a second definition of the name
    d.addOutputParamTextureFloat("out_alpha", nullptr);
}

TEST(PluginMeta, FlagsCodesAndDefaults) {
    MetaTestDesc desc("TexMeta", 2025010101, declareMixed, {kMaterialInterfaceId, kTextureInterfaceId, 0x2005072410});
    ManagerPtr manager = managerOf({&desc});
    PluginMetaRegistry registry;
    registry.fill(*manager);

    const PluginMetaData* meta = registry.find("TexMeta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->typeName(), "TexMeta");
    EXPECT_EQ(meta->flags(), (1u << 5) | (1u << 9) | (1u << 16));
    // Names keep the order of declaration, and the repeated "count" appears once: fourteen
    // declarations give thirteen names.
    EXPECT_EQ(meta->propertyNames(),
              (std::vector<std::string>{"count", "amount", "on", "file", "dir", "tm", "weight", "uvwgen", "layers",
                                        "faces", "names", "anything", "out_alpha"}));

    struct Case {
        const char* name;
        std::int32_t code;
    };
    // The interface id of a plugin parameter affects its code: "weight" and "uvwgen" are declared
    // by the same call, yet one gets 13 and the other the general kParamPlugin.
    const Case codes[] = {{"count", kParamInt},       {"on", kParamBool},         {"file", kParamString},
                          {"weight", 13},             {"uvwgen", kParamPlugin},   {"layers", 116},
                          {"faces", 100},             {"names", 109},             {"anything", 12},
                          {"out_alpha", kParamOutputTextureFloat}};
    for (const Case& c : codes) {
        const Kelo::PropertyMetaImpl* property = meta->propertyMeta(c.name);
        ASSERT_NE(property, nullptr) << c.name;
        EXPECT_EQ(property->type(), c.code) << c.name;
        EXPECT_EQ(property->name(), c.name);
    }
    EXPECT_EQ(meta->propertyMeta("missing"), nullptr);

    EXPECT_EQ(meta->propertyMeta("count")->defaultValue().getNumber(), 3.0);  // the first definition
    EXPECT_EQ(meta->propertyMeta("amount")->defaultValue().getNumber(), 0.5);
    // Ints, floats and bools are all read back as numbers, so true becomes 1.0.
    EXPECT_EQ(meta->propertyMeta("on")->defaultValue().getNumber(), 1.0);
    const KeloUsdValue file = meta->propertyMeta("file")->defaultValue();
    EXPECT_EQ(file.kind(), KeloUsdValue::STRING);
    EXPECT_STREQ(file.getString().ptr(), "a.exr");
    EXPECT_EQ(meta->propertyMeta("dir")->defaultValue().kind(), KeloUsdValue::VECTOR);
    const TraceTransform tm = meta->propertyMeta("tm")->defaultValue().getTransform();
    EXPECT_EQ(tm.m, Matrix::identity());
    EXPECT_EQ(tm.offset[0], 1.5);
    // Plugin and list parameters carry no default, which reads as UNKNOWN and not as zero or an
    // empty list.
    EXPECT_EQ(meta->propertyMeta("weight")->defaultValue().kind(), KeloUsdValue::UNKNOWN);
    EXPECT_EQ(meta->propertyMeta("faces")->defaultValue().kind(), KeloUsdValue::UNKNOWN);

    // The temporary instance is gone again.
    struct Count final : EnumPluginsCallback {
        int seen = 0;
        int32_t visit(Plugin*) override { return ++seen, 1; }
    } count;
    // Counts the instances the manager still knows; zero means that fill removed the one it made
    // to ask for interfaces.
    manager->enumPlugins(&count);
    EXPECT_EQ(count.seen, 0);
}

TEST(PluginMeta, FirstDescriptorOfANameWins) {
    MetaTestDesc first("Dup", 2025010102, [](KeloParameterListDesc& d) { d.addParamInt("x", 1, -1, nullptr); });
    // Same name but another id and parameter. The registry goes by name, so the later fill neither
    // replaces "x" nor adds "y" to it.
    MetaTestDesc second("Dup", 2025010103, [](KeloParameterListDesc& d) { d.addParamInt("y", 1, -1, nullptr); });
    ManagerPtr a = managerOf({&first});
    ManagerPtr b = managerOf({&second});
    PluginMetaRegistry registry;
    registry.fill(*a);
    registry.fill(*b);
    EXPECT_EQ(registry.find("Dup")->propertyNames(), std::vector<std::string>{"x"});
}

TEST(PluginMeta, TypeWithoutInstancesHasAnEmptyEntry) {
    // Declares the same parameters and a material id, but newPlugin returns null. The type still
    // gets an entry, with no flags and no properties.
    MetaTestDesc desc("NoInstances", 2025010104, declareMixed, {kMaterialInterfaceId}, false);
    ManagerPtr manager = managerOf({&desc});
    PluginMetaRegistry registry;
    registry.fill(*manager);
    const PluginMetaData* meta = registry.find("NoInstances");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->flags(), 0u);
    EXPECT_TRUE(meta->propertyNames().empty());
    // An unknown or null name gives a null pointer, which keeps a missing type apart from one with
    // an empty entry.
    EXPECT_EQ(registry.find("Other"), nullptr);
    EXPECT_EQ(registry.find(nullptr), nullptr);
}

}  // namespace
