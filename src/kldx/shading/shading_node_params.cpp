// A node's inputs read from its plug-in's parameters: plain values, lists,
// textures that become nodes or constants of the graph, and texture lists.
#include <kelo/parameter.h>

#include <cstring>

#include "kldx/material_records/uv_channel_set.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {

namespace {

// Asked of a texture slot whose value is read as a colour.
constexpr uint64_t kUsableTextureInterfaceId = 0x780B88A9;

std::array<float, 4> toArray(const KUtils::AColor& c) { return {c.color.r, c.color.g, c.color.b, c.alpha}; }

// Null for a missing plug-in, a missing list or a negative index, so callers have one pointer to
// test.
KUtils::KeloPluginParameter* paramOf(const RendererPlugin* plugin, int32_t index) {
  KUtils::KeloParameterList* list = plugin ? plugin->getParameterList() : nullptr;
  return list && index >= 0 ? list->getParam(index) : nullptr;
}

// Restores the depth of non-main texture inputs when a conversion ends.
class NonMainScope {
 public:
  // counted_ remembers the choice, so the destructor undoes exactly what was done here, on every
  // way out of the scope.
  NonMainScope(ShadingConversionContext& context, bool isMain) : context_(context), counted_(!isMain) {
    if (counted_) ++context_.nonMainDepth;
  }
  ~NonMainScope() {
    if (counted_) --context_.nonMainDepth;
  }
  // A copy would lower the depth twice for one increase.
  NonMainScope(const NonMainScope&) = delete;
  NonMainScope& operator=(const NonMainScope&) = delete;

 private:
  ShadingConversionContext& context_;
  bool counted_;
};

// The inputs that receive a node's UV channel index, with how it is read.
struct UVChannelInput {
  const char* type;
  const char* input;
  bool center;
  bool skipParameter;
};
// One type may have several rows; readPluginParams applies each that matches, so TexBerconTile
// gets three channels.
constexpr UVChannelInput kUVChannelInputs[] = {
    {"TexBerconTile", "uv_channel_local_idx", false, false},
    {"TexBerconTile", "center_channel_local_idx", true, false},
    {"TexBerconTile", "id_channel_local_idx", false, true},
    {"TexMeshVertexColorChannel", "uv_set_local_idx", false, false},
    {"TexMultiX", "berconID_channel_local_idx", false, false},
    {"TexUserColor", "uv_set_local_idx", false, false},
    {"UVWGenBercon", "uv_set_local_idx", false, false},
    {"UVWGenChannel", "uv_set_local_idx", false, false},
    {"UVWGenMayaPlace2dTexture", "uv_set_local_idx", false, false},
};

}  // namespace

