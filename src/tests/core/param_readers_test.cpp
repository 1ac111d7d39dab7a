// Typed parameter readers: defaults and neutral values, usable texture slots,
// elements, T·S, list readers and the MaterialX unwrap chain.

#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "kldx/params/param_readers.h"
#include "test_plugin_desc.h"

namespace {

using namespace KUtils;
using namespace kldx;

// The parameters of the test types.
void declareReaderParams(KeloParameterListDesc& params) {
  // The defaults differ between parameters, so a reader that picks the wrong one is noticed.
  params.addParamFloat("f", 0.5f, -1, nullptr);
  params.addParamDouble("d", 2.5, -1, nullptr);
  params.addParamInt("i", 4, -1, nullptr);
  params.addParamBool("b", true, -1, nullptr);
  params.addParamColor("c", Color{0.1f, 0.2f, 0.3f}, -1, nullptr);
  params.addParamTexture("tex", AColor{{0.4f, 0.5f, 0.6f}, 0.7f}, -1, nullptr);
  // Declared without a colour, so nothing but the neutral value is left to read when the slot is
  // not set.
  params.addParamTexture("bare_tex", -1, nullptr);
  params.addParamVector("v", Vector{1, 2, 3}, -1, nullptr);
  params.addParamMatrix("m", Matrix{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, -1, nullptr);
  params.addParamTransform("t", 1, Transform{Matrix{{3, 0, 0}, {0, 3, 0}, {0, 0, 3}}, {1, 1, 1}}, -1, nullptr);
  params.addParamString("s", "abc", -1, nullptr);
  params.addParamString("space", "", -1, nullptr);
  params.addParamPlugin("p", kKeloPluginInterfaceId, -1, nullptr);
  // The 0 where the single parameters pass -1 marks the ones that the tests fill with lists: ps,
  // ints and strs.
  params.addParamPlugin("ps", kKeloPluginInterfaceId, 0, nullptr);
  params.addParamInt("ints", 9, 0, nullptr);
  params.addParamString("strs", "", 0, nullptr);
  params.addParamTextureFloat("ftex", 0.25f, -1, nullptr);
}

// A plug-in of the test types; "ND_" types are MaterialX wrappers whose
// wrapped plug-in and output the test sets.
class ReaderPlugin final : public KeloPlugin {
 public:
  // The nested access object cannot reach the plug-in around it, so it is given a pointer back to
  // it.
  explicit ReaderPlugin(KeloPluginDesc* desc) : KeloPlugin(desc) { access_.owner = this; }
  // One class plays all the test types and decides by the name of its descriptor which interfaces
  // it offers. Requests it does not handle go to the base class.
  PluginInterface* getInterface(uint64_t id) const override {
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the whole name.
    if (id == kTirselMtlXAccessInterfaceId && std::string(desc_->getName()).rfind("ND_", 0) == 0) {
      // The method is const but callers need an interface they can change, since prepare() counts
      // its calls.
      return const_cast<Access*>(&access_);
    }
    // Just the type Tex answers for the colour-texture interface. This is what makes a link to it
    // usable in a texture slot while a link to Plain is refused.
    if (id == kTextureInterfaceId && std::string(desc_->getName()) == "Tex") {
      return reinterpret_cast<PluginInterface*>(kKindMarker);
    }
    return KeloPlugin::getInterface(id);
  }
  // Both pointers are borrowed. The inner plug-in belongs to the scene, and the output name must
  // outlive the wrapper, which holds for the literals used here. A null name means that the
  // wrapper has no output of its own.
  void wrap(KeloPlugin* inner, const char* output) {
    access_.inner = inner;
    access_.output = output;
  }
  int prepared() const { return access_.prepared; }

 private:
  struct Access final : TirselMtlXAccessInterface {
    PluginBase* owner = nullptr;
    KeloPlugin* inner = nullptr;
    const char* output = nullptr;
    int prepared = 0;
    PluginBase* getOwner() const override { return owner; }
    KeloPlugin* getWrappedPlugin(PluginManager*, const KeloSequenceData*, const char** outputName) override {
      // Without a name of its own the wrapper leaves the caller's name untouched, so a name set
      // earlier in a chain survives.
      if (output) *outputName = output;
      return inner;
    }
    // Only counted, so that a test can see how often the unwrapping asked for it.
    void prepare() override { ++prepared; }
  };
  Access access_;
};

// Registers the test types with a private plug-in manager and builds scenes from JSON text, so
// that parameters take the same way in as those of a real scene. A test calls read() first and
// then looks up plug-ins and parameter indices by name.
class ParamReadersTest : public ::testing::Test {
 protected:
  ParamReadersTest() {
    // The names matter: the unwrapping treats the ND_ types differently according to them, and
    // ReaderPlugin chooses its interfaces by them.
    const char* names[] = {"Plain",          "Tex",           "ND_position_vector3", "ND_normal_vector3",
                           "ND_add_vector2", "ND_place2d_vector2", "ND_dot_vector2",  "ND_tangent_vector3"};
    uint64_t id = 2026121700;
    // Each type gets its own ID by counting up from the first one, and all of them share the same
    // parameter declarations.
    for (const char* name : names) {
      descs_.push_back(std::make_unique<kldx_test::TestPluginDesc>(
          name, id++, declareReaderParams, [](kldx_test::TestPluginDesc* desc) -> Plugin* { return new ReaderPlugin(desc); }));
      manager_->registerPluginDesc(descs_.back().get(), nullptr);
    }
  }
  // The plug-ins refer to their descriptors, so the scene gives them up before the descriptors are
  // unregistered and destroyed.
  ~ParamReadersTest() override {
    scene_.freeMem();
    for (auto& desc : descs_) manager_->unregisterPluginDesc(desc.get(), nullptr);
  }

  // Reads a scene text of plug-ins of the test types.
  void read(const std::string& plugins) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + plugins + "]}";
    // A failed read ends this helper but not the calling test, which goes on with whatever the
    // scene holds.
    ASSERT_FALSE(scene_.readText(text.data(), text.size(), "readers", nullptr)) << scene_.getLastError().message;
  }
  KeloPlugin* plugin(const char* name) { return rendererPluginOf(scene_.findPlugin(name)); }
  // The parameter hides the method of the same name, hence the explicit this.
  int index(const char* plugin, const char* name) { return findParamIndex(this->plugin(plugin), name); }

  // The order of these members matters. The scene is built with the manager and so comes after it,
  // and destruction in reverse order ends the scene first and the manager last.
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{newDefaultPluginManager(), &deletePluginManager};
  std::vector<std::unique_ptr<kldx_test::TestPluginDesc>> descs_;
  KeloScene scene_{manager_.get(), nullptr, 0};
};

TEST_F(ParamReadersTest, NothingToReadGivesTheDeclaredDefaultOrTheNeutralValue) {
  // No parameter is set, so each value read below is either a declared default or the neutral
  // value of the reader's type.
  read(R"({"type": "Plain", "name": "p"})");
  KeloPlugin* p = plugin("p");
  EXPECT_EQ(findParamIndex(nullptr, "f"), -1);
  EXPECT_EQ(findParamIndex(p, nullptr), -1);
  // -1 stands for "not found", and the readers accept it as an index, so callers can pass a failed
  // lookup straight on.
  EXPECT_EQ(findParamIndex(p, "nothing"), -1);
  EXPECT_FLOAT_EQ(readFloatParam(p, index("p", "f"), 0, 0.0), 0.5f);
  EXPECT_FLOAT_EQ(readFloatParam(p, index("p", "d"), 0, 0.0), 2.5f);
  EXPECT_FLOAT_EQ(readFloatParam(p, index("p", "ftex"), 0, 0.0), 0.25f);
  // Floats, doubles and float textures convert into one another, but an int parameter does not
  // count as a float: the reader gives 0 and not the declared 4.
  EXPECT_FLOAT_EQ(readFloatParam(p, index("p", "i"), 0, 0.0), 0.0f);
  EXPECT_DOUBLE_EQ(readDoubleParam(p, index("p", "f"), 0.0), 0.5);
  EXPECT_DOUBLE_EQ(readDoubleParam(p, index("p", "d"), 0.0), 2.5);
  EXPECT_EQ(readIntParam(p, index("p", "i"), 0, 0.0), 4);
  // A bool is readable as an int, while the float in the next check is not and gives 0 instead of
  // a rounded 0.5.
  EXPECT_EQ(readIntParam(p, index("p", "b"), 0, 0.0), 1);
  EXPECT_EQ(readIntParam(p, index("p", "f"), 0, 0.0), 0);
  EXPECT_TRUE(readBoolParam(p, "b", 0.0));
  EXPECT_FALSE(readBoolParam(p, "absent", 0.0));
  EXPECT_FALSE(readBoolParam(nullptr, "b", 0.0));
  EXPECT_EQ(readColorParam(p, index("p", "c"), 0, 0.0), (Color{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(readColorParam(p, index("p", "tex"), 0, 0.0), (Color{0.4f, 0.5f, 0.6f}));
  EXPECT_EQ(readColorParam(p, index("p", "bare_tex"), 0, 0.0), (Color{}));
  // A colour without alpha becomes opaque, and the neutral value of this reader is likewise opaque
  // black, not transparent black.
  EXPECT_EQ(readAColorParam(p, index("p", "c"), 0, 0.0), (AColor{{0.1f, 0.2f, 0.3f}, 1.0f}));
  EXPECT_EQ(readAColorParam(p, index("p", "tex"), 0, 0.0), (AColor{{0.4f, 0.5f, 0.6f}, 0.7f}));
  EXPECT_EQ(readAColorParam(p, -1, 0, 0.0), (AColor{{0, 0, 0}, 1.0f}));
  EXPECT_EQ(readVectorParam(p, index("p", "v"), 0, 0.0), (Vector{1, 2, 3}));
  EXPECT_EQ(readVectorParam(p, 999, 0, 0.0), (Vector{}));
  EXPECT_EQ(readMatrixParam(p, -1, 0, 0.0), Matrix::identity());
  // Matrix and transform parameters can be read as each other: the offset {1, 1, 1} is dropped
  // here, and in the next check a zero offset is added.
  EXPECT_EQ(readMatrixParam(p, index("p", "t"), 0, 0.0), (Matrix{{3, 0, 0}, {0, 3, 0}, {0, 0, 3}}));
  EXPECT_EQ(readTransformParam(p, index("p", "m"), nullptr, 0, 0.0),
            (Transform{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {0, 0, 0}}));
  EXPECT_EQ(readTransformParam(nullptr, 0, nullptr, 0, 0.0), (Transform{Matrix::identity(), {}}));
  EXPECT_STREQ(readStringParam(p, index("p", "s"), 0, 0.0), "abc");
  // The string reader returns empty text instead of null, so callers may use the result without a
  // check.
  ASSERT_NE(readStringParam(p, -1, 0, 0.0), nullptr);
  EXPECT_STREQ(readStringParam(p, -1, 0, 0.0), "");
  EXPECT_STREQ(readStringParamByName(p, "s", 0, 0.0).ptr(), "abc");
  EXPECT_EQ(readPluginParamByIndex(p, index("p", "p"), 0, nullptr, nullptr), nullptr);
}

TEST_F(ParamReadersTest, ElementsBeyondTheCountReadTheDefault) {
  read(R"({"type": "Plain", "name": "p", "params": {"i": 5, "ints": {"ints": [7, 8, 9]}, "d": 6.5,
          "strs": {"strings": ["x", null]}}})");
  KeloPlugin* p = plugin("p");
  EXPECT_EQ(readIntParam(p, index("p", "i"), 0, 0.0), 5);
  // A single value counts as one element. Element 0 gives the stored 5, and element 1 is out of
  // range and gives the declared 4.
  EXPECT_EQ(readIntParam(p, index("p", "i"), 1, 0.0), 4);
  EXPECT_EQ(readIntParam(p, index("p", "ints"), 1, 0.0), 8);
  EXPECT_EQ(readIntParam(p, index("p", "ints"), 3, 0.0), 9);
  // A negative element is treated like one past the end and does not index the list.
  EXPECT_EQ(readIntParam(p, index("p", "ints"), -1, 0.0), 9);
  EXPECT_DOUBLE_EQ(readDoubleParam(p, index("p", "d"), 0.0), 6.5);
  // A usable string element without text still reads as text.
  ASSERT_NE(readStringParam(p, index("p", "strs"), 1, 0.0), nullptr);
  EXPECT_STREQ(readStringParam(p, index("p", "strs"), 0, 0.0), "x");
}

TEST_F(ParamReadersTest, TextureSlotsAreUsableOnlyWithTheirInterface) {
  read(R"({"type": "Plain", "name": "p", "params": {
            "tex": {"plugin": "plain2"}, "bare_tex": {"acolor": [0.1, 0.2, 0.3, 0.4]},
            "ftex": {"plugin": "plain2", "output": "out"}}},
          {"type": "Plain", "name": "q", "params": {"tex": {"plugin": "texture"}}},
          {"type": "Plain", "name": "plain2"}, {"type": "Tex", "name": "texture"})");
  KeloPlugin* p = plugin("p");
  struct Case {
    const char* plugin;
    const char* param;
    bool usable;
  };
  // A link needs the right interface: tex of p points to a Plain and fails, tex of q points to a
  // Tex and passes. A constant colour passes without a link, the float slot accepts the Plain, and
  // parameters that are not texture slots are refused.
  for (const Case& c : {Case{"p", "tex", false}, Case{"p", "bare_tex", true}, Case{"p", "ftex", true},
                        Case{"q", "tex", true}, Case{"p", "f", false}, Case{"p", "i", false}}) {
    EXPECT_EQ(isParamUsable(plugin(c.plugin), index(c.plugin, c.param), false, 0, 0), c.usable) << c.param;
  }
  EXPECT_FALSE(isParamUsable(p, -1, false, 0, 0));
  EXPECT_FALSE(isParamUsable(nullptr, 0, false, 0, 0));
  // Asked first for another interface that the object offers.
  EXPECT_TRUE(isParamUsable(p, index("p", "tex"), true, kKeloPluginInterfaceId, 0));
  // A slot whose link lacks the colour-texture interface reads the default.
  EXPECT_EQ(readColorParam(p, index("p", "tex"), 0, 0.0), (Color{0.4f, 0.5f, 0.6f}));
  EXPECT_EQ(readAColorParam(p, index("p", "bare_tex"), 0, 0.0), (AColor{{0.1f, 0.2f, 0.3f}, 0.4f}));
  // A constant is usable as a texture but is no plug-in.
  EXPECT_EQ(readPluginParam(p, "bare_tex", 0, nullptr, nullptr), nullptr);
  // Starts with a wrong name to prove that the reader replaces it with the output stored in the
  // link.
  const char* output = "stale";
  EXPECT_EQ(readPluginParam(p, "ftex", 0, &output, nullptr), plugin("plain2"));
  EXPECT_STREQ(output, "out");
  EXPECT_EQ(readFirstPluginParam(plugin("q"), "tex", nullptr), plugin("texture"));
}

