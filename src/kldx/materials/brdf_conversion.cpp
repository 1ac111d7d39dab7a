// BRDF plug-ins into BRDF slots: the loop over bump, layered and single-BRDF
// wrappers, the record of each supported BRDF type, and the finishing steps.
#include <cstring>
#include <unordered_set>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/kind_names.h"
#include "kldx/materials/brdf_converter.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

using Converter = MaterialManager::BRDFConverter;

// Bits of the opacity texture slot of an emissive BRDF.
constexpr uint32_t kOpacityInverted = 0x800;
// Set when multiplyByOpacity is 0. It is independent of the inversion bit, so one slot can carry
// both.
constexpr uint32_t kOpacityNotMultiplied = 0x1000;

// Every type in the table sets both bits except BRDFLight, where the double-sided one depends on a
// parameter.
constexpr uint32_t kSurface = BRDFFlag::DoubleSided | BRDFFlag::BackSideReflection;
constexpr uint32_t kReflective = BRDFFlag::Reflection | kSurface;

// The reflection of the simple glossy models, by their brdfType.
void convertGlossy(Converter& c, RendererPlugin* plugin, int32_t brdfType, bool glossiness) {
  HLSLBRDFData& data = c.record();
  data.flags |= kReflective;
  data.brdfType = brdfType;
  // A triple of texture, constant and multiplier. With no texture connected and nothing animated,
  // convertColorParam folds the three into one constant; otherwise graph nodes combine them.
  c.convertColorParam(brdfEntry(BRDFSlot::Reflection), {"color_tex", "color", "color_tex_mult"}, nullptr);
  // BRDFMirror passes false, so its glossiness slot is not written here.
  if (glossiness) {
    c.convertColorParam(brdfEntry(BRDFSlot::ReflectionGlossiness),
                        {"reflectionGlossiness_tex", "reflectionGlossiness", "reflectionGlossiness_tex_mult"},
                        nullptr);
  }
  // Type 4 is the one the table gives to BRDFGGX; the other models leave gtrGamma alone.
  if (brdfType == 4) data.gtrGamma = readFloatNamed(plugin, "gtr_gamma");
}

// Puts two reflecting layers into one record: the base uses entry 8 and the glossiness slot, the
// coat entries 9 to 12. `second` stands for BRDFCarPaint2, which has other model numbers, a tail
// parameter for the base, another name for the coat's amount and an IOR for the coat.
void convertCarPaint(Converter& c, RendererPlugin* plugin, bool second) {
  HLSLBRDFData& data = c.record();
  data.flags |= BRDFFlag::Reflection | BRDFFlag::Coat | kSurface;
  data.flags2 |= BRDFFlag2::CarPaint;
  // The same numbers as in the table below: 4 as for BRDFGGX, which is why gtrGamma is read in
  // that case, and 2 as for BRDFWard.
  data.brdfType = second ? 4 : 2;
  data.coatType = second ? 2 : 1;
  if (second) data.gtrGamma = readFloatNamed(plugin, "base_glossiness_tail");
  c.convertColorParam(brdfEntry(BRDFSlot::Diffuse), {"base_color"}, nullptr);
  // The base's reflection goes to entry 8 on the next line, so the ordinary reflection slot is set
  // to zero.
  setValueAndColor(data, BRDFSlot::Reflection, 0.0f);
  c.convertColorParam(brdfEntry(8), {"base_reflection"}, nullptr);
  c.convertColorParam(brdfEntry(BRDFSlot::ReflectionGlossiness), {"base_glossiness"}, nullptr);
  c.convertColorParam(brdfEntry(9), {"coat_color"}, nullptr);
  // One entry under two parameter names: coat_amount in BRDFCarPaint2, coat_strength in
  // BRDFCarPaint.
  c.convertColorParam(brdfEntry(10), {second ? "coat_amount" : "coat_strength"}, nullptr);
  if (second) c.convertColorParam(brdfEntry(12), {"coat_ior"}, nullptr);
  c.convertColorParam(brdfEntry(11), {"coat_glossiness"}, nullptr);
}

void convertGlass(Converter& c, RendererPlugin* plugin, bool glossy) {
  HLSLBRDFData& data = c.record();
  data.flags |= BRDFFlag::Refractive | kSurface;
  if (readIntNamed(plugin, "affect_shadows") != 0) data.flags |= BRDFFlag::RefractionShadows;

  // Textures that shadows read are kept at full resolution.
  const bool shadows = readIntNamed(plugin, "affect_shadows") != 0;
  c.convertColorParam(brdfEntry(BRDFSlot::Refraction), {"color_tex", "color", "color_tex_mult"}, nullptr, shadows);
  // The IOR has no multiplier to make a triple with, so one of its two parameters is chosen by
  // name: the texture when one is connected, else the constant.
  const bool iorTexture = readPluginParam(plugin, "ior_tex", 0, nullptr, nullptr) != nullptr;
  c.convertColorParam(brdfEntry(BRDFSlot::RefractionIOR), {iorTexture ? "ior_tex" : "ior"}, nullptr, shadows);
  if (glossy) {
    c.convertColorParam(brdfEntry(BRDFSlot::RefractionGlossiness), {"glossiness_tex", "glossiness", "glossiness_tex_mult"},
                        nullptr);
  }
}

