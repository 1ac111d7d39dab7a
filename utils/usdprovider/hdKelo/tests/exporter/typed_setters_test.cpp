/*
 * Calls the exporter's typed parameter setters and checks that each value reaches the renderer as
 * the right kind of write at the right time. Samples supplies one value per kind and kArrivesAs
 * the text that value should leave in the write log, both keyed by the kind's name. Macros expand
 * the exporter's own list of kinds into a table of cases, and a second table spells out the
 * plainly named untimed setters. The remaining tests cover empty lists, float rounding of the
 * time, and the conditions under which a setter returns false.
 */
#include "exporter_fixture.h"

#include <functional>
#include <map>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A non-empty value of every setter kind, and the write it should arrive as
// (the generic value is accepted and not written).
struct Samples {
    // The plugin that object values point at. It should differ from the plugin being written to,
    // and the tests make it separately under another name.
    Kelo::Plugin target;

    // The element is left as allocated, since the log shows just the number of transforms.
    // ValueList is checked the same way.
    static Kelo::KUtils::TransformRefList TransformList() { return list<KUtils::TraceTransform>(1); }
    static Kelo::KUtils::VectorRefList VectorList() {
        auto l = list<KUtils::Vector>(1);
        l[0] = {1, 2, 3};
        return l;
    }
    static Kelo::KUtils::ValueRefList ValueList() { return list<KeloUsdValue>(1); }
    static Kelo::KUtils::IntRefList IntList() {
        auto l = list<std::int32_t>(1);
        l[0] = 7;
        return l;
    }
    static Kelo::KUtils::FloatRefList FloatList() {
        auto l = list<float>(1);
        l[0] = 0.5f;
        return l;
    }
    static Kelo::KUtils::ColorRefList ColorList() {
        auto l = list<KUtils::Color>(1);
        l[0] = {0.25f, 0.5f, 1};
        return l;
    }
    static Kelo::KUtils::StringRefList StringList() {
        auto l = list<KUtils::CharString>(1);
        l[0] = KUtils::CharString("s");
        return l;
    }
    // CharString, String and CString all arrive as a string write, so each carries a different
    // text to show which setter was called.
    static KUtils::CharString CharString() { return KUtils::CharString("cs"); }
    static std::vector<int> IntVector() { return {1, 2}; }
    static std::vector<Kelo::Value> ValueVector() { return std::vector<Kelo::Value>(2); }
    static std::vector<std::string> StringVector() { return {"a", "b"}; }
    static KUtils::Transform Transform() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {4, 5, 6}}; }
    // The cast assigns just the Plugin part of the output, so the output name has to be filled in
    // separately. The log then shows "plugin:out", where a bare Plugin shows "plugin".
    Kelo::PluginOutput PluginOutput() const {
        Kelo::PluginOutput output;
        static_cast<Kelo::Plugin&>(output) = target;
        output.output = "out";
        return output;
    }
    Kelo::Plugin Plugin() const { return target; }
    // Nine different numbers, so that swapped rows and columns would show in the log.
    static KUtils::Matrix Matrix() { return {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}; }
    static KUtils::Color Color() { return {0.25f, 0.5f, 1}; }
    static KUtils::AColor AColor() { return {{0.25f, 0.5f, 1}, 0.75f}; }
    static KUtils::Vector Vector() { return {1, 2, 3}; }
    // An empty value: the setter returns true but nothing is written, which is why its entry in
    // kArrivesAs is an empty text.
    static Kelo::Value Value() { return {}; }
    static std::string String() { return "str"; }
    static int Int() { return 7; }
    static float Float() { return 0.5f; }
    static double Double() { return 2.5; }
    static const char* CString() { return "raw"; }
    static bool Bool() { return true; }

    template <class T>
    static KUtils::SharedArray<T> list(int count) {
        KUtils::SharedArray<T> l;
        l.allocate(count);
        return l;
    }
};

