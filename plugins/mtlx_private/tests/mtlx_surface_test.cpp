// Surface shader networks: standard_surface and UsdPreviewSurface on the
// layered material, surface's layer lists and uniform_edf's light colour.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::block;
using mtlx_test::NetworkHost;

// The search is for plain substrings and does not stop at the first miss. A line ending in a
// newline fixes the whole value, while one without it, such as "metalness = alias p.metallic",
// matches only a beginning. The start is not anchored, so a longer parameter name with the same
// ending would match too.
void expectLines(const std::string& text, std::initializer_list<const char*> lines, const std::string& what) {
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << what << ": " << line << "\n" << text;
}

// Nothing is set on the node, so the lines record what its declared defaults turn into: lobes
// linked to helper nodes, with subsurface, thin film and bump switched off.
TEST(MtlxSurface, StandardSurfaceDefaults) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_standard_surface_surfaceshader", "s");
  const std::string dump = host.accessDump(node);
  const std::string impl = block(dump, "s|impl");
  expectLines(impl,
              {"diffuse = -> s|base_color_mult\n", "reflect = -> s|specular_color_mult\n",
               "refract = -> s|transmission_color_mult\n", "translucency = int 0\n", "fog_color_tex = acolor 1 1 1 1\n",
               "thin_film_on = int 0\n", "thin_film_thickness_max = float 600\n", "bump_type = int 0\n",
               "bump_amount = float 0\n", "brdf_type = int 4\n", "fog_unit_scale_on = int 0\n",
               "sheen_color = -> s|sheen_color_mult\n", "self_illumination = -> s|emission_mult\n"},
              "impl");
  expectLines(block(dump, "s|base_color_mult"), {"color_a = acolor 0.8 0.8 0.8 0.8\n", "mult_a = float 1\n"}, "base");
  expectLines(block(dump, "s|transmission_color_mult"), {"color_a = float 1\n", "mult_a = float 0\n"}, "transmission");
  // The scatter direction is left out entirely while translucency is 0, not written with a
  // default.
  EXPECT_EQ(impl.find("translucency_scatter_dir"), std::string::npos);
}

// Subsurface and thin film are switched by their amounts. Anisotropies 3, -3 and 0 give scatter
// directions 1, 0 and 0.5, so values beyond the ends are clamped. Thin film turns on from 1e-6
// inclusive: 5e-7 stays off.
TEST(MtlxSurface, StandardSurfaceSwitches) {
  struct Case {
    float subsurface;
    float anisotropy;
    float thinFilm;
    std::initializer_list<const char*> lines;
  };
  // The backing arrays of the string lists live as long as this array does. A Case copied out to
  // outlive it would be left with dangling lists.
  const Case cases[] = {
      {0.5f, 3, 0, {"translucency = int 6\n", "translucency_scatter_dir = float 1\n", "fog_color_tex = acolor 1 1 1 1\n"}},
      {0.5f, -3, 0, {"translucency_scatter_dir = float 0\n"}},
      {0.5f, 0, 0, {"translucency_scatter_dir = float 0.5\n"}},
      {0, 0, 5e-7f, {"thin_film_on = int 0\n", "translucency = int 0\n"}},
      {0, 0, 1e-6f, {"thin_film_on = int 1\n"}},
  };
  for (const Case& c : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make("ND_standard_surface_surfaceshader", "s");
    host.setFloat(node, "subsurface", c.subsurface);
    host.setFloat(node, "subsurface_anisotropy", c.anisotropy);
    host.setFloat(node, "thin_film_thickness", c.thinFilm);
    expectLines(block(host.accessDump(node), "s|impl"), c.lines, std::to_string(c.subsurface));
  }
  // A linked normal is an explicit normal.
  NetworkHost host;
  // The normal has to exist before it can be linked, and it shows up in the dump under its own
  // name, nrm.
  KeloPlugin* normal = host.make("ND_normal_vector3", "nrm");
  KeloPlugin* node = host.make("ND_standard_surface_surfaceshader", "s");
  host.link(node, "normal", normal);
  expectLines(block(host.accessDump(node), "s|impl"),
              {"bump_type = int 6\n", "bump_amount = float 1\n", "bump_map = -> nrm\n"}, "normal");
}

