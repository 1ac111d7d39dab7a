// Noise nodes: gradient, fractal, cell and Worley noise evaluate themselves
// at the coordinate of their UVW generator; the random value nodes and the
// unified noise nodes are networks of this library's nodes around them.

#include <algorithm>

#include "mtlx_desc.h"
#include "mtlx_inputs.h"
#include "mtlx_noise.h"
#include "mtlx_node_types.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Whether a noise type takes one float amplitude for every channel.
bool scalarAmplitude(const std::string& suffix) { return suffix == "float" || suffix.ends_with("FA"); }

// The amplitude input: one float, or four channels.
class Amplitude {
 public:
  // Registers the address of one of the two members, so the object must stay where it was
  // constructed. The node classes hold it as a direct member for that reason.
  Amplitude(KeloParameterList* list, bool scalar) : scalar_(scalar) {
    if (!list) return;
    // Only the pointer matching the input's type is registered. The other stays null, and `read`
    // uses the same flag, so it never looks at the wrong one.
    if (scalar) {
      list->setParamCache("amplitude", &float_);
    } else {
      list->setParamCache("amplitude", &color_);
    }
  }
  // Without a connected or set amplitude the result is 1 in all four channels, which leaves the
  // noise unscaled. A scalar amplitude is spread to alpha as well.
  AColor read(const ShadeContext& context) const {
    if (scalar_) {
      const float a = readFloat(float_, context, 1.0f);
      return {{a, a, a}, a};
    }
    return readColor(color_, context, AColor{{1, 1, 1}, 1});
  }

 private:
  bool scalar_;
  TextureFloatInterface* float_ = nullptr;
  TextureInterface* color_ = nullptr;
};

// noise2d and noise3d: amplitude times the three-channel noise plus pivot;
// the fourth channel carries amplitude plus pivot only.
class NoiseNode final : public KeloMtlxPattern {
 public:
  // The base class is constructed first, so getParameterList can already be used to initialise
  // `amplitude_`.
  NoiseNode(MtlxNodeDesc* desc, int32_t kind, bool is3d, const std::string& suffix)
      : KeloMtlxPattern(desc, kind, is3d ? Uvw::Position : Uvw::TexCoord),
        is3d_(is3d),
        scalarNoise_(!is3d && suffix == "float"),
        amplitude_(getParameterList(), scalarAmplitude(suffix)) {
    // Done in the constructor body, after the member initialisers have run, so the null
    // initialiser of `pivot_` can't overwrite anything the registration stores.
    if (KeloParameterList* list = getParameterList()) list->setParamCache("pivot", &pivot_);
  }

  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    const AColor a = amplitude_.read(context);
    const float p = readFloat(pivot_, context, 0.0f);
    std::array<float, 3> n{};
    // Only the 2D float type takes this path, with one noise value copied to three channels. The
    // 3D float type goes through the three-channel function like the rest.
    if (scalarNoise_) {
      const float v = perlinNoise2(uvw[0], uvw[1]);
      n = {v, v, v};
    } else {
      n = is3d_ ? perlinNoiseVec3(uvw[0], uvw[1], uvw[2]) : perlinNoiseVec2(uvw[0], uvw[1]);
    }
    // With amplitude 0.5 and pivot 0.5, a noise value of 0.4 becomes 0.5 * 0.4 + 0.5 = 0.7, and
    // alpha becomes 0.5 + 0.5 = 1 at every point.
    out = {{a.color.r * n[0] + p, a.color.g * n[1] + p, a.color.b * n[2] + p}, a.alpha + p};
  }

 private:
  bool is3d_;
  bool scalarNoise_;
  Amplitude amplitude_;
  TextureFloatInterface* pivot_ = nullptr;
};

