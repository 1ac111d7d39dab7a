#pragma once
// Writes the colour-like inputs of one BRDF plug-in into its BRDF record:
// a constant in a value slot and the reduced texture in the texture slot
// beside it.
#include "kldx/materials/material_manager.h"
#include "kldx/param_readers.h"

namespace kldx {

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
  // Texture slot 21: a float opacity, or a colour one when the selector says
  // 1 (without a selector: when only the colour name is given).
  void convertOpacity(const char* floatName, const char* colorName, const char* selectorName);
  // Entry 0 of the scatter-volume, skin and sub-surface BRDFs.
  void convertScatterVolumeColor();
  void convertSkinColor();
  void convertSSSColor();
  // Texture slot `k` from element `element` of a list parameter.
  void convertTextureElement(int k, const char* listName, int element);

  // Fills texture slot `k` from `plugin`'s input named by `names`.
  void fillTextureSlot(int k, RendererPlugin* plugin, InputNames names, bool fullResolution = false);

 private:
  bool connected(const RendererPlugin* plugin, const char* name) const;
  void setValue(int valueSlot, const KUtils::Color& value);

  MaterialManager& manager_;
  const PluginConversionContext& context_;
  int32_t& slot_;
  RendererPlugin* plugin_;
};

}  // namespace kldx
