#pragma once
// Writes the colour-like inputs of one BRDF plug-in into its BRDF record:
// a constant in a value slot and the reduced texture in the texture slot
// beside it.
#include <array>

#include "kldx/materials/material_manager.h"
#include "kldx/params/param_readers.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_conversion_context.h"

namespace kldx {

class ShadingNode;

// A texture slot with no texture, neutral operations and a white colour.
HLSLTextureSlot neutralTextureSlot();

// True for a plug-in that, MaterialX wrappers followed, is a BRDF and not a
// material (a layered BRDF counts as a material).
bool isPlainBRDFPlugin(RendererPlugin* plugin, MtlxUnwrapContext* unwrapping);

class MaterialManager::BRDFConverter {
 public:
  // Binds `slot`, allocating it when it holds NoSlot.
  BRDFConverter(MaterialManager& manager, const PluginConversionContext& context, int32_t& slot,
                RendererPlugin* plugin);

  HLSLBRDFData& record() { return manager_.brdfData(slot_); }
  int32_t slot() const { return slot_; }

  // Entries address the value slots: 0, 1 and 2 the value slots 0, 2 and 4
  // with their texture slot and a strength slot, entry n >= 3 value slot
  // n + 3 with its texture slot alone.
  static int entryOfValueSlot(int valueSlot) { return valueSlot < 6 ? valueSlot / 2 : valueSlot - 3; }

  // The texture slots of an entry (the strength from `amountName`).
  void convertTextureParam(int entry, InputNames names, const char* amountName, bool fullResolution);
  // Texture slots and value slot of an entry.
  void convertColorParam(int entry, InputNames names, const char* amountName, bool fullResolution = false);
  // The value slot of an entry from one parameter times the amount.
  void convertTexturedColor(int entry, const char* name, const char* amountName);
  // Entry 1 straight from a texture's output: its node in the graph and
  // its reduction in texture slot 2, over white.
  void convertTextureOutput(RendererPlugin* texture, const char* outputName);
  // Texture slot 21: a float opacity, or a colour one when the selector says
  // 1 (without a selector: when only the colour name is given); a connected
  // network the slot holds no texture of is the graph's opacity node.
  void convertOpacity(const char* floatName, const char* colorName, const char* selectorName);
  // Entry 0 of the scatter-volume, skin and sub-surface BRDFs.
  void convertScatterVolumeColor();
  void convertSkinColor();
  void convertSSSColor();
  // Texture slot `k` from element `element` of a list parameter.
  void convertTextureElement(int k, const char* listName, int element);
  // Value slot `k`'s node: element `element` of a list parameter as a
  // textured colour in the graph, times `amount`.
  void convertTexturedElement(int k, const char* listName, int element, float amount);

  // Fills texture slot `k` from `plugin`'s input named by `names`.
  void fillTextureSlot(int k, RendererPlugin* plugin, InputNames names, bool fullResolution = false);

  // Finalises the BRDF's main graph and points the value slots at their
  // nodes' results; a graph that cannot be evaluated or stays empty (or,
  // with `dropUnsupported`, met a type without a node) is dropped and the
  // slots keep their constants.
  void finishGraph(bool dropUnsupported = false);

  // The BRDF slot's main graph, made on first need; null without a graph
  // manager.
  ShadingGraph* graph();
  // The graph conversion's context, pointing at the slot's UV channels.
  ShadingConversionContext& shading();
  // Value slot `valueSlot` reads `node`'s result once the graph is finished.
  void setValueNode(int valueSlot, ShadingNode* node) { entryNodes_[static_cast<size_t>(entryOfValueSlot(valueSlot))] = node; }
  void setValue(int valueSlot, const KUtils::Color& value);

 private:
  bool connected(const RendererPlugin* plugin, const char* name) const;

  static constexpr int kColorEntries = 16;

  MaterialManager& manager_;
  const PluginConversionContext& context_;
  int32_t& slot_;
  RendererPlugin* plugin_;
  ShadingConversionContext shading_;
  // The graph node computing each colour entry, and the nodes of value
  // slots given their node directly.
  std::array<ShadingNode*, kColorEntries> entryNodes_{};
  std::array<ShadingNode*, BRDFSlot::ValueCount> slotNodes_{};
  // The node computing the opacity, where texture slot 21 holds no texture.
  ShadingNode* opacityNode_ = nullptr;
};

// Bits of HLSLBRDFData::flags.
namespace BRDFFlag {
inline constexpr uint32_t Reflection = 1u << 0;
inline constexpr uint32_t Coat = 1u << 1;
inline constexpr uint32_t Refractive = 1u << 2;
inline constexpr uint32_t Fresnel = 1u << 3;
inline constexpr uint32_t FresnelIORLock = 1u << 4;
inline constexpr uint32_t RefractionShadows = 1u << 7;
inline constexpr uint32_t DoubleSided = 1u << 8;
inline constexpr uint32_t BackSideReflection = 1u << 9;
inline constexpr uint32_t GlossyFresnel = 1u << 10;
inline constexpr uint32_t Roughness = 1u << 11;
inline constexpr uint32_t TranslucencyVolume = 1u << 20;
inline constexpr uint32_t TranslucencyThin = 1u << 21;
inline constexpr uint32_t ThinWalled = 1u << 22;
}  // namespace BRDFFlag

// Whether shadow rays pass a record of BRDF `flags` by its refraction: the
// rays' any-hit must run on the surfaces that have it.
inline bool refractionPassesShadows(uint32_t flags) {
  return (flags & BRDFFlag::Refractive) != 0 && (flags & BRDFFlag::RefractionShadows) != 0;
}

// Bits of HLSLBRDFData::flags2.
namespace BRDFFlag2 {
inline constexpr uint32_t EmissionToGI = 1u << 0;
inline constexpr uint32_t EmitBackSide = 1u << 1;
inline constexpr uint32_t CarPaint = 1u << 2;
}  // namespace BRDFFlag2

// The colour entry of a value slot.
inline int brdfEntry(int valueSlot) { return MaterialManager::BRDFConverter::entryOfValueSlot(valueSlot); }

inline KUtils::Color grayColor(float value) { return {value, value, value}; }

inline void setSlotColor(HLSLTextureSlot& slot, const KUtils::Color& color) {
  slot.color[0] = color.r;
  slot.color[1] = color.g;
  slot.color[2] = color.b;
}

// The plug-in a MaterialX wrapper stands for; the plug-in itself when it is
// no wrapper or the context has no MaterialX conversion.
inline RendererPlugin* unwrapMtlx(RendererPlugin* plugin, const PluginConversionContext& context) {
  if (!plugin || !context.mtlxContext) return plugin;
  return unwrapMtlxWrapperPlugin(plugin, *context.mtlxContext, nullptr);
}

// Sets a slot's value and its texture slot's colour to one grey.
inline void setValueAndColor(HLSLBRDFData& data, int slot, float value) {
  for (int c = 0; c < 3; ++c) data.valueSlots[slot].value[c] = data.texSlots[slot].color[c] = value;
}

}  // namespace kldx