TEST_F(ParamReadersTest, SecondTransformIsAppliedFirst) {
  // The first nine numbers are the matrix and the last three the offset, so this transform doubles
  // and does not move.
  read(R"({"type": "Plain", "name": "p", "params": {"t": {"transform": [2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0]}}})");
  const Transform s{Matrix::identity(), {1, 2, 3}};
  // The shift is applied before the doubling: (1, 2, 3) becomes (2, 4, 6). In the other order the
  // offset would stay (1, 2, 3).
  EXPECT_EQ(readTransformParam(plugin("p"), index("p", "t"), &s, 0, 0.0),
            (Transform{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {2, 4, 6}}));
}

TEST_F(ParamReadersTest, ListReadersKeepNullEntriesAndSkipSingleValues) {
  read(R"({"type": "Plain", "name": "p", "params": {"ps": {"plugins": ["p", null, "p"]}, "p": {"plugin": "p"},
          "strs": {"strings": ["a", null]}, "s": "single"}})");
  KeloPlugin* p = plugin("p");
  PluginPtrTable plugins;
  readPluginListParam(plugins, p->getParameter("ps"), nullptr);
  ASSERT_EQ(plugins.count(), 3);
  EXPECT_EQ(plugins[0], p);
  // Null entries keep their place, so an index in the table still matches the index in the
  // parameter.
  EXPECT_EQ(plugins[1], nullptr);
  // A single plug-in is not a list and a null parameter has nothing to read. In both cases the
  // table keeps its three earlier entries, so a caller cannot take an unchanged table for an empty
  // list.
  readPluginListParam(plugins, p->getParameter("p"), nullptr);
  readPluginListParam(plugins, nullptr, nullptr);
  EXPECT_EQ(plugins.count(), 3);

  StringTable texts;
  readStringListParam(texts, p->getParameter("strs"), 0.0);
  ASSERT_EQ(texts.count(), 2);
  EXPECT_STREQ(texts[0].ptr(), "a");
  // A null entry becomes a string of length 0, which keeps the count at two.
  EXPECT_EQ(texts[1].length(), 0);
  readStringListParam(texts, p->getParameter("s"), 0.0);
  EXPECT_EQ(texts.count(), 2);
}

