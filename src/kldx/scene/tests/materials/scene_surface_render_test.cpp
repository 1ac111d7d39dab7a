// Materials and lights of converted scene files in the scene's own frames,
// checked against what optics says: the bounces of light in a closed
// emitting box, a mirror, a glass slab, cut-out cards, spot and point light
// falloff, smooth shading and normal maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "gpu/presentation.h"
#include "gpu/path/scene_kernels.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "traced_scene_fixture.h"

namespace kldx_test {
namespace {

namespace word = gpu::shaders::TracingWord;

constexpr int32_t kImageSize = 8;

const char* const kUnits =
    R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 0, 1]}}})";

// A generic material of its own name and parameters.
std::string material(const std::string& name, const std::string& params) {
  return R"(, {"type": "BRDFKeloMtl", "name": ")" + name + R"(_brdf", "params": {)" + params +
         R"(}}, {"type": "MtlSingleBRDF", "name": ")" + name + R"(", "params": {"brdf": {"plugin": ")" + name +
         R"(_brdf"}}})";
}

std::string grey(float v) {
  const std::string s = std::to_string(v);
  return "[" + s + ", " + s + ", " + s + ", 1]";
}

// An axis-aligned box between two corners, faces wound outwards.
std::string box(const std::string& name, const std::array<float, 3>& lo, const std::array<float, 3>& hi,
                const std::string& materialName) {
  std::string vertices;
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? hi[0] : lo[0], y = (i & 2) ? hi[1] : lo[1], z = (i & 4) ? hi[2] : lo[2];
    vertices += (i ? ", [" : "[") + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "]";
  }
  return R"(, {"type": "GeomStaticMesh", "name": ")" + name + R"(_mesh", "params": {"vertices": {"vectors": [)" +
         vertices +
         R"(]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6,
         0, 6, 2, 1, 3, 7, 1, 7, 5]}}}, {"type": "Node", "name": ")" +
         name + R"(_node", "params": {"geometry": {"plugin": ")" + name + R"(_mesh"}, "material": {"plugin": ")" +
         materialName + R"("}}})";
}

// A square of side 2 x `half` at height `z`, facing +z, with UVs from 0 to
// 1 across it (along +x and +y) when `uvs`.
std::string square(const std::string& name, float half, float z, const std::string& materialName,
                   bool uvs = false) {
  const std::string h = std::to_string(half), zs = std::to_string(z);
  const std::string uv =
      uvs ? R"(, "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]},
            {"ints": [0, 1, 2, 1, 3, 2]}]}]})"
          : "";
  return R"(, {"type": "GeomStaticMesh", "name": ")" + name + R"(_mesh", "params": {"vertices": {"vectors": [[-)" +
         h + ", -" + h + ", " + zs + "], [" + h + ", -" + h + ", " + zs + "], [-" + h + ", " + h + ", " + zs + "], [" +
         h + ", " + h + ", " + zs + R"(]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]})" + uv +
         R"(}}, {"type": "Node", "name": ")" + name + R"(_node", "params": {"geometry": {"plugin": ")" + name +
         R"(_mesh"}, "material": {"plugin": ")" + materialName + R"("}}})";
}

// A unit sphere of few faces (8 around, 6 from pole to pole) at the origin,
// with its vertex normals when `smooth`.
std::string coarseSphere(const std::string& materialName, bool smooth) {
  constexpr int kAround = 8, kRings = 6;
  std::string vertices, faces;
  const auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
  for (int r = 0; r <= kRings; ++r) {
    const double theta = std::numbers::pi * r / kRings;
    for (int a = 0; a < kAround; ++a) {
      const double phi = 2 * std::numbers::pi * a / kAround;
      add(vertices, "[" + std::to_string(std::sin(theta) * std::cos(phi)) + ", " +
                        std::to_string(std::sin(theta) * std::sin(phi)) + ", " + std::to_string(std::cos(theta)) + "]");
    }
  }
  for (int r = 0; r < kRings; ++r) {
    for (int a = 0; a < kAround; ++a) {
      const int i = r * kAround + a, j = r * kAround + (a + 1) % kAround;
      for (const int k : {i, i + kAround, j, j, i + kAround, j + kAround}) add(faces, std::to_string(k));
    }
  }
  const std::string normals =
      smooth ? R"(, "normals": {"vectors": [)" + vertices + R"(]}, "faceNormals": {"ints": [)" + faces + "]}" : "";
  return R"(, {"type": "GeomStaticMesh", "name": "ball_mesh", "params": {"vertices": {"vectors": [)" + vertices +
         R"(]}, "faces": {"ints": [)" + faces + "]}" + normals +
         R"(}}, {"type": "Node", "name": "ball_node", "params": {"geometry": {"plugin": "ball_mesh"}, "material": {"plugin": ")" +
         materialName + R"("}}})";
}

