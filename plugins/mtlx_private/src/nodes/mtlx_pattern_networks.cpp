// Compound nodes built of this library's nodes and the renderer's textures:
// line and crosshatch, the two-value ramps and splits, switch, swizzle,
// power, RGB to HSV, the position and tangent lookups and the normal maps.

#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>

#include <cstring>

#include "mtlx_desc.h"
#include "mtlx_inputs.h"
#include "mtlx_network_util.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Builds compound nodes by wiring helper plugins around an implementation plugin. Registration
// pairs each node name with an implementation type and either a build function, a node class or a
// table of renamed inputs. The build functions create helpers through a Wiring object, link them
// to one another and finally into the implementation, whose output is the node's result. Some
// networks use other nodes of this library: crosshatch draws its diagonals with two line nodes.
// Where a choice depends on a word in an input, a class keeps that word and reads it when its
// network is built.
constexpr uint64_t kTexGradRamp = 200806241;
constexpr uint64_t kTexMulti = 2010110201;
constexpr uint64_t kTexRGBToHSV = 2008061301;
constexpr uint64_t kTexNormalBump = 2020032502;
constexpr int kFloatOpPower = 4;

// line: 1 within `radius` of the segment point1..point2 (relative to
// `center`), else 0.
void buildLine(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  // Both ends of the segment are relative to `center`, so moving the coordinate once replaces
  // moving the two points.
  KeloPlugin* delta = w.node("ND_subtract_vector2", "delta");
  w.pass(delta, "in1", "texcoord");
  w.pass(delta, "in2", "center");
  KeloPlugin* pa = w.node("ND_subtract_vector2", "p_a");
  w.link(pa, "in1", delta);
  w.pass(pa, "in2", "point1");
  KeloPlugin* ba = w.node("ND_subtract_vector2", "b_a");
  w.pass(ba, "in1", "point2");
  w.pass(ba, "in2", "point1");
  KeloPlugin* dotPaBa = w.node("ND_dotproduct_vector2", "dot_pa_ba");
  w.link(dotPaBa, "in1", pa);
  w.link(dotPaBa, "in2", ba);
  KeloPlugin* dotBaBa = w.node("ND_dotproduct_vector2", "dot_ba_ba");
  w.link(dotBaBa, "in1", ba);
  w.link(dotBaBa, "in2", ba);
  // This quotient is the position of the nearest point along the endless line through the segment,
  // with 0 at point1 and 1 at point2.
  KeloPlugin* divide = w.node("ND_divide_float", "divide_dots");
  w.link(divide, "in1", dotPaBa);
  w.link(divide, "in2", dotBaBa);
  // No bounds are set, so the node's declared 0 and 1 apply. They hold the nearest point on the
  // segment, which gives the line round ends.
  KeloPlugin* clamp = w.node("ND_clamp_float", "clamp");
  w.link(clamp, "in", divide);
  KeloPlugin* scaled = w.node("ND_multiply_vector2FA", "multiply_clamp_ba");
  w.link(scaled, "in1", ba);
  w.link(scaled, "in2", clamp);
  // Trace for the segment (0, 0) to (2, 0) and the coordinate (3, 0): the dot products give 6 / 4
  // = 1.5, clamped to 1, so the nearest point is (2, 0) and the distance is 1. With radius 0.5 the
  // result is 0.
  KeloPlugin* distance = w.node("ND_distance_vector2", "distance");
  w.link(distance, "in1", pa);
  w.link(distance, "in2", scaled);
  KeloPlugin* impl = w.impl();
  // The implementation is ND_ifgreater_float: a distance greater than the radius picks `in1`,
  // which is 0, and anything else picks 1. A distance equal to the radius therefore still counts
  // as on the line.
  w.link(impl, "value1", distance);
  w.pass(impl, "value2", "radius");
  w.setFloat(impl, "in1", 0.0f);
  w.setFloat(impl, "in2", 1.0f);
}