TEST_F(ParamReadersTest, UnwrappingIsOffUnlessSwitchedOn) {
  // If the variable is already set, unwrapping is active in this process and the checks below do
  // not apply.
  if (std::getenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES")) GTEST_SKIP() << "the switch is set for this process";
  read(R"({"type": "ND_position_vector3", "name": "w"}, {"type": "Plain", "name": "inner"})");
  static_cast<ReaderPlugin*>(plugin("w"))->wrap(plugin("inner"), "x");
  MtlxUnwrapContext context(nullptr, manager_.get());
  // An arbitrary mark: with the switch off, neither this field nor the output name may be written.
  context.unsupportedNode = 7;
  const char* output = "out";
  EXPECT_EQ(unwrapMtlxWrapperPlugin(plugin("w"), context, &output), plugin("w"));
  EXPECT_STREQ(output, "out");
  EXPECT_EQ(context.unsupportedNode, 7);
}

// The switch is read once per process: these checks run in a fresh child.
TEST_F(ParamReadersTest, UnwrappingFollowsWrappersWhenSwitchedOn) {
  // In this style gtest starts the test program anew for the child. A plain fork would inherit a
  // switch that earlier tests had already caused to be read, and setting the variable would come
  // too late.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child adds up its failed checks and exits with the sum, so 0 means that all held. From add
  // the chain runs over pos to inner: add names no output, and pos turns "own" into "pointObject"
  // because its space is "object". The space is matched by exact case, so "Object" on pos2 leaves
  // "own". While the update counter is 0 nothing is prepared; at 1, two unwraps of pos prepare it
  // once.
  EXPECT_EXIT(
      {
        setenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1", 1);
        read(R"({"type": "ND_add_vector2", "name": "add"}, {"type": "ND_position_vector3", "name": "pos",
                 "params": {"space": "object"}}, {"type": "ND_position_vector3", "name": "pos2",
                 "params": {"space": "Object"}}, {"type": "ND_place2d_vector2", "name": "place"},
                {"type": "ND_dot_vector2", "name": "dot"}, {"type": "Plain", "name": "inner"})");
        auto wrapper = [&](const char* name) { return static_cast<ReaderPlugin*>(plugin(name)); };
        wrapper("add")->wrap(plugin("pos"), nullptr);
        wrapper("pos")->wrap(plugin("inner"), "own");
        wrapper("pos2")->wrap(plugin("inner"), "own");
        wrapper("place")->wrap(plugin("dot"), nullptr);
        wrapper("dot")->wrap(plugin("inner"), nullptr);
        MtlxUnwrapContext context(nullptr, manager_.get());
        int failures = 0;
        const char* output = "start";
        // Two wrappers to the innermost; the position space names the output.
        failures += unwrapMtlxWrapperPlugin(plugin("add"), context, &output) != plugin("inner");
        failures += std::string(output) != "pointObject";
        failures += context.unsupportedNode != 1;
        output = nullptr;
        unwrapMtlxWrapperPlugin(plugin("pos2"), context, &output);
        failures += std::string(output ? output : "") != "own";
        // place2d is supported, and a vector2 node met later does not count.
        failures += unwrapMtlxWrapperPlugin(plugin("place"), context, nullptr) != plugin("inner");
        failures += context.unsupportedNode != 0;
        // Prepared once per update, and only once the updates have begun.
        failures += wrapper("pos")->prepared() != 0;
        context.updateCounter = 1;
        unwrapMtlxWrapperPlugin(plugin("pos"), context, nullptr);
        unwrapMtlxWrapperPlugin(plugin("pos"), context, nullptr);
        failures += wrapper("pos")->prepared() != 1;
        // Plug-in readers with a context unwrap their result.
        Plugin* user = scene_.newPlugin2("Plain", "user");
        FactoryParamValue::newParamValue(user, scene_.paramValues(), "p")->setObject(plugin("place"), 0, 0.0);
        failures += readFirstPluginParam(plugin("user"), "p", &context) != plugin("inner");
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}

// The space of position, normal and tangent wrappers names the output; a
// space outside the table keeps the wrapper's own.
struct SpaceCase {
  const char* type;
  // Matched letter by letter: "World" and the empty text are not in the table of spaces.
  const char* space;
  const char* output;
};
// The suffixes are not uniform: "model" leads to the Camera outputs, and "world" has no suffix for
// positions and normals but gives "tangentUWorld" for tangents.
const SpaceCase kSpaceCases[] = {
    {"ND_position_vector3", "object", "pointObject"},   {"ND_position_vector3", "model", "pointCamera"},
    {"ND_position_vector3", "world", "point"},          {"ND_normal_vector3", "object", "normalObject"},
    {"ND_normal_vector3", "model", "normalCamera"},     {"ND_normal_vector3", "world", "normal"},
    {"ND_tangent_vector3", "object", "tangentUObject"}, {"ND_tangent_vector3", "model", "tangentUCamera"},
    {"ND_tangent_vector3", "world", "tangentUWorld"},   {"ND_tangent_vector3", "World", "own"},
    {"ND_normal_vector3", "", "own"},
};

TEST_F(ParamReadersTest, SpaceNamesTheOutputOfGeometricWrappers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child process only, so neither the scene nor the environment of the parent is
  // changed.
  const auto failures = [this] {
    // Must come before the first unwrap, since the switch is read just once.
    setenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1", 1);
    std::string text = R"({"type": "Plain", "name": "inner"})";
    // Builds one wrapper per row, named w0 to w10, so the row number finds it again below.
    for (size_t i = 0; i < std::size(kSpaceCases); ++i) {
      text += R"(, {"type": ")" + std::string(kSpaceCases[i].type) + R"(", "name": "w)" + std::to_string(i) +
              R"(", "params": {"space": ")" + kSpaceCases[i].space + R"("}})";
    }
    read(text);
    MtlxUnwrapContext context(nullptr, manager_.get());
    int failed = 0;
    for (size_t i = 0; i < std::size(kSpaceCases); ++i) {
      auto* wrapper = static_cast<ReaderPlugin*>(plugin(("w" + std::to_string(i)).c_str()));
      // "own" is what the wrapper reports itself; rows with a known space must replace it, and the
      // last two must keep it.
      wrapper->wrap(plugin("inner"), "own");
      const char* output = "start";
      failed += unwrapMtlxWrapperPlugin(wrapper, context, &output) != plugin("inner");
      if (std::string(output) != kSpaceCases[i].output) {
        // A failed row is printed because the parent sees nothing but the exit code.
        std::fprintf(stderr, "%s in '%s': %s\n", kSpaceCases[i].type, kSpaceCases[i].space, output);
        ++failed;
      }
    }
    return failed;
  };
  // A row can fail twice, by plug-in and by output. Eleven rows give at most 22, which fits an
  // exit code without wrapping round to 0.
  EXPECT_EXIT(std::exit(failures()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