// fractal3d: amplitude times the fractal sum; the fourth channel is the sum
// at a point offset by (19, 193, 17).
class FractalNode final : public KeloMtlxPattern {
 public:
  FractalNode(MtlxNodeDesc* desc, int32_t kind, const std::string& suffix)
      : KeloMtlxPattern(desc, kind, Uvw::Position), amplitude_(getParameterList(), scalarAmplitude(suffix)) {
    if (KeloParameterList* list = getParameterList()) {
      // Each input is optional: a null pointer makes `evalPattern` fall back to 3 octaves,
      // lacunarity 2 and diminish 0.5.
      list->setParamCache("octaves", &octaves_);
      list->setParamCache("lacunarity", &lacunarity_);
      list->setParamCache("diminish", &diminish_);
    }
  }

  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    const AColor a = amplitude_.read(context);
    const int octaves = readInt(octaves_, context, 3);
    const float lacunarity = readFloat(lacunarity_, context, 2.0f);
    const float diminish = readFloat(diminish_, context, 0.5f);
    // One sum serves red, green and blue, so these channels differ only through a coloured
    // amplitude.
    const float g = fractalNoise3(uvw[0], uvw[1], uvw[2], octaves, lacunarity, diminish);
    // The second evaluation uses the same octaves, lacunarity and diminish, so alpha has the same
    // character as the colour but a different pattern. It doubles the cost of the node, whatever
    // its output type.
    const float w = fractalNoise3(uvw[0] + 19.0f, uvw[1] + 193.0f, uvw[2] + 17.0f, octaves, lacunarity, diminish);
    out = {{a.color.r * g, a.color.g * g, a.color.b * g}, a.alpha * w};
  }

 private:
  Amplitude amplitude_;
  TextureIntInterface* octaves_ = nullptr;
  TextureFloatInterface* lacunarity_ = nullptr;
  TextureFloatInterface* diminish_ = nullptr;
};

// Cell noise at the node's coordinate, with no inputs of its own beyond that coordinate. The 2D
// form gives one value for three channels, the 3D form a separate value per channel; alpha is 1 in
// both.
class CellNoiseNode final : public KeloMtlxPattern {
 public:
  CellNoiseNode(MtlxNodeDesc* desc, int32_t kind, bool is3d)
      : KeloMtlxPattern(desc, kind, is3d ? Uvw::Position : Uvw::TexCoord), is3d_(is3d) {}

  void evalPattern(AColor& out, const ShadeContext&, const float uvw[4]) const override {
    if (is3d_) {
      const std::array<float, 3> c = cellNoiseVec3(uvw[0], uvw[1], uvw[2]);
      out = {{c[0], c[1], c[2]}, 1.0f};
    } else {
      const float v = cellNoise2(uvw[0], uvw[1]);
      out = {{v, v, v}, 1.0f};
    }
  }

 private:
  bool is3d_;
};

// Worley noise: F1 in every channel (2D), or F1, F2, F3 (3D).
class WorleyNode final : public KeloMtlxPattern {
 public:
  WorleyNode(MtlxNodeDesc* desc, int32_t kind, bool is3d)
      : KeloMtlxPattern(desc, kind, is3d ? Uvw::Position : Uvw::TexCoord), is3d_(is3d) {
    // Jitter is the only input registered here; when it is absent, evaluation uses 1.
    if (KeloParameterList* list = getParameterList()) list->setParamCache("jitter", &jitter_);
  }

  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    // All three distances are computed in one call for both forms; the 2D form then uses the first
    // alone.
    const std::array<float, 3> f = worleyDistances(uvw[0], uvw[1], uvw[2], readFloat(jitter_, context, 1.0f));
    out = is3d_ ? AColor{{f[0], f[1], f[2]}, 1.0f} : AColor{{f[0], f[0], f[0]}, 1.0f};
  }

 private:
  bool is3d_;
  TextureFloatInterface* jitter_ = nullptr;
};

// Creates another node of this library as a helper of `node`, looked up by its MaterialX
// definition name. This lets the networks below mirror a node graph by name.
KeloPlugin* libraryHelper(KeloMtlxPlugin& node, const char* type, const char* name) {
  return node.createHelperPlugin(mtlxTypeId(type), name);
}

