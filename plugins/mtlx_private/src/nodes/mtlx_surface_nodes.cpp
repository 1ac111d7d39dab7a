// Surface shader nodes: standard_surface and UsdPreviewSurface become the
// renderer's layered material, surface a layered BRDF of its emission and
// scattering, uniform_edf a light BRDF. The inputs that map one to one are
// passed by the input maps; the networks below set what depends on values.

#include <kutils/params/def_list_params.h>

#include <algorithm>
#include <cmath>

#include "mtlx_desc.h"
#include "mtlx_inputs.h"
#include "mtlx_network_util.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

constexpr uint64_t kBRDFKeloMtl = 2009042303;
constexpr uint64_t kTexCondition = 2007083100;


bool isZero(float v) { return std::fabs(v) < std::max(1e-6f, 1e-6f * std::fabs(v)); }

// The node input's value at time 0, `fallback` when the node lacks it.
float valueOf(KeloMtlxPlugin& node, const char* input, float fallback) {
  KeloPluginParameter* p = node.getParameter(input);
  return p ? p->getFloat(0, 0.0) : fallback;
}

bool linked(KeloMtlxPlugin& node, const char* input) { return node.getParamLink(input) != nullptr; }

constexpr MtlxInputPair kStandardSurfaceInputs[] = {
    {"coat", "coat_amount"},
    {"coat_color", "coat_color"},
    {"coat_IOR", "coat_ior"},
    {"coat_roughness", "coat_glossiness"},
    {"diffuse_roughness", "roughness"},
    {"metalness", "metalness"},
    {"normal", "bump_map"},
    {"opacity", "opacity_color"},
    {"sheen_roughness", "sheen_glossiness"},
    {"specular_anisotropy", "anisotropy"},
    {"specular_IOR", "refract_ior"},
    {"specular_rotation", "anisotropy_rotation"},
    {"specular_roughness", "reflect_glossiness"},
    {"subsurface", "translucency_amount"},
    {"subsurface_color", "translucency_color"},
    {"subsurface_scale", "fog_mult"},
    {"thin_film_IOR", "thin_film_ior"},
    {"thin_film_thickness", "thin_film_thickness_min"},
    {"thin_walled", "refract_thin_walled"},
    {"sheen_color", "sheen_color"},
    {nullptr, nullptr}};

constexpr MtlxInputPair kPreviewSurfaceInputs[] = {
    {"clearcoat", "coat_amount"}, {"clearcoatRoughness", "coat_glossiness"}, {"diffuseColor", "diffuse"},
    {"emissiveColor", "self_illumination"}, {"ior", "refract_ior"}, {"normal", "bump_map"},
    {"opacity", "opacity_color"}, {"roughness", "reflect_glossiness"}, {nullptr, nullptr}};

// A colour input times a float weight, feeding an impl parameter; the
// helper that multiplies them.
KeloPlugin* weighted(KeloMtlxPlugin& node, const char* name, const char* color, const AColor& colorFallback,
              const char* weight, float weightFallback, const char* param, bool floatColor = false) {
  const Wiring w(node);
  KeloPlugin* h = w.helper(kTexAColorOp, name);
  if (floatColor) {
    // A colour the node leaves out passes as its fallback's grey (the
    // transmission colour's white), not black: full transmission of the
    // default colour was an opaque black.
    node.forwardFloatInput(h, color, "color_a", colorFallback.color.r, 0);
  } else {
    node.forwardColorInput(h, color, "color_a", colorFallback, 0);
  }
  node.forwardFloatInput(h, weight, "mult_a", weightFallback, 0);
  w.link(w.impl(), param, h);
  return h;
}