// crosshatch: both diagonals of every tile of the (optionally staggered)
// tiled coordinate, `thickness` wide.
void buildCrosshatch(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* scale = w.node("ND_multiply_vector2", "texcoord_scale");
  w.pass(scale, "in1", "texcoord");
  w.pass(scale, "in2", "uvtiling");
  KeloPlugin* bias = w.node("ND_subtract_vector2", "texcoord_bias");
  w.link(bias, "in1", scale);
  w.pass(bias, "in2", "uvoffset");
  // The components of the tiled coordinate.
  KeloPlugin* xy = w.node("ND_separate2_vector2", "texcoord_bias_xy");
  w.link(xy, "in", bias);
  // The divisor isn't set here and stays at the declared 1, so this is the position within one
  // tile.
  KeloPlugin* modY = w.node("ND_modulo_float", "mod_Y");
  w.link(modY, "in1", xy, "outy");
  KeloPlugin* modYRow = w.node("ND_modulo_float", "mod_Y_row");
  w.link(modYRow, "in1", xy, "outy");
  // Dividing by 2 instead tells odd rows from even ones: the remainder exceeds 1 in every second
  // row.
  w.setFloat(modYRow, "in2", 2.0f);
  KeloPlugin* modY2 = w.node("ND_multiply_float", "mody_2");
  w.link(modY2, "in1", modY);
  w.setFloat(modY2, "in2", 2.0f);
  KeloPlugin* shift = w.node("ND_ifgreater_float", "alt_rows_shift");
  w.link(shift, "value1", modYRow);
  w.setFloat(shift, "value2", 1.0f);
  // Only the odd-row value is set; even rows use the declared `in2` of 0 and aren't shifted.
  w.setFloat(shift, "in1", 0.5f);
  KeloPlugin* shiftX = w.node("ND_add_float", "shift_X");
  w.link(shiftX, "in1", xy, "outx");
  w.link(shiftX, "in2", shift);
  // The shifted and the plain x are both wired in, and `staggered` picks between them; the shift
  // thus costs nothing in the result when it is off.
  KeloPlugin* stagger = w.node("ND_ifequal_floatB", "stagger_selection");
  w.pass(stagger, "value1", "staggered");
  w.setInt(stagger, "value2", 1);
  w.link(stagger, "in1", shiftX);
  w.link(stagger, "in2", xy, "outx");
  KeloPlugin* modX = w.node("ND_modulo_float", "mod_X");
  w.link(modX, "in1", stagger);
  // Doubling and subtracting 1 maps a tile from 0..1 to -1..1, the space in which the diagonals
  // below are given. A tiled coordinate of (1.25, 3.5) with staggering lies in a shifted row: x
  // becomes 1.75, then 0.75, then 0.5, and y becomes 0.5, then 0.
  KeloPlugin* modX2 = w.node("ND_multiply_float", "modx_2");
  w.link(modX2, "in1", modX);
  w.setFloat(modX2, "in2", 2.0f);
  KeloPlugin* subX = w.node("ND_subtract_float", "subX_1");
  w.link(subX, "in1", modX2);
  w.setFloat(subX, "in2", 1.0f);
  KeloPlugin* subY = w.node("ND_subtract_float", "subY_1");
  w.link(subY, "in1", modY2);
  w.setFloat(subY, "in2", 1.0f);
  KeloPlugin* sample = w.node("ND_combine2_vector2", "sample_vec");
  w.link(sample, "in1", subX);
  w.link(sample, "in2", subY);
  KeloPlugin* diag1 = w.node("ND_line_float", "line_diag1");
  KeloPlugin* diag2 = w.node("ND_line_float", "line_diag2");
  for (KeloPlugin* diag : {diag1, diag2}) {
    w.link(diag, "texcoord", sample);
    // Thickness is used as the radius around each diagonal and is measured in the -1..1 tile
    // space, so it scales with the tiling.
    w.pass(diag, "radius", "thickness");
  }
  // The corners are written as colours, the form in which Wiring sets constant vectors here; the
  // line node uses the first two components.
  w.setColor(diag1, "point1", AColor{{1, 1, 0}, 1});
  w.setColor(diag1, "point2", AColor{{-1, -1, 0}, 1});
  w.setColor(diag2, "point1", AColor{{-1, 1, 0}, 1});
  w.setColor(diag2, "point2", AColor{{1, -1, 0}, 1});
  // The maximum unites the two lines: a point on either one gives 1, and their crossing stays 1
  // instead of adding up to 2.
  KeloPlugin* both = w.node("ND_max_float", "composite_diags");
  w.link(both, "in1", diag1);
  w.link(both, "in2", diag2);
  KeloPlugin* max = w.node("ND_max_float", "max");
  w.link(max, "in1", both);
  w.link(max, "in2", both);
  w.link(w.impl(), "in", max);
}

