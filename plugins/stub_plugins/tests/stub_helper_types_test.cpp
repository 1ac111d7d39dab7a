// The helper and implementation types that MaterialX node networks create by
// type id through a node's local plug-in manager: each exists under its id,
// declares every parameter and output the nodes set or read in the kind they
// use, answers its kind ids with the marker 57005 and nothing else, starts
// with every parameter at its default and registers no output object.

#include <gtest/gtest.h>
#include <kelo/dont_export.h>
#include <kutils/params/def_params.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace {

using namespace stub_test;

// These are interface ids, used both for the answers expected from an instance and for the
// interface a plug-in parameter accepts. Type ids are a separate set of numbers, held in
// HelperType::typeId.
constexpr uint64_t kBsdf = 2004287520;
constexpr uint64_t kTexture = 2004353026;
constexpr uint64_t kTextureFloat = 2005072101;
constexpr uint64_t kTextureVector = 2005072102;
constexpr uint64_t kTextureInt = 2005072106;
constexpr uint64_t kBitmapBuffer = 2004353027;
// The same number is also the type id of TexModoFresnelSchlick in the catalogue, so it must not be
// used to look up a type.
constexpr uint64_t kUvw = 2014021801;

// One parameter or output the nodes use.
struct Used {
  const char* name;
  // One of the kParam kind codes. Codes from kParamOutputTexture upwards are treated as outputs by
  // the instance test.
  int32_t kind;
  // Holds -1 for a single value and 0 for a list, such as "pixels" or "brdfs".
  int count;
  // Looks at the default or the accepted interface; null when kind and count are all there is to
  // check, as for outputs.
  DefCheck check;
};

// One row of the table below. The row says what must be present, not everything the type declares:
// BRDFKeloMtl lists 16 parameters here, while its full list has 108.
struct HelperType {
  const char* name;
  uint64_t typeId;
  std::vector<uint64_t> answers;  // besides 2004287487
  // The first entry has a second role: the instance test sets and reads it back, and skips that
  // step if it is an output. An input therefore belongs at the front.
  std::vector<Used> used;
  // Names that a lookup must not find. The operator types declare their logarithm outputs as "log"
  // and "log10", for instance, so "ln" must be absent.
  std::vector<const char*> notDeclared;
};

// A colour texture with the four-float default (r, g, b, a).
Used rgba(const char* name, float r, float g, float b, float a) {
  return {name, kParamTexture, -1, acolorIs({{r, g, b}, a})};
}
// Requires that there is no default at all, which differs from rgba(name, 0, 0, 0, 0), where a
// default exists and is zero.
Used colorTex(const char* name) { return {name, kParamTexture, -1, noDefault()}; }
// The two overloads state opposite things. With a number the default must exist and equal it, even
// when it is 0; without one there must be no default. In TexFloatOp, float_a is of the first sort
// and float_b of the second.
Used floatTex(const char* name, float v) { return {name, kParamTextureFloat, -1, floatIs(v)}; }
Used floatTex(const char* name) { return {name, kParamTextureFloat, -1, noDefault()}; }
Used integer(const char* name, int32_t v) { return {name, kParamInt, -1, intIs(v)}; }
// Differs from integer() in the kind alone, as the default of a boolean is also kept as an
// integer. Swapping the two helpers would therefore fail on the kind, not on the value.
Used boolean(const char* name, int32_t v) { return {name, kParamBool, -1, intIs(v)}; }
Used real(const char* name, float v) { return {name, kParamFloat, -1, floatIs(v)}; }
// A null v expects a null default, which is not the same as "". BitmapBuffer has both: "file" is
// empty and "rgb_color_space" is null.
Used text(const char* name, const char* v) { return {name, kParamString, -1, textIs(v)}; }
// Checks which interface the parameter accepts in place of a default value. Pass 0 as the count
// for a list, as "brdfs" and "weights" do.
Used plugin(const char* name, uint64_t accepted, int count = -1) {
  return {name, kParamPlugin, count, accepts(accepted)};
}
// Outputs have no default to compare, so the check stays null and kind and count are enough.
Used outColor(const char* name) { return {name, kParamOutputTexture, -1, nullptr}; }
Used outFloat(const char* name) { return {name, kParamOutputTextureFloat, -1, nullptr}; }
Used outVector(const char* name) { return {name, kParamOutputTextureVector, -1, nullptr}; }

