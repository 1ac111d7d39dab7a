// Neutral states of the GPU material records.
#include "material_records.h"

namespace kldx {

// Kind None, no base material and no extra tables; count is -1, but the sub ids are 0.
HLSLMaterialData resetMaterialData() {
  return HLSLMaterialData{0, kMaterialNoneId, -1, -1, -1, {}};
}

void initBRDFData(HLSLBRDFData& record) {
  // Zeroes the whole record first; node indices then need -1, because 0 is a valid result slot.
  record = HLSLBRDFData{};
  record.graphId = -1;
  for (HLSLValueSlot& slot : record.valueSlots) slot.node = -1;
  for (const int k : {6, 11, 14, 15, 16}) record.valueSlots[k].value[0] = 1.0f;
  // Slot 7 (ReflectionIOR) starts at 1.6, while slot 15 (RefractionIOR) got 1 above.
  for (const int k : {7, 12}) record.valueSlots[k].value[0] = 1.6f;
  record.gtrGamma = 2.0f;
  record.coatType = 2;

  // Both tables are indexed by BRDFSlot: entry 1 (DiffuseAmount) is a white scalar, entry 0
  // (Diffuse) a black color.
  constexpr bool scalar[BRDFSlot::TextureCount] = {false, true,  false, true,  false, true,  true,  true,
                                                   true,  false, true,  true,  true,  false, true,  true,
                                                   true,  false, true,  true,  false, false};
  constexpr bool white[BRDFSlot::TextureCount] = {false, true,  false, true,  false, true,  true,  false,
                                                  false, false, false, true,  false, false, true,  false,
                                                  true,  false, false, false, false, true};
  for (int k = 0; k < BRDFSlot::TextureCount; ++k) {
    HLSLTextureSlot& slot = record.texSlots[k];
    const float c = white[k] ? 1.0f : 0.0f;
    // Positional, so the values must follow HLSLTextureSlot's field order; amount 0 and texture -1
    // leave the constant color.
    slot = HLSLTextureSlot{scalar[k] ? HLSLTextureSlot::Scalar : 0u, {c, c, c}, 0.0f, -1, 1.0f, 0.0f, 1.0f, 1.0f,
                           1.0f, 1.0f, 0.0f, 0.0f, -1};
  }
  record.bumpAmount = 1.0f;
  record.graph2Id = -1;
  record.bumpGraphId = -1;
  record.bumpNodes[0] = record.bumpNodes[1] = record.bumpNodes[2] = -1;
  record.bumpNode = -1;
  record.opacityNode = -1;
  record.normalMapStrength = 1.0f;
  // Element 1 keeps its 0, so the pair starts as (1, 0).
  record.normalMapRotation[0] = 1.0f;
  record.fogColor[0] = record.fogColor[1] = record.fogColor[2] = 1.0f;
  record.fogMultiplier = 1.0f;
  record.fogBiasFactor = 1.0f;
}

}  // namespace kldx