// Holds the middle of a log line: the parameter name goes before it and the time after it. "Param"
// has no sample method of its own; setParam is given ValueVector, so both arrive as "values 2".
const std::map<std::string, std::string> kArrivesAs{
    {"TransformList", "transforms 1"},
    {"VectorList", "vectors [1,2,3]"},
    {"ValueList", "values 1"},
    {"IntList", "ints [7]"},
    {"FloatList", "floats [0.5]"},
    {"ColorList", "colors [0.25,0.5,1]"},
    {"StringList", "strings [s]"},
    {"CharString", "string cs"},
    {"IntVector", "ints [1 2]"},
    {"ValueVector", "values 2"},
    {"StringVector", "strings [a b]"},
    {"Transform", "transform 1,0,0 0,1,0 0,0,1 | 4,5,6"},
    {"PluginOutput", "object plugin:out"},
    {"Plugin", "object plugin"},
    {"Matrix", "matrix 1,2,3 4,5,6 7,8,9"},
    {"Color", "color 0.25,0.5,1"},
    {"AColor", "acolor 0.25,0.5,1 0.75"},
    {"Vector", "vector 1,2,3"},
    {"Value", ""},
    {"String", "string str"},
    {"Int", "int 7"},
    {"Float", "float 0.5"},
    {"Double", "double 2.5"},
    {"CString", "string raw"},
    {"Bool", "bool 1"},
    {"Param", "values 2"},
};

// One setter call with what is needed to judge it. kind finds the expected text, timed decides
// between the two expected times, and setter is there for the failure message.
struct SetterCase {
    std::string setter;
    std::string kind;
    bool timed;
    std::function<bool(HdKeloExporter&, const Kelo::Plugin&, const Samples&)> call;
};

// Expands the kind lists three times, once for each naming form. A kind added to those lists
// therefore needs a Samples method of the same name and an entry in kArrivesAs.
std::vector<SetterCase> allSetters() {
    std::vector<SetterCase> cases;
// The kind is used as text and as part of identifiers. Int becomes the label "setIntStr" and the
// call e.setIntStr(p, std::string("p"), s.Int()).
#define HD_KELO_TEST_STR(Kind, Type)                                                          \
    cases.push_back({"set" #Kind "Str", #Kind, false,                                         \
                     [](HdKeloExporter& e, const Kelo::Plugin& p, const Samples& s) {         \
                         return e.set##Kind##Str(p, std::string("p"), s.Kind());              \
                     }});
// The timed form passes an offset of 0.5, which the test adds to its current frame.
#define HD_KELO_TEST_TIMED_STR(Kind, Type)                                                    \
    cases.push_back({"set" #Kind "AtTimeStr", #Kind, true,                                    \
                     [](HdKeloExporter& e, const Kelo::Plugin& p, const Samples& s) {         \
                         return e.set##Kind##AtTimeStr(p, std::string("p"), s.Kind(), 0.5f);  \
                     }});
// Takes the parameter name as a plain C string, where the Str forms take a std::string.
#define HD_KELO_TEST_TIMED(Kind, Type)                                                \
    cases.push_back({"set" #Kind "AtTime", #Kind, true,                               \
                     [](HdKeloExporter& e, const Kelo::Plugin& p, const Samples& s) { \
                         return e.set##Kind##AtTime(p, "p", s.Kind(), 0.5f);          \
                     }});
    // TransformList is left out of the last expansion, so 25 kinds give 25 + 25 + 24 = 74 cases.
    HD_KELO_SETTER_KINDS(HD_KELO_TEST_STR)
    HD_KELO_SETTER_KINDS(HD_KELO_TEST_TIMED_STR)
    HD_KELO_SETTER_KINDS_BUT_TRANSFORM_LIST(HD_KELO_TEST_TIMED)
#undef HD_KELO_TEST_STR
#undef HD_KELO_TEST_TIMED_STR
#undef HD_KELO_TEST_TIMED
    return cases;
}