void convertLight(Converter& c, RendererPlugin* plugin) {
  HLSLBRDFData& data = c.record();
  data.flags |= BRDFFlag::BackSideReflection;
  if (readIntNamed(plugin, "doubleSided") != 0) data.flags |= BRDFFlag::DoubleSided;
  if (readIntNamed(plugin, "affect_gi") != 0) data.flags2 |= BRDFFlag2::EmissionToGI;
  if (readIntNamed(plugin, "emitOnBackSide") != 0) data.flags2 |= BRDFFlag2::EmitBackSide;
  // In the constant form the value slot receives the product without a clamp: a color of 0.5 with
  // a colorMultiplier of 4 is stored as 2.
  c.convertColorParam(brdfEntry(BRDFSlot::SelfIllumination), {"color"}, "colorMultiplier");

  // The parameter gives transparency while the slot holds opacity, so the plain case,
  // transparency_invert 0, is the one that needs the inversion bit.
  bool inverted = readIntNamed(plugin, "transparency_invert") == 0;
  RendererPlugin* transparency = readPluginParam(plugin, "transparency", 0, nullptr, nullptr);
  if (isPluginType(transparency, "TexInvert")) {
    // Looks through the TexInvert to the texture it wraps and toggles the bit instead, so that two
    // inversions cancel: transparency_invert 0 with a TexInvert leaves the bit clear.
    c.fillTextureSlot(BRDFSlot::Opacity, transparency, {"texture"});
    inverted = !inverted;
  } else {
    c.fillTextureSlot(BRDFSlot::Opacity, plugin, {"transparency"});
  }
  HLSLTextureSlot& opacity = data.texSlots[BRDFSlot::Opacity];
  if (inverted) opacity.flags |= kOpacityInverted;
  if (readIntNamed(plugin, "multiplyByOpacity") == 0) opacity.flags |= kOpacityNotMultiplied;
}

// A type that can be converted from its plug-in alone. `convert` runs on a converter whose slot is
// already allocated, and its caller finishes the graph.
struct BRDFType {
  const char* type;
  void (*convert)(Converter& c, RendererPlugin* plugin);
};