// The tracing words as the render core writes them, with `giBounces` GI
// bounces (GI off for 0), and a black sky.
std::function<void(std::array<uint32_t, 184>&)> tracing(uint32_t giBounces) {
  return [giBounces](std::array<uint32_t, 184>& render) {
    for (UINT k = 0; k < 3; ++k) render[gpu::shaders::kEnvironmentRadianceWord + k] = 0;
    render[word::kGiOn] = giBounces > 0 ? 1 : 0;
    render[word::kGiBounces] = giBounces;
    render[word::kReflectionBounces] = 8;
    render[word::kRefractionBounces] = 8;
    render[word::kTotalBounces] = 15;
    render[word::kLightSamples] = 1;
    render[word::kSet] = 1;
  };
}

const KUtils::Transform kLookingDown{KUtils::Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 4}};

class SceneSurfaceRender : public TracedSceneTest {
 protected:
  explicit SceneSurfaceRender(int32_t size = kImageSize) : TracedSceneTest(size, size), size_(size) {}
  const int32_t size_;

  void remakeScene() override { makeTracedScene(kLookingDown); }

  // The scene of `plugins` seen from `camera` with a horizontal field of
  // view of `fov` radians, `samples` samples of it.
  void render(const std::string& plugins, const KUtils::Transform& camera, int32_t samples,
              const RenderConstantsEdit& edit, float fov = 0.8f) {
    scene->renderCam->setTransform(camera, false);
    kldx::Variant v;
    v.setFloat(fov);
    scene->renderCam->props.fov->setValue(v);
    // As a load of the program gives its structure the material manager.
    scene->loadStructures->setMaterials(scene->materialConverter());
    const KUtils::ErrorCode error = open(writeScene("surface.klscene", std::string(kUnits) + plugins));
    std::string logged;
    for (const std::string& line : log.texts()) logged += line + "\n";
    ASSERT_FALSE(error) << error.toString().ptr() << logged;
    ASSERT_TRUE(buildLoadedStructures(context->geometries, *scene->loadStructures));
    ASSERT_NO_FATAL_FAILURE(beforeTracing());
    traceFrame(samples, edit);
  }
  // What the loaded scene needs before its frame is traced.
  virtual void beforeTracing() {}

  std::array<float, 4> rgb(int32_t x, int32_t y) { return outputPixelFloats(readTraced(kTracedRgb)[tracedPixel(x, y)]); }

  // The mean red of the image's central quarter.
  float centreRed() {
    const std::vector<TracedPixel> image = readTraced(kTracedRgb);
    float sum = 0;
    int n = 0;
    for (int32_t y = kImageSize / 4; y < 3 * kImageSize / 4; ++y) {
      for (int32_t x = kImageSize / 4; x < 3 * kImageSize / 4; ++x, ++n) sum += outputPixelFloats(image[tracedPixel(x, y)])[0];
    }
    return sum / static_cast<float>(n);
  }
};

// Inside a closed box whose walls emit E and reflect a diffusely, every path
// gathers E (1 + a + ... + a^n) for n GI bounces: the geometric series the
// bounce count cuts off. Russian roulette from the third bounce on keeps the
// mean.
TEST_F(SceneSurfaceRender, InAnEmittingBoxThePixelIsTheGeometricSeriesOfTheBounces) {
  constexpr float kEmission = 0.5f, kAlbedo = 0.5f;
  const std::string plugins =
      material("wall", R"("diffuse": {"acolor": )" + grey(kAlbedo) + R"(}, "self_illumination": {"acolor": )" +
                           grey(kEmission) + "}") +
      box("room", {-2, -2, -2}, {2, 2, 2}, "wall");
  const struct {
    uint32_t giBounces;
    int32_t samples;
    float tolerance;
  } cases[] = {{0, 1, 1e-3f}, {1, 1, 1e-3f}, {2, 1, 1e-3f}, {3, 64, 0.01f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.giBounces);
    remakeScene();
    render(plugins, {KUtils::Matrix::identity(), {0, 0, 0}}, c.samples, tracing(c.giBounces));
    float series = 0, term = kEmission;
    for (uint32_t k = 0; k <= c.giBounces; ++k, term *= kAlbedo) series += term;
    EXPECT_NEAR(centreRed(), series, c.tolerance);
  }
}

