// Animated material values: binding animated plug-in parameters to texture
// slots and material words, the destinations' writes, the recomputation of
// a slot from its animation record, and the per-frame files of image
// sequences.
#include "kldx/materials/material_animation.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "kldx/params/anim_param_registry.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/tables/srgb_to_linear.h"

namespace kldx {

namespace {

using TexSlotAnim = MaterialManager::TexSlotAnim;
using TexAnimField = MaterialManager::TexAnimField;

// Carries animated plug-in values into the material tables. bindAnimatedParam connects a sequence
// to an AnimDst that points into the slot's animation record. When a value arrives, an
// AnimDst::set overload stores it there, and updateTexSlotColor or updateTexSlotTransform
// recomputes the slot from the whole record. Image sequences go another way: updateImageSequences
// resolves each file for a frame and exchanges the texture handles. Changes to the tables raise
// gpuDirty, and releaseAnimation takes the bindings and records down again.
float* texAnimTarget(TexSlotAnim& anim, TexAnimField field) {
  switch (field) {
    case TexAnimField::ColorA:
      return anim.colorA.data();
    case TexAnimField::ColorB:
      return anim.colorB.data();
    case TexAnimField::BaseColor:
      return anim.baseColor.data();
    case TexAnimField::Amount:
      return &anim.amount;
    case TexAnimField::ResultMultiplier:
      return &anim.resultMultiplier;
    case TexAnimField::Brightness:
      return &anim.brightness;
    case TexAnimField::Contrast:
      return &anim.contrast;
    case TexAnimField::ValueColor:
      return anim.valueColor.data();
    case TexAnimField::ValueMultiplier:
      return &anim.valueMultiplier;
    case TexAnimField::UVWTransform:
      return anim.uvwTransform.data();
    case TexAnimField::OffsetU:
      return &anim.offsetU;
    case TexAnimField::OffsetV:
      return &anim.offsetV;
    case TexAnimField::TilingU:
      return &anim.tilingU;
    case TexAnimField::TilingV:
      return &anim.tilingV;
    case TexAnimField::None:
      break;
  }
  return nullptr;
}

}  // namespace

// The steps build on each other in a fixed order: colour space, intensity, inversion, contrast and
// brightness, then the blend with `base`. Swapping two of them changes the result.
void applyColorAdjust(HLSLTextureSlot& slot, const KUtils::Color& color, const float base[3], float amount,
                      float contrast, float brightness, bool blend) {
  float c[3] = {color.r, color.g, color.b};
  switch (slot.flags & HLSLTextureSlot::ColorSpaceMask) {
    case 1:
      for (float& v : c) v = std::pow(v, slot.gamma);
      break;
    case 2: {
      KUtils::Color linear{c[0], c[1], c[2]};
      srgbToLinear(linear);
      c[0] = linear.r, c[1] = linear.g, c[2] = linear.b;
      break;
    }
    default:
      break;
  }
  if (slot.flags & HLSLTextureSlot::UseIntensity) {
    // A plain mean without luminance weights: 0.2, 0.4 and 0.9 give 0.5 in all three channels.
    const float average = (c[0] + c[1] + c[2]) / 3.0f;
    for (float& v : c) v = average;
  }
  if (slot.flags & HLSLTextureSlot::Invert) {
    for (float& v : c) v = 1.0f - v;
  }
  if (slot.flags & HLSLTextureSlot::BrightnessContrast) {
    // Contrast turns about 0.5 and brightness is added after it: 0.7 with contrast 2 and
    // brightness 0.1 gives 1.0. The result is not clamped.
    for (float& v : c) v = (v - 0.5f) * contrast + 0.5f + brightness;
  }
  // With amount 0.25, a base of 1 and a colour of 0 give 0.75. Without `blend`, `base` and
  // `amount` play no part.
  for (int i = 0; i < 3; ++i) slot.color[i] = blend ? (1.0f - amount) * base[i] + amount * c[i] : c[i];
}

void uvScaleFromTransform(HLSLTextureSlot& slot, const KUtils::Transform& transform) {
  const KUtils::Vector rows[3] = {transform.m.c0, transform.m.c1, transform.m.c2};
  // The offsets are written first, as they hold for every return below.
  slot.offsetU = transform.offset.x;
  slot.offsetV = transform.offset.y;
  const bool diagonal = rows[0].y == 0 && rows[0].z == 0 && rows[1].x == 0 && rows[1].z == 0 && rows[2].x == 0 &&
                        rows[2].y == 0;
  // A diagonal matrix gives its scales directly and keeps their signs, so a mirrored axis stays
  // negative. The lengths used further down cannot be negative.
  if (diagonal) {
    slot.scaleU = rows[0].x;
    slot.scaleV = rows[1].y;
    return;
  }
  const auto dot = [](const KUtils::Vector& a, const KUtils::Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const auto minus = [](const KUtils::Vector& a, const KUtils::Vector& b, float s) {
    return KUtils::Vector{a.x - s * b.x, a.y - s * b.y, a.z - s * b.z};
  };
  // A length that vanishes next to its largest component.
  const auto vanishing = [](const KUtils::Vector& v, float length) {
    const float largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    // A length is at least its largest component unless the squares underflow, so this catches
    // zero vectors and ones too small to square in float, before anything is divided by the
    // length.
    return length * 1e18f <= largest || length == 0.0f;
  };
  // Each early return below leaves both scales at 1, so a degenerate matrix does not collapse the
  // texture.
  slot.scaleU = slot.scaleV = 1.0f;
  const float l0 = std::sqrt(dot(rows[0], rows[0]));
  if (vanishing(rows[0], l0)) return;
  const KUtils::Vector e0{rows[0].x / l0, rows[0].y / l0, rows[0].z / l0};
  // Takes away the part of the second vector that runs along the first, so shear does not count as
  // scale: {2,0,0} and {1,3,0} leave {0,3,0}, giving scales 2 and 3.
  const KUtils::Vector r1 = minus(rows[1], e0, dot(rows[1], e0));
  const float l1 = std::sqrt(dot(r1, r1));
  if (vanishing(r1, l1)) return;
  const KUtils::Vector e1{r1.x / l1, r1.y / l1, r1.z / l1};
  // The third vector gives no scale; it is only tested for a direction of its own beside the other
  // two.
  const KUtils::Vector r2 = minus(minus(rows[2], e0, dot(rows[2], e0)), e1, dot(rows[2], e1));
  if (vanishing(r2, std::sqrt(dot(r2, r2)))) return;
  slot.scaleU = l0;
  slot.scaleV = l1;
}

// A destroying delete: `delete` calls this without running the destructor first, so `owner` can
// still be read and the object goes back to its pool instead of the heap.
void MaterialManager::MaterialEx::AnimDst::operator delete(AnimDst* dst, std::destroying_delete_t) {
  dst->owner->manager->animDsts_.release(dst);
}

void MaterialManager::MaterialEx::AnimDst::set(const int32_t& value, void*) {
  for (MaterialSequenceEntry& entry : owner->sequences) {
    // A destination without sequenceField changes nothing, since an integer has no other place to
    // go.
    if (entry.slot != slot || !sequenceField) continue;
    // The member pointer picks the parameter to change. The file itself is resolved later, in
    // updateImageSequences.
    entry.params.*sequenceField = value;
    owner->manager->gpuDirty = true;
    return;
  }
}

void MaterialManager::MaterialEx::AnimDst::set(const float& value, void*) {
  MaterialManager& manager = *owner->manager;
  if (target) {
    // `broadcast` spreads one float over three components, so a float parameter can drive a
    // colour; the target must then have room for three.
    std::fill_n(target, broadcast ? 3 : 1, value);
    // A placement value moves the texture; any other float recolours the
    // slot. Recomputing the placement from a colour's change would put a
    // placement the record does not hold (a Maya repeat, a flipped V) back
    // to the identity.
    if (placement) {
      manager.updateTexSlotTransform(*owner, slot);
    } else {
      manager.updateTexSlotColor(*owner, slot);
    }
    return;
  }
  // Reached only without a target, as for a destination from bindAnimatedCount. Negative ids stand
  // for BRDF entries and have no material word of their own.
  if (!direct || owner->id < 0 || owner->id == kMaterialNoneId) return;
  // The float's bits go into an integer field unchanged: 1.0f is stored as 1065353216, not as 1.
  manager.materialData(owner->id).count = std::bit_cast<int32_t>(value);
  manager.gpuDirty = true;
}

void MaterialManager::MaterialEx::AnimDst::set(const KUtils::Color& value, void*) {
  // The three writes below need a colour target; a pointer to a single float would be overrun.
  if (!target) return;
  target[0] = value.r;
  target[1] = value.g;
  target[2] = value.b;
  owner->manager->updateTexSlotColor(*owner, slot);
}

void MaterialManager::MaterialEx::AnimDst::set(const KUtils::Transform& value, void*) {
  // Twelve floats follow, so this overload must be bound to UVWTransform, the one field with room
  // for them.
  if (!target) return;
  // The matrix's vectors, then the translation, as the walk reads them.
  for (int row = 0; row < 3; ++row) {
    const KUtils::Vector& r = value.m[row];
    target[row * 3] = r.x;
    target[row * 3 + 1] = r.y;
    target[row * 3 + 2] = r.z;
  }
  target[9] = value.offset.x;
  target[10] = value.offset.y;
  target[11] = value.offset.z;
  owner->manager->updateTexSlotTransform(*owner, slot);
}

void MaterialManager::MaterialEx::AnimDst::set(const KUtils::CharString& value, void*) {
  for (MaterialSequenceEntry& entry : owner->sequences) {
    if (entry.slot != slot) continue;
    // Takes effect the next time updateImageSequences resolves the pattern.
    entry.pattern = value;
    owner->manager->gpuDirty = true;
    return;
  }
}

// Does not check `slot`; callers must. The array for all slots is made at once and never resized,
// so destinations can keep pointers into it until releaseAnimation drops it.
MaterialManager::TexSlotAnim& MaterialManager::texSlotAnim(MaterialEx& record, int32_t slot) {
  if (!record.texAnim) record.texAnim = std::make_unique<std::array<TexSlotAnim, BRDFSlot::TextureCount>>();
  return (*record.texAnim)[static_cast<size_t>(slot)];
}

MaterialManager::MaterialEx::AnimDst* MaterialManager::bindDestination(MaterialEx& record,
                                                                       const PluginConversionContext& context,
                                                                       AnimSequenceBase* sequence) {
  MaterialEx::AnimDst* dst = animDsts_.acquire();
  *dst = {};
  // Set after the pooled object was reset. The set overloads and the delete go through this
  // pointer, so the record must stay at its address while bindings exist.
  dst->owner = &record;
  sequence->setDestination(dst);
  context.animation->sequences->add(record.animBindings, sequence);
  // Remembered so that releaseAnimation can return the bindings without a context.
  record.animRegistry = context.animation->sequences;
  return dst;
}

namespace {

// The parameter's animation sequence, when the context binds animation and
// it has two or more keys.
AnimSequenceBase* registerAnimatedMaterialParam(const PluginConversionContext& context,
                                                const KUtils::KeloPlugin* plugin, const char* name,
                                                int32_t valueType) {
  const ShadingAnimContext* anim = context.animation;
  // `anim` is tested before its members are read, and `sequences` and `params` before they are
  // used below. A fixed frame or live-link nodes mean no binding, and the caller keeps its static
  // value.
  if (context.liveLinkNodes || !anim || anim->fixedFrame || !anim->binding.animated || !anim->sequences ||
      !anim->params || !plugin || !name) {
    return nullptr;
  }
  // The registry reads the parameter and never changes the plug-in.
  AnimParamRecord* record = anim->params->registerParam(const_cast<KUtils::KeloPlugin*>(plugin), name,
                                                        *anim->sequences, anim->binding, valueType, nullptr, nullptr,
                                                        -1, -1);
  return record ? record->sequence : nullptr;
}

}  // namespace

void MaterialManager::bindAnimatedParam(MaterialEx& record, const PluginConversionContext& context, int32_t slot,
                                        const KUtils::KeloPlugin* plugin, const char* name, TexAnimField field,
                                        int32_t valueType, AnimBinding binding, bool broadcast,
                                        int32_t ImageSequenceParams::*sequenceField) {
  // texSlotAnim indexes with this slot unchecked.
  if (slot < 0 || slot >= BRDFSlot::TextureCount) return;
  AnimSequenceBase* sequence = registerAnimatedMaterialParam(context, plugin, name, valueType);
  // Leaves before texSlotAnim is called, so a parameter that is not animated allocates no record.
  if (!sequence) return;
  TexSlotAnim& anim = texSlotAnim(record, slot);
  // Once set, updateTexSlotColor rewrites the slot's colour, amount, multiplier, brightness and
  // contrast from the record. The record must therefore also hold the values that are not
  // animated.
  if (binding == AnimBinding::SlotValues) anim.colorAnimated = true;
  if (binding == AnimBinding::Value) anim.valueAnimated = true;
  MaterialEx::AnimDst* dst = bindDestination(record, context, sequence);
  dst->slot = slot;
  // Integers and sequence bindings get no target; they reach the material through sequenceField or
  // the pattern.
  if (valueType != kAnimInt && binding != AnimBinding::Sequence) dst->target = texAnimTarget(anim, field);
  // UVWTransform is not listed, because the Transform overload updates the placement whatever this
  // flag says.
  dst->placement = field == TexAnimField::OffsetU || field == TexAnimField::OffsetV ||
                   field == TexAnimField::TilingU || field == TexAnimField::TilingV;
  dst->sequenceField = sequenceField;
  dst->broadcast = broadcast;
}

void MaterialManager::bindAnimatedCount(MaterialEx& record, const PluginConversionContext& context,
                                        const KUtils::KeloPlugin* plugin, const char* name) {
  AnimSequenceBase* sequence = registerAnimatedMaterialParam(context, plugin, name, kAnimFloat);
  if (!sequence) return;
  MaterialEx::AnimDst* dst = bindDestination(record, context, sequence);
  // Without a target, this flag sends the float overload on to the material word.
  dst->direct = true;
}

void MaterialManager::releaseAnimation(MaterialEx& record) {
  // The bindings go before texAnim is reset, since their destinations point into it.
  if (record.animRegistry) record.animRegistry->releaseList(record.animBindings);
  record.animBindings = nullptr;
  // With both pointers cleared, a second call releases nothing twice.
  record.animRegistry = nullptr;
  record.texAnim.reset();
  record.sequences.clear();
}

void MaterialManager::updateTexSlotColor(MaterialEx& record, int32_t slot) {
  // A negative id is the complement of a BRDF index: -1 is entry 0 and -3 is entry 2. Other ids
  // and NoneId become -1, which the next line turns away.
  const int32_t brdf = record.id == NoneId || record.id >= 0 ? -1 : ~record.id;
  if (brdf >= brdfCount() || brdf < 0 || slot < 0 || slot >= BRDFSlot::TextureCount || !record.texAnim) return;
  const TexSlotAnim& t = (*record.texAnim)[static_cast<size_t>(slot)];
  HLSLBRDFData& data = brdfData(brdf);
  HLSLTextureSlot& s = data.texSlots[slot];
  if (t.colorAnimated) {
    if (t.adjusted) {
      std::array<float, 3> color = t.colorA;
      if (t.averaged) {
        // The mean of the two colours: 0.2 and 0.6 give 0.4.
        for (size_t i = 0; i < 3; ++i) color[i] = (t.colorA[i] + t.colorB[i]) * 0.5f;
      }
      // Always starts from the record, never from the slot's last colour, so repeated updates do
      // not pile up. The flags and gamma are read from the slot itself.
      applyColorAdjust(s, {color[0], color[1], color[2]}, t.baseColor.data(), t.amount, t.contrast, t.brightness,
                       t.blend);
    } else {
      std::copy(t.baseColor.begin(), t.baseColor.end(), s.color);
    }
    // amountZero changes only the amount written to the slot; the blend above has already used the
    // real one.
    s.amount = t.amountZero ? 0.0f : t.amount;
    s.resultMultiplier = t.resultMultiplier;
    s.brightness = t.brightness;
    s.contrast = t.contrast;
  }
  // Value slots are bounded by their own count, so a texture slot beyond it has no value to write.
  if (t.valueAnimated && slot < BRDFSlot::ValueCount) {
    for (size_t i = 0; i < 3; ++i) data.valueSlots[slot].value[i] = t.valueColor[i] * t.valueMultiplier;
  }
  gpuDirty = true;
}

void MaterialManager::updateTexSlotTransform(MaterialEx& record, int32_t slot) {
  const int32_t brdf = record.id == NoneId || record.id >= 0 ? -1 : ~record.id;
  if (brdf >= brdfCount() || brdf < 0 || slot < 0 || slot >= BRDFSlot::TextureCount || !record.texAnim) return;
  const TexSlotAnim& t = (*record.texAnim)[static_cast<size_t>(slot)];
  HLSLTextureSlot& s = brdfData(brdf).texSlots[slot];
  const std::array<float, 12>& m = t.uvwTransform;
  uvScaleFromTransform(s, {{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}}, {m[9], m[10], m[11]}});
  // Must follow uvScaleFromTransform, which overwrites both scales and both offsets.
  s.scaleU *= t.tilingU;
  s.scaleV *= t.tilingV;
  // Tiling scales the offset of the transform too, while the animated offset is added unscaled:
  // tiling 2, offset 0.1 and an animated 0.25 give 0.45.
  s.offsetU = t.tilingU * s.offsetU + t.offsetU;
  // The same as 1 - (tilingV * (1 - s.offsetV) + t.offsetV): V is tiled and shifted from its
  // opposite end. Tiling 1 and offset 0 leave the value alone; tiling 2, animated offset 0.25 and
  // transform offset 0 give -1.25.
  s.offsetV = t.tilingV * s.offsetV - t.tilingV + 1.0f - t.offsetV;
  gpuDirty = true;
}

bool MaterialManager::hasImageSequences(int32_t brdfSlot) const {
  return std::find(sequenceSlots_.begin(), sequenceSlots_.end(), brdfSlot) != sequenceSlots_.end();
}

void MaterialManager::updateImageSequences(int32_t frame) {
  for (const int32_t slot : sequenceSlots_) {
    MaterialEx* record = brdfRecord(slot);
    if (!record || record->id == NoneId) continue;
    for (ShadingGraph* graph : {record->graph, record->graph2, record->bumpGraph}) {
      // Shading graphs update their own textures; the record's sequences are handled below.
      if (graph && graph->updateTextures(record->pathResolver, frame)) gpuDirty = true;
    }
    // A texture of both frames keeps a reference throughout.
    std::vector<TextureHandle> previous = std::move(record->extraTextures);
    // A moved-from vector has no promised content, so it is cleared before new handles go in.
    record->extraTextures.clear();
    HLSLBRDFData& data = brdfData(slot);
    for (SequenceEntry& entry : record->sequences) {
      // Used by sequenceFrameOf only while frameNumber is INT_MIN; a set frameNumber holds the
      // sequence at one frame.
      entry.params.frame = frame;
      const SequenceFileInfo info = resolveSequenceFilePath(record->pathResolver, entry.pattern.ptr(), entry.params);
      TextureHandle handle;
      if (textures_ && info.path.length() > 0) {
        handle = textures_->addTextureFromFile(info.path.ptr(), record->pathResolver, entry.colorInfo,
                                               entry.hasOptions ? &entry.options : nullptr);
      }
      // An empty path or a failed load gives -1, so the slot does not go on showing the previous
      // frame.
      const int32_t index = handle.empty() ? -1 : handle.index;
      // The GPU data is marked dirty only when the index changes, so a frame with the same file
      // costs no upload.
      if (data.texSlots[entry.slot].texture != index) {
        data.texSlots[entry.slot].texture = index;
        gpuDirty = true;
      }
      if (handle.empty()) continue;
      // A handle may come with a different usage state than the record's. The count is corrected
      // once and noted in the handle, so the two stay in step.
      if (record->inUse != handle.countsAsUsed) {
        handle.manager->addUsage(handle.index, record->inUse ? 1 : -1);
        handle.countsAsUsed = record->inUse;
      }
      record->extraTextures.push_back(handle);
    }
    // Every former handle is let go here, so a texture kept in extraTextures by other code would
    // lose its reference at the next frame.
    for (const TextureHandle& handle : previous) handle.release();
  }
}

}  // namespace kldx