// A random float in [min, max]: the 2D cell noise of (input, seed) through a
// clamping range node. Float inputs are spread by 4096 cells per unit.
void buildRandomFloat(KeloMtlxPlugin& node, bool integerInput) {
  // The seed is an integer while the coordinate is made of floats, so it is converted before it
  // can become the second component.
  KeloPlugin* seed = libraryHelper(node, "ND_convert_integer_float", "N_convertSeed1");
  node.forwardInput(seed, "seed", "in");
  KeloPlugin* input = nullptr;
  if (integerInput) {
    // Integer inputs need no spreading, since neighbouring integers already fall into different
    // cells.
    input = libraryHelper(node, "ND_convert_integer_float", "N_convertInput1");
    node.forwardInput(input, "in", "in");
  } else {
    input = libraryHelper(node, "ND_multiply_float", "N_scaleInput");
    node.forwardInput(input, "in", "in1");
    // Cell noise is constant within a unit cell, so small float inputs would otherwise share one
    // value. With the factor, 0.25 lands in cell 1024 and 0.5 in cell 2048; inputs closer than
    // 1/4096 can still give the same result.
    node.setHelperFloat(input, "in2", 4096.0f);
  }
  KeloPlugin* combine = libraryHelper(node, "ND_combine2_vector2", "N_combine2");
  node.connectHelperInput(combine, "in1", {input});
  node.connectHelperInput(combine, "in2", {seed});
  KeloPlugin* cell = libraryHelper(node, "ND_cellnoise2d_float", "N_cellnoise1");
  node.connectHelperInput(cell, "texcoord", {combine});
  // The implementation is the range node chosen at registration. Its input range isn't set here
  // and stays at the declared 0 to 1, so a cell value of 0.5 with min 2 and max 5 gives 3.5.
  KeloPlugin* impl = node.implementation();
  node.connectHelperInput(impl, "in", {cell});
  node.forwardInput(impl, "min", "outlow");
  node.forwardInput(impl, "max", "outhigh");
  // Clamping keeps the result inside [min, max].
  node.setHelperInt(impl, "doclamp", 1);
}

void buildRandomFloatFloat(KeloMtlxPlugin& node, KeloSequenceData*) { buildRandomFloat(node, false); }
void buildRandomFloatInteger(KeloMtlxPlugin& node, KeloSequenceData*) { buildRandomFloat(node, true); }

// Hue, saturation and brightness drawn from three seeds offset from the
// node's, each mapped onto its range, then converted to RGB.
void buildRandomColorFloat(KeloMtlxPlugin& node, KeloSequenceData*) {
  KeloPlugin* seed = libraryHelper(node, "ND_convert_integer_float", "N_convertSeed1");
  node.forwardInput(seed, "seed", "in");
  struct Channel {
    const char* word;
    float offset;
    const char* low;
    const char* high;
  };
  // The offsets keep the three draws apart, because equal seeds would make hue, saturation and
  // brightness rise and fall together. Each row also names the two inputs that bound its channel.
  const Channel channels[] = {{"hue", 413.3f, "huelow", "huehigh"},
                              {"saturation", 1522.4f, "saturationlow", "saturationhigh"},
                              {"brightness", 1813.8f, "brightnesslow", "brightnesshigh"}};
  KeloPlugin* offsets[3] = {};
  KeloPlugin* seeds[3] = {};
  KeloPlugin* rands[3] = {};
  KeloPlugin* ranges[3] = {};
  for (int i = 0; i < 3; ++i) {
    offsets[i] = libraryHelper(node, "ND_add_float", (std::string("N_offset_") + channels[i].word).c_str());
    node.connectHelperInput(offsets[i], "in1", {seed});
    // Node seed 0 gives 413.3, 1522.4 and 1813.8, which the next loop rounds up to 414, 1523 and
    // 1814.
    node.setHelperFloat(offsets[i], "in2", channels[i].offset);
  }
  for (int i = 0; i < 3; ++i) {
    // ND_randomfloat_float takes an integer seed, so the float sum is rounded up to one.
    seeds[i] = libraryHelper(node, "ND_ceil_integer", (std::string("N_seed_") + channels[i].word).c_str());
    node.connectHelperInput(seeds[i], "in", {offsets[i]});
  }
  for (int i = 0; i < 3; ++i) {
    rands[i] = libraryHelper(node, "ND_randomfloat_float", (std::string("N_rand_") + channels[i].word).c_str());
    // All three draws share the node's `in`; only their seeds differ. Their min and max are not
    // set here, so they keep the declared 0 and 1.
    node.forwardInput(rands[i], "in", "in");
    node.connectHelperInput(rands[i], "seed", {seeds[i]});
  }
  for (int i = 0; i < 3; ++i) {
    ranges[i] = libraryHelper(node, "ND_range_float", (std::string("N_range_") + channels[i].word).c_str());
    // This is where the caller's bounds come in: a draw of 0.25 with huelow 0.2 and huehigh 0.6
    // gives a hue of 0.2 + 0.25 * 0.4 = 0.3.
    node.connectHelperInput(ranges[i], "in", {rands[i]});
    node.forwardInput(ranges[i], channels[i].low, "outlow");
    node.forwardInput(ranges[i], channels[i].high, "outhigh");
  }
  KeloPlugin* hsv = libraryHelper(node, "ND_combine3_color3", "N_combine_HSV");
  // The order matters, since the implementation reads the three components as hue, saturation and
  // brightness.
  node.connectHelperInput(hsv, "in1", {ranges[0]});
  node.connectHelperInput(hsv, "in2", {ranges[1]});
  node.connectHelperInput(hsv, "in3", {ranges[2]});
  node.connectHelperInput(node.implementation(), "in", {hsv});
}