// A perfect mirror floor shows, along the reflected rays, the emitting wall
// they reach, colour for colour; a diffuse floor would mix in the black sky.
TEST_F(SceneSurfaceRender, AMirrorShowsWhatItsReflectedRaysReach) {
  const std::string plugins =
      material("mirror", R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]},
                            "reflect_glossiness": 1, "fresnel": false)") +
      material("wall", R"("diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [0.2, 0.4, 0.8, 1]})") +
      square("floor", 20, 0, "mirror") + box("wall", {-20, 4, 0}, {20, 5, 20}, "wall");
  // From (0, -4, 4) towards the origin: the reflection goes on to (0, 4, 4).
  const float s = std::numbers::sqrt2_v<float> / 2;
  render(plugins, {KUtils::Matrix{{1, 0, 0}, {0, s, s}, {0, -s, s}}, {0, -4, 4}}, 4, tracing(2));
  const std::array<float, 4> centre = rgb(kImageSize / 2, kImageSize / 2);
  EXPECT_NEAR(centre[0], 0.2f, 2e-3f);
  EXPECT_NEAR(centre[1], 0.4f, 2e-3f);
  EXPECT_NEAR(centre[2], 0.8f, 2e-3f);
}

// At normal incidence a glass slab whose reflection takes the Fresnel
// passes (1 - F)² of what lies behind it, F = ((n - 1) / (n + 1))² at each
// face (and F² of that again after two inner reflections): the reflection
// is the only one the interface makes.
TEST_F(SceneSurfaceRender, AGlassSlabAtNormalIncidenceTransmitsOneMinusFresnelSquared) {
  constexpr float kIor = 1.5f, kEmission = 0.5f;
  const std::string plugins =
      material("glass", R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]},
                           "reflect_glossiness": 1, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]},
                           "refract_ior": 1.5, "refract_glossiness": 1, "fog_color": {"color": [1, 1, 1]})") +
      material("light", R"("diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": )" + grey(kEmission) +
                            "}") +
      square("floor", 20, 0, "light") + box("slab", {-5, -5, 1}, {5, 5, 1.2f}, "glass");
  render(plugins, kLookingDown, 128, tracing(2), 0.3f);
  const float f = (kIor - 1) * (kIor - 1) / ((kIor + 1) * (kIor + 1));
  EXPECT_NEAR(centreRed(), (1 - f) * (1 - f) * kEmission * (1 + f * f), 0.01f);
  // Not the slab's absence, nor a slab reflecting every ray.
  EXPECT_LT(centreRed(), kEmission * 0.95f);
}