// The "texcoord_axis" helper: the surface's UV split into channels.
KeloPlugin* texcoordAxis(const Wiring& w) {
  // This helper turns the generator's coordinate into a texture, which the next one can then
  // split. Callers read u from "red" and v from "green".
  KeloPlugin* uvw = w.helper(kTexUVW, "uvwgen2d_tex");
  w.link(uvw, "uvwgen", w.owner().makeUVWGen2D());
  KeloPlugin* axis = w.helper(kTexAColorOp, "texcoord_axis");
  w.link(axis, "color_a", uvw);
  return axis;
}

// The declared default of a colour or float input as a colour.
AColor declaredColor(const KeloParamDef& def) {
  const KeloParamDefault& d = def.defaultValue;
  // A float default is spread to three channels, and both float and colour defaults get alpha 1,
  // since they carry none. Any other type is taken to hold a full four-channel default.
  switch (def.type) {
    case kParamFloat:
    case kParamTextureFloat:
      return {{d.floatValue, d.floatValue, d.floatValue}, 1.0f};
    case kParamColor:
      return {d.color, 1.0f};
    default:
      return d.acolor;
  }
}

// ramplr / ramptb: a gradient of the two values along u or v.
void buildRamp(KeloMtlxPlugin& node, const char* first, const char* second, const char* channel) {
  const Wiring w(node);
  KeloPlugin* impl = w.impl();
  if (!impl) return;
  // The unique_ptrs own the lists while they are filled; ownership leaves them at the handOver
  // calls below.
  auto colors = std::make_unique<DefPluginListParam>("colors");
  auto positions = std::make_unique<DefFloatListParam>("positions", 1);
  auto interpolation = std::make_unique<DefIntListParam>("interpolation", 1);
  // Counts the entries really added, not the inputs visited. With both present the positions are 0
  // and 1; if the first is missing, the second sits at 0.
  int k = 0;
  for (const char* input : {first, second}) {
    // A declared input the scene left unset holds its declared default.
    KeloPluginParameter* own = node.getParameter(input);
    const KeloParamDef* def = node.findInputDef(input);
    if (!own && !def) continue;
    PluginBase* entry = nullptr;
    // A linked plugin is used as the entry directly, provided it has the Kelo plugin interface.
    // Everything else, a plain value or an unset input, becomes a constant texture.
    if (own && own->getType(0, 0.0) == kParamPlugin) {
      PluginBase* linked = own->getObject(0, 0.0, nullptr);
      if (getKeloPluginInterface(linked)) entry = linked;
    }
    if (!entry) {
      KeloPlugin* constant = w.helper(kTexAColor, input);
      w.setColor(constant, "texture", own ? own->getAColor(0, 0.0) : declaredColor(*def));
      entry = constant;
    }
    // The list entry is added with index -1 while the two number lists are written at `k`. The
    // three stay in step because each pass writes one element to all of them.
    colors->setObject(entry, nullptr, -1, 0.0);
    interpolation->setInt(1, k, 0.0);
    positions->setFloat(static_cast<float>(k), k, 0.0);
    ++k;
  }
  // The implementation holds the lists until the network goes.
  node.handOver(impl, colors.release());
  node.handOver(impl, positions.release());
  node.handOver(impl, interpolation.release());
  w.setInt(impl, "gradient_type", 12);
  // The gradient is driven by one channel of the coordinate, so the same build serves both
  // directions: "red" runs along u, "green" along v.
  w.link(impl, "gradient_position", texcoordAxis(w), channel);
}

void buildRampLR(KeloMtlxPlugin& node, KeloSequenceData*) { buildRamp(node, "valuel", "valuer", "red"); }
void buildRampTB(KeloMtlxPlugin& node, KeloSequenceData*) { buildRamp(node, "valuet", "valueb", "green"); }

// splitlr / splittb: the first value where the coordinate is at most
// `center`, the second elsewhere.
void buildSplit(KeloMtlxPlugin& node, const char* first, const char* second, const char* channel) {
  const Wiring w(node);
  KeloPlugin* impl = w.impl();
  w.setInt(impl, "operation", 5);
  // Condition and branches have to agree: the first value belongs to the true side, where the
  // coordinate does not exceed `center`.
  w.input(impl, "color_if_true", first);
  w.input(impl, "color_if_false", second);
  node.forwardInput(impl, "center", "second_term");
  // The coordinate is the first term of the comparison and `center` the second; swapping them
  // would reverse the sides.
  w.link(impl, "first_term", texcoordAxis(w), channel);
}

