// Material files into plug-ins of the placeholder library: entries, typed
// parameters, references with outputs, file paths and tri-planar wrapping.

#include <gtest/gtest.h>
#include <kelo/recording_host.h>
#include <kelo/scene.h>

#include <memory>
#include <string>
#include <vector>

#include "kldx/params/plugin_queries.h"
#include "kldx/materials/klmat_plugins.h"
#include "kldx/materials/klmat_triplanar.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "render_log_capture.h"
#include "test_paths.h"

namespace {

namespace Kind = kldx::KLMatValue;

// Hands out a prepared document, or a prepared error.
class KLMatTestParser final : public kldx::KLMatParsing {
 public:
  // The text and path are recorded before the outcome is decided, so a test can check them for a
  // failing parse too. On failure the document is left as the caller passed it.
  KUtils::ErrorCode parseXML(const std::string& text, const std::string& documentPath,
                             kldx::KLMatDocument& document) override {
    texts.push_back(text);
    paths.push_back(documentPath);
    if (fails) return KUtils::ErrorCode("parser", 2, "bad klmat");
    document = prepared;
    return {};
  }
  // Copied rather than moved into the caller's document, so the same parser can answer several
  // calls.
  kldx::KLMatDocument prepared;
  bool fails = false;
  std::vector<std::string> texts;
  std::vector<std::string> paths;
};

// Builds a parameter whose third field is false. That field is the one the "hidden" parameter sets
// to true, which is why that parameter is written out in braces instead. A value normally fills
// just one of the three lists, the one matching its kind, and the others stay empty.
kldx::KLMatParameter klmatParam(const std::string& name, const std::string& type, uint32_t kind,
                                std::vector<float> floats = {}, std::vector<int32_t> ints = {},
                                std::vector<std::string> texts = {}) {
  return {name, type, false, kind, std::move(floats), std::move(ints), std::move(texts)};
}

// Loads the plug-in library into a default manager and lets each test create its plug-ins in a
// local manager built on it. Tests describe entries to create(), then look the results up by name
// with made(). A test that wraps textures also fills `creation`, the scene that takes the new
// plug-ins.
class KLMatPluginsTest : public ::testing::Test {
 protected:
  // The library is loaded before the local manager is made on top of the default one, so its
  // plug-in types are there by the time entries are created.
  KLMatPluginsTest() {
    plugins->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    local = KUtils::newLocalPluginManager(plugins.get());
  }
  ~KLMatPluginsTest() override {
    // Teardown runs from the dependent to what it depends on. The scene refers to the local
    // manager, so it goes first, then the local plug-ins and their manager. The library is
    // unloaded last, because the code of the plug-ins lives in it and their deletion still runs
    // that code.
    creation.reset();
    local->deleteAllPlugins();
    KUtils::deletePluginManager(local);
    plugins->unloadAllLibraries(&host);
  }

  // Makes the plug-ins of `entries`; false when the parser failed.
  bool create(std::vector<kldx::KLMatEntry> entries, const std::string& folder = {}) {
    // The prepared document stands for the parse result, so the "<klmat/>" text passed below has
    // no influence on what is created. The folder is the base for relative file paths and is empty
    // unless a test gives one.
    parser.prepared.entries = std::move(entries);
    parser.prepared.folder = folder;
    KUtils::ErrorCode error;
    // The call's result tests true on an error, hence the negation. The ErrorCode itself is
    // dropped, so tests see just success or failure.
    return !kldx::createPluginsFromKLMatString(error, factory, "<klmat/>", *local, parser, "/lib/mats.klmat");
  }

  // The created plug-in of a name; null when none.
  kldx::RendererPlugin* made(const char* name) {
    // The local class carries the name looked for and the match out of the enumeration. visit
    // answers 1 until something is found and 0 from then on, which lets the walk stop at the first
    // match.
    struct Find final : EnumPluginsCallback {
      const char* name = nullptr;
      kldx::RendererPlugin* found = nullptr;
      int32_t visit(Plugin* p) override {
        // The name is tested for null first, because building a std::string from a null pointer is
        // undefined.
        if (p->getPluginName() && std::string(p->getPluginName()) == name) found = kldx::rendererPluginOf(p);
        return found ? 0 : 1;
      }
    } find;
    find.name = name;
    local->enumPlugins(&find);
    return find.found;
  }