// The denoiser's guides see through clear glass: under a clear slab, solid
// or thin-walled, the centre ray's albedo is the blue floor's, tinted by
// what the slab's faces pass (1 - F each at normal incidence), and its
// depth the floor's; a frosted slab, which shows nothing sharp behind it,
// keeps its own (no diffuse colour, its top's depth), as a clear slab over
// the sky does.
TEST_F(SceneSurfaceRender, TheGuidesOfAPixelSeenThroughClearGlassAreWhatLiesBehindIt) {
  constexpr float kIor = 1.5f;
  const std::array<float, 3> kFloor{0.2f, 0.3f, 0.9f};
  const std::string floor = material("floor", R"("diffuse": {"acolor": [0.2, 0.3, 0.9, 1]})") +
                            square("floor", 20, 0, "floor");
  const auto slab = [](float glossiness, bool thin) {
    return material("glass", R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]},
                             "reflect_glossiness": 1, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]},
                             "refract_ior": 1.5, "refract_glossiness": )" +
                                      std::to_string(glossiness) + R"(, "refract_thin_walled": )" +
                                      (thin ? "true" : "false")) +
           box("slab", {-5, -5, 1}, {5, 5, 1.2f}, "glass");
  };
  const float f = (kIor - 1) * (kIor - 1) / ((kIor + 1) * (kIor + 1));
  const struct {
    const char* name;
    std::string plugins;
    float passed;  // of the floor's albedo; 0: the slab's own guides
  } cases[] = {{"no slab", floor, 1},
               {"clear solid slab", floor + slab(1, false), (1 - f) * (1 - f)},
               {"clear thin-walled slab", floor + slab(1, true), (1 - f) * (1 - f)},
               {"frosted slab", floor + slab(0.6f, false), 0},
               {"clear slab over the sky", slab(1, false), 0}};
  const size_t centre = tracedPixel(kImageSize / 2, kImageSize / 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remakeScene();
    render(c.plugins, kLookingDown, 1, tracing(2), 0.3f);
    const std::array<float, 4> albedo = outputPixelFloats(readTraced(kTracedAlbedo)[centre]);
    const std::array<float, 4> normalDepth = outputPixelFloats(readTraced(kTracedNormalDepth)[centre]);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(albedo[i], kFloor[i] * c.passed, 4e-3f) << i;
    EXPECT_NEAR(normalDepth[2], 1.0f, 1e-3f);
    EXPECT_NEAR(normalDepth[3], c.passed > 0 ? 4.0f : 2.8f, 0.01f);
  }
}

// A card of opacity 0 is cut out for camera and shadow rays alike: the image
// is the one without it, seen from above it or from under it; an opaque
// card shows or shadows.
TEST_F(SceneSurfaceRender, AnOpacityZeroCardIsInvisibleAndCastsNoShadow) {
  const std::string lit = material("floor", R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})") +
                          square("floor", 20, 0, "floor") + R"(, {"type": "LightOmni", "name": "lamp", "params": {
      "intensity": 50, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.2, 0.1, 3]}}})";
  const auto card = [](float opacity) {
    return material("card", R"("diffuse": {"acolor": [1, 1, 1, 1]}, "opacity": )" + std::to_string(opacity)) +
           square("card", 0.8f, 1.5f, "card");
  };
  for (const float eye : {4.0f, 1.0f}) {
    SCOPED_TRACE(eye);
    const KUtils::Transform camera{KUtils::Matrix::identity(), {0, 0, eye}};
    const auto image = [&](const std::string& plugins) {
      remakeScene();
      render(plugins, camera, 1, tracing(0));
      return readTraced(kTracedRgb);
    };
    const std::vector<TracedPixel> without = image(lit);
    EXPECT_GT(outputPixelFloats(without[tracedPixel(kImageSize / 2, kImageSize / 2)])[0], 0.0f);
    EXPECT_EQ(image(lit + card(0)), without);
    EXPECT_NE(image(lit + card(1)), without);
  }
}

// Materials whose bitmaps load into the scene's texture manager on the
// fixture's devices.
class SceneTexturedSurfaceRender : public SceneSurfaceRender {
 protected:
  void remakeScene() override {
    useSceneTextures();
    SceneSurfaceRender::remakeScene();
  }
  void beforeTracing() override { loadSceneTextures(); }

  // The mean red of the image's centre: a diffuse floor 40 wide (with UVs
  // when `uvs`) of the further material parameters `floorParams`, after
  // `plugins`, lit by an omni at `lamp`.
  float litFloorCentre(const std::string& plugins, const std::string& floorParams, bool uvs,
                       const std::array<float, 3>& lamp) {
    remakeScene();
    render(plugins + material("floor", R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})" + floorParams) +
               square("floor", 20, 0, "floor", uvs) +
               R"(, {"type": "LightOmni", "name": "lamp", "params": {"intensity": 20000,
               "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, )" +
               std::to_string(lamp[0]) + ", " + std::to_string(lamp[1]) + ", " + std::to_string(lamp[2]) + "]}}}",
           kLookingDown, 1, tracing(0));
    return centreRed();
  }
};