// Names are compared whole, so BRDFSSS, BRDFSSS2 and BRDFSSS2Complex do not hide one another and
// the order of the rows has no effect.
constexpr BRDFType kBRDFTypes[] = {
    {"BRDFDiffuse",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kSurface;
       c.convertColorParam(brdfEntry(BRDFSlot::Diffuse), {"color_tex", "color", "color_tex_mult"}, nullptr);
     }},
    {"BRDFDiffuse_forSSS",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kSurface;
       c.convertColorParam(brdfEntry(BRDFSlot::Diffuse), {"color_tex", "color", "color_tex_mult"}, nullptr);
     }},
    {"BRDFSSS",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kSurface;
       c.convertColorParam(brdfEntry(BRDFSlot::Diffuse), {"color_tex", "color", "color_tex_mult"}, nullptr);
     }},
    {"BRDFSSS2",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kSurface;
       // One name instead of a triple: convertColorParam hands it to convertTexturedColor, which
       // has no separate constant to blend with.
       c.convertColorParam(brdfEntry(BRDFSlot::Diffuse), {"diffuse_reflectance"}, nullptr);
     }},
    {"BSDFPointParticle",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kSurface;
       c.convertColorParam(brdfEntry(BRDFSlot::Diffuse), {"diffuse_color"}, nullptr);
     }},
    {"BRDFScatterVolume",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kSurface;
       // The colour is the product of two parameters, which convertColorParam cannot express
       // without losing a texture on one of them.
       c.convertScatterVolumeColor();
     }},
    {"BRDFSSS2Complex",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kReflective | BRDFFlag::Fresnel | BRDFFlag::FresnelIORLock;
       c.record().brdfType = 0;
       c.convertSSSColor();
       c.convertColorParam(brdfEntry(BRDFSlot::Reflection), {"specular_color"}, "specular_amount");
       c.convertColorParam(brdfEntry(BRDFSlot::ReflectionGlossiness), {"specular_glossiness"}, nullptr);
       // The plug-in's one IOR goes to the refraction slot; this row does not write the reflection
       // IOR.
       c.convertColorParam(brdfEntry(BRDFSlot::RefractionIOR), {"ior"}, nullptr);
       // A float name without a colour name or a selector gives the scalar form of the opacity.
       c.convertOpacity("opacity", nullptr, nullptr);
     }},
    {"BRDFSkinComplex",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kReflective | BRDFFlag::Fresnel | BRDFFlag::FresnelIORLock;
       c.record().brdfType = 0;
       c.convertSkinColor();
       c.convertColorParam(brdfEntry(BRDFSlot::Reflection), {"primary_reflecton_color"}, "primary_reflection_amount");
       c.convertColorParam(brdfEntry(BRDFSlot::ReflectionGlossiness), {"primary_reflection_glossiness"}, nullptr);
       c.convertColorParam(brdfEntry(BRDFSlot::RefractionIOR), {"primary_reflection_fresnel_ior"}, nullptr);
       // The name is passed in second place, as the colour one, so this opacity is read as a
       // colour, unlike that of BRDFSSS2Complex.
       c.convertOpacity(nullptr, "opacity", nullptr);
     }},
    {"BRDFStochasticFlakes",
     [](Converter& c, RendererPlugin*) {
       c.record().flags |= kReflective;
       c.record().brdfType = 4;
       c.convertColorParam(brdfEntry(BRDFSlot::Reflection), {"reflect_filter"}, nullptr);
       c.convertColorParam(brdfEntry(BRDFSlot::ReflectionGlossiness), {"hilight_glossiness"}, nullptr);
     }},
    {"BRDFBlinn", [](Converter& c, RendererPlugin* p) { convertGlossy(c, p, 1, true); }},
    {"BRDFCookTorrance", [](Converter& c, RendererPlugin* p) { convertGlossy(c, p, 1, true); }},
    {"BRDFMirror", [](Converter& c, RendererPlugin* p) { convertGlossy(c, p, 1, false); }},
    {"BRDFPhong", [](Converter& c, RendererPlugin* p) { convertGlossy(c, p, 0, true); }},
    {"BRDFWard", [](Converter& c, RendererPlugin* p) { convertGlossy(c, p, 2, true); }},
    {"BRDFGGX", [](Converter& c, RendererPlugin* p) { convertGlossy(c, p, 4, true); }},
    {"BRDFAlSurface",
     [](Converter& c, RendererPlugin* p) {
       HLSLBRDFData& data = c.record();
       // The roughness parameter is stored in the glossiness slot as it is; the Roughness bit
       // tells the two meanings apart.
       data.flags |= kReflective | BRDFFlag::Fresnel | BRDFFlag::Roughness;
       data.brdfType = readIntNamed(p, "reflect1_distribution") == 0 ? 3 : 4;
       data.gtrGamma = 2.0f;
       c.convertColorParam(brdfEntry(BRDFSlot::Diffuse), {"diffuse"}, "diffuse_strength");
       c.convertColorParam(brdfEntry(BRDFSlot::Reflection), {"reflect1"}, "reflect1_strength");
       c.convertColorParam(brdfEntry(BRDFSlot::ReflectionGlossiness), {"reflect1_roughness"}, nullptr);
       // The default goes into both the value slot and the texture slot's constant. It has to come
       // before the conversion of reflect1_ior, or it would overwrite the plug-in's own value.
       data.valueSlots[BRDFSlot::ReflectionIOR].value[0] = 1.6f;
       for (float& channel : data.texSlots[BRDFSlot::ReflectionIOR].color) channel = 1.6f;
       // A plug-in without the parameter keeps the IOR above.
       if (paramNamed(p, "reflect1_ior")) c.convertColorParam(brdfEntry(BRDFSlot::ReflectionIOR), {"reflect1_ior"}, nullptr);
       c.convertOpacity("opacity", nullptr, nullptr);
     }},
    {"BRDFCarPaint", [](Converter& c, RendererPlugin* p) { convertCarPaint(c, p, false); }},
    {"BRDFCarPaint2", [](Converter& c, RendererPlugin* p) { convertCarPaint(c, p, true); }},
    {"BRDFGlass", [](Converter& c, RendererPlugin* p) { convertGlass(c, p, false); }},
    {"BRDFGlassGlossy", [](Converter& c, RendererPlugin* p) { convertGlass(c, p, true); }},
    {"BRDFLight", convertLight},
};

// Returns a pointer into the static table. Null, for a null or unlisted type, sends
// convertBRDFPlugin on to the types it handles itself.
const BRDFType* findType(const char* type) {
  for (const BRDFType& row : kBRDFTypes) {
    if (type && std::strcmp(row.type, type) == 0) return &row;
  }
  return nullptr;
}

bool is(const char* type, const char* name) { return type && std::strcmp(type, name) == 0; }

}  // namespace