// Fills one input from one parameter, as the input's declared type asks. Plain values go to
// intValue or floats, textures to a source or a sub-graph, and lists to arrays with a count. The
// element argument picks one entry of an array parameter; the list cases read every entry instead.
void ShadingNode::setInputFromParam(int32_t inputIndex, const RendererPlugin* plugin, int32_t paramIndex,
                                    ShadingConversionContext& context, int32_t element) {
  const ShadingNodeInputDesc& desc = type->inputs[static_cast<size_t>(inputIndex)];
  ShadingNodeInput& input = inputs[static_cast<size_t>(inputIndex)];
  KUtils::KeloPluginParameter* param = paramOf(plugin, paramIndex);
  // This only says that the parameter exists; a single texture kept as a source replaces it below
  // with a test of whether the parameter is usable.
  input.isSet = param != nullptr;
  MtlxUnwrapContext* mtlx = context.converter ? context.converter->mtlxContext : nullptr;

  switch (desc.type) {
    case ShadingValueType::Int:
      input.intValue = readIntParam(plugin, paramIndex, element, 0.0);
      break;
    case ShadingValueType::Bool:
      // Any nonzero integer is stored as 1, so -3 becomes 1 too.
      input.intValue = readIntParam(plugin, paramIndex, element, 0.0) != 0 ? 1 : 0;
      break;
    case ShadingValueType::Float:
      input.floats[0] = readFloatParam(plugin, paramIndex, element, 0.0);
      break;
    case ShadingValueType::Color:
      storeInputFloats(input.floats.data(), readColorParam(plugin, paramIndex, element, 0.0));
      break;
    case ShadingValueType::Vector:
      storeInputFloats(input.floats.data(), readVectorParam(plugin, paramIndex, element, 0.0));
      break;
    case ShadingValueType::AColor: {
      const std::array<float, 4> value = toArray(readAColorParam(plugin, paramIndex, element, 0.0));
      std::copy(value.begin(), value.end(), input.floats.begin());
      break;
    }
    case ShadingValueType::Matrix:
      storeInputFloats(input.floats.data(), readMatrixParam(plugin, paramIndex, element, 0.0));
      break;
    case ShadingValueType::Transform: {
      const KUtils::Transform t = readTransformParam(plugin, paramIndex, nullptr, element, 0.0);
      storeInputFloats(input.floats.data(), t.m);
      // Nine matrix floats come first, then the offset from float 9 on, the layout
      // uvwGenChannelPrepare relies on when it indexes uvw_transform.
      storeInputFloats(input.floats.data() + 9, t.offset);
      break;
    }
    case ShadingValueType::FloatTexture:
    case ShadingValueType::VectorTexture:
    case ShadingValueType::ColorTexture: {
      // Opened before the connected plug-in is converted, so that conversions nested inside see
      // the raised depth; it ends with the case, also on the early break.
      const NonMainScope scope(context, desc.isMainInput);
      if (desc.isSubgraph) {
        input.subgraph = param ? graph->getParamSubgraph(plugin, paramIndex, static_cast<ShadingOutputType>(desc.type),
                                                         context, element)
                               : nullptr;
        // The input refers to a sub-graph or to a source, not both, so the source is cleared.
        // isSet keeps its first value here, since the usability test below is skipped.
        input.source = kNoSource;
        break;
      }
      const char* outputName = nullptr;
      RendererPlugin* connected = readPluginParamByIndex(plugin, paramIndex, element, &outputName, mtlx);
      ShadingNode* node =
          graph->addPluginNode(connected, outputName, static_cast<ShadingOutputType>(desc.type), false, context);
      if (node) {
        // A node is preferred; without one, the parameter's own value becomes a constant of the
        // matching kind, so each path stores a source.
        input.source = node->index;
      } else if (desc.type == ShadingValueType::FloatTexture) {
        input.source = graph->addConstantFloat(readFloatParam(plugin, paramIndex, element, 0.0));
      } else if (desc.type == ShadingValueType::VectorTexture) {
        const KUtils::Vector v = readVectorParam(plugin, paramIndex, element, 0.0);
        input.source = graph->addConstantVector({v.x, v.y, v.z});
      } else {
        input.source = graph->addConstantAColor(toArray(readAColorParam(plugin, paramIndex, element, 0.0)));
      }
      // Replaces the earlier flag, as a parameter that exists may still not be usable. The test is
      // made for constants as well as for nodes.
      input.isSet = isParamUsable(plugin, paramIndex, desc.type == ShadingValueType::ColorTexture,
                                  kUsableTextureInterfaceId, element);
      break;
    }
    case ShadingValueType::IntList:
    case ShadingValueType::FloatList:
    case ShadingValueType::ColorList:
    case ShadingValueType::VectorList: {
      // Emptied first so that a second read does not append to the first, and a missing parameter
      // leaves an empty list.
      input.ints.clear();
      input.listFloats.clear();
      input.count = 0;
      if (!param) break;
      const int32_t width = desc.type == ShadingValueType::IntList || desc.type == ShadingValueType::FloatList ? 1 : 3;
      // The whole array when the parameter gives one, else element by
      // element; a single value (count -1) is a list of one.
      bool whole = false;
      if (desc.type == ShadingValueType::IntList) {
        const KUtils::SharedArray<int> array = param->getIntList(0.0);
        input.ints.assign(array.data(), array.data() + array.count());
        // The pointer is tested, not the count: an empty array that has storage counts as given,
        // and only a null one leads to the element loop below.
        whole = array.data() != nullptr;
      } else if (desc.type == ShadingValueType::FloatList) {
        const KUtils::SharedArray<float> array = param->getFloatList(0.0);
        input.listFloats.assign(array.data(), array.data() + array.count());
        whole = array.data() != nullptr;
      } else if (desc.type == ShadingValueType::ColorList) {
        const KUtils::SharedArray<KUtils::Color> array = param->getColorList(0.0);
        for (int32_t i = 0; i < array.count(); ++i) {
          input.listFloats.insert(input.listFloats.end(), {array[i].r, array[i].g, array[i].b});
        }
        whole = array.data() != nullptr;
      } else {
        const KUtils::SharedArray<KUtils::Vector> array = param->getVectorList(0.0);
        for (int32_t i = 0; i < array.count(); ++i) {
          input.listFloats.insert(input.listFloats.end(), {array[i].x, array[i].y, array[i].z});
        }
        whole = array.data() != nullptr;
      }
      if (!whole) {
        int32_t n = param->getCount(0.0);
        if (n == -1) n = 1;
        for (int32_t i = 0; i < n; ++i) {
          if (desc.type == ShadingValueType::IntList) {
            input.ints.push_back(param->getInt(i, 0.0));
          } else if (desc.type == ShadingValueType::FloatList) {
            input.listFloats.push_back(param->getFloat(i, 0.0));
          } else if (desc.type == ShadingValueType::ColorList) {
            const KUtils::Color c = param->getColor(i, 0.0);
            input.listFloats.insert(input.listFloats.end(), {c.r, c.g, c.b});
          } else {
            const KUtils::Vector v = param->getVector(i, 0.0);
            input.listFloats.insert(input.listFloats.end(), {v.x, v.y, v.z});
          }
        }
      }
      // Colours and vectors are stored flat, three floats each, so two colours give 6 / 3 = 2
      // entries.
      input.count = static_cast<int32_t>(desc.type == ShadingValueType::IntList
                                             ? input.ints.size()
                                             : input.listFloats.size() / static_cast<size_t>(width));
      break;
    }
    case ShadingValueType::FloatTextureList:
    case ShadingValueType::ColorTextureList: {
      const NonMainScope scope(context, desc.isMainInput);
      if (!param) break;
      const bool isFloat = desc.type == ShadingValueType::FloatTextureList;
      const auto elementType = isFloat ? ShadingOutputType::Float : ShadingOutputType::Color;
      // Clamped to 0, so a count of -1, which the plain lists above take as one value, gives no
      // items here.
      const int32_t n = std::max(param->getCount(0.0), 0);
      std::vector<ShadingTextureItem> items;
      for (int32_t i = 0; i < n; ++i) {
        const char* outputName = nullptr;
        PluginBase* object = param->getObject(i, 0.0, &outputName);
        RendererPlugin* connected = rendererPluginOf(object);
        // Unwrapping can change both the plug-in and the output name, so it comes before either is
        // used.
        if (connected && mtlx) connected = unwrapMtlxWrapperPlugin(connected, *mtlx, &outputName);
        if (desc.isSubgraph) {
          items.push_back({graph->getPluginSubgraph(connected, outputName, elementType, context), kNoSource, true});
        } else if (ShadingNode* node = graph->addPluginNode(connected, outputName, elementType, false, context)) {
          items.push_back({nullptr, node->index, true});
        } else {
          // Without a node, entry i's own value becomes the constant, so each entry yields exactly
          // one item and positions match the parameter's.
          const int32_t constant = isFloat
                                       ? graph->addConstantFloat(readFloatParam(plugin, paramIndex, i, 0.0))
                                       : graph->addConstantAColor(toArray(readAColorParam(plugin, paramIndex, i, 0.0)));
          const uint64_t interface = isFloat ? KUtils::kTextureFloatInterfaceId : KUtils::kTextureInterfaceId;
          // The last field is true only when the object offers the texture interface of the wanted
          // kind; a missing object gives false, yet the item keeps its constant.
          items.push_back({nullptr, constant, object && object->getInterface(interface) != nullptr});
        }
      }
      input.items = std::move(items);
      input.count = n;
      break;
    }
  }
  // Comes after the switch, when the input already holds its value; a missing parameter has
  // nothing to bind.
  if (param) bindAnimatedInput(inputIndex, plugin, paramIndex, context, element);
}