// A normal map of one colour tilts a diffuse floor's normal by a towards
// +v of its UVs (+y here): lit by a far light in the direction (0, s, 1) /
// sqrt2, the floor takes cos(a) + s sin(a) of the untilted floor's light,
// for a light on either side (s = 1, -1), and for a floor without UVs (any
// frame around the normal, the light straight above) cos(a).
TEST_F(SceneTexturedSurfaceRender, ANormalMapTiltsTheShadingNormalAsItsColourSays) {
  const double a = 30 * std::numbers::pi / 180;
  // Blue-to-Z: each channel maps [0, 1] to [-1, 1].
  const auto byte = [](double c) { return static_cast<uint8_t>(std::lround(255 * (0.5 + 0.5 * c))); };
  gpu::PresentedImage image;
  image.width = 2;
  image.height = 2;
  image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  for (int i = 0; i < 4; ++i) image.rgba.insert(image.rgba.end(), {byte(0), byte(std::sin(a)), byte(std::cos(a)), 255});
  const std::string map = (folder / "tilt.png").string();
  ASSERT_EQ(gpu::savePng(image, map), "");
  const auto channel = [&](int k) { return (image.rgba[static_cast<size_t>(k)] / 255.0) * 2 - 1; };
  const double tilt = std::atan2(channel(1), channel(2));
  const std::string bitmap = R"(, {"type": "BitmapBuffer", "name": "tilt_file", "params": {"color_space": 0, "file": ")" +
                             map + R"("}}, {"type": "TexBitmap", "name": "tilt", "params": {"bitmap": {"plugin": "tilt_file"}}})";
  const auto centreWith = [&](bool mapped, bool uvs, float side) {
    const std::string bump = mapped ? R"(, "bump_type": 1, "bump_map": {"plugin": "tilt"})" : "";
    return litFloorCentre(bitmap, bump, uvs, {0, 60 * side, 60});
  };
  const struct {
    bool uvs;
    float side;
    double ratio;
  } cases[] = {{true, 1, std::cos(tilt) + std::sin(tilt)},
               {true, -1, std::cos(tilt) - std::sin(tilt)},
               {false, 0, std::cos(tilt)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    const float flat = centreWith(false, c.uvs, c.side);
    ASSERT_GT(flat, 0.0f);
    EXPECT_NEAR(centreWith(true, c.uvs, c.side) / flat, c.ratio, 0.03);
  }
}

// A card whose opacity is a checker bitmap (a one-channel texture) shows
// its opaque squares and the floor through the others, and its shadow on
// the floor is the same checker: seen from under the card, the floor is
// dark on the diagonal where the card is opaque from above.
TEST_F(SceneTexturedSurfaceRender, ACheckerOpacityCutsTheCardAndItsShadowAlike) {
  gpu::PresentedImage image;
  image.width = 64;
  image.height = 64;
  image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint8_t c = (x / 32 + y / 32) % 2 == 0 ? 255 : 0;
      image.rgba.insert(image.rgba.end(), {c, c, c, 255});
    }
  }
  const std::string checker = (folder / "checker.png").string();
  ASSERT_EQ(gpu::savePng(image, checker), "");
  const std::string plugins =
      R"(, {"type": "BitmapBuffer", "name": "checker_file", "params": {"color_space": 0, "file": ")" + checker +
      R"("}}, {"type": "TexBitmap", "name": "checker", "params": {"bitmap": {"plugin": "checker_file"}}})" +
      material("floor", R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})") + square("floor", 20, 0, "floor") +
      material("card", R"("diffuse": {"acolor": [1, 0.1, 0.1, 1]}, "opacity": {"plugin": "checker"})") +
      square("card", 0.8f, 1.5f, "card", true) + R"(, {"type": "LightOmni", "name": "lamp", "params": {
      "intensity": 50, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3]}}})";
  // A pixel inside each square, the diagonal from (2, 2) first.
  const std::array<std::array<int32_t, 2>, 4> corners{{{2, 2}, {5, 5}, {2, 5}, {5, 2}}};
  const auto view = [&](float eye, float fov) {
    remakeScene();
    render(plugins, {KUtils::Matrix::identity(), {0, 0, eye}}, 4, tracing(0), fov);
    std::array<std::array<float, 4>, 4> seen{};
    for (size_t k = 0; k < 4; ++k) seen[k] = rgb(corners[k][0], corners[k][1]);
    return seen;
  };
  const auto above = view(4, 0.8f);
  const auto red = [](const std::array<float, 4>& c) { return c[0] > 3 * c[1] && c[0] > 0; };
  const auto grey = [](const std::array<float, 4>& c) { return c[1] > 0 && std::fabs(c[0] - c[1]) < 0.1f * c[0]; };
  // One diagonal shows the card, the other the lit floor.
  const bool firstOpaque = red(above[0]);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const bool opaque = (k < 2) == firstOpaque;
    EXPECT_TRUE(opaque ? red(above[k]) : grey(above[k])) << above[k][0] << ", " << above[k][1];
  }
  // Under the card, the light straight above it, the shadow's squares lie
  // on the same diagonal, twice the card's size on the floor.
  const auto below = view(1, 1.9f);
  const float darkest = std::max(below[firstOpaque ? 0 : 2][1], below[firstOpaque ? 1 : 3][1]);
  const float lit = std::min(below[firstOpaque ? 2 : 0][1], below[firstOpaque ? 3 : 1][1]);
  EXPECT_GT(lit, 0.0f);
  EXPECT_LT(darkest, lit / 4);
}