TEST_F(ExporterTest, EverySetterReachesTheWriteOfItsKindAtItsTime) {
    const Kelo::Plugin plugin = make("target", "Node");
    record(plugin, "p");
    // With frame 10 and the offset 0.5 the timed setters must log t=10.5, while the untimed ones
    // must stay at t=0 whatever the frame.
    exporter.setCurrentFrame(10.0);
    const Samples samples{make("other", "Node")};
    const std::vector<SetterCase> cases = allSetters();
    // Guards against a kind dropping out of the lists, which would otherwise just shorten the loop
    // and still pass.
    ASSERT_EQ(cases.size(), 74u);
    for (const SetterCase& c : cases) {
        writes.clear();
        EXPECT_TRUE(c.call(exporter, plugin, samples)) << c.setter;
        // at() throws for a kind that is not in the table, so a forgotten entry fails the test
        // instead of being taken as "nothing written".
        const std::string& arrives = kArrivesAs.at(c.kind);
        const WriteLog expected =
            arrives.empty() ? WriteLog{} : WriteLog{"p " + arrives + (c.timed ? " t=10.5" : " t=0")};
        EXPECT_EQ(writes, expected) << c.setter;
    }
}

TEST_F(ExporterTest, NamedUntimedSettersReachTheWriteOfTheirKind) {
    const Kelo::Plugin plugin = make("target", "Node");
    record(plugin, "p");
    const Samples s{make("other", "Node")};
    // Written out by hand because the generic kind breaks the naming pattern: its vector form is
    // setParam. The lambdas capture plugin and s by reference and are run inside this test, while
    // both are alive.
    const std::vector<std::pair<std::string, std::function<bool()>>> cases{
        {"VectorList", [&] { return exporter.setVectorList(plugin, "p", s.VectorList()); }},
        {"ValueList", [&] { return exporter.setValueList(plugin, "p", s.ValueList()); }},
        {"IntList", [&] { return exporter.setIntList(plugin, "p", s.IntList()); }},
        {"FloatList", [&] { return exporter.setFloatList(plugin, "p", s.FloatList()); }},
        {"ColorList", [&] { return exporter.setColorList(plugin, "p", s.ColorList()); }},
        {"StringList", [&] { return exporter.setStringList(plugin, "p", s.StringList()); }},
        {"CharString", [&] { return exporter.setCharString(plugin, "p", s.CharString()); }},
        {"IntVector", [&] { return exporter.setIntVector(plugin, "p", s.IntVector()); }},
        {"Param", [&] { return exporter.setParam(plugin, "p", s.ValueVector()); }},
        {"StringVector", [&] { return exporter.setStringVector(plugin, "p", s.StringVector()); }},
        {"Transform", [&] { return exporter.setTransform(plugin, "p", s.Transform()); }},
        {"PluginOutput", [&] { return exporter.setPluginOutput(plugin, "p", s.PluginOutput()); }},
        {"Plugin", [&] { return exporter.setPlugin(plugin, "p", s.Plugin()); }},
        {"Matrix", [&] { return exporter.setMatrix(plugin, "p", s.Matrix()); }},
        {"Color", [&] { return exporter.setColor(plugin, "p", s.Color()); }},
        {"AColor", [&] { return exporter.setAColor(plugin, "p", s.AColor()); }},
        {"Vector", [&] { return exporter.setVector(plugin, "p", s.Vector()); }},
        {"String", [&] { return exporter.setString(plugin, "p", s.String()); }},
        {"Value", [&] { return exporter.setValue(plugin, "p", s.Value()); }},
        {"Int", [&] { return exporter.setInt(plugin, "p", s.Int()); }},
        {"Float", [&] { return exporter.setFloat(plugin, "p", s.Float()); }},
        {"Double", [&] { return exporter.setDouble(plugin, "p", s.Double()); }},
        {"CString", [&] { return exporter.setCString(plugin, "p", s.CString()); }},
        {"Bool", [&] { return exporter.setBool(plugin, "p", s.Bool()); }},
    };
    for (const auto& [kind, call] : cases) {
        writes.clear();
        EXPECT_TRUE(call()) << kind;
        const std::string& arrives = kArrivesAs.at(kind);
        EXPECT_EQ(writes, arrives.empty() ? WriteLog{} : WriteLog{"p " + arrives + " t=0"}) << kind;
    }
}