void buildStandardSurface(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* impl = w.impl();
  if (!impl) return;
  KeloPlugin* base =
      weighted(node, "base_color_mult", "base_color", AColor{{0.8f, 0.8f, 0.8f}, 0.8f}, "base", 1.0f, "diffuse");
  // The diffuse lies under the transmission, which takes its share t of it:
  // what the transmission colour does not pass is absorbed, not scattered
  // (a white base under full transmission scattered the colour's
  // complement, a green glass shading pink).
  if (!linked(node, "transmission") && !linked(node, "base")) {
    const float t = std::clamp(valueOf(node, "transmission", 0.0f), 0.0f, 1.0f);
    if (t > 0.0f) w.setFloat(base, "mult_a", valueOf(node, "base", 1.0f) * (1.0f - t));
  }
  weighted(node, "specular_color_mult", "specular_color", kOne, "specular", 1.0f, "reflect");
  weighted(node, "transmission_color_mult", "transmission_color", kOne, "transmission", 0.0f, "refract", true);
  w.setInt(impl, "fog_unit_scale_on", 0);
  weighted(node, "sheen_color_mult", "sheen_color", kOne, "sheen", 0.0f, "sheen_color");
  weighted(node, "emission_mult", "emission_color", kOne, "emission", 0.0f, "self_illumination");
  const bool normal = linked(node, "normal");
  w.setInt(impl, "bump_type", normal ? 6 : 0);
  w.setFloat(impl, "bump_amount", normal ? 1.0f : 0.0f);
  const bool thinFilm = linked(node, "thin_film_thickness") || !isZero(valueOf(node, "thin_film_thickness", 0.0f));
  w.setInt(impl, "thin_film_on", thinFilm ? 1 : 0);
  w.setFloat(impl, "thin_film_thickness_max", 600.0f);
  const bool subsurface = linked(node, "subsurface") || !isZero(valueOf(node, "subsurface", 0.0f));
  w.setInt(impl, "translucency", subsurface ? 6 : 0);
  if (!subsurface) {
    w.setColor(impl, "fog_color_tex", kOne);
    return;
  }
  node.forwardColorInput(impl, "subsurface_radius", "fog_color_tex", kOne, 0);
  if (node.getParameter("subsurface_anisotropy") && !linked(node, "subsurface_anisotropy")) {
    const float a = std::clamp(valueOf(node, "subsurface_anisotropy", 0.0f), -1.0f, 1.0f);
    w.setFloat(impl, "translucency_scatter_dir", std::fma(0.5f, a, 0.5f));
  }
}

// UsdPreviewSurface: refractive below an opacity threshold of 0, clipped or
// stochastic opacity otherwise; specular or metallic workflow.
class PreviewSurfaceNode final : public KeloMtlxShader {
 public:
  PreviewSurfaceNode(MtlxNodeDesc* desc, int32_t) : KeloMtlxShader(desc), fixed_(desc->paramDefaults()) {
    displacement_.owner = this;
    if (KeloParameterList* list = getParameterList()) {
      list->setParamCache("displacement", &displacement_.source);
      list->setOutputParamCache("out_displacement", &displacement_);
    }
  }
  uint64_t getImplPluginType() const override { return kBRDFKeloMtl; }
  const MtlxInputPair* getInputMap() const override { return kPreviewSurfaceInputs; }
  const MtlxParamDefault* getFixedParams() const override { return fixed_; }

  void buildHelperNetwork(KeloSequenceData*) override {
    const Wiring w(*this);
    KeloPlugin* impl = implementation();
    if (!impl) return;
    float ior = 1.5f;
    if (getParameter("ior")) {
      const char* output = nullptr;
      if (KeloPlugin* source = getParamLink("ior", &output)) {
        w.link(impl, "refract_ior", source, output);
      } else {
        const float v = valueOf(*this, "ior", 1.5f);
        if (!isZero(v)) ior = v;
        w.setFloat(impl, "refract_ior", ior);
      }
    } else {
      w.setFloat(impl, "refract_ior", ior);
    }
    const float t = std::clamp(valueOf(*this, "opacityThreshold", 0.0f), 0.0f, 1.0f);
    const bool refractive = isZero(t) && !isZero(ior);
    w.setInt(impl, "refract_affect_alpha", refractive);
    w.setInt(impl, "refract_affect_shadows", refractive);
    if (refractive) {
      w.setFloat(impl, "opacity", 1.0f);
      forwardFloatInput(impl, "opacity", "refract", 1.0f, kInvert);
    } else {
      w.setColor(impl, "refract", AColor{});
      const char* output = nullptr;
      if (KeloPlugin* opacity = getParamLink("opacity", &output)) {
        if (!isZero(t)) {
          w.setInt(impl, "opacity_mode", 1);
          KeloPlugin* thresh = w.helper(kTexCondition, "thresh");
          w.setInt(thresh, "operation", 3);
          w.link(thresh, "op_a", opacity, output);
          w.setFloat(thresh, "op_b", t);
          w.setFloat(thresh, "result_true", 1.0f);
          w.setFloat(thresh, "result_false", 0.0f);
          w.link(impl, "opacity", thresh);
        } else {
          w.setInt(impl, "opacity_mode", 2);
        }
      } else if (!isZero(t)) {
        // A constant opacity is clipped as a texture would be: the whole
        // surface is cut out below the threshold.
        w.setInt(impl, "opacity_mode", 1);
        w.setFloat(impl, "opacity", valueOf(*this, "opacity", 1.0f) >= t ? 1.0f : 0.0f);
      }
    }
    // The normal input is a tangent-space normal (a normal map read with
    // its scale and bias), not bump heights.
    const bool normal = linked(*this, "normal");
    w.setInt(impl, "bump_type", normal ? 1 : 0);
    w.setFloat(impl, "bump_amount", normal ? 1.0f : 0.0f);
    KeloPluginParameter* workflow = getParameter("useSpecularWorkflow");
    if (workflow && workflow->getInt(0, 0.0) != 0) {
      w.setFloat(impl, "metalness", 0.0f);
      forwardColorInput(impl, "specularColor", "reflect", kOne, 0);
    } else {
      forwardFloatInput(impl, "metallic", "metalness", 0.0f, 0);
      w.setColor(impl, "reflect", kOne);
    }
  }