// A layered material weighs its layer by its textured weight at the hit:
// an emitting white layer weighted by the floor's UVs as a colour, (u, v,
// 0), shows u in red and v in green wherever the camera looks.
TEST_F(SceneTexturedSurfaceRender, ALayeredMaterialWeighsItsLayerByItsTexturedWeight) {
  constexpr float kHalf = 2;
  const std::string plugins =
      material("glow", R"("diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [1, 1, 1, 1]})") +
      R"(, {"type": "UVWGenChannel", "name": "floor_uvw", "params": {"uvw_channel": 1}},
      {"type": "TexUVW", "name": "uvs", "params": {"uvwgen": {"plugin": "floor_uvw"}}},
      {"type": "BRDFLayered", "name": "layered", "params": {"brdfs": {"plugins": ["glow"]},
      "weights": {"plugins": ["uvs"]}}})" +
      square("floor", kHalf, 0, "layered", true);
  render(plugins, kLookingDown, 4, tracing(0));
  // Pixel (x, y) looks at the floor's (x, -y) of the image's centre, 4 tan(0.4) at the edges.
  const float half = 4 * std::tan(0.4f);
  for (const auto& [x, y] : {std::pair{1, 4}, {6, 4}, {4, 1}, {4, 6}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    const float wx = (2 * (x + 0.5f) / kImageSize - 1) * half, wy = -(2 * (y + 0.5f) / kImageSize - 1) * half;
    const std::array<float, 4> c = rgb(x, y);
    // Four samples of a pixel a tenth of the floor's UVs wide.
    EXPECT_NEAR(c[0], (wx + kHalf) / (2 * kHalf), 0.06f);
    EXPECT_NEAR(c[1], (wy + kHalf) / (2 * kHalf), 0.06f);
    EXPECT_NEAR(c[2], 0, 1e-3f);
  }
}

// Bump heights rising along u by s scene units per unit of x tilt a
// diffuse floor's normal to (-s, 0, 1): lit by a far light in the direction
// (side, 0, 1) / sqrt2 it takes (1 - s side) / sqrt(1 + s²) of the flat
// floor's light, on either side; a floor without UVs has no heights to
// follow and stays as it is. The heights are the floor's UVs as a colour,
// (u, v, 0), whose mean grows by a third per unit of u and of v.
TEST_F(SceneTexturedSurfaceRender, BumpHeightsTiltTheShadingNormalByTheirSlope) {
  // Heights of 0.01 x the amount per unit of the colour, the floor 40 wide
  // in u and v; the light's plane holds no v, so only the u slope shows.
  constexpr double kSlope = 0.3639702, kFloorWidth = 40;
  const double amount = kSlope * kFloorWidth / 0.01 * 3;
  const std::string bitmap =
      R"(, {"type": "UVWGenChannel", "name": "floor_uvw", "params": {"uvw_channel": 1}},
      {"type": "TexUVW", "name": "ramp", "params": {"uvwgen": {"plugin": "floor_uvw"}}})";
  const auto centreWith = [&](bool bumped, bool uvs, float side) {
    const std::string bump =
        bumped ? R"(, "bump_type": 0, "bump_amount": )" + std::to_string(amount) + R"(, "bump_map": {"plugin": "ramp"})"
               : "";
    return litFloorCentre(bitmap, bump, uvs, {60 * side, 0, 60});
  };
  const struct {
    bool uvs;
    float side;
    double ratio;
  } cases[] = {{true, 1, (1 - kSlope) / std::sqrt(1 + 2 * kSlope * kSlope)},
               {true, -1, (1 + kSlope) / std::sqrt(1 + 2 * kSlope * kSlope)},
               {false, 1, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "uvs " << c.uvs << ", side " << c.side);
    const float flat = centreWith(false, c.uvs, c.side);
    ASSERT_GT(flat, 0.0f);
    EXPECT_NEAR(centreWith(true, c.uvs, c.side) / flat, c.ratio, 0.03);
  }
}