TEST_F(ExporterTest, AnEmptyListIsSkippedUntimedAndWrittenTimed) {
    const Kelo::Plugin plugin = make("target", "Node");
    record(plugin, "p");
    // An untimed empty list counts as success although nothing reaches the renderer, so a caller
    // cannot tell from the result whether a write took place.
    EXPECT_TRUE(exporter.setIntListStr(plugin, "p", {}));
    EXPECT_TRUE(exporter.setVectorList(plugin, "p", {}));
    EXPECT_TRUE(exporter.setParam(plugin, "p", {}));
    EXPECT_TRUE(exporter.setStringVectorStr(plugin, "p", {}));
    EXPECT_TRUE(writes.empty());
    // With a time the empty list is written as "[]", so both of these calls leave a line in the
    // log.
    EXPECT_TRUE(exporter.setIntListAtTime(plugin, "p", {}, 0.0f));
    EXPECT_TRUE(exporter.setIntVectorAtTimeStr(plugin, "p", {}, 0.0f));
    EXPECT_EQ(writes, (WriteLog{"p ints [] t=0", "p ints [] t=0"}));
}

TEST_F(ExporterTest, TimedWritesAddTheCurrentFrameInFloat) {
    const Kelo::Plugin plugin = make("target", "Node");
    record(plugin, "p");
    // 16777217 is 2^24 + 1, which a float cannot hold; it rounds to 16777216. The expected time
    // shows that the sum is made in float and not in double.
    exporter.setCurrentFrame(16777217.0);
    EXPECT_TRUE(exporter.setIntAtTime(plugin, "p", 1, 0.0f));
    exporter.setCurrentFrame(12.0);
    // Quarters are exact in binary, so the times 11.75, 12 and 12.25 can be compared as text
    // without rounding noise.
    for (float offset : {-0.25f, 0.0f, 0.25f}) exporter.setFloatAtTimeStr(plugin, "p", 1.0f, offset);
    EXPECT_EQ(writes, (WriteLog{"p int 1 t=16777216", "p float 1 t=11.75", "p float 1 t=12", "p float 1 t=12.25"}));
}

TEST_F(ExporterTest, SettersRefuseWithoutRendererPluginOrParameter) {
    const Kelo::Plugin plugin = make("target", "Node");
    record(plugin, "p");
    // A default plugin has no handle, and the call must return false without reaching a write.
    EXPECT_FALSE(exporter.setInt(Kelo::Plugin{}, "p", 1));
    EXPECT_FALSE(exporter.setCString(plugin, "p", nullptr));
    EXPECT_FALSE(exporter.setInt(plugin, "no_such_parameter", 1));
    // A copy, so that clearing its renderer leaves the original plugin usable for the checks after
    // it.
    Kelo::Plugin orphan = plugin;
    orphan.renderer = nullptr;
    EXPECT_FALSE(exporter.setInt(orphan, "p", 1));
    EXPECT_FALSE(exporter.setIntVectorStr(orphan, "p", {1}));
    // Has to come after the other refusals. Once the renderer is detached the setters below fail
    // for that reason alone, whatever their arguments.
    attached = nullptr;
    EXPECT_FALSE(exporter.setInt(plugin, "p", 1));
    EXPECT_FALSE(exporter.setBoolAtTime(plugin, "p", true, 0.0f));
    // The same kind of empty list is accepted while a renderer is attached, so the renderer check
    // must come before the empty-list shortcut.
    EXPECT_FALSE(exporter.setIntListStr(plugin, "p", {}));
    EXPECT_TRUE(writes.empty());
}

}  // namespace