void buildSplitLR(KeloMtlxPlugin& node, KeloSequenceData*) { buildSplit(node, "valuel", "valuer", "red"); }
void buildSplitTB(KeloMtlxPlugin& node, KeloSequenceData*) { buildSplit(node, "valuet", "valueb", "green"); }

// switch: the inputs as the list of a multi-texture, picked by `which`
// rounded down.
void buildSwitch(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* impl = w.impl();
  if (!impl) return;
  auto textures = std::make_unique<DefPluginListParam>("textures_list");
  auto ids = std::make_unique<DefIntListParam>("ids_list", 1);
  // Becomes both index and id. Ids follow the list, not the input's number, so in1 normally has id
  // 0 and a `which` of 2.7 rounds down to 2, picking in3. An input that is neither set nor
  // declared is skipped, and later ones move down by one.
  int n = 0;
  for (int j = 1; j <= 5; ++j) {
    const std::string name = "in" + std::to_string(j);
    // A declared input the scene left unset holds its declared default.
    KeloPluginParameter* own = node.getParameter(name.c_str());
    if (!own && !node.findInputDef(name.c_str())) continue;
    const char* output = nullptr;
    // Also fetches the name of the linked output, because a list entry can hold only a plugin and
    // not which of its outputs is meant.
    KeloPlugin* linked = node.getParamLink(name.c_str(), &output);
    PluginBase* entry = linked;
    if (!linked) {
      // Unlinked inputs get a constant texture that carries the scene's value or the declared
      // default.
      KeloPlugin* constant = w.helper(kTexAColor, name);
      node.forwardInput(constant, name.c_str(), "texture");
      entry = constant;
    } else if (output && *output) {
      // A link to a named output is wrapped in a colour texture that reads that output. Putting
      // the plugin itself in the list would lose the name and give its main output.
      KeloPlugin* named = w.helper(kTexAColor, name);
      w.link(named, "texture", linked, output);
      entry = named;
    }
    textures->setObject(entry, nullptr, -1, 0.0);
    ids->setInt(n, n, 0.0);
    ++n;
  }
  node.handOver(impl, textures.release());
  node.handOver(impl, ids.release());
  w.setInt(impl, "mode", 30);
  w.setInt(impl, "id_gen_tex_round_mode", 1);
  node.forwardInput(impl, "which", "id_gen_tex");
}

// swizzle: the input's channels picked by the letters of "channels".
class SwizzleNode final : public KeloMtlxTexture {
 public:
  SwizzleNode(MtlxNodeDesc* desc, int32_t kind) : KeloMtlxTexture(desc, kind, kTextureInterfaceId) {
    // The default goes in before the member is registered, so a value from the scene replaces it
    // and not the reverse.
    if (const KeloParamDef* def = findInputDef("channels")) channels_.assign(def->defaultValue.text);
    if (KeloParameterList* list = getParameterList()) list->setParamCache("channels", &channels_);
  }
  uint64_t getImplPluginType() const override { return kFloat3ToAColor; }
  void buildHelperNetwork(KeloSequenceData*) override {
    const Wiring w(*this);
    KeloPlugin* impl = implementation();
    KeloPlugin* sep = w.helper(kTexAColorOp, "sep");
    if (!impl || !sep) return;
    w.input(sep, "color_a", "in");
    // The two tables run in parallel with the string: the letter at position i chooses an entry of
    // `kOutputs`, and the result goes to `kParams[i]`.
    static const char* const kOutputs[4] = {"red", "green", "blue", "alpha"};
    static const char* const kParams[4] = {"float1", "float2", "float3", "alpha"};
    const char* text = channels_.ptr() ? channels_.ptr() : "";
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < 4; ++i) {
      // Positions past the end of the string give -1, and their channel is set to 0. "xz" links
      // float1 to red and float2 to blue, and leaves float3 and alpha at 0.
      const int c = i < n ? channelIndex(text[i]) : -1;
      if (c < 0) {
        w.setFloat(impl, kParams[i], 0.0f);
      } else {
        w.link(impl, kParams[i], sep, kOutputs[c]);
      }
    }
  }

 private:
  // Both letter sets name the same four channels, so "xy" and "rg" give the same result, and they
  // may be mixed.
  static int channelIndex(char letter) {
    switch (letter) {
      case 'x':
      case 'r':
        return 0;
      case 'y':
      case 'g':
        return 1;
      case 'z':
      case 'b':
        return 2;
      case 'w':
      case 'a':
        return 3;
      default:
        return -1;
    }
  }
  CharString channels_;
};

