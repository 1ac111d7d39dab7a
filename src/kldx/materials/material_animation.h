#pragma once
// Animated values of material records: the destination through which an
// animation sequence writes a BRDF parameter's new value into the texture
// slot it fed (or a material record's word), and the recomputation of that
// slot from its animation record.
#include <array>
#include <cstdint>
#include <new>

#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/materials/material_manager.h"

namespace kldx {

// Held by its sequence and kept in the manager's pool: a sequence letting
// it go hands it back there. The owner record outlives it (a record's reset
// releases its sequences first).
struct MaterialManager::MaterialEx::AnimDst final : AnimDestination<int32_t>,
                                                    AnimDestination<float>,
                                                    AnimDestination<KUtils::Color>,
                                                    AnimDestination<KUtils::Transform>,
                                                    AnimDestination<KUtils::CharString> {
  void set(const int32_t& value, void* context) override;
  void set(const float& value, void* context) override;
  void set(const KUtils::Color& value, void* context) override;
  void set(const KUtils::Transform& value, void* context) override;
  void set(const KUtils::CharString& value, void* context) override;
  static void operator delete(AnimDst* dst, std::destroying_delete_t);

  MaterialSlotRecord* owner = nullptr;
  // The texture slot, -1 for a material record's own word.
  int32_t slot = -1;
  // The float goes straight into the owner's material record.
  bool direct = false;
  // Into the slot's animation record; null for none.
  float* target = nullptr;
  // The int of the slot's image-sequence entry an int writes.
  int32_t ImageSequenceParams::*sequenceField = nullptr;
  // A float is written to three floats.
  bool broadcast = false;
  // The float is one of the bitmap's placement values.
  bool placement = false;
  AnimDst* poolNext = nullptr;
};

// The U and V scales of a UVW transform (its matrix's vectors read as
// rows) and its first two offsets into the slot: the diagonal of a pure
// scale, else the lengths of the first row and of the second row's part
// orthogonal to it; 1 and 1 when the matrix is degenerate.
void uvScaleFromTransform(HLSLTextureSlot& slot, const KUtils::Transform& transform);

// A constant colour through the slot's colour space, intensity, invert and
// brightness/contrast into the slot's colour, blended from `base` by
// `amount` when `blend` is set.
void applyColorAdjust(HLSLTextureSlot& slot, const KUtils::Color& color, const float base[3], float amount,
                      float contrast, float brightness, bool blend);

}  // namespace kldx