// Applies one of the one-argument builders above to each name, which keeps the long output lists
// short. The entries store the name pointers and not copies, so the names must outlive the table;
// string literals do.
std::vector<Used> outputs(Used (*kind)(const char*), std::initializer_list<const char*> names) {
  std::vector<Used> out;
  for (const char* name : names) out.push_back(kind(name));
  return out;
}

// Takes the first list by value, so it can be extended and returned without touching the caller's.
// The order is kept, which leaves the inputs of the first list in front when outputs are appended.
std::vector<Used> concat(std::vector<Used> a, const std::vector<Used>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both tests walk this table. It is built on the first call and then shared, so callers must not
// expect a fresh copy. A row with an empty used list still has its id, its name and its interface
// answers tested.
const std::vector<HelperType>& helperTypes() {
  static const std::vector<HelperType> types = {
      {"BRDFDiffuse", 2004101901, {kBsdf}, {colorTex("color_tex")}, {}},
      {"BRDFKeloMtl",
       2009042303,
       {kBsdf},
       {integer("brdf_type", 4), integer("opacity_source", 0), integer("opacity_mode", 0),
        integer("roughness_model", 0), integer("anisotropy_axis", 2), rgba("reflect", 0, 0, 0, 1),
        integer("reflect_depth", 5), integer("refract_depth", 5), integer("translucency", 0),
        real("translucency_scatter_coeff", 0), boolean("fresnel", 0), boolean("fresnel_ior_lock", 1),
        boolean("self_illumination_gi", 1), boolean("refract_affect_shadows", 0), boolean("option_glossy_fresnel", 0),
        boolean("option_use_roughness", 0)},
       {}},
      {"BRDFLayered", 2005060703, {kBsdf}, {plugin("brdfs", kBsdf, 0), plugin("weights", kTexture, 0)}, {}},
      {"BRDFLight",
       2005102101,
       {kBsdf},
       {rgba("color", 0, 0, 0, 0), floatTex("colorMultiplier", 1), rgba("transparency", 0, 0, 0, 0),
        boolean("transparency_invert", 0)},
       {}},
      {"BitmapBuffer",
       2004120511,
       {kBitmapBuffer},
       {text("file", ""), integer("filter_type", 1), integer("transfer_function", 1), real("gamma", 1),
        text("rgb_color_space", nullptr), boolean("allow_negative_colors", 0)},
       {}},
      {"RawBitmapBuffer",
       2010101801,
       {kBitmapBuffer},
       {integer("filter_type", 1),
        integer("transfer_function", 1),
        real("gamma", 1),
        boolean("allow_negative_colors", 0),
        integer("width", 0),
        integer("height", 0),
        {"pixels", kParamInt, 0, nullptr},
        {"alpha_pixels", kParamInt, 0, nullptr},
        integer("pixels_type", 0)},
       {}},
      {"TexNormalBump",
       2020032502,
       {kTexture},
       {colorTex("bump_tex_color"), floatTex("bump_tex_mult_tex"), integer("map_type", 0),
        boolean("normal_uvwgen_auto", 0)},
       {}},
      {"ColorCorrect",
       200905201,
       {kTexture},
       {colorTex("texture_map"), boolean("hsv_on", 0), floatTex("hsv_hue_offset", 0),
        floatTex("hsv_saturation_gain", 1), floatTex("hsv_value_gain", 1)},
       {}},
      {"Float3ToAColor",
       2005081818,
       {kTexture},
       {floatTex("float1", 1), floatTex("float2", 1), floatTex("float3", 1), floatTex("alpha", 1), outColor("color")},
       {}},
      {"FloatToTex", 2009021002, {kTextureFloat}, {floatTex("input", 0)}, {}},
      {"TexAColor", 20051228000, {kTexture}, {rgba("texture", 0.5f, 0.5f, 0.5f, 1)}, {}},
      {"TexAColorChannel",
       2013091215,
       {kTextureFloat},
       {rgba("color_a", 0, 0, 0, 0), floatTex("mult_a", 1), integer("mode", 0)},
       {}},
      {"TexAColorOp",
       2005072206,
       {kTexture},
       concat(concat({rgba("color_a", 0, 0, 0, 0), colorTex("color_b"), floatTex("mult_a", 1), floatTex("mult_b", 1),
                      floatTex("result_alpha"), integer("mode", 0)},
                     outputs(outColor,
                             {"sum",   "difference", "product", "division", "minimum", "maximum", "absolute_difference",
                              "fmod",  "result_a",   "ceil",    "floor",    "sqrt",    "exp",     "log",
                              "log10", "sin",        "cos",     "tan",      "asin",    "acos",    "atan2"})),
              outputs(outFloat, {"red", "green", "blue", "alpha"})),
       {"ln"}},
      {"TexBitmap",
       2004120521,
       {kTexture},
       {plugin("bitmap", kBitmapBuffer), plugin("uvwgen", kUvw), rgba("nouvw_color", 0.5f, 0.5f, 0.5f, 1),
        integer("tile", 1), boolean("tile_u", 0), boolean("tile_v", 0), outFloat("out_intensity")},
       {}},
      {"TexClamp",
       20060727000,
       {kTexture},
       {rgba("texture", 0.5f, 0.5f, 0.5f, 1), rgba("min_color", 0, 0, 0, 1), rgba("max_color", 1, 1, 1, 1)},
       {}},
      {"TexColorAndAlpha", 2009101501, {kTexture}, {rgba("color_input", 0, 0, 0, 1), floatTex("alpha_input", 1)}, {}},
      {"TexColorCorrect", 2015101613, {kTexture}, {rgba("in_color", 0, 0, 0, 1), floatTex("sat_gain", 1)}, {}},
      {"TexColorToFloat", 2009042401, {kTextureFloat}, {rgba("input", 0, 0, 0, 1)}, {}},
      {"TexCondition2",
       2009021201,
       {kTexture},
       {integer("operation", 0), floatTex("first_term", 0), floatTex("second_term", 0),
        rgba("color_if_true", 0, 0, 0, 1), rgba("color_if_false", 1, 1, 1, 1)},
       {}},
      {"TexFloatOp",
       2005072205,
       {kTextureFloat},
       concat({floatTex("float_a", 0), floatTex("float_b"), integer("mode", 2)},
              outputs(outFloat,
                      {"product", "ratio", "sum", "difference", "power", "min", "max", "abs",  "fmod", "ceil", "floor",
                       "sqrt",    "exp",   "log", "log10",      "sin",   "cos", "tan", "asin", "acos", "atan2"})),
       {"ln"}},
      {"TexFloatToColor", 2009041701, {kTexture}, {floatTex("input", 0)}, {}},
      {"TexHSVToRGB", 2008061302, {kTexture}, {rgba("inHsv", 0, 0, 0, 0), outColor("color")}, {}},
      {"TexInt", 2012071250, {kTextureInt}, {{"input", kParamTextureInt, -1, intIs(0)}}, {}},
      {"TexIntToFloat", 2013122156, {kTextureFloat}, {{"input", kParamTextureInt, -1, intIs(0)}}, {}},
      {"TexInvert", 20050418401, {kTexture}, {rgba("texture", 1, 1, 1, 1)}, {}},
      {"TexInvertFloat", 2014022401, {kTextureFloat}, {floatTex("texture", 1)}, {}},
      {"TexLuminance", 2009052801, {kTextureFloat}, {rgba("input", 0, 0, 0, 1)}, {}},
      {"TexMaskMax",
       2009031701,
       {kTexture},
       {rgba("texture", 1, 1, 1, 1), rgba("mask", 1, 1, 1, 1), boolean("invert_mask", 0)},
       {}},
      {"TexMayaContrast",
       2009022001,
       {kTexture},
       {rgba("value", 0, 0, 0, 1), rgba("contrast", 2, 2, 2, 1), rgba("bias", 0.5f, 0.5f, 0.5f, 1)},
       {}},
      {"TexMeshVertexColorChannel", 2009052202, {kTexture}, {integer("channelIndex", 0), text("channel_name", "")}, {}},
      {"TexMix",
       2008210701,
       {kTexture},
       {rgba("color1", 1, 1, 1, 1), rgba("color2", 0, 0, 0, 0), colorTex("mix_map"), outFloat("out_intensity")},
       {}},
      {"TexRemap",
       200704170,
       {kTexture, kTextureFloat},
       {integer("type", 0), floatTex("input_value", 0), rgba("input_color", 0, 0, 0, 1), floatTex("input_min_tex"),
        floatTex("input_max_tex"), real("input_min", 0), real("input_max", 1), outFloat("out_value"),
        outColor("out_color")},
       {"out_intensity"}},
      {"TexSampler",
       2005072201,
       {kTextureFloat},
       {integer("uv_index", -1), outVector("uvCoord"), outVector("normal"), outVector("normalCamera"),
        outVector("normalObject"), outFloat("frame_time")},
       {}},
      {"TexSetRange",
       2008082701,
       {kTexture},
       {rgba("value", 0, 0, 0, 0), rgba("oldMin", 0, 0, 0, 0), rgba("oldMax", 0, 0, 0, 0), rgba("newMin", 0, 0, 0, 0),
        rgba("newMax", 0, 0, 0, 0)},
       {}},
      {"TexToVector", 2023200616, {kTextureVector}, {plugin("input", kKeloPluginInterfaceId)}, {}},
      {"TexTriPlanar",
       2015181111,
       {kTexture},
       {integer("texture_mode", 0),
        colorTex("texture_x"),
        colorTex("texture_y"),
        colorTex("texture_z"),
        colorTex("texture_negx"),
        colorTex("texture_negy"),
        colorTex("texture_negz"),
        colorTex("rest_position_tex"),
        colorTex("rest_normal_tex"),
        {"texture_rotation", kParamVector, -1, vectorIs({0, 0, 0})},
        real("blend", 1),
        outFloat("out_intensity")},
       {}},
      {"TexUVW", 2004121401, {kTexture}, {plugin("uvwgen", kUvw)}, {}},
      {"TexUserColor",
       2011052501,
       {kTexture, kUvw},
       {text("user_attribute", ""), rgba("default_color", 0.5f, 0.5f, 0.5f, 1), integer("attribute_priority", 0)},
       {}},
      {"TexUserInteger",
       2016041250,
       {kTextureInt},
       {text("user_attribute", ""), {"default_value", kParamTextureInt, -1, intIs(0)}},
       {}},
      {"TexUserScalar", 2011052601, {kTextureFloat}, {text("user_attribute", ""), floatTex("default_value", 0)}, {}},
      {"TexVectorOp",
       2005072202,
       {kTextureVector},
       {{"vector_a", kParamTextureVector, -1, vectorIs({0, 0, 0})},
        {"vector_b", kParamTextureVector, -1, vectorIs({0, 0, 0})},
        outFloat("dot_product"),
        outVector("cross_product")},
       {}},
      {"TexVectorProduct",
       2008082702,
       {kTexture},
       {integer("operation", 1), rgba("input1", 0, 0, 0, 0), rgba("input2", 0, 0, 0, 0), boolean("normalize", 0)},
       {}},
      {"TexVectorToColor", 2008082703, {kTexture}, {{"input", kParamTextureVector, -1, vectorIs({0, 0, 0})}}, {}},
      {"UVWGenExplicit",
       2005122900,
       {kUvw},
       {floatTex("u", 0), floatTex("v", 0), colorTex("uvw"), boolean("user_attribute_scale_enabled", 0)},
       {}},
      {"UVWGenMayaPlace2dTexture",
       2008041904,
       {kUvw},
       {text("uv_set_name", ""), integer("uvw_channel", 1), plugin("uvwgen", kUvw), real("repeat_u", 1),
        real("repeat_v", 1), real("offset_u", 0), real("offset_v", 0), floatTex("repeat_u_tex"),
        floatTex("repeat_v_tex"), floatTex("offset_u_tex"), floatTex("offset_v_tex"), boolean("clamp_u", 0),
        boolean("clamp_v", 0), boolean("mirror_u", 0), boolean("mirror_v", 0), boolean("wrap_u", 1),
        boolean("wrap_v", 1)},
       {}},
      {"UVWGenObject", 2006012002, {kUvw}, {}, {}},
      // Created by id with no parameter named here.
      {"TexGradRamp", 200806241, {kTexture}, {}, {}},
      {"TexMulti", 2010110201, {kTexture}, {}, {}},
  };
  return types;
}

// Interface ids a node might ask a helper for; only the listed ones answer.
const uint64_t kAskedIds[] = {kBsdf,
                              kTexture,
                              kTextureFloat,
                              kTextureVector,
                              kTextureInt,
                              kBitmapBuffer,
                              kUvw,
                              2005072103,
                              2005072105,
                              2004287490,
                              2004353029,
                              137523307536,
                              kKindMarker,
                              kDontExportInterfaceId,
                              kMtlxAccessInterfaceId,
                              kRTTexInterfaceId};

class HelperTypes : public LibraryTest {};

// Finds each type by its id, as the nodes do, and then checks that the name fits. This way an id
// that leads to the wrong type fails before any parameter is compared.
TEST_F(HelperTypes, EveryHelperDeclaresWhatTheNodesUse) {
  for (const HelperType& type : helperTypes()) {
    SCOPED_TRACE(type.name);
    PluginDesc* byId = loaded_->manager->getPluginDescById(type.typeId);
    ASSERT_NE(byId, nullptr);
    EXPECT_STREQ(byId->getName(), type.name);
    EXPECT_EQ(byId->getPluginID(), type.typeId);
    std::vector<SpotCase> cases;
    // Turns the entries into the row form that the shared checker expects, repeating the type name
    // in each one.
    for (const Used& used : type.used) cases.push_back({type.name, used.name, used.kind, used.count, used.check});
    expectSpotCases(*loaded_, cases);
    // The lookup goes by declared name and must come back empty.
    for (const char* absent : type.notDeclared) EXPECT_EQ(def(type.name, absent), nullptr) << absent;
  }
  // Keeps a row from being dropped unnoticed, since the loop would pass just as well on a shorter
  // table.
  EXPECT_EQ(helperTypes().size(), 48u);
}

// Runs each helper through its life in a local manager: create by id, ask for interfaces, add one,
// read the untouched parameters, set one value, begin a frame, delete. The order matters in two
// places. The interface questions must come before an interface is added, and the parameters must
// be read before one is set.
TEST_F(HelperTypes, InstancesMadeByIdAnswerOnlyTheirKindIdsWithTheMarker) {
  // The local manager is made from the loaded library's manager and can create types by id
  // although nothing is registered with it here. It serves all the rows and is deleted after the
  // last helper.
  PluginManager* local = newLocalPluginManager(loaded_->manager.get());
  ASSERT_NE(local, nullptr);
  for (const HelperType& type : helperTypes()) {
    SCOPED_TRACE(type.name);
    Plugin* helper = local->newPlugin(type.typeId, nullptr, nullptr);
    ASSERT_NE(helper, nullptr);
    EXPECT_STREQ(getPluginTypeName(helper), type.name);
    KeloPluginInterface* iface = getKeloPluginInterface(helper);
    ASSERT_NE(iface, nullptr);
    // Both ways of getting the common interface must give the same object. The cast converts to
    // the base pointer type so that the two addresses can be compared.
    EXPECT_EQ(helper->getInterface(kKeloPluginInterfaceId), static_cast<PluginInterface*>(iface));
    for (uint64_t id : kAskedIds) {
      // For TexRemap, which lists the colour and the float texture ids, two of the 16 questions
      // must give the marker and the other 14 null.
      const bool listed = std::find(type.answers.begin(), type.answers.end(), id) != type.answers.end();
      PluginInterface* answer = helper->getInterface(id);
      if (listed) {
        // The answer is compared as an integer because the marker is a plain number in a pointer
        // and there is no object behind it to call.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(answer), 57005u) << id;
      } else {
        // The marker's own number is among the ids asked, as are interfaces that can be added
        // later; an instance fresh from the manager must answer null to all of these.
        EXPECT_EQ(answer, nullptr) << id;
      }
    }
    // An interface added to the instance answers under its own id.
    helper->addInterface(&dontExportInterface, 0);
    // The loop above expected null for this same id, so the interface can be added only after that
    // loop has run. The answer is now the real object and not the marker.
    EXPECT_EQ(helper->getInterface(kDontExportInterfaceId), &dontExportInterface);
    // Every parameter starts at its default, no output has an object, and a
    // value set is the value read.
    KeloParameterList* list = iface->getParameterList();
    ASSERT_NE(list, nullptr);
    for (const Used& used : type.used) {
      // Null means that no value has been set and the declared default applies. This must run
      // before the step below that sets the first parameter.
      EXPECT_EQ(iface->getParameter(used.name), nullptr) << used.name;
      // Relies on the output kinds having the highest codes: everything from kParamOutputTexture
      // upwards counts as an output.
      const bool output = used.kind >= kParamOutputTexture;
      if (output) {
        // An object for an output could be held under any of these texture interfaces, so each
        // output name is asked for all three.
        for (uint64_t id : {kTexture, kTextureFloat, kTextureVector}) {
          EXPECT_EQ(list->getOutputParamCache(used.name, id), nullptr) << used.name;
        }
      }
    }
    // The empty check has to come first, as front() on an empty vector is undefined. UVWGenObject,
    // TexGradRamp and TexMulti have no entries and skip this step.
    if (!type.used.empty() && type.used.front().kind < kParamOutputTexture) {
      DefIntParam value(type.used.front().name, 3, 1);
      EXPECT_EQ(iface->setParameter(&value), 1);
      // The same address must come back, whatever kind is declared: an integer object is stored
      // even where the first parameter is a texture.
      EXPECT_EQ(iface->getParameter(type.used.front().name), &value);
    }
    // The core's frame begin runs on the list and changes nothing in it.
    KeloRenderer renderer(local);
    iface->frameBegin(&renderer);
    // The list counts one entry for each declaration, not for each value set. BRDFKeloMtl must
    // therefore report 108 although one value was given, and the frame begin must not add or
    // remove entries.
    EXPECT_EQ(list->getNumParams(), desc(type.name)->getParamListDesc()->getNumParamDefs());
    // Each helper is returned to the manager that created it before the next one is made, and 1
    // reports success.
    EXPECT_EQ(local->deletePlugin(helper), 1);
  }
  // Comes after the loop because each helper was made by this manager and had to be deleted
  // through it first.
  deletePluginManager(local);
}

}  // namespace
