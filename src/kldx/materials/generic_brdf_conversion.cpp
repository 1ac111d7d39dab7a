// The generic material BRDFs: diffuse, self-illumination, reflection,
// metalness, coat, refraction with fog and translucency, opacity and bump in
// one BRDF record.
#include <algorithm>

#include "kldx/params/plugin_queries.h"
#include "kldx/materials/brdf_converter.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Shares HLSLBRDFData::flags with the BRDFFlag bits, as do bits 5, 6 and 12 of the table below, so
// a new BRDFFlag must keep clear of all of them.
constexpr uint32_t kFog = 1u << 23;
// A bit of the opacity texture slot's own flags; in the record's flags the same value is
// GlossyFresnel.
constexpr uint32_t kOpacityMode = 0x400;

// Conversion contexts of this kind or above always use glossy fresnel.
constexpr int32_t kGlossyFresnelContextKind = 6;

// Integer parameters that each set one record flag when non-zero. A zero clears nothing, so a bit
// already set in the record stays set.
constexpr struct {
  const char* parameter;
  uint32_t flag;
} kSwitches[] = {
    {"fresnel", 1u << 3},
    {"fresnel_ior_lock", 1u << 4},
    {"reflect_affect_alpha", 1u << 5},
    {"refract_affect_alpha", 1u << 6},
    {"refract_affect_shadows", BRDFFlag::RefractionShadows},
    {"option_double_sided", BRDFFlag::DoubleSided},
    {"option_reflect_on_back", 1u << 9},
    {"option_glossy_fresnel", BRDFFlag::GlossyFresnel},
    {"option_use_roughness", 1u << 11},
    {"coat_bump_lock", 1u << 12},
    {"refract_thin_walled", BRDFFlag::ThinWalled},
};

}  // namespace