// False means that nothing was changed. True means only that the input was found and passed on:
// the parameter may still be missing, which shows in isSet.
bool ShadingNode::setInputByName(const char* name, const RendererPlugin* plugin, int32_t paramIndex,
                                 ShadingConversionContext& context, int32_t element) {
  if (!plugin || !name || paramIndex < 0) return false;
  const int32_t input = type->findInput(name);
  if (input < 0) return false;
  setInputFromParam(input, plugin, paramIndex, context, element);
  return true;
}

// Goes through every input first and then applies what depends on the type, so the later steps can
// replace values read by the loop.
void ShadingNode::readPluginParams(const RendererPlugin* plugin, ShadingConversionContext& context) {
  if (!plugin) return;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int32_t paramIndex = type->inputs[i].paramIndex;
    if (paramIndex < 0) {
      // With no parameter to look for, the input counts as set and its value is left alone.
      inputs[i].isSet = true;
    } else {
      setInputFromParam(static_cast<int32_t>(i), plugin, paramIndex, context, 0);
    }
  }
  if (std::strcmp(type->name, "TexBitmap") == 0) readBitmapParams(plugin, context);
  const bool mark = context.forBump || context.isNormalMap;
  const int32_t defaultChannel = context.converter ? context.converter->defaultUVChannel : 0;
  // Runs after the loop so that the resolved channel replaces whatever was stored there. It does
  // not stop at the first match, as a type may have several rows; a row whose input the node lacks
  // is skipped.
  for (const UVChannelInput& entry : kUVChannelInputs) {
    if (std::strcmp(entry.type, type->name) != 0) continue;
    if (ShadingNodeInput* input = findInput(entry.input)) {
      input->intValue = resolveUVChannel(context.uvChannels, plugin, defaultChannel, mark,
                                                          entry.center, entry.skipParameter);
    }
  }
  if (std::strcmp(type->name, "TexBerconTile") == 0) {
    pattern = readStringParam(plugin, findParamIndex(plugin, "pattern"), 0, 0.0);
  }
  // Added with OR, so other flags stay.
  if (std::strcmp(type->name, "TexWater") == 0) flags |= kTimeDependent;
  if (std::strcmp(type->name, "SklShaderOceanTex") == 0) flags |= kReadsFrameTime;
}

}  // namespace kldx