  kldx_test::LogCapture log;
  // Declared before `plugins` so that it outlives it: members are destroyed in reverse order, and
  // the library was loaded with this host.
  KUtils::KeloRecordingHost host;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins{KUtils::newDefaultPluginManager(),
                                                                  [](PluginManager* m) { KUtils::deletePluginManager(m); }};
  // A raw pointer that the fixture owns. The destructor's body deletes it by hand, before the
  // members are destroyed and `plugins` goes.
  PluginManager* local = nullptr;
  // Empty until a test makes a scene, so the reset in the destructor does nothing for most tests.
  std::unique_ptr<KUtils::KeloScene> creation;
  kldx::KLMatParamFactory factory;
  KLMatTestParser parser;
};

// Six entries go in and four plug-ins come out. Entry 2 has no name and entry 3 has an unknown
// type, which leaves brdf, multiA, multiB and node. Neither skipped entry makes the whole call
// fail.
TEST_F(KLMatPluginsTest, EntriesBecomePluginsAndTheNodeTakesTheFirstMultiMaterial) {
  ASSERT_TRUE(create({{1, "brdf", "BRDFDiffuse", {}},
                      {2, "", "BRDFDiffuse", {}},
                      {3, "ghost", "NoSuchPluginType", {}},
                      {4, "multiA", "MtlMulti", {}},
                      {7, "multiB", "MtlMulti", {}},
                      {9, "node", "Node", {}}}));
  EXPECT_EQ(parser.texts, std::vector<std::string>{"<klmat/>"});
  EXPECT_EQ(parser.paths, std::vector<std::string>{"/lib/mats.klmat"});
  // Named entries of known types only.
  EXPECT_EQ(local->enumPlugins(nullptr), 4);
  EXPECT_EQ(made("ghost"), nullptr);
  ASSERT_NE(made("node"), nullptr);
  EXPECT_TRUE(kldx::isPluginType(made("node"), "Node"));
  // Starts as a non-null text so that the null check further down proves getObject wrote to it,
  // rather than finding a null that was there already.
  const char* output = "unset";
  KUtils::KeloPluginParameter* material = kldx::paramNamed(made("node"), "material");
  ASSERT_NE(material, nullptr);
  // Both multi-materials would fit; multiA is taken because its entry comes before multiB's.
  EXPECT_EQ(kldx::rendererPluginOf(material->getObject(0, 0.0, &output)), made("multiA"));
  EXPECT_EQ(output, nullptr);
  KUtils::KeloPluginParameter* transform = kldx::paramNamed(made("node"), "transform");
  ASSERT_NE(transform, nullptr);
  // No entry gave the node a transform, so this one is added along with the material, as an
  // identity.
  EXPECT_EQ(transform->getType(0, 0.0), KUtils::kParamTransform);
  EXPECT_EQ(transform->getMatrix(0, 0.0), KUtils::Matrix::identity());
}

// A single-BRDF material does not count as a multi-material. The node then gets neither the
// material nor the identity transform, so the two are set together or not at all.
TEST_F(KLMatPluginsTest, ANodeWithoutAMultiMaterialGetsNothing) {
  ASSERT_TRUE(create({{1, "mat", "MtlSingleBRDF", {}}, {2, "node", "Node", {}}}));
  EXPECT_EQ(kldx::paramNamed(made("node"), "material"), nullptr);
  EXPECT_EQ(kldx::paramNamed(made("node"), "transform"), nullptr);
}

TEST_F(KLMatPluginsTest, AParseErrorIsReturnedAndMakesNothing) {
  // The entry is valid and would create a plug-in, so the zero count below shows that the error
  // stops creation.
  parser.fails = true;
  EXPECT_FALSE(create({{1, "brdf", "BRDFDiffuse", {}}}));
  EXPECT_EQ(local->enumPlugins(nullptr), 0);
}

// Values by kind: numeric values take their first value in the parameter of
// their element kind; three floats only as "color" or "vector".
TEST_F(KLMatPluginsTest, NumericAndIntegerValuesBecomeParametersOfTheirKind) {
  // The twelve floats below are three groups of three for the matrix, then three for the offset.
  // Their matrix is diagonal, so it reads the same by rows and by columns. The "turned" parameter
  // is the one that tells the two orders apart.
  const uint32_t single = Kind::kSingle;
  const std::vector<float> twelve{1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6};
  ASSERT_TRUE(create({{1, "brdf", "BRDFDiffuse",
                       {klmatParam("color", "color", Kind::kNumeric | Kind::kFloat3 | single, {0.2f, 0.4f, 0.6f}),
                        klmatParam("direction", "vector", Kind::kNumeric | Kind::kFloat3 | single, {1, 2, 3}),
                        klmatParam("odd", "normal", Kind::kNumeric | Kind::kFloat3 | single, {1, 2, 3}),
                        klmatParam("color_tex_mult", "float", Kind::kNumeric | Kind::kFloat | Kind::kList, {0.5f, 9}),
                        klmatParam("transparency", "acolor", Kind::kNumeric | Kind::kFloat4 | single, {1, 0, 0, 0.5f}),
                        klmatParam("uvw", "matrix", Kind::kNumeric | Kind::kMatrix | single, twelve),
                        klmatParam("placement", "transform", Kind::kNumeric | Kind::kTransform | single, twelve),
                        klmatParam("short", "transform", Kind::kNumeric | Kind::kTransform | single, {1, 2}),
                        // A quarter turn about x, row by row as documents write it.
                        klmatParam("turned", "transform", Kind::kNumeric | Kind::kTransform | single,
                                   {1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0}),
                        klmatParam("empty", "float", Kind::kNumeric | Kind::kFloat | single),
                        klmatParam("use_irradiance_map", "bool", Kind::kInteger | single, {}, {1}),
                        klmatParam("ids", "integer", Kind::kInteger | Kind::kList, {}, {3, 1, 2}),
                        {"hidden", "float", true, Kind::kNumeric | Kind::kFloat | single, {1.0f}, {}, {}}}}}));
  kldx::RendererPlugin* brdf = made("brdf");
  ASSERT_NE(brdf, nullptr);
  struct KLMatTypeRow {
    const char* name;
    int type;  // -1: not set
  };
  // Four parameters must not be set: "odd" has three floats but the type "normal", "short" has two
  // of the twelve floats a transform needs, "empty" has no value, and "hidden" has its third field
  // set to true.
  const KLMatTypeRow rows[] = {{"color", KUtils::kParamColor},
                               {"direction", KUtils::kParamVector},
                               {"odd", -1},
                               {"color_tex_mult", KUtils::kParamFloat},
                               {"transparency", KUtils::kParamAColor},
                               {"uvw", KUtils::kParamMatrix},
                               {"placement", KUtils::kParamTransform},
                               {"short", -1},
                               {"empty", -1},
                               {"use_irradiance_map", KUtils::kParamInt},
                               {"ids", KUtils::kParamInt},
                               {"hidden", -1}};
  for (const KLMatTypeRow& row : rows) {
    SCOPED_TRACE(row.name);
    KUtils::KeloPluginParameter* p = kldx::paramNamed(brdf, row.name);
    if (row.type < 0) {
      EXPECT_EQ(p, nullptr);
    } else {
      // Asserted rather than expected, because the next line dereferences the pointer. The
      // unchecked lookups after the loop rely on these rows as well.
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->getType(0, 0.0), row.type);
    }
  }
  EXPECT_EQ(kldx::paramNamed(brdf, "color")->getColor(0, 0.0), (KUtils::Color{0.2f, 0.4f, 0.6f}));
  EXPECT_EQ(kldx::paramNamed(brdf, "direction")->getVector(0, 0.0), (KUtils::Vector{1, 2, 3}));
  EXPECT_FLOAT_EQ(kldx::paramNamed(brdf, "color_tex_mult")->getFloat(0, 0.0), 0.5f);
  // A count of -1 marks a single value, not a list. Although the value was given as a list of 0.5
  // and 9, just the first float is kept. The integer list "ids" further down keeps all three of
  // its elements.
  EXPECT_EQ(kldx::paramNamed(brdf, "color_tex_mult")->getCount(0.0), -1);
  EXPECT_FLOAT_EQ(kldx::paramNamed(brdf, "transparency")->getAColor(0, 0.0).alpha, 0.5f);
  EXPECT_EQ(kldx::paramNamed(brdf, "uvw")->getMatrix(0, 0.0).c1, (KUtils::Vector{0, 2, 0}));
  const KUtils::DoubleTransform placed = kldx::paramNamed(brdf, "placement")->getTransform(0, 0.0);
  EXPECT_EQ(placed.m.c2, (KUtils::Vector{0, 0, 3}));
  // The offset is the last group of the twelve floats, 4, 5 and 6, so its element 1 is 5.
  EXPECT_DOUBLE_EQ(placed.offset[1], 5.0);
  // The turn takes y to z.
  EXPECT_EQ(kldx::paramNamed(brdf, "turned")->getTransform(0, 0.0).m.c1, (KUtils::Vector{0, 0, 1}));
  EXPECT_EQ(kldx::paramNamed(brdf, "use_irradiance_map")->getInt(0, 0.0), 1);
  // The values 3, 1, 2 are out of numeric order on purpose, so the checks at both ends show that
  // the list keeps the document's order.
  const KUtils::SharedArray<int> ids = kldx::readIntList(kldx::paramNamed(brdf, "ids"), 0.0);
  ASSERT_EQ(ids.count(), 3);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[2], 2);
}