// Pixels fine enough to follow a spot's penumbra or a sphere's shading.
class SceneFineImageRender : public SceneSurfaceRender {
 protected:
  SceneFineImageRender() : SceneSurfaceRender(32) {}
};

// A light's diffuse contribution scales what a diffuse floor takes of it,
// down to nothing.
TEST_F(SceneSurfaceRender, ALightsDiffuseContributionScalesItsLightOnADiffuseFloor) {
  const auto centreWith = [&](float contribution) {
    remakeScene();
    render(material("floor", R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})") + square("floor", 20, 0, "floor") +
               R"(, {"type": "LightOmni", "name": "lamp", "params": {"intensity": 50, "diffuse_contribution": )" +
               std::to_string(contribution) + R"(, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3]}}})",
           kLookingDown, 1, tracing(0));
    return centreRed();
  };
  const float full = centreWith(1);
  ASSERT_GT(full, 0.0f);
  EXPECT_NEAR(centreWith(0.5f) / full, 0.5f, 1e-3f);
  EXPECT_EQ(centreWith(0), 0.0f);
}

// The renderer's light options reach the light list the rays sample: the
// global multiplier and colour scale every light, the light tree off picks
// from the whole list, and lights switched off leave the floor dark.
TEST_F(SceneSurfaceRender, TheLightOptionsReachTheLightList) {
  render(material("floor", R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})") + square("floor", 20, 0, "floor") +
             R"(, {"type": "LightOmni", "name": "lamp", "params": {"intensity": 50,
             "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3]}}})",
         kLookingDown, 1, tracing(0));
  const float full = centreRed();
  ASSERT_GT(full, 0.0f);
  const auto centreWith = [&](const kldx::LightOptions& options) {
    EXPECT_TRUE(scene->setLightOptions(options));
    traceFrame(1, tracing(0));
    return centreRed();
  };
  kldx::LightOptions brighter;
  brighter.globalLightMult = 2;
  brighter.globalLightColor = {1, 0.5f, 0.5f};
  EXPECT_NEAR(centreWith(brighter) / full, 2, 0.01f);
  kldx::LightOptions noTree;
  noTree.treeEnabled = false;
  EXPECT_NEAR(centreWith(noTree), full, 1e-3f);
  kldx::LightOptions off;
  off.lightsEnabled = false;
  EXPECT_EQ(centreWith(off), 0.0f);
  EXPECT_FALSE(scene->setLightOptions(off)) << "the same options change nothing";
}

