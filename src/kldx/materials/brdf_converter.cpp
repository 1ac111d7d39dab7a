// The BRDF converter's inputs in their constant forms: what a parameter
// without a connected texture contributes to the value and texture slots.
#include "kldx/materials/brdf_converter.h"

#include <kelo/parameter.h>

#include <algorithm>
#include <cmath>

#include "kldx/params/anim_param_registry.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/param_readers.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kldx/shading/shading_node_type.h"

namespace kldx {

namespace {

// Texture slot of each entry, and the strength slot of entries 0-2.
int firstTextureSlot(int entry) { return entry < 3 ? 2 * entry : entry + 3; }
// Entries 0, 1 and 2 own the slot pairs 0/1, 2/3 and 4/5; later entries have a single slot, so
// entry 3 lands on 6 and entry 12 on 15. The -1 says that an entry has no strength slot.
int secondTextureSlot(int entry) { return entry < 3 ? 2 * entry + 1 : -1; }

int indexOf(const RendererPlugin* plugin, const char* name) { return findParamIndex(plugin, name); }

KUtils::Color readColor(const RendererPlugin* plugin, const char* name) {
  return readColorParam(plugin, indexOf(plugin, name), 0, 0.0);
}
KUtils::Color times(const KUtils::Color& a, const KUtils::Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
KUtils::Color scaled(const KUtils::Color& a, float s) { return {a.r * s, a.g * s, a.b * s}; }
KUtils::Color plus(const KUtils::Color& a, const KUtils::Color& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// Goes by the declared type, not by what is connected. A parameter without a definition counts as
// a colour.
bool declaredAsFloat(const RendererPlugin* plugin, const char* name) {
  const KUtils::KeloParamDef* def = declaredParamDef(plugin, name);
  return def && (def->type == KUtils::kParamFloat || def->type == KUtils::kParamTextureFloat);
}

bool animated(const RendererPlugin* plugin, const char* name) { return isParamAnimated(paramNamed(plugin, name)); }

}  // namespace

HLSLTextureSlot neutralTextureSlot() {
  // The values are given by position, so inserting or reordering a field of HLSLTextureSlot
  // changes what each of them sets.
  return HLSLTextureSlot{0, {1.0f, 1.0f, 1.0f}, 0.0f, -1, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, -1};
}

MaterialManager::BRDFConverter::BRDFConverter(MaterialManager& manager, const PluginConversionContext& context,
                                              int32_t& slot, RendererPlugin* plugin)
    : manager_(manager), context_(context), slot_(slot), plugin_(plugin) {
  // Comes first because the other methods find their record through slot_.
  manager_.allocateBRDFSlot(slot_, context.owner, context.ownerSub);
  shading_.converter = &context_;
  shading_.anim = context_.animation;
  shading_.textures = manager_.textures_;
}

// Call this anew for each use instead of keeping the reference: the channel set pointer inside it
// is only good until the records move.
ShadingConversionContext& MaterialManager::BRDFConverter::shading() {
  // Records move when other conversions add slots: looked up at each use.
  shading_.uvChannels = &manager_.brdfRecord(slot_)->uvChannels;
  return shading_;
}

// Creates the record's graph on first use, so a BRDF of plain constants never gets one. The result
// is null without a graph manager, and callers have to test for that.
ShadingGraph* MaterialManager::BRDFConverter::graph() {
  MaterialEx& ex = *manager_.brdfRecord(slot_);
  if (!ex.graph && manager_.graphs_) ex.graph = manager_.graphs_->createGraph();
  return ex.graph;
}

// Finalizes the graph, decides whether it can be used and copies the result slots of the recorded
// nodes into the BRDF data. Without a graph it leaves the data's node fields as they are.
void MaterialManager::BRDFConverter::finishGraph(bool dropUnsupported) {
  MaterialEx& ex = *manager_.brdfRecord(slot_);
  ShadingGraph* main = ex.graph;
  if (!main) return;
  main->finalize(pluginName(plugin_), false);
  HLSLBRDFData& data = record();
  // A cycle, an overflow or an empty graph drops it in any case; unsupported node types do so only
  // on request. The constants and bitmaps in the slots then remain.
  const bool dropped = main->hasCycle || main->overflow || main->nodes.empty() ||
                       (dropUnsupported && !main->unsupportedTypes.empty());
  if (dropped) {
    manager_.graphs_->destroyGraph(main);
    ex.graph = nullptr;
  }
  // A pass-through output hands its result slot to the node it reads.
  const auto resultOf = [&](const ShadingNode* node) {
    // Tested before the node is touched, since the recorded nodes belong to the graph that was
    // just destroyed.
    if (dropped) return -1;
    // Follows the redirects to the node that is kept: if 5 points to 3 and 3 is kept, node 5
    // yields the result slot of node 3. The step limit ends the walk even if the redirects form a
    // ring.
    for (int step = 0; node && step < static_cast<int>(main->nodes.size()); ++step) {
      const int32_t target = main->redirect.empty() ? kKept : main->redirect[static_cast<size_t>(node->index)];
      if (target == kKept || target < 0) break;
      node = main->nodes[static_cast<size_t>(target)].get();
    }
    return node ? node->resultSlot : -1;
  };
  for (int entry = 0; entry < kColorEntries; ++entry) {
    // Written for every entry: one without a node gets -1, which also clears an older number.
    data.valueSlots[firstTextureSlot(entry)].node = resultOf(entryNodes_[static_cast<size_t>(entry)]);
  }
  // Runs after the entries, so a node set for a single slot replaces the entry's result there.
  // Slots without such a node are left alone.
  for (int k = 0; k < BRDFSlot::ValueCount; ++k) {
    if (const ShadingNode* node = slotNodes_[static_cast<size_t>(k)]) data.valueSlots[k].node = resultOf(node);
  }
  if (opacityNode_) data.opacityNode = resultOf(opacityNode_);
  // Clears the pointers into the destroyed graph.
  if (dropped) {
    entryNodes_ = {};
    slotNodes_ = {};
    opacityNode_ = nullptr;
  }
}

// A null name counts as not connected, so callers can pass an optional amount name without testing
// it.
bool MaterialManager::BRDFConverter::connected(const RendererPlugin* plugin, const char* name) const {
  return name && readPluginParam(plugin, name, 0, nullptr, context_.mtlxContext) != nullptr;
}

void MaterialManager::BRDFConverter::setValue(int valueSlot, const KUtils::Color& value) {
  float* out = record().valueSlots[valueSlot].value;
  out[0] = value.r;
  out[1] = value.g;
  out[2] = value.b;
}

// Here the plug-in owns the input and `names` are its parameters, hence the final false; the calls
// that pass true hand over the texture itself with the name of one of its outputs. The plug-in
// need not be plugin_: BRDFLight passes the inverter it looks through.
void MaterialManager::BRDFConverter::fillTextureSlot(int k, RendererPlugin* plugin, InputNames names,
                                                     bool fullResolution) {
  TextureRequest request;
  request.fullResolution = fullResolution;
  manager_.convertTexturePlugin(slot_, context_, k, nullptr, plugin, names, &request, false);
}

// The amount gets a texture slot of its own only for entries 0 to 2; for later entries it is not
// put into a slot here.
void MaterialManager::BRDFConverter::convertTextureParam(int entry, InputNames names, const char* amountName,
                                                         bool fullResolution) {
  fillTextureSlot(firstTextureSlot(entry), plugin_, names, fullResolution);
  if (secondTextureSlot(entry) >= 0 && amountName) {
    fillTextureSlot(secondTextureSlot(entry), plugin_, {amountName}, fullResolution);
  }
}

// Uses one output of a texture directly as self-illumination. The colour is recorded twice, as a
// graph node and as the slot's texture, and finishGraph settles whether the node's result is used.
void MaterialManager::BRDFConverter::convertTextureOutput(RendererPlugin* texture, const char* outputName) {
  setValueAndColor(record(), BRDFSlot::SelfIllumination, 1.0f);
  if (ShadingGraph* main = graph()) {
    entryNodes_[static_cast<size_t>(brdfEntry(BRDFSlot::SelfIllumination))] =
        main->addPluginNode(texture, outputName, ShadingOutputType::Color, true, shading());
  }
  TextureRequest request;
  manager_.convertTexturePlugin(slot_, context_, BRDFSlot::SelfIllumination, nullptr, texture, {outputName}, &request,
                                true);
}

// Fills the texture slots in every case, then finds the value: single names go to
// convertTexturedColor, while triples become graph nodes or, when all parts are constant, one
// blended colour.
void MaterialManager::BRDFConverter::convertColorParam(int entry, InputNames names, const char* amountName,
                                                       bool fullResolution) {
  convertTextureParam(entry, names, amountName, fullResolution);
  if (!names.triple()) {
    convertTexturedColor(entry, names.name, amountName);
    return;
  }
  // Read after the slot has been filled; it decides whether the triple is treated as floats or as
  // colours.
  const bool scalar = record().texSlots[firstTextureSlot(entry)].flags & HLSLTextureSlot::Scalar;
  // Connected or animated triples are computed by graph nodes.
  if (connected(plugin_, names.name) || animated(plugin_, names.name) || animated(plugin_, names.constant) ||
      animated(plugin_, names.multiplier)) {
    if (ShadingGraph* main = graph()) {
      entryNodes_[static_cast<size_t>(entry)] =
          main->addCombineNodes(plugin_, names.name, names.constant, names.multiplier, scalar, shading());
    }
    return;
  }
  const int textureIndex = indexOf(plugin_, names.name);
  KUtils::AColor texture;
  KUtils::Color color;
  if (scalar) {
    // A float has no alpha of its own, so it is given full coverage and the blend below works for
    // both forms.
    texture = KUtils::AColor{grayColor(readFloatNamed(plugin_, names.name)), 1.0f};
    color = grayColor(readFloatNamed(plugin_, names.constant));
  } else {
    texture = readAColorParam(plugin_, textureIndex, 0, 0.0);
    color = readColor(plugin_, names.constant);
  }
  const float m = readFloatNamed(plugin_, names.multiplier);
  KUtils::Color value = color;
  // An unusable texture parameter or a multiplier of practically zero leaves the plain constant.
  if (isParamUsable(plugin_, textureIndex, false, 0, 0) && !(m < 1e-12f)) {
    // The alpha weakens the constant but does not scale the texture colour. With a constant of
    // 0.5, a texture of 0.8, alpha 1 and m 0.25, the weight is 0.75 and the result 0.375 + 0.2 =
    // 0.575.
    const float w = 1.0f - std::clamp(texture.alpha, 0.0f, 1.0f) * m;
    const KUtils::Color t = texture.color;
    // Negative texture channels count as zero, so they cannot darken the constant.
    value = plus(scaled(color, w), scaled({std::max(t.r, 0.0f), std::max(t.g, 0.0f), std::max(t.b, 0.0f)}, m));
  }
  setValue(firstTextureSlot(entry), value);
}

// Tries a graph node when the colour or its amount is connected. If there is no graph or no node
// comes back, it goes on with the constants, so the value slot is still filled.
void MaterialManager::BRDFConverter::convertTexturedColor(int entry, const char* name, const char* amountName) {
  if (connected(plugin_, name) || connected(plugin_, amountName)) {
    ShadingGraph* main = graph();
    if (ShadingNode* node = main ? main->addTexturedParam(plugin_, name, amountName, shading(), 0, 0, 1.0f, plugin_)
                                 : nullptr) {
      entryNodes_[static_cast<size_t>(entry)] = node;
      return;
    }
  }
  const bool asFloat = declaredAsFloat(plugin_, name);
  // A float occupies the red channel alone: a glossiness of 0.8 is stored as (0.8, 0, 0).
  const KUtils::Color color = asFloat ? KUtils::Color{readFloatNamed(plugin_, name), 0.0f, 0.0f} : readColor(plugin_, name);
  const float m = amountName ? readFloatNamed(plugin_, amountName) : 1.0f;
  const int k = firstTextureSlot(entry);
  MaterialEx& ex = *manager_.brdfRecord(slot_);
  // Colour and amount are bound to the same slot under different fields, so either can be animated
  // without the other.
  manager_.bindAnimatedParam(ex, context_, k, plugin_, name, TexAnimField::ValueColor, asFloat ? kAnimFloat : kAnimColor,
                             AnimBinding::Value, false);
  if (amountName) {
    manager_.bindAnimatedParam(ex, context_, k, plugin_, amountName, TexAnimField::ValueMultiplier, kAnimFloat,
                               AnimBinding::Value, false);
  }
  // The value slot holds only the product, from which the factors cannot be recovered. Both are
  // therefore kept here, for when one changes and the other does not.
  if (ex.texAnim && (*ex.texAnim)[static_cast<size_t>(k)].valueAnimated) {
    TexSlotAnim& anim = (*ex.texAnim)[static_cast<size_t>(k)];
    anim.valueColor = {color.r, color.g, color.b};
    anim.valueMultiplier = m;
  }
  // With a colour of 0.5 and an amount of 0.4 the slot receives 0.2.
  setValue(k, scaled(color, m));
}

void MaterialManager::BRDFConverter::convertOpacity(const char* floatName, const char* colorName,
                                                    const char* selectorName) {
  // With a selector parameter the value 1 means colour and anything else float. Without one, the
  // colour form is used only when a colour name is given and no float name.
  const bool colorForm = selectorName ? readIntNamed(plugin_, selectorName) == 1 : colorName && !floatName;
  HLSLTextureSlot& slot = record().texSlots[BRDFSlot::Opacity];
  slot.flags &= ~HLSLTextureSlot::Scalar;
  // The scalar bit is set only around the fill, which reads it as an input, and is cleared again
  // afterwards.
  if (!colorForm) slot.flags |= HLSLTextureSlot::Scalar;
  const char* name = colorForm ? colorName : floatName;
  fillTextureSlot(BRDFSlot::Opacity, plugin_, {name}, true);
  slot.flags &= ~HLSLTextureSlot::Scalar;
  // A scalar opacity needs one number from the texture: if the fill chose neither intensity nor
  // alpha, intensity is used.
  if (!colorForm && !(slot.flags & (HLSLTextureSlot::UseIntensity | HLSLTextureSlot::UseAlpha))) {
    slot.flags |= HLSLTextureSlot::UseIntensity;
  }
  // A network the slot could not reduce to a bitmap (a procedural, say)
  // left it its constant: the graph computes the opacity instead.
  if (slot.texture == -1 && connected(plugin_, name)) {
    if (ShadingGraph* main = graph()) {
      // Only remembered here; finishGraph writes its result slot to opacityNode.
      opacityNode_ = main->addTexturedParam(plugin_, name, nullptr, shading(), 0, 0, 1.0f, plugin_);
    }
  }
}

void MaterialManager::BRDFConverter::convertScatterVolumeColor() {
  if (connected(plugin_, "overall_color") || connected(plugin_, "color")) {
    // The texture slot can hold just one of the two factors, so it takes `color`, and the graph
    // node computes the full product.
    convertTextureParam(0, {"color"}, nullptr, false);
    if (ShadingGraph* main = graph()) entryNodes_[0] = main->addColorProductNode(plugin_, shading());
    return;
  }
  // Multiplied channel by channel, for example 0.5 times 0.8 gives 0.4, and stored both as the
  // texture slot's constant and as the value.
  const KUtils::Color value = times(readColor(plugin_, "color"), readColor(plugin_, "overall_color"));
  setSlotColor(record().texSlots[0], value);
  setValue(0, value);
}

void MaterialManager::BRDFConverter::convertSkinColor() {
  static constexpr const char* kLayers[4][2] = {{"diffuse_color", "diffuse_amount"},
                                                {"shallow_color", "shallow_amount"},
                                                {"medium_color", "medium_amount"},
                                                {"deep_color", "deep_amount"}};
  bool anyConnected = false;
  for (const auto& layer : kLayers) anyConnected |= connected(plugin_, layer[0]) || connected(plugin_, layer[1]);
  if (anyConnected) {
    // With any layer connected, the texture slot stands in with the shallow layer alone while the
    // graph combines the layers.
    convertTextureParam(0, {"shallow_color"}, "shallow_amount", false);
    if (ShadingGraph* main = graph()) entryNodes_[0] = main->addSkinColorNodes(plugin_, shading());
    return;
  }
  KUtils::Color sum;
  for (const auto& layer : kLayers) sum = plus(sum, scaled(readColor(plugin_, layer[0]), readFloatNamed(plugin_, layer[1])));
  // The mean of the four weighted layers: with all amounts at 1 and red values of 0.4, 0.8, 0.2
  // and 0.6 the sum is 2 and the result 0.5. The amounts are not normalized, so lowering one
  // darkens the whole.
  const KUtils::Color value = scaled(sum, 0.25f);
  setSlotColor(record().texSlots[0], value);
  setValue(0, value);
}

void MaterialManager::BRDFConverter::convertSSSColor() {
  const bool overallConnected = connected(plugin_, "overall_color");
  const bool amountConnected = connected(plugin_, "diffuse_amount");
  if (!overallConnected && !amountConnected && !connected(plugin_, "diffuse_color") &&
      !connected(plugin_, "sub_surface_color")) {
    const float d = readFloatNamed(plugin_, "diffuse_amount");
    // diffuse_amount blends from the subsurface colour to the diffuse one, and the overall colour
    // scales the result. With d 0.25, a subsurface value of 0.8 and a diffuse one of 0.4 the blend
    // is 0.6 + 0.1 = 0.7; an overall value of 0.5 makes it 0.35.
    const KUtils::Color blend =
        plus(scaled(readColor(plugin_, "sub_surface_color"), 1.0f - d), scaled(readColor(plugin_, "diffuse_color"), d));
    const KUtils::Color value = times(blend, readColor(plugin_, "overall_color"));
    setSlotColor(record().texSlots[0], value);
    setValue(0, value);
    return;
  }
  convertTextureParam(0, {"sub_surface_color"}, nullptr, false);
  const KUtils::Color overall = readColor(plugin_, "overall_color");
  const bool white = std::fabs(overall.r - 1.0f) + std::fabs(overall.g - 1.0f) + std::fabs(overall.b - 1.0f) < 1e-6f;
  // With a constant white overall colour and a constant diffuse amount of zero, the formula
  // reduces to the subsurface colour, and even a connected diffuse_color has no weight. The single
  // parameter is then enough.
  if (!overallConnected && white && !amountConnected && std::fabs(readFloatNamed(plugin_, "diffuse_amount")) < 1e-6f) {
    convertTexturedColor(0, "sub_surface_color", nullptr);
  } else if (ShadingGraph* main = graph()) {
    entryNodes_[0] = main->addSSSColorNodes(plugin_, shading());
  }
}

// Fills slot k from one element of a list parameter: a connected element through its texture and
// the output it names, an unconnected one through its constant colour. The value slot is not
// written.
void MaterialManager::BRDFConverter::convertTextureElement(int k, const char* listName, int element) {
  const char* output = nullptr;
  if (RendererPlugin* texture = readPluginParam(plugin_, listName, element, &output, context_.mtlxContext)) {
    TextureRequest request;
    manager_.convertTexturePlugin(slot_, context_, k, nullptr, texture, {output}, &request, true);
    return;
  }
  setSlotColor(record().texSlots[k], readColorParam(plugin_, indexOf(plugin_, listName), element, 0.0));
}

// The graph counterpart for one element, scaled by `amount`. The node is kept by value slot, not
// by entry, so finishGraph applies it after the entries. Without a graph, or with k outside the
// value slots, it does nothing to the slot.
void MaterialManager::BRDFConverter::convertTexturedElement(int k, const char* listName, int element, float amount) {
  ShadingGraph* main = graph();
  if (!main || k < 0 || k >= BRDFSlot::ValueCount) return;
  slotNodes_[static_cast<size_t>(k)] = main->addTexturedParam(
      plugin_, listName, nullptr, shading(), static_cast<int32_t>(ShadingValueType::ColorTexture), element, amount, nullptr);
}

}  // namespace kldx
