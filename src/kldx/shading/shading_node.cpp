/*
 * Builds a node's inputs from its type's input table, picks the output its consumers read, and
 * writes the filled node as one block of 32-bit words. The inputs stand in the table's order, so
 * one index serves both the value and its description. Writing takes two passes: the first adds up
 * the block's length and the offsets of the list data, the second fills the block. Result slots
 * and the stream positions of sub-graphs must be known by then, as the words refer to them.
 */
#include "kldx/shading/shading_node.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

// Compared with type->index in selectOutput, so it must follow that type's place among the node
// types.
constexpr int32_t kSamplerTypeIndex = 121;

// The stream holds integer words, so a float goes in by its bit pattern: 1.0f becomes 0x3f800000.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// Words of a 3x3 matrix stored as columns, written row by row.
void writeRows(uint32_t* out, const float* columns) {
  // Row 0, column 1 lands in out[1] and comes from columns[3], the first float of the second
  // column.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) out[row * 3 + column] = bits(columns[column * 3 + row]);
  }
}

// The floats a constant takes when written in place of a slot. A colour takes four, which is why
// elements of a colour texture list are 16 bytes wide in serialize.
int32_t constantWords(ShadingValueType type) {
  switch (type) {
    case ShadingValueType::FloatTexture:
    case ShadingValueType::FloatTextureList:
      return 1;
    case ShadingValueType::VectorTexture:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

void storeInputFloats(float* out, const KUtils::Vector& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// Leaves out[3] alone, so an AColor input keeps the alpha of 1 its constructor gave it.
void storeInputFloats(float* out, const KUtils::Color& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
}

void storeInputFloats(float* out, const KUtils::Matrix& m) {
  storeInputFloats(out, m.c0);
  storeInputFloats(out + 3, m.c1);
  storeInputFloats(out + 6, m.c2);
}

// Colours with alpha start opaque and matrices as the identity, whose diagonal is at 0, 4 and 8. A
// Transform's offset in floats 9 to 11 stays zero.
ShadingNodeInput::ShadingNodeInput(ShadingValueType valueType) : type(valueType) {
  switch (type) {
    case ShadingValueType::AColor:
      floats[3] = 1.0f;
      break;
    case ShadingValueType::Matrix:
    case ShadingValueType::Transform:
      floats[0] = floats[4] = floats[8] = 1.0f;
      break;
    default:
      break;
  }
}

bool ShadingNodeInput::isUnconnected() const {
  // Constants are stored as ~index, so constant 0 is -1 and a negative source means a constant.
  // kNoSource is INT_MAX and does not pass this test. An empty texture list does.
  if (isTextureValue(type)) return source < 0;
  if (isTextureList(type)) {
    return std::all_of(items.begin(), items.end(), [](const ShadingTextureItem& item) { return item.source < 0; });
  }
  return true;
}

ShadingNode::ShadingNode(ShadingGraph* owner, const ShadingNodeType* nodeType, int32_t position)
    : graph(owner), type(nodeType), index(position) {
  inputs.reserve(type->inputs.size());
  for (const ShadingNodeInputDesc& desc : type->inputs) inputs.emplace_back(desc.type);
}

// With a name, `outputType` plays no part in the match. A failed search can't be told from a match
// at 0, and the type must have at least one output, since entry 0 is read then.
ShadingOutputType ShadingNode::findOutput(const char* name, ShadingOutputType outputType, int32_t& found) const {
  found = 0;
  for (int32_t i = 0; i < type->outputCount; ++i) {
    const ShadingNodeOutputDesc& output = type->outputs[i];
    const bool match =
        name && *name ? std::strcmp(output.name, name) == 0 : *output.name == '\0' && output.type == outputType;
    if (match) {
      found = i;
      break;
    }
  }
  return type->outputs[found].type;
}

void ShadingNode::selectOutput(const char* name, ShadingOutputType outputType) {
  int32_t found = 0;
  findOutput(name, outputType, found);
  outputId = type->outputs[found].outputId;
  resultSize = type->outputs[found].size;
  if (type->index == kSamplerTypeIndex && name && std::strcmp(name, "frame_time") == 0) flags |= kReadsFrameTime;
}

ShadingNodeInput* ShadingNode::findInput(const char* name) {
  const int32_t i = type->findInput(name);
  return i < 0 ? nullptr : &inputs[static_cast<size_t>(i)];
}

const ShadingNodeInput* ShadingNode::findInput(const char* name) const {
  return const_cast<ShadingNode*>(this)->findInput(name);
}

// The local `flags` hides the member: what the callback reports goes to the caller and leaves the
// node's own flags as they were.
int32_t ShadingNode::prepare(float time) {
  int32_t flags = 0;
  if (!type->callbacks.prepare) return flags;
  // The node gives up ownership for the length of the call, so customData is null while the
  // callback runs; the pointer held in `custom` afterwards is owned again.
  ShadingNodeCustomDataBase* custom = customData.release();
  type->callbacks.prepare(*graph, *this, inputs.data(), outputId, flags, custom, time,
                          graph->manager()->threadManager());
  customData.reset(custom);
  return flags;
}

void ShadingNode::serialize(KUtils::Table<uint32_t>& stream) {
  // The variable part: per list, the texture lists' mask words, then the
  // elements.
  std::vector<int32_t> maskOffsets(inputs.size()), elementOffsets(inputs.size());
  int32_t length = type->dataWords;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const ShadingNodeInputDesc& desc = type->inputs[i];
    // Relies on the enum's order: list types start at IntList, and the types before it have no
    // variable part.
    if (desc.type < ShadingValueType::IntList) continue;
    const int32_t count = inputs[i].count;
    if (isTextureList(desc.type)) {
      maskOffsets[i] = length;
      // One bit per element, rounded up to whole words: 33 elements take two.
      length += (count + 31) / 32;
    }
    elementOffsets[i] = length;
    // An element must have room for a slot or a whole four-float constant. The stride of the write
    // loop below has to agree with this width.
    const int32_t bytes = desc.type == ShadingValueType::ColorTextureList && !desc.isSubgraph
                              ? 16
                              : elementBytes(desc.type, desc.isSubgraph);
    length += count * bytes / 4;
  }

  const int32_t start = stream.count();
  stream.setCount(start + length);
  // Taken after setCount, since growing the table may move its storage. The zeroing that follows
  // matters: mark words are built with |=, and skipped values must read as zero.
  uint32_t* block = stream.data() + start;
  std::memset(block, 0, static_cast<size_t>(length) * 4);
  streamEnd = start + length;

  block[0] = static_cast<uint32_t>(type->index);
  block[1] = static_cast<uint32_t>(length);
  block[2] = static_cast<uint32_t>(resultSlot);
  if (type->outputCount > 1) block[3] = static_cast<uint32_t>(outputId);
  if (type->hasOutputSizes) block[4] = static_cast<uint32_t>(resultSize);
  if (type->hasSubgraphInputs) block[5] = static_cast<uint32_t>(graph->ownResultWords);

  const std::vector<std::unique_ptr<ShadingNode>>& nodes = graph->nodes;
  const auto slotOf = [&](int32_t source) {
    return static_cast<uint32_t>(nodes[static_cast<size_t>(source)]->resultSlot);
  };
  // A null sub-graph, or one without a single output, gives 0xffffffff. The graph writes its
  // sub-graphs before its nodes, so streamStart is already current.
  const auto subgraphWord = [](const ShadingGraph* subgraph) {
    return static_cast<uint32_t>(subgraph && subgraph->singleOutput ? subgraph->streamStart : -1);
  };
  // A constant's floats; an input still without source reads as zero.
  const auto writeConstant = [&](uint32_t* out, int32_t source, int32_t words) {
    if (source >= 0 || source == kNoSource) return;
    const std::array<float, 4>& value = graph->constants[static_cast<size_t>(~source)];
    for (int32_t w = 0; w < words; ++w) out[w] = bits(value[static_cast<size_t>(w)]);
  };

  for (size_t i = 0; i < inputs.size(); ++i) {
    const ShadingNodeInputDesc& desc = type->inputs[i];
    const ShadingNodeInput& input = inputs[i];
    uint32_t* value = block + desc.offset;
    // Word 0 holds the type's index, so a setWord of 0 can stand for an input without a mark.
    if (input.isSet && desc.setWord > 0) block[desc.setWord] |= desc.setBit;
    switch (desc.type) {
      case ShadingValueType::Int:
        value[0] = static_cast<uint32_t>(input.intValue);
        break;
      case ShadingValueType::Bool:
        value[0] = input.intValue != 0 ? 1 : 0;
        break;
      case ShadingValueType::Float:
      case ShadingValueType::Color:
      case ShadingValueType::Vector:
      case ShadingValueType::AColor:
        for (int32_t w = 0; w < valueWords(desc.type, false); ++w)
          value[w] = bits(input.floats[static_cast<size_t>(w)]);
        break;
      case ShadingValueType::Matrix:
        writeRows(value, input.floats.data());
        break;
      case ShadingValueType::Transform:
        writeRows(value, input.floats.data());
        for (int w = 0; w < 3; ++w) value[9 + w] = bits(input.floats[static_cast<size_t>(9 + w)]);
        break;
      case ShadingValueType::FloatTexture:
      case ShadingValueType::VectorTexture:
      case ShadingValueType::ColorTexture:
        if (desc.isSubgraph) {
          value[0] = subgraphWord(input.subgraph);
        } else if (input.source >= 0 && input.source != kNoSource) {
          value[0] = slotOf(input.source);
          // A slot and a constant share the same word; this bit tells them apart.
          if (desc.connectedWord > 0) block[desc.connectedWord] |= desc.connectedBit;
        } else {
          writeConstant(value, input.source, constantWords(desc.type));
        }
        break;
      case ShadingValueType::IntList:
      case ShadingValueType::FloatList:
      case ShadingValueType::ColorList:
      case ShadingValueType::VectorList: {
        // The reserved room follows `count`, not the arrays' sizes. Offsets count words from the
        // start of the block.
        value[0] = static_cast<uint32_t>(input.count);
        value[1] = static_cast<uint32_t>(elementOffsets[i]);
        uint32_t* elements = block + elementOffsets[i];
        // Elements the arrays lack read as zero.
        if (desc.type == ShadingValueType::IntList) {
          const size_t count = std::min(static_cast<size_t>(std::max(input.count, 0)), input.ints.size());
          if (count > 0) std::memcpy(elements, input.ints.data(), count * 4);
        } else {
          const size_t width = desc.type == ShadingValueType::FloatList ? 1 : 3;
          // Two colours need 6 floats; with 5 in the array, 5 are copied and the last stays zero.
          // A negative count is raised to 0 first, as the cast would make it huge.
          const size_t count = std::min(static_cast<size_t>(std::max(input.count, 0)) * width, input.listFloats.size());
          if (count > 0) std::memcpy(elements, input.listFloats.data(), count * 4);
        }
        break;
      }
      case ShadingValueType::FloatTextureList:
      case ShadingValueType::ColorTextureList: {
        value[0] = static_cast<uint32_t>(input.count);
        value[1] = static_cast<uint32_t>(elementOffsets[i]);
        value[2] = static_cast<uint32_t>(maskOffsets[i]);
        const int32_t stride = desc.type == ShadingValueType::ColorTextureList && !desc.isSubgraph ? 4 : 1;
        for (int32_t item = 0; item < std::min(input.count, static_cast<int32_t>(input.items.size())); ++item) {
          const ShadingTextureItem& entry = input.items[static_cast<size_t>(item)];
          uint32_t* element = block + elementOffsets[i] + item * stride;
          if (desc.isSubgraph) {
            element[0] = subgraphWord(entry.subgraph);
          } else if (entry.source >= 0 && entry.source != kNoSource) {
            element[0] = slotOf(entry.source);
            // Item 37 sets bit 5 of the list's second mask word.
            block[maskOffsets[i] + item / 32] |= 1u << (item % 32);
          } else {
            writeConstant(element, entry.source, constantWords(desc.type));
          }
        }
        break;
      }
    }
  }
  // A texture reads a valid-uvw mark after its uvwgen's uvw only with this
  // bit of the uvwgen's flag word: a source of three words writes none, and
  // the word after its uvw is another result's. The top bit, as the word's
  // others mark connected inputs.
  constexpr uint32_t kUvwHasValidMark = 1u << 31;
  if (const int32_t uvwgen = type->findInput("uvwgen"); uvwgen >= 0) {
    const ShadingNodeInputDesc& desc = type->inputs[static_cast<size_t>(uvwgen)];
    const int32_t source = inputs[static_cast<size_t>(uvwgen)].source;
    if (desc.connectedWord > 0 && source >= 0 && source != kNoSource &&
        nodes[static_cast<size_t>(source)]->resultSize >= 4) {
      block[desc.connectedWord] |= kUvwHasValidMark;
    }
  }
}

}  // namespace kldx