 private:
  // The displacement output: the cached `displacement` input, 0 without one.
  struct Displacement final : TextureFloatInterface {
    PluginBase* owner = nullptr;
    TextureFloatInterface* source = nullptr;
    PluginBase* getOwner() const override { return owner; }
    float getTexFloat(const ShadeContext& context) override { return source ? source->getTexFloat(context) : 0.0f; }
    void getTexFloatBounds(float& min, float& max) override {
      if (source) {
        source->getTexFloatBounds(min, max);
      } else {
        min = max = 0.0f;
      }
    }
    void getTexZero(float& result) override {
      if (source) {
        source->getTexZero(result);
      } else {
        result = 0.0f;
      }
    }
    bool getConstantTexFloat(float& result) override { return source && source->getConstantTexFloat(result); }
  };

  const MtlxParamDefault* fixed_;
  Displacement displacement_;
};

// surface: the emission and scattering plug-ins layered with white
// weights, additive unless there is exactly one; opacity inverted into the
// transparency.
void buildSurface(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* impl = w.impl();
  if (!impl) return;
  auto brdfs = std::make_unique<DefPluginListParam>("brdfs");
  auto weights = std::make_unique<DefPluginListParam>("weights");
  KeloPlugin* white = nullptr;
  for (const char* input : {"edf", "bsdf"}) {
    KeloPluginParameter* p = node.getParameter(input);
    if (!p || p->getType(0, 0.0) != kParamPlugin) continue;
    PluginBase* layer = p->getObject(0, 0.0, nullptr);
    if (!getKeloPluginInterface(layer)) continue;
    if (!white) white = node.createWhiteWeight();
    brdfs->setObject(layer, nullptr, -1, 0.0);
    weights->setObject(white, nullptr, -1, 0.0);
  }
  const int n = brdfs->getCount(0.0);
  // The implementation holds the lists until the network goes.
  node.handOver(impl, brdfs.release());
  node.handOver(impl, weights.release());
  w.setInt(impl, "additive_mode", n != 1 ? 1 : 0);
  node.forwardColorInput(impl, "opacity", "transparency_tex", kOne, KeloMtlxPlugin::kInvert);
}

void buildUniformEdf(KeloMtlxPlugin& node, KeloSequenceData*) {
  node.forwardColorInput(node.implementation(), "color", "color", AColor{}, 0);
}

Plugin* makePreviewSurface(MtlxNodeDesc* desc, int32_t kind) { return new PreviewSurfaceNode(desc, kind); }

}  // namespace

void addSurfaceNodes(MtlxNodeRegistry& registry) {
  registry.add("ND_standard_surface_surfaceshader",
               {kBRDFKeloMtl, nullptr, kStandardSurfaceInputs, MtlxNodeBase::Shader, buildStandardSurface});
  MtlxNodeSpec preview;
  preview.make = makePreviewSurface;
  registry.add("ND_UsdPreviewSurface_surfaceshader", preview);
  registry.add("ND_surface", {kBRDFLayered, nullptr, nullptr, MtlxNodeBase::Shader, buildSurface});
  registry.add("ND_uniform_edf", {kBRDFLight, nullptr, nullptr, MtlxNodeBase::Shader, buildUniformEdf});
}

}  // namespace mtlx_private