// power: each channel of in1 raised to the matching channel of in2.
void buildPower(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  // Each operand goes through a single helper whose four channels are then read, so an input is
  // wired once and not once per channel.
  KeloPlugin* in1 = w.passThrough("in1", "in1");
  KeloPlugin* in2 = w.passThrough("in2", "in2");
  KeloPlugin* impl = w.impl();
  const char* channels[4] = {"red", "green", "blue", "alpha"};
  const char* names[4] = {"R", "G", "B", "A"};
  const char* params[4] = {"float1", "float2", "float3", "alpha"};
  for (int c = 0; c < 4; ++c) {
    // The colour (2, 3, 4) raised to (3, 2, 1) gives (8, 9, 4). The exponents are taken per
    // channel, so a float exponent has to reach all of them to act evenly.
    KeloPlugin* op = w.floatOp(names[c], kFloatOpPower, {in1, channels[c]}, {in2, channels[c]});
    w.link(impl, params[c], op);
  }
}

// rgbtohsv: the renderer's conversion, its hue rescaled from degrees.
void buildRgbToHsv(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* hsv = w.helper(kTexRGBToHSV, "rgb_to_hsv");
  w.input(hsv, "inRgb", "in");
  KeloPlugin* impl = w.impl();
  w.link(impl, "value", hsv);
  w.setColor(impl, "oldMin", AColor{});
  w.setColor(impl, "newMin", AColor{});
  // Only hue changes: 0..360 is mapped to 0..1, so 180 degrees becomes 0.5. The other channels
  // have equal old and new ranges and pass through as they are.
  w.setColor(impl, "oldMax", AColor{{360, 1, 1}, 1});
  w.setColor(impl, "newMax", AColor{{1, 1, 1}, 1});
}

// position and tangent: one output of the renderer's sampler, chosen by
// the space ("model" is the camera's).
class SamplerNode final : public KeloMtlxTexture {
 public:
  SamplerNode(MtlxNodeDesc* desc, int32_t kind, bool tangent)
      : KeloMtlxTexture(desc, kind, kTextureInterfaceId), tangent_(tangent) {
    // Set before registration, so "object" is what remains when the scene gives no space.
    space_.assign("object");
    if (KeloParameterList* list = getParameterList()) list->setParamCache("space", &space_);
  }
  uint64_t getImplPluginType() const override { return kTexSampler; }
  void buildHelperNetwork(KeloSequenceData*) override {
    const char* space = space_.ptr();
    if (!space) return;
    // Each row holds the space's name, the output for positions and the output for tangents;
    // `tangent_` selects the column.
    static const char* const kSpaces[3][3] = {{"object", "pointObject", "tangentUObject"},
                                              {"model", "pointCamera", "tangentUCamera"},
                                              {"world", "point", "tangentUWorld"}};
    const char* output = nullptr;
    for (const auto& row : kSpaces) {
      // The comparison is exact and case-sensitive. A word that matches no row leaves `output`
      // null.
      if (std::strcmp(space, row[0]) == 0) output = row[tangent_ ? 2 : 1];
    }
    KeloPlugin* impl = implementation();
    KeloParameterList* list = impl && output ? impl->getParameterList() : nullptr;
    PluginInterface* found = list ? list->getOutputParamCache(output, kTextureVectorInterfaceId) : nullptr;
    // The output is replaced only when the sampler really offers the chosen one; otherwise
    // `implOutput_` keeps the value it had.
    if (isRealInterface(found)) implOutput_ = found;
  }

 private:
  bool tangent_;
  CharString space_;
};