// Rendered from the light's own place (a point light has no body) onto a
// floor 2 below: a pixel whose ray meets the floor at angle a from straight
// down, at distance t = 2 / cos a, shows the light's falloff there times
// the floor's cos a / t² against the centre. A spot of cone 60 degrees and
// penumbra 10 keeps its full light to 30 degrees and none past 40; an omni
// falls off with the inverse square, or only with the floor's cosine when
// its decay type is none.
TEST_F(SceneFineImageRender, SpotConesAndDecayShapeTheFloorsLight) {
  constexpr double kHalfCone = 30 * std::numbers::pi / 180, kPenumbra = 10 * std::numbers::pi / 180;
  const struct {
    const char* name;
    const char* light;
    double (*falloff)(double angle);  // times the floor's cosine over t²
    int power;                        // of cos a in the distance term
  } cases[] = {
      {"spot", R"("type": "LightSpot", "params": {"intensity": 100, "coneAngle": 1.0471976, "penumbraAngle": 0.17453293)",
       [](double a) { return std::clamp((kHalfCone + kPenumbra - a) / kPenumbra, 0.0, 1.0); }, 3},
      {"omni", R"("type": "LightOmni", "params": {"intensity": 100)", [](double) { return 1.0; }, 3},
      {"omni of the second family, inverse square",
       R"("type": "LightOmniMax", "params": {"intensity": 100, "decay_type": 2)", [](double) { return 1.0; }, 3},
      {"omni of the second family, no decay", R"("type": "LightOmniMax", "params": {"intensity": 100, "decay_type": 0)",
       [](double) { return 1.0; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remakeScene();
    const std::string plugins = material("floor", R"("diffuse": {"acolor": [1, 1, 1, 1]})") +
                                square("floor", 20, 0, "floor") + R"(, {"name": "lamp", )" + c.light +
                                R"(, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.013, 0.007, 2]}}})";
    // Off the floor's diagonal, which pixel centres would meet on its edge.
    render(plugins, {KUtils::Matrix::identity(), {0.013f, 0.007f, 2}}, 16, tracing(0), 1.9f);
    const std::vector<TracedPixel> image = readTraced(kTracedRgb), depth = readTraced(kTracedNormalDepth);
    const auto expectedAt = [&](int32_t x, int32_t y) {
      const double t = outputPixelFloats(depth[tracedPixel(x, y)])[3];
      const double cosA = std::min(2 / t, 1.0);
      return c.falloff(std::acos(cosA)) * std::pow(cosA, c.power);
    };
    // The centre: the four pixels round the image's middle.
    double centre = 0, centreExpected = 0;
    for (const int32_t p : {size_ / 2 - 1, size_ / 2}) {
      for (const int32_t q : {size_ / 2 - 1, size_ / 2}) {
        centre += outputPixelFloats(image[tracedPixel(p, q)])[0];
        centreExpected += expectedAt(p, q);
      }
    }
    ASSERT_GT(centre, 0.0);
    int inside = 0, outside = 0;
    for (int32_t y = 0; y < size_; ++y) {
      for (int32_t x = 0; x < size_; ++x) {
        const double t = outputPixelFloats(depth[tracedPixel(x, y)])[3];
        ASSERT_GT(t, 0.0) << x << ", " << y;
        const double a = std::acos(std::min(2 / t, 1.0));
        const double seen = outputPixelFloats(image[tracedPixel(x, y)])[0] / centre * centreExpected;
        EXPECT_NEAR(seen, expectedAt(x, y), 0.06) << x << ", " << y << " at " << a * 180 / std::numbers::pi
                                                  << " degrees";
        (c.falloff(a) >= 1 ? inside : outside) += 1;
      }
    }
    // The image spans the cone's edge.
    if (std::string(c.name) == "spot") {
      EXPECT_GT(outside, 64);
    }
    EXPECT_GT(inside, 64);
  }
}

// A coarse sphere lit from the camera's side: with the geometry's normals
// its shading varies smoothly from pixel to pixel across its facets; the
// same mesh without normals stays faceted, in steps at the facets' edges.
TEST_F(SceneFineImageRender, ASmoothSpheresShadingIsContinuousAcrossItsFacets) {
  const auto largestStep = [&](bool smooth) {
    remakeScene();
    const std::string plugins = material("ball", R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})") +
                                coarseSphere("ball", smooth) +
                                R"(, {"type": "LightDirect", "name": "sun", "params": {"intensity": 2}})";
    render(plugins, kLookingDown, 8, tracing(0), 0.8f);
    const std::vector<TracedPixel> image = readTraced(kTracedRgb), depth = readTraced(kTracedNormalDepth);
    double largest = 0;
    int steps = 0;
    for (int32_t y = size_ / 4; y < 3 * size_ / 4; ++y) {
      for (int32_t x = 0; x + 1 < size_; ++x) {
        const size_t a = tracedPixel(x, y), b = tracedPixel(x + 1, y);
        // Both on the ball, away from its rim.
        const float ta = outputPixelFloats(depth[a])[3], tb = outputPixelFloats(depth[b])[3];
        if (!(ta > 0 && ta < 3.4f && tb > 0 && tb < 3.4f)) continue;
        largest = std::max(largest, std::fabs(double(outputPixelFloats(image[a])[0]) - outputPixelFloats(image[b])[0]));
        ++steps;
      }
    }
    EXPECT_GT(steps, 20);
    return largest;
  };
  const double faceted = largestStep(false), smooth = largestStep(true);
  EXPECT_GT(faceted, 0.02);
  EXPECT_LT(smooth, faceted / 2);
}

}  // namespace
}  // namespace kldx_test