// The first row shows that an ior of 0 falls back to 1.5. The rows with a threshold above 0 go
// through a separate thresh node and stop refracting, while a linked opacity with threshold 0
// refracts by its inverse.
TEST(MtlxSurface, PreviewSurfaceOpacityAndWorkflow) {
  struct Case {
    float ior;
    float threshold;
    bool linkOpacity;
    // With 1 the reflection follows specularColor and metalness is fixed at 0; with 0 metalness
    // follows metallic and the reflection is white.
    int specular;
    std::initializer_list<const char*> impl;
    // Whether the network must contain the p|thresh node.
    bool thresh;
  };
  // An absent opacity refracts nothing; a linked one is inverted.
  const Case cases[] = {
      {0, 0, false, 0,
       {"refract_ior = float 1.5\n", "refract_affect_alpha = int 1\n", "opacity = float 1\n",
        "refract = float 0\n", "reflect = acolor 1 1 1 1\n", "metalness = alias p.metallic"},
       false},
      {1.3f, 0.5f, true, 1,
       {"refract_ior = float 1.3\n", "refract_affect_alpha = int 0\n", "opacity_mode = int 1\n",
        "opacity = -> p|p|thresh|opacity|color_to_float\n", "refract = acolor 0 0 0 0\n", "metalness = float 0\n", "reflect = alias p.specularColor"},
       true},
      {1.5f, 0, true, 0, {"refract_affect_shadows = int 1\n", "refract = -> p|src|invert|invert\n"}, false},
      {1.5f, 1.7f, true, 0, {"opacity_mode = int 1\n"}, true},
  };
  for (const Case& c : cases) {
    NetworkHost host;
    // The source is made in every case but linked only in some, so its mere presence must not
    // change the network.
    KeloPlugin* opacity = host.make("ND_constant_float", "src");
    KeloPlugin* node = host.make("ND_UsdPreviewSurface_surfaceshader", "p");
    host.setFloat(node, "ior", c.ior);
    host.setFloat(node, "opacityThreshold", c.threshold);
    host.setInt(node, "useSpecularWorkflow", c.specular);
    host.setFloat(node, "metallic", 0.25f);
    host.setColor(node, "specularColor", 1, 0, 0);
    if (c.linkOpacity) host.link(node, "opacity", opacity);
    const std::string dump = host.accessDump(node);
    expectLines(block(dump, "p|impl"), c.impl, std::to_string(c.threshold));
    const std::string thresh = block(dump, "p|thresh");
    // This relies on block giving empty text for a node the dump does not have.
    EXPECT_EQ(!thresh.empty(), c.thresh) << dump;
    if (c.thresh) {
      // The threshold is capped at 1: the row with 1.7 must give op_b 1, and the one with 0.5
      // keeps its value.
      expectLines(thresh,
                  {"operation = int 3\n", "op_a = -> src\n",
                   c.threshold > 1 ? "op_b = float 1\n" : "op_b = float 0.5\n", "result_true = float 1\n"},
                  "thresh");
    }
  }
  // The displacement output reads 0 while nothing feeds it.
  NetworkHost host;
  KeloPlugin* node = host.make("ND_UsdPreviewSurface_surfaceshader", "p");
  auto* out = static_cast<TextureFloatInterface*>(
      node->getParameterList()->getOutputParamCache("out_displacement", kTextureFloatInterfaceId));
  ASSERT_NE(out, nullptr);
  // Both bounds start at 3 so that the checks for 0 prove the call wrote them.
  float lo = 3, hi = 3;
  out->getTexFloatBounds(lo, hi);
  EXPECT_EQ(out->getTexFloat(host.context), 0.0f);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);
  EXPECT_EQ(out->getOwner(), node);
}

