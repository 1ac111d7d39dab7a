// Animation destinations of shading-graph inputs and the binding of an
// animated parameter to the input it feeds.
#include "kldx/shading/shading_graph_anim.h"


#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {

// Looked up again for each value instead of being stored, because adding a constant can reallocate
// the vector and move its elements. A texture input with source -3 writes constant 2; one fed by a
// node has no constant to write and yields null.
float* ShadingGraphAnimDst::target() {
  if (!isTextureValue(input_->type)) return input_->floats.data();
  if (input_->source >= 0 || input_->source == kNoSource) return nullptr;
  std::vector<std::array<float, 4>>& constants = node_->graph->constants;
  const auto index = static_cast<size_t>(~input_->source);
  return index < constants.size() ? constants[index].data() : nullptr;
}

// A destroying delete runs without a destructor call first, so the node pointer can still be read
// to find the pool. The destination must therefore have been bound to a node before it is let go.
void ShadingGraphAnimDst::operator delete(ShadingGraphAnimDst* dst, std::destroying_delete_t) {
  dst->node_->graph->animDsts.release(dst);
}

void ShadingGraphAnimDst::changed() {
  node_->dirty = true;
  node_->graph->markDirty();
}

void ShadingGraphAnimDst::set(const int32_t& value, void*) {
  if (input_) {
    // A Bool input stores exactly 0 or 1, so a value of 5 becomes 1, while an Int input keeps the
    // 5.
    input_->intValue = input_->type == ShadingValueType::Bool ? (value != 0 ? 1 : 0) : value;
  } else if (field_) {
    node_->sequence.*field_ = value;
  }
  changed();
}

void ShadingGraphAnimDst::set(const float& value, void*) {
  // When a node feeds the input nothing is written, yet the node and graph are still marked for
  // the next upload.
  if (float* out = input_ ? target() : nullptr) out[0] = value;
  changed();
}

void ShadingGraphAnimDst::set(const KUtils::Vector& value, void*) {
  if (float* out = input_ ? target() : nullptr) storeInputFloats(out, value);
  changed();
}

void ShadingGraphAnimDst::set(const KUtils::Color& value, void*) {
  // No constant lookup is needed: texture inputs are bound with the alpha colour type, so this
  // type reaches plain colour inputs, which hold their own floats.
  if (input_) storeInputFloats(input_->floats.data(), value);
  changed();
}

void ShadingGraphAnimDst::set(const KUtils::AColor& value, void*) {
  if (float* out = input_ ? target() : nullptr) {
    storeInputFloats(out, value.color);
    // The alpha follows the three colour floats, as the fourth component of the constant or value.
    out[3] = value.alpha;
  }
  changed();
}

void ShadingGraphAnimDst::set(const KUtils::Matrix& value, void*) {
  if (input_) storeInputFloats(input_->floats.data(), value);
  changed();
}

void ShadingGraphAnimDst::set(const KUtils::Transform& value, void*) {
  if (input_) {
    storeInputFloats(input_->floats.data(), value.m);
    // The matrix fills floats 0 to 8 and the offset floats 9 to 11, the layout in which transform
    // inputs are read back.
    storeInputFloats(input_->floats.data() + 9, value.offset);
  }
  changed();
}

void ShadingGraphAnimDst::set(const KUtils::CharString& value, void*) {
  // A null string is stored as an empty file name, since comparing or assigning a null pointer
  // would be undefined.
  const char* text = value.ptr() ? value.ptr() : "";
  if (node_->bitmapFile != text) node_->bitmapFile = text;
  changed();
}

void ShadingGraphAnimDst::set(const KUtils::SharedArray<float>& value, void*) {
  if (input_) {
    // The values are copied out of the shared array, and the count is set along with them so that
    // both describe the same list.
    input_->listFloats.assign(value.data(), value.data() + value.count());
    input_->count = value.count();
  }
  changed();
}

namespace {

// The sequence value type an input of `type` is animated with; -1 for the
// lists that are never bound.
int32_t animValueTypeOf(ShadingValueType type) {
  // Texture inputs share the type of their plain form, except that a colour texture takes a colour
  // with alpha because its constant has four components.
  switch (type) {
    case ShadingValueType::Int:
    case ShadingValueType::Bool:
      return kAnimInt;
    case ShadingValueType::Float:
    case ShadingValueType::FloatTexture:
      return kAnimFloat;
    case ShadingValueType::Vector:
    case ShadingValueType::VectorTexture:
      return kAnimVector;
    case ShadingValueType::Color:
      return kAnimColor;
    case ShadingValueType::AColor:
    case ShadingValueType::ColorTexture:
      return kAnimAColor;
    case ShadingValueType::Matrix:
      return kAnimMatrix;
    case ShadingValueType::Transform:
      return kAnimTransform;
    case ShadingValueType::FloatList:
      return kAnimFloatArray;
    default:
      return -1;
  }
}

}  // namespace

// Leaves the input at its converted value unless every condition for animation holds: a context
// with animation switched on, both registries, a plug-in, no fixed frame source, a type that can
// be animated, and a sequence for the parameter.
void ShadingNode::bindAnimatedInput(int32_t inputIndex, const RendererPlugin* plugin, int32_t paramIndex,
                                    ShadingConversionContext& context, int32_t element) {
  const ShadingAnimContext* anim = context.anim;
  if (!anim || anim->fixedFrame || !anim->binding.animated || !anim->sequences || !anim->params || !plugin) return;
  ShadingNodeInput& input = inputs[static_cast<size_t>(inputIndex)];
  const int32_t valueType = animValueTypeOf(input.type);
  if (valueType < 0) return;
  // The registry reads the parameter and never changes the plug-in.
  AnimParamRecord* record = anim->params->registerParam(const_cast<RendererPlugin*>(plugin), nullptr,
                                                        *anim->sequences, anim->binding, valueType, nullptr, nullptr,
                                                        paramIndex, -1);
  if (!record || !record->sequence) return;
  record->state = element;
  input.isAnimated = true;
  ShadingGraphAnimDst* dst = graph->animDsts.acquire();
  // The destination keeps the address of this input, so the node's inputs must not move while the
  // sequence is bound. Binding comes before the sequence receives the destination, because both
  // writing a value and deleting the destination go through the node pointer.
  dst->bind(&input, this);
  record->sequence->setDestination(dst);
  // Listing the sequence with the graph lets the destructor release it before the nodes it writes
  // into are gone.
  graph->addAnimSequence(*anim->sequences, record->sequence);
}

}  // namespace kldx