// A reference is the plug-in's name, optionally followed by "::" and an output name.
// "tex::out_alpha" therefore resolves to the plug-in tex with the output out_alpha, and plain
// "tex" to the same plug-in with a null output.
TEST_F(KLMatPluginsTest, ReferencesNameAPluginAndOptionallyItsOutput) {
  const uint32_t text = Kind::kText;
  ASSERT_TRUE(create({{1, "tex", "TexChecker", {}},
                      {2, "brdf", "BRDFDiffuse",
                       {klmatParam("color_tex", "texture", text | Kind::kSingle, {}, {}, {"tex::out_alpha"}),
                        klmatParam("transparency_tex", "plugin", text | Kind::kSingle, {}, {}, {"tex"}),
                        klmatParam("roughness", "plugin", text | Kind::kSingle, {}, {}, {"ghost"}),
                        klmatParam("bitmap_ref", "bitmap", text | Kind::kSingle, {}, {}, {"tex"})}},
                      {3, "mat", "MtlSingleBRDF",
                       {klmatParam("channels", "plugin", text | Kind::kList, {}, {}, {"tex::a", "ghost", "brdf"})}}}));
  const char* output = nullptr;
  KUtils::KeloPluginParameter* colour = kldx::paramNamed(made("brdf"), "color_tex");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(kldx::rendererPluginOf(colour->getObject(0, 0.0, &output)), made("tex"));
  EXPECT_STREQ(output, "out_alpha");
  // Set to a non-null text again, so that the null expected for a reference without an output must
  // come from the call.
  output = "unset";
  KUtils::KeloPluginParameter* bare = kldx::paramNamed(made("brdf"), "transparency_tex");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(kldx::rendererPluginOf(bare->getObject(0, 0.0, &output)), made("tex"));
  EXPECT_EQ(output, nullptr);
  // A single reference that does not resolve leaves the parameter unset instead of setting it to a
  // null object.
  EXPECT_EQ(kldx::paramNamed(made("brdf"), "roughness"), nullptr);
  // The name "tex" does resolve here, but the type "bitmap" is not treated as a reference, unlike
  // "texture" and "plugin", so nothing is set.
  EXPECT_EQ(kldx::paramNamed(made("brdf"), "bitmap_ref"), nullptr);
  EXPECT_TRUE(log.contains("[KLMat error] Plugin name \"ghost\" was not found in the klmat plugin map and will not "
                           "be processed.\n"));
  // A list keeps the references that resolve, in order.
  KUtils::KeloPluginParameter* channels = kldx::paramNamed(made("mat"), "channels");
  ASSERT_NE(channels, nullptr);
  // Three names go in and two references remain. The unresolved "ghost" leaves no gap, so brdf
  // moves from position 2 to position 1. The log message for a list also names the parameter,
  // which the message for a single reference does not.
  ASSERT_EQ(channels->getCount(0.0), 2);
  EXPECT_EQ(kldx::rendererPluginOf(channels->getObject(0, 0.0, &output)), made("tex"));
  EXPECT_STREQ(output, "a");
  EXPECT_EQ(kldx::rendererPluginOf(channels->getObject(1, 0.0, nullptr)), made("brdf"));
  EXPECT_TRUE(log.contains("[KLMat error] Plugin name \"ghost\" was not found in the klmat plugin map and will not "
                           "be written to the list param \"channels\".\n"));
}