// A constant opacity is clipped by the threshold as a linked one is, and a
// linked normal is a tangent-space normal map.
TEST(MtlxSurface, PreviewSurfaceConstantOpacityAndNormal) {
  // The two values lie on either side of the threshold 0.5: 0.25 becomes opacity 0 and 0.75
  // becomes 1, with no partial value left.
  for (const float opacity : {0.25f, 0.75f}) {
    NetworkHost host;
    KeloPlugin* node = host.make("ND_UsdPreviewSurface_surfaceshader", "p");
    host.setFloat(node, "opacity", opacity);
    host.setFloat(node, "opacityThreshold", 0.5f);
    expectLines(block(host.accessDump(node), "p|impl"),
                {"opacity_mode = int 1\n", opacity < 0.5f ? "opacity = float 0\n" : "opacity = float 1\n",
                 "bump_type = int 0\n"},
                std::to_string(opacity));
  }
  NetworkHost host;
  KeloPlugin* normal = host.make("ND_constant_color3", "nrm");
  KeloPlugin* node = host.make("ND_UsdPreviewSurface_surfaceshader", "p");
  host.link(node, "normal", normal);
  // The bump type here is 1, where a normal linked to standard_surface gives 6.
  expectLines(block(host.accessDump(node), "p|impl"), {"bump_type = int 1\n", "bump_amount = float 1\n"}, "normal");
}

// The emission goes before the scattering in the list, and every entry gets the same white weight.
// Additive mode is 0 only for scattering alone; with emission, or with no layer at all, it is 1.
// The opacity of 0.75 reaches the layered material as transparency through an invert node.
TEST(MtlxSurface, SurfaceLayersAndEdf) {
  struct Case {
    bool edf;
    bool bsdf;
    const char* brdfs;
    const char* weights;
    int additive;
  };
  const Case cases[] = {
      {false, true, "list [b]", "list [s|white]", 0},
      {true, true, "list [e, b]", "list [s|white, s|white]", 1},
      {false, false, "list []", "list []", 1},
  };
  for (const Case& c : cases) {
    NetworkHost host;
    KeloPlugin* emission = host.make("ND_uniform_edf", "e");
    KeloPlugin* scattering = host.make("ND_surface_unlit", "b");
    KeloPlugin* node = host.make("ND_surface", "s");
    if (c.edf) host.link(node, "edf", emission);
    if (c.bsdf) host.link(node, "bsdf", scattering);
    host.setFloat(node, "opacity", 0.75f);
    const std::string dump = host.accessDump(node);
    // The joined strings are temporaries, and their c_str pointers stay valid because the
    // temporaries live until the end of this whole call.
    expectLines(block(dump, "s|impl"),
                {(std::string("brdfs = ") + c.brdfs + "\n").c_str(), (std::string("weights = ") + c.weights + "\n").c_str(),
                 (std::string("additive_mode = int ") + std::to_string(c.additive) + "\n").c_str(),
                 "transparency_tex = -> s|invert\n"},
                c.brdfs);
    expectLines(block(dump, "s|invert"), {"TexInvert\n  texture = alias s.opacity float 0.75\n"}, "invert");
    // The implementation keeps its lists until the network goes.
    host.frameBegin(node);
    host.frameEnd(node);
    // The wrapped plug-in is fetched after the frame has ended, so the counts below show that
    // ending a frame does not empty the lists.
    auto* impl = static_cast<KeloPlugin*>(host.access(node)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr));
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->getParameter("brdfs")->getCount(0.0), (c.edf ? 1 : 0) + (c.bsdf ? 1 : 0));
  }
  NetworkHost host;
  KeloPlugin* edf = host.make("ND_uniform_edf", "e");
  // The colour is set with three components, and the dump shows alpha 1.
  host.setColor(edf, "color", 1, 0.5f, 0);
  expectLines(block(host.accessDump(edf), "e|impl"), {"BRDFLight\n", "color = alias e.color acolor 1 0.5 0 1\n"}, "edf");
}

}  // namespace