// Follows wrappers inward until it reaches a BRDF it can convert, fills `slot` from that and then
// completes the record. `kind` is overwritten on the way, so the innermost type decides: a
// BRDFBump over a BRDFGGX ends with the kind of BRDFGGX, while a bump without a base keeps the
// bump's.
void MaterialManager::convertBRDFPlugin(int32_t& slot, RendererPlugin* plugin, const PluginConversionContext& context) {
  // Taken from the plug-in passed in: the warnings and the id hash use this name even after the
  // loop has moved to an inner plug-in.
  const char* startName = pluginName(plugin);
  RendererPlugin* current = unwrapMtlx(plugin, context);
  int32_t kind = 0;
  // A wrapper chain that comes back to a plug-in ends there.
  std::unordered_set<const RendererPlugin*> visited;
  while (current) {
    // A bump that is its own base is converted once and stops here on the second pass, with the
    // bump's kind.
    if (!visited.insert(current).second) {
      logWarning("BRDF '%s' refers back to itself; its conversion stops there.", startName);
      break;
    }
    const char* type = KUtils::getPluginTypeName(current);
    if (const BRDFType* row = findType(type)) {
      Converter converter(*this, context, slot, current);
      row->convert(converter, current);
      // Has to follow the last conversion call: it turns the graph nodes those calls recorded into
      // result slots in the BRDF data.
      converter.finishGraph();
      kind = getBRDFKind(type);
      break;
    }
    // These conversions need the context, which the functions in the table do not receive.
    if (is(type, "BRDFKeloMtl") || is(type, "BRDFToonMtl")) {
      Converter converter(*this, context, slot, current);
      convertGenericBRDF(converter, current, context);
      converter.finishGraph();
      kind = getBRDFKind(type);
      break;
    }
    if (is(type, "BRDFHair4") || is(type, "BRDFHair")) {
      Converter converter(*this, context, slot, current);
      convertHairBRDF(converter, current, context, is(type, "BRDFHair4"));
      converter.finishGraph();
      kind = getBRDFKind(type);
      break;
    }
    if (is(type, "BRDFBump")) {
      // The base BRDF fills the bump's slot.
      convertBump(slot, current, 0, context, nullptr, nullptr);
      kind = getBRDFKind(type);
      current = unwrapMtlx(readFirstPluginParam(current, "base_brdf", context.mtlxContext), context);
    } else if (is(type, "BRDFLayered")) {
      PluginPtrTable layers;
      readPluginListParam(layers, paramNamed(current, "brdfs"), context.mtlxContext);
      logWarning(
          "Unsupported nesting of blend material (BRDFLayered) '%s' inside bump material (BRDFBump). Using the base "
          "layer.",
          pluginName(current));
      kind = getBRDFKind(type);
      // The base layer is the last in the list, index 2 of three. An empty list gives null, which
      // ends the loop with the kind of BRDFLayered.
      current = layers.count() ? unwrapMtlx(layers[layers.count() - 1], context) : nullptr;
    } else if (is(type, "MtlSingleBRDF")) {
      kind = getBRDFKind(type);
      // This wrapper adds nothing to the record but its kind, and that only when no inner BRDF
      // replaces it.
      current = unwrapMtlx(readFirstPluginParam(current, "brdf", context.mtlxContext), context);
    } else {
      logWarning("Unsupported or unexpected plug-in type %s (plug-in %s), while loading BRDF %s.", type ? type : "",
                 pluginName(current), startName);
      // Drops the kind of any wrapper passed on the way, so a bump over an unknown type ends with
      // 0.
      kind = 0;
      break;
    }
  }
  // Nothing in the chain allocated a slot, as with an MtlSingleBRDF that has no brdf, so there is
  // no record to complete.
  if (slot == NoSlot) return;
  // Looked up only after the loop, because conversions can add slots and move the records.
  MaterialEx& record = *brdfRecord(slot);
  record.recordKind = kind;
  HLSLBRDFData& data = brdfData(slot);
  checkUVChannels(record, startName, slot, context, data);
  // A textured opacity, one the graph computes or one below 1 cuts the
  // surface out, and a refraction that shadow rays pass lets them through:
  // the rays test it.
  const HLSLTextureSlot& opacity = data.texSlots[BRDFSlot::Opacity];
  // A constant opacity of 1 with no texture, no node and no refraction that passes shadows leaves
  // the flag clear.
  if (opacity.texture != -1 || data.opacityNode >= 0 || opacity.color[0] < 1.0f ||
      refractionPassesShadows(data.flags)) {
    record.state.flags |= kStateOpacityTexture;
  }
  // Independent of the flag above: a glass that does not affect shadows can have this one alone.
  if (data.flags & BRDFFlag::Refractive) record.state.flags |= kStateRefractive;
  data.idHash = brdfIdHash(startName, context.ownerSub);
}

}  // namespace kldx