// normalmap: the renderer's normal bump in tangent space only for the exact
// word "tangent", otherwise in object space.
class NormalMapNode final : public KeloMtlxTexture {
 public:
  NormalMapNode(MtlxNodeDesc* desc, int32_t kind) : KeloMtlxTexture(desc, kind, kTextureInterfaceId) {
    // Without a value from the scene the map is read in tangent space.
    space_.assign("tangent");
    if (KeloParameterList* list = getParameterList()) list->setParamCache("space", &space_);
  }
  uint64_t getImplPluginType() const override { return kTexNormalBump; }
  void buildHelperNetwork(KeloSequenceData*) override {
    KeloPlugin* impl = implementation();
    setHelperInt(impl, "normal_uvwgen_auto", 1);
    // A null string counts as not tangent, and the test comes before strcmp, which needs a real
    // string.
    const bool tangent = space_.ptr() && std::strcmp(space_.ptr(), "tangent") == 0;
    setHelperInt(impl, "map_type", tangent ? 1 : 2);
    forwardColorInput(impl, "in", "bump_tex_color", AColor{}, 0);
    // The strength falls back to 1, which leaves the normal map's effect unscaled.
    forwardFloatInput(impl, "scale", "bump_tex_mult_tex", 1.0f, 0);
  }

 private:
  CharString space_;
};

// Pairs of this node's input name and the implementation's parameter name, ended by a null pair.
// Whoever walks the table depends on that last entry, so new pairs go before it.
constexpr MtlxInputPair kHeightInputs[] = {{"in", "bump_tex_color"}, {"scale", "bump_tex_mult_tex"}, {nullptr, nullptr}};


// Shorthand for the specs that need only an implementation type and a build function; the two null
// members stand for the parts such nodes don't use.
MtlxNodeSpec compound(uint64_t impl, MtlxBuildFn build) { return {impl, nullptr, nullptr, MtlxNodeBase::Texture, build}; }

}  // namespace

void addPatternNetworks(MtlxNodeRegistry& registry) {
  // These two build on other nodes of this library, found by name, while most entries below name a
  // renderer texture directly.
  registry.add("ND_line_float", compound(mtlxTypeId("ND_ifgreater_float"), buildLine));
  registry.add("ND_crosshatch_color3", compound(mtlxTypeId("ND_convert_float_color3"), buildCrosshatch));
  for (const char* type : {"float", "color3", "color4", "vector2", "vector3", "vector4"}) {
    const std::string t = type;
    registry.add("ND_ramplr_" + t, compound(kTexGradRamp, buildRampLR));
    registry.add("ND_ramptb_" + t, compound(kTexGradRamp, buildRampTB));
    registry.add("ND_splitlr_" + t, compound(kTexCondition2, buildSplitLR));
    registry.add("ND_splittb_" + t, compound(kTexCondition2, buildSplitTB));
    registry.add("ND_switch_" + t, compound(kTexMulti, buildSwitch));
    // The "I" names share the same build, because `which` is forwarded to the same parameter
    // whatever its type.
    registry.add("ND_switch_" + t + "I", compound(kTexMulti, buildSwitch));
  }
  for (const char* in : {"color3", "color4", "float", "vector2", "vector3", "vector4"}) {
    for (const char* out : {"color3", "color4", "float", "vector2", "vector3", "vector4"}) {
      // Only float to float is left out. Other pairs of equal types are kept, since a swizzle can
      // still reorder their channels; that makes 6 * 6 - 1 = 35 nodes.
      if (std::strcmp(in, out) == 0 && std::strcmp(in, "float") == 0) continue;
      registry.add(std::string("ND_swizzle_") + in + "_" + out, classSpec(makeNode<SwizzleNode>));
    }
  }
  for (const char* type : {"color3", "color3FA", "color4", "color4FA", "vector2", "vector2FA", "vector3", "vector3FA",
                           "vector4", "vector4FA"}) {
    registry.add(std::string("ND_power_") + type, compound(kFloat3ToAColor, buildPower));
  }
  registry.add("ND_rgbtohsv_color3", compound(kTexSetRange, buildRgbToHsv));
  registry.add("ND_rgbtohsv_color4", compound(kTexSetRange, buildRgbToHsv));
  // The extra template argument is passed to the constructor as `tangent`, so one class serves
  // both nodes.
  registry.add("ND_position_vector3", classSpec(makeNode<SamplerNode, false>));
  registry.add("ND_tangent_vector3", classSpec(makeNode<SamplerNode, true>));
  registry.add("ND_normalmap", classSpec(makeNode<NormalMapNode>));
  registry.add("ND_normalmap_vector3", classSpec(makeNode<NormalMapNode>));
  // No build function is given: the table of renamed inputs is all this node adds to the
  // renderer's bump texture.
  registry.add("ND_heighttonormal_vector3", {kTexNormalBump, nullptr, kHeightInputs});
}

}  // namespace mtlx_private