// Delegates to the float version: the implementation is an ND_randomcolor_float node, so only `in`
// needs converting. An input of 3 becomes 3.0, which that node's own random draws then multiply by
// 4096.
void buildRandomColorInteger(KeloMtlxPlugin& node, KeloSequenceData*) {
  KeloPlugin* convert = libraryHelper(node, "ND_convert_integer_float", "N_convert1");
  node.forwardInput(convert, "in", "in");
  KeloPlugin* impl = node.implementation();
  node.connectHelperInput(impl, "in", {convert});
  // The remaining inputs have the same names on both nodes and are passed straight on. An input
  // added to the float version has to be added to this list too.
  for (const char* input :
       {"huelow", "huehigh", "saturationlow", "saturationhigh", "brightnesslow", "brightnesshigh", "seed"}) {
    node.forwardInput(impl, input, input);
  }
}

// The unified noise: coordinate times frequency plus offset, turned by the
// jitter for the Perlin, cell and (3D) fractal lookups, a switch by `type`
// and a range onto [outmin, outmax].
void buildUnifiedNoise(KeloMtlxPlugin& node, bool is3d) {
  // The 2D and 3D graphs differ in their coordinate input and vector type, and in how the fractal
  // gets its position.
  const char* coordinate = is3d ? "position" : "texcoord";
  const char* vector = is3d ? "vector3" : "vector2";
  KeloPlugin* impl = node.implementation();
  // The final range expects values from 0 to 1, which is why the Perlin branch is rescaled before
  // the switch.
  node.setHelperFloat(impl, "inlow", 0.0f);
  node.setHelperFloat(impl, "inhigh", 1.0f);

  // All helpers are created before any is linked, so the wiring below can refer to nodes in any
  // order.
  KeloPlugin* select = libraryHelper(node, "ND_switch_floatI", "N_switch_type");
  KeloPlugin* perlin = libraryHelper(node, is3d ? "ND_noise3d_float" : "ND_noise2d_float",
                                     is3d ? "N_perlin_noise3d" : "N_perlin_noise2d");
  KeloPlugin* cell =
      libraryHelper(node, is3d ? "ND_cellnoise3d_float" : "ND_cellnoise2d_float", is3d ? "N_cellnoise3d" : "N_cellnoise2d");
  KeloPlugin* worley = libraryHelper(node, is3d ? "ND_worleynoise3d_float" : "ND_worleynoise2d_float",
                                     is3d ? "N_worleynoise3d" : "N_worleynoise2d");
  KeloPlugin* fractal = libraryHelper(node, "ND_fractal3d_float", "N_fractal3d");
  KeloPlugin* turned = libraryHelper(node, is3d ? "ND_rotate3d_vector3" : "ND_rotate2d_vector2", "N_apply_cell_jitter");
  KeloPlugin* offset = libraryHelper(node, is3d ? "ND_add_vector3" : "ND_add_vector2", "N_apply_offset");
  // This helper and `separate` exist only in 2D and are null otherwise, so every use of them has
  // to stay inside a 2D branch.
  KeloPlugin* withJitter = is3d ? nullptr : libraryHelper(node, "ND_combine3_vector3", "N_combine_with_jitter");
  KeloPlugin* jitterMult = libraryHelper(node, "ND_multiply_float", "N_cell_jitter_mult");
  KeloPlugin* freq = libraryHelper(node, (std::string("ND_multiply_") + vector).c_str(), "N_apply_freq");
  KeloPlugin* separate = is3d ? nullptr : libraryHelper(node, "ND_separate2_vector2", "N_separate");
  KeloPlugin* jitterMinusOne =
      libraryHelper(node, "ND_subtract_float", is3d ? "N_jitter_minus_one" : "N_jitter_minus_1");

  node.forwardInput(select, "type", "which");
  // The switch counts from zero: type 0 picks Perlin noise, 1 cell noise, 2 Worley noise and 3 the
  // fractal.
  node.connectHelperInput(select, "in1", {perlin});
  node.connectHelperInput(select, "in2", {cell});
  node.connectHelperInput(select, "in3", {worley});
  node.connectHelperInput(select, "in4", {fractal});
  // Amplitude and pivot of 0.5 move signed noise onto the range's input: -1 becomes 0, 0 becomes
  // 0.5 and 1 becomes 1.
  node.setHelperFloat(perlin, "amplitude", 0.5f);
  node.setHelperFloat(perlin, "pivot", 0.5f);
  node.connectHelperInput(perlin, coordinate, {turned});
  node.connectHelperInput(cell, coordinate, {turned});
  // Worley noise has a jitter input of its own. It takes the node's value directly and reads the
  // unrotated coordinate, so jitter isn't applied to it twice.
  node.forwardInput(worley, "jitter", "jitter");
  node.connectHelperInput(worley, coordinate, {offset});
  node.setHelperFloat(fractal, "amplitude", 1.0f);
  for (const char* input : {"octaves", "lacunarity", "diminish"}) node.forwardInput(fractal, input, input);
  if (is3d) {
    // The 3D rotation needs an axis; this one leans slightly from y towards x, so turning changes
    // all three components of a general position.
    node.setHelperAColor(turned, "axis", AColor{{0.1f, 1.0f, 0.0f}, 1.0f});
    node.connectHelperInput(fractal, "position", {turned});
  } else {
    // The fractal is 3D in both graphs. In 2D the plane supplies x and y, and the scaled jitter
    // becomes z, so changing jitter moves to another slice of the noise instead of turning it.
    node.connectHelperInput(fractal, "position", {withJitter});
  }
  // The chain runs frequency, offset, rotation. A texcoord of (0.5, 0.25) with freq (4, 4) and
  // offset (1, 0) becomes (2, 1), then (3, 1), before it is turned.
  node.connectHelperInput(turned, "in", {offset});
  node.connectHelperInput(turned, "amount", {jitterMult});
  node.connectHelperInput(offset, "in1", {freq});
  node.forwardInput(offset, "offset", "in2");
  if (!is3d) {
    node.connectHelperInput(withJitter, "in1", {separate, "outx"});
    node.connectHelperInput(withJitter, "in2", {separate, "outy"});
    node.connectHelperInput(withJitter, "in3", {jitterMult});
    node.connectHelperInput(separate, "in", {offset});
  }
  node.connectHelperInput(jitterMult, "in1", {jitterMinusOne});
  // The large factor makes small jitter changes matter. The rotation takes degrees, so jitter 1
  // gives (1 - 1) * 90000 = 0 and no turn, while 0.999 gives about -90 degrees.
  node.setHelperFloat(jitterMult, "in2", 90000.0f);
  node.forwardInput(freq, coordinate, "in1");
  node.forwardInput(freq, "freq", "in2");
  node.forwardInput(jitterMinusOne, "jitter", "in1");
  node.setHelperFloat(jitterMinusOne, "in2", 1.0f);

  node.connectHelperInput(impl, "in", {select});
  node.forwardInput(impl, "outmin", "outlow");
  node.forwardInput(impl, "outmax", "outhigh");
  // Whether the result is held inside [outmin, outmax] is the caller's choice here, unlike in the
  // random float nodes, which force it.
  node.forwardInput(impl, "clampoutput", "doclamp");
}