// Strings reach only parameters the type declares; declared file paths are
// read against the document's folder.
TEST_F(KLMatPluginsTest, StringsGoToDeclaredParametersAndFilePathsBesideTheDocument) {
  // The same kind serves strings and references; the parameter's type, "string" here, decides
  // which of the two the text is.
  const uint32_t single = Kind::kText | Kind::kSingle;
  ASSERT_TRUE(create({{1, "ocio", "TexOCIO",
                       {klmatParam("config_file", "string", single, {}, {}, {"looks/show.ocio"}),
                        klmatParam("cdl_file", "string", single, {}, {}, {"/abs/grade.cc"}),
                        klmatParam("ocio_stored_env", "string", single, {}, {}, {"raw/text"}),
                        klmatParam("undeclared", "string", single, {}, {}, {"x"})}},
                      {2, "mat", "MtlSingleBRDF",
                       {klmatParam("scene_name", "string", Kind::kText | Kind::kList, {}, {}, {"a", "b"})}}},
                     "/lib"));
  kldx::RendererPlugin* ocio = made("ocio");
  // The relative path is joined to the folder "/lib" given to create(), while the absolute path
  // below stays as written.
  EXPECT_STREQ(kldx::paramNamed(ocio, "config_file")->getString(0, 0.0), "/lib/looks/show.ocio");
  EXPECT_STREQ(kldx::paramNamed(ocio, "cdl_file")->getString(0, 0.0), "/abs/grade.cc");
  // This text contains a slash too, yet it gets no folder in front: the parameter is not declared
  // as a file path, and the look of the text does not matter.
  EXPECT_STREQ(kldx::paramNamed(ocio, "ocio_stored_env")->getString(0, 0.0), "raw/text");
  EXPECT_EQ(kldx::paramNamed(ocio, "undeclared"), nullptr);
  KUtils::KeloPluginParameter* names = kldx::paramNamed(made("mat"), "scene_name");
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->getCount(0.0), 2);
  EXPECT_STREQ(names->getString(1, 0.0), "b");
}