// Fills the record the converter is bound to. The switches come first because the refraction,
// translucency and fog steps test their bits, and refraction comes before fog and the other
// colours because it settles Refractive and fullResolution. Colours computed by graph nodes reach
// the value slots only through finishGraph, which is not called here.
void MaterialManager::convertGenericBRDF(BRDFConverter& converter, RendererPlugin* plugin,
                                         const PluginConversionContext& context) {
  HLSLBRDFData& data = converter.record();
  if (readIntNamed(plugin, "self_illumination_gi") != 0) data.flags2 |= BRDFFlag2::EmissionToGI;
  data.flags |= BRDFFlag::Reflection;
  for (const auto& s : kSwitches) {
    if (readIntNamed(plugin, s.parameter) != 0) data.flags |= s.flag;
  }
  if (context.kind >= kGlossyFresnelContextKind) data.flags |= BRDFFlag::GlossyFresnel;
  data.brdfType = readIntNamed(plugin, "brdf_type");
  data.gtrGamma = readFloatNamed(plugin, "gtr_gamma");
  data.flags |= BRDFFlag::Coat;
  data.coatType = 2;

  // Refraction too weak to see is dropped, with the double-sidedness.
  bool fullResolution = false;
  const KUtils::Color refract = readColorParam(plugin, findParamIndex(plugin, "refract"), 0, 0.0);
  const bool refractConnected = readPluginParam(plugin, "refract", 0, nullptr, context.mtlxContext) != nullptr;
  // A connected input is converted whatever its constant says; an unconnected one needs an average
  // above 1e-6. This path leaves DoubleSided as the switch set it.
  if (!refractConnected && (refract.r + refract.g + refract.b) / 3.0f <= 1e-6f) {
    data.flags &= ~BRDFFlag::Refractive;
  } else {
    data.flags |= BRDFFlag::Refractive;
    // Shadow rays pass by the refraction only with both flags set; then the refraction, reflection
    // and IOR textures are requested at full resolution.
    fullResolution = (data.flags & BRDFFlag::RefractionShadows) != 0;
    converter.convertColorParam(brdfEntry(BRDFSlot::Refraction), {"refract"}, nullptr, fullResolution);
    converter.convertColorParam(brdfEntry(BRDFSlot::RefractionGlossiness), {"refract_glossiness"}, nullptr);
    const HLSLTextureSlot& slot = data.texSlots[BRDFSlot::Refraction];
    const float largest = std::max({slot.color[0], slot.color[1], slot.color[2]});
    // Can only be tested after the conversion has filled the slot. Without a texture the slot's
    // colour is the whole value: 0.2 times a multiplier of 0.4 gives 0.08 and drops refraction,
    // 0.25 times 0.5 gives 0.125 and keeps it.
    if (slot.texture == -1 && largest * slot.resultMultiplier < 0.1f) {
      data.flags &= ~(BRDFFlag::Refractive | BRDFFlag::DoubleSided);
      fullResolution = false;
    }
  }

  int32_t mode = readIntNamed(plugin, "translucency");
  // Modes other than 0 and 6 fall back by wall type: mode 3 becomes 6 on a thin-walled BRDF and 0
  // on others. The warning comes first so that it prints the mode as given.
  if (mode != 0 && mode != 6) {
    logWarning("Unsupported translucency mode (%d) for BRDF '%s' !", mode, pluginName(plugin));
    mode = (data.flags & BRDFFlag::ThinWalled) ? 6 : 0;
  }
  const int32_t lighting = readIntNamed(plugin, "translucency_surfaceLighting");
  // Only warns; the lighting method is not stored and changes nothing else.
  if (mode != 0 && lighting != 1) {
    logWarning("Unsupported translucency illumination method (%d) for BRDF '%s' !", lighting, pluginName(plugin));
  }

  if ((data.flags & BRDFFlag::Refractive) || mode != 0) {
    KUtils::Color fog;
    if (isParamUsable(plugin, findParamIndex(plugin, "fog_color_tex"), false, 0, 0)) {
      HLSLTextureSlot scratch = neutralTextureSlot();
      // Starts black, so a component the conversion does not write counts as 0.
      scratch.color[0] = scratch.color[1] = scratch.color[2] = 0.0f;
      convertTexturePlugin(converter.slot(), context, -1, &scratch, plugin, {"fog_color_tex"}, nullptr, false);
      fog = {scratch.color[0], scratch.color[1], scratch.color[2]};
    } else {
      fog = readColorParam(plugin, findParamIndex(plugin, "fog_color"), 0, 0.0);
    }
    fog = {std::clamp(fog.r, 0.0f, 1.0f), std::clamp(fog.g, 0.0f, 1.0f), std::clamp(fog.b, 0.0f, 1.0f)};
    // Without translucency, white fog is left out; the clamp makes 1.3 count as white too. With
    // translucency the fog is written even when white, since the translucency flag is set in this
    // block.
    if (fog.r != 1.0f || fog.g != 1.0f || fog.b != 1.0f || mode != 0) {
      data.flags |= kFog;
      data.fogColor[0] = fog.r;
      data.fogColor[1] = fog.g;
      data.fogColor[2] = fog.b;
      data.fogMultiplier = readFloatNamed(plugin, "fog_mult");
      if (readIntNamed(plugin, "fog_unit_scale_on") != 0) data.fogMultiplier *= 100.0f * getSceneScale(context.owner);
      const float bias = readFloatNamed(plugin, "fog_bias");
      // Maps the bias to a positive factor that is 1 at zero: a bias of 1 gives 0.5, a bias of -1
      // gives 2.
      data.fogBiasFactor = bias > 0.0f ? 1.0f / (1.0f + bias) : 1.0f - bias;
      // The wall flag decides, not the mode: mode 6 without ThinWalled is marked as a volume.
      if (mode != 0) data.flags |= (data.flags & BRDFFlag::ThinWalled) ? BRDFFlag::TranslucencyThin : BRDFFlag::TranslucencyVolume;
    }
  }

  converter.convertColorParam(brdfEntry(BRDFSlot::Diffuse), {"diffuse"}, nullptr);
  converter.convertColorParam(brdfEntry(BRDFSlot::SelfIllumination), {"self_illumination"}, nullptr);
  converter.convertColorParam(brdfEntry(BRDFSlot::Reflection), {"reflect"}, nullptr, fullResolution);
  converter.convertColorParam(brdfEntry(BRDFSlot::ReflectionGlossiness), {"reflect_glossiness"}, nullptr);
  // Bit 4 is FresnelIORLock; with the lock on, fresnel_ior is not read and its slots are left
  // alone.
  if (!(data.flags & (1u << 4))) {
    converter.convertColorParam(brdfEntry(BRDFSlot::ReflectionIOR), {"fresnel_ior"}, nullptr, fullResolution);
  }
  converter.convertColorParam(brdfEntry(8), {"metalness"}, nullptr);
  converter.convertColorParam(brdfEntry(9), {"coat_color"}, nullptr);
  converter.convertColorParam(brdfEntry(10), {"coat_amount"}, nullptr);
  converter.convertColorParam(brdfEntry(11), {"coat_glossiness"}, nullptr);
  converter.convertColorParam(brdfEntry(12), {"coat_ior"}, nullptr);
  converter.convertColorParam(brdfEntry(BRDFSlot::RefractionIOR), {"refract_ior"}, nullptr, fullResolution);
  converter.convertColorParam(brdfEntry(16), {"fog_depth"}, nullptr);
  converter.convertColorParam(brdfEntry(BRDFSlot::Translucency), {"translucency_color"}, nullptr);
  converter.convertColorParam(brdfEntry(BRDFSlot::TranslucencyAmount), {"translucency_amount"}, nullptr);

  converter.convertOpacity("opacity", "opacity_color", "opacity_source");
  // Added once convertOpacity has filled the slot these flags belong to.
  if (readIntNamed(plugin, "opacity_mode") == 1) data.texSlots[BRDFSlot::Opacity].flags |= kOpacityMode;

  // convertBump takes the slot by reference while slot() returns a copy, hence the local. Form 3
  // selects the bump_map, bump_type and bump_amount parameters.
  int32_t slot = converter.slot();
  convertBump(slot, plugin, 3, context, nullptr, nullptr);
}

// An owner without an entry counts as scale 1; the lookup uses find, so it adds no entry.
float MaterialManager::getSceneScale(int32_t owner) const {
  const auto it = sceneScales_.find(owner);
  return it == sceneScales_.end() ? 1.0f : it->second;
}

}  // namespace kldx