void buildUnifiedNoise2d(KeloMtlxPlugin& node, KeloSequenceData*) { buildUnifiedNoise(node, false); }
void buildUnifiedNoise3d(KeloMtlxPlugin& node, KeloSequenceData*) { buildUnifiedNoise(node, true); }

// The types shared by noise2d, noise3d and fractal3d. The suffix isn't just part of a name: it
// decides whether the amplitude is one float or four channels.
const char* const kNoiseSuffixes[] = {"float",   "color3",   "color3FA", "color4",  "color4FA", "vector2",
                                      "vector2FA", "vector3", "vector3FA", "vector4", "vector4FA"};

}  // namespace

void addNoiseNodes(MtlxNodeRegistry& registry) {
  for (const char* suffix : kNoiseSuffixes) {
    // The lambda captures nothing, so it can't use the loop's `suffix`; it recovers the suffix
    // from the node's registered name instead. The prefix given to typeSuffix must therefore match
    // the one registered here.
    registry.add(std::string("ND_noise2d_") + suffix, classSpec([](MtlxNodeDesc* desc, int32_t kind) -> Plugin* {
                   return new NoiseNode(desc, kind, false, typeSuffix(desc->getName(), "ND_noise2d_"));
                 }));
    registry.add(std::string("ND_noise3d_") + suffix, classSpec([](MtlxNodeDesc* desc, int32_t kind) -> Plugin* {
                   return new NoiseNode(desc, kind, true, typeSuffix(desc->getName(), "ND_noise3d_"));
                 }));
    registry.add(std::string("ND_fractal3d_") + suffix, classSpec([](MtlxNodeDesc* desc, int32_t kind) -> Plugin* {
                   return new FractalNode(desc, kind, typeSuffix(desc->getName(), "ND_fractal3d_"));
                 }));
  }
  registry.add("ND_cellnoise2d_float", classSpec([](MtlxNodeDesc* desc, int32_t kind) -> Plugin* {
                 return new CellNoiseNode(desc, kind, false);
               }));
  registry.add("ND_cellnoise3d_float", classSpec([](MtlxNodeDesc* desc, int32_t kind) -> Plugin* {
                 return new CellNoiseNode(desc, kind, true);
               }));
  // The constructor isn't told the suffix, so the three output types of each dimension share one
  // evaluation.
  for (const char* suffix : {"float", "vector2", "vector3"}) {
    registry.add(std::string("ND_worleynoise2d_") + suffix, classSpec([](MtlxNodeDesc* desc, int32_t kind) -> Plugin* {
                   return new WorleyNode(desc, kind, false);
                 }));
    registry.add(std::string("ND_worleynoise3d_") + suffix, classSpec([](MtlxNodeDesc* desc, int32_t kind) -> Plugin* {
                   return new WorleyNode(desc, kind, true);
                 }));
  }
  // The random float and unified noise nodes end in a range node, so they share this
  // implementation type and differ only in the build function that feeds it.
  const uint64_t range = mtlxTypeId("ND_range_float");
  registry.add("ND_randomfloat_float", {range, nullptr, nullptr, MtlxNodeBase::Texture, buildRandomFloatFloat});
  registry.add("ND_randomfloat_integer", {range, nullptr, nullptr, MtlxNodeBase::Texture, buildRandomFloatInteger});
  registry.add("ND_randomcolor_float",
               {mtlxTypeId("ND_hsvtorgb_color3"), nullptr, nullptr, MtlxNodeBase::Texture, buildRandomColorFloat});
  // The implementation is itself a compound node of this library, which builds its own network in
  // turn.
  registry.add("ND_randomcolor_integer",
               {mtlxTypeId("ND_randomcolor_float"), nullptr, nullptr, MtlxNodeBase::Texture, buildRandomColorInteger});
  registry.add("ND_unifiednoise2d_float", {range, nullptr, nullptr, MtlxNodeBase::Texture, buildUnifiedNoise2d});
  registry.add("ND_unifiednoise3d_float", {range, nullptr, nullptr, MtlxNodeBase::Texture, buildUnifiedNoise3d});
}

}  // namespace mtlx_private