// Tri-planar wrapping replaces every texture the material reaches, single
// or in lists, once; an existing projection is kept as it is.
TEST_F(KLMatPluginsTest, TexturesTheMaterialReachesAreWrappedInTriPlanarProjections) {
  // The material reaches checker twice, through color_tex of brdf and as the first element of its
  // own list. It also reaches brdf twice, as its BRDF and in the list, so a walk without memory of
  // visited plug-ins would handle brdf's textures again.
  const uint32_t ref = Kind::kText | Kind::kSingle;
  ASSERT_TRUE(create({{1, "checker", "TexChecker", {}},
                      {2, "projected", "TexTriPlanar", {}},
                      {3, "brdf", "BRDFDiffuse",
                       {klmatParam("color_tex", "texture", ref, {}, {}, {"checker::out"}),
                        klmatParam("transparency_tex", "texture", ref, {}, {}, {"projected"})}},
                      {4, "mat", "MtlSingleBRDF",
                       {klmatParam("brdf", "plugin", ref, {}, {}, {"brdf"}),
                        klmatParam("channels", "plugin", Kind::kText | Kind::kList, {}, {}, {"checker", "brdf"}),
                        klmatParam("scene_name", "string", Kind::kText | Kind::kList, {}, {}, {"Wood", "", "x"})}}}));
  // The scene is made on the local manager after the entries exist. It counts the plug-ins that
  // wrapping adds, apart from those that came from the document.
  creation = std::make_unique<KUtils::KeloScene>(local, nullptr, 0);
  kldx::RendererPlugin* material = made("mat");
  // The 1 reports success and is not a number of wrapped textures: a walk that wraps nothing
  // returns 1 as well. The last argument becomes the size of the projections.
  EXPECT_EQ(kldx::wrapTopLevelTexturesInTexTriPlanar(*creation, factory, *material, 50.0f), 1);
  kldx::markTriPlanarSceneName(*material, factory);

  const char* output = nullptr;
  // The wrapper takes the texture's place in the parameter, and the reference keeps its output
  // name "out". The original texture moves behind the wrapper, into texture_x.
  kldx::RendererPlugin* wrapped = kldx::rendererPluginOf(
      kldx::paramNamed(made("brdf"), "color_tex")->getObject(0, 0.0, &output));
  ASSERT_NE(wrapped, nullptr);
  EXPECT_TRUE(kldx::isPluginType(wrapped, "TexTriPlanar"));
  EXPECT_STREQ(kldx::pluginName(wrapped), "checker_triplanar");
  EXPECT_STREQ(output, "out");
  EXPECT_EQ(kldx::rendererPluginOf(kldx::paramNamed(wrapped, "texture_x")->getObject(0, 0.0, nullptr)),
            made("checker"));
  EXPECT_FLOAT_EQ(kldx::paramNamed(wrapped, "size")->getFloat(0, 0.0), 50.0f);
  EXPECT_FLOAT_EQ(kldx::paramNamed(wrapped, "blend")->getFloat(0, 0.0), 0.1f);
  EXPECT_EQ(kldx::paramNamed(wrapped, "blend_method")->getInt(0, 0.0), 1);
  // This texture is already a projection, so the parameter still points straight at it and no
  // second projection is put around it.
  EXPECT_EQ(kldx::rendererPluginOf(kldx::paramNamed(made("brdf"), "transparency_tex")->getObject(0, 0.0, nullptr)),
            made("projected"));
  // The list's texture is wrapped, its other element kept.
  KUtils::KeloPluginParameter* channels = kldx::paramNamed(material, "channels");
  ASSERT_EQ(channels->getCount(0.0), 2);
  EXPECT_TRUE(kldx::isPluginType(kldx::rendererPluginOf(channels->getObject(0, 0.0, nullptr)), "TexTriPlanar"));
  EXPECT_EQ(kldx::rendererPluginOf(channels->getObject(1, 0.0, nullptr)), made("brdf"));
  KUtils::KeloPluginParameter* names = kldx::paramNamed(material, "scene_name");
  // The mark goes on the first string of the list. The empty string and "x" stay as they were, and
  // the list keeps its length.
  ASSERT_EQ(names->getCount(0.0), 3);
  EXPECT_STREQ(names->getString(0, 0.0), "Wood [Triplanar]");
  EXPECT_STREQ(names->getString(1, 0.0), "");
  EXPECT_STREQ(names->getString(2, 0.0), "x");
  // Two plug-ins were added, matching the two references to checker. The existing projection and
  // the second route to brdf add none.
  EXPECT_EQ(creation->getNumPlugins(), 2);
}

// Material a refers to b and b refers back to a, so a walk that did not remember where it had been
// would never end. There is no texture on the way, so the call succeeds with an empty scene.
TEST_F(KLMatPluginsTest, ReferenceCyclesAreWalkedOnce) {
  const uint32_t ref = Kind::kText | Kind::kSingle;
  ASSERT_TRUE(create({{1, "a", "MtlSingleBRDF", {klmatParam("brdf", "plugin", ref, {}, {}, {"b"})}},
                      {2, "b", "MtlSingleBRDF", {klmatParam("brdf", "plugin", ref, {}, {}, {"a"})}}}));
  creation = std::make_unique<KUtils::KeloScene>(local, nullptr, 0);
  EXPECT_EQ(kldx::wrapTopLevelTexturesInTexTriPlanar(*creation, factory, *made("a"), 1.0f), 1);
  EXPECT_EQ(creation->getNumPlugins(), 0);
}

}  // namespace
