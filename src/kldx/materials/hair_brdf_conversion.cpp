// Hair BRDFs into the hair model of a BRDF record: the words of the
// randomisation and glints, and the colour and scalar inputs.
#include <bit>
#include <cmath>

#include "kldx/params/plugin_queries.h"
#include "kldx/materials/brdf_converter.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {

namespace {

// A bit of flags2; in flags the same bit is Fresnel.
constexpr uint32_t kHair = 1u << 3;
// Hair words are counted from the first word of the hair parameters.
constexpr int kTint = 1;
constexpr int kGlintScale = 18;
constexpr int kTraceDepth = 19;
constexpr int kCompensateEnergy = 20;

// The hair words are integers, so a float is stored by its bits, not converted: 1.0 becomes
// 0x3F800000. Integer words such as the trace depth are assigned directly instead.
void setWord(HLSLBRDFData& data, int word, float value) { data.hairParams[word] = std::bit_cast<int32_t>(value); }

}  // namespace

// Without `modern`, the model is made of fixed values and one parameter, specular_power; with it,
// the words and slots come from the plug-in's parameters. Both paths write the same thirteen value
// slots, so an input added to one needs a counterpart in the other.
void MaterialManager::convertHairBRDF(BRDFConverter& converter, RendererPlugin* plugin,
                                      const PluginConversionContext& context, bool modern) {
  HLSLBRDFData& data = converter.record();
  data.flags2 |= kHair;
  data.hairParams[0] = 0;
  // Glints are sized in centimetres of the scene.
  const float glintScale = 100.0f * getSceneScale(context.owner);
  if (!modern) {
    static constexpr struct {
      int word;
      float value;
    } kFixedWords[] = {{1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 0.4f}, {14, 0.2f}, {15, 0.3f}, {16, 0.3f}, {17, 1.0f}};
    for (const auto& w : kFixedWords) setWord(data, w.word, w.value);
    static constexpr struct {
      int slot;
      float value;
    } kFixedSlots[] = {{0, 1.0f},  {2, 1.0f},  {4, 1.0f}, {7, 1.55f}, {8, 0.5f},  {9, 1.0f},
                       {10, 0.0f}, {11, 0.0f}, {12, 2.0f}, {13, 0.0f}, {14, 0.0f}, {15, 0.5f}};
    for (const auto& s : kFixedSlots) setValueAndColor(data, s.slot, s.value);
    const float power = readFloatNamed(plugin, "specular_power");
    // Turns a specular exponent into a glossiness from 0 towards 1: power 0 gives 0, and power 127
    // gives 1 - (1/128)^(2/7) = 0.75. The power must stay above -1.
    setValueAndColor(data, BRDFSlot::ReflectionGlossiness, 1.0f - std::pow(1.0f / (power + 1.0f), 2.0f / 7.0f));
    data.hairParams[kTraceDepth] = 4;
    setWord(data, kGlintScale, glintScale);
    // The colour and the dye read the strand's own colours.
    if (ShadingGraph* graph = converter.graph()) {
      // The fixed 1.0 written to slots 0 and 9 above remains their value when there is no graph.
      converter.setValueNode(0, graph->addHairSamplerNode());
      converter.setValueNode(9, graph->addHairSamplerNode());
    }
    return;
  }

  const KUtils::Color tint = readColorParam(plugin, findParamIndex(plugin, "primary_tint"), 0, 0.0);
  setWord(data, kTint, tint.r);
  setWord(data, kTint + 1, tint.g);
  setWord(data, kTint + 2, tint.b);
  // The order is the word layout: the fourteen names fill words 4 to 17, just below kGlintScale.
  // Inserting or moving a name shifts every word after it.
  static constexpr const char* kFloatWords[] = {
      "primary_glossiness_boost", "random_melanin",  "random_dye_hue",  "random_dye_saturation",
      "random_dye_value",         "random_glossiness", "random_softness", "random_highlight_shift",
      "random_ior",               "random_tangent",  "glint_strength",  "glint_variation",
      "glitter_strength",         "glitter_size"};
  int word = 4;
  for (const char* name : kFloatWords) setWord(data, word++, readFloatNamed(plugin, name));
  const float scale = readFloatNamed(plugin, "glint_scale");
  // A larger glint_scale gives a smaller word: at scene scale 1, a value of 2 stores 50. Values up
  // to 0.0001 count as 1, which avoids dividing by zero.
  setWord(data, kGlintScale, scale > 0.0001f ? glintScale / scale : glintScale);
  data.hairParams[kTraceDepth] = readIntNamed(plugin, "trace_depth");
  data.hairParams[kCompensateEnergy] = readIntNamed(plugin, "compensate_energy") != 0 ? 1 : 0;

  static constexpr struct {
    int slot;
    const char* name;
  } kInputs[] = {{0, "diffuse_color"},  {10, "melanin"},   {11, "pheomelanin"},     {4, "secondary_tint"},
                 {2, "transmission_tint"}, {9, "dye_color"}, {13, "transparency"}, {6, "glossiness"},
                 {8, "softness"},      {12, "highlight_shift"}, {7, "ior"},        {14, "gray_hair_density"},
                 {15, "diffuse_amount"}};
  // brdfEntry turns the slot into the converter's entry number, for example slot 4 into entry 2
  // and slot 15 into entry 12.
  for (const auto& input : kInputs) converter.convertColorParam(brdfEntry(input.slot), {input.name}, nullptr);
}

}  // namespace kldx
