#pragma once
// Small scenes seen straight down, for the renders and window pictures of
// the materials and the render settings' Materials and Lighting rows.

#include <QByteArray>
#include <QString>

inline constexpr double kViewHeight = 6, kViewFov = 1.0;

// A scene of `plugins` under a camera kViewHeight above the origin looking
// down.
inline QByteArray viewedScene(const QString& plugins) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": %2}},
%3]})")
      .arg(kViewHeight)
      .arg(kViewFov)
      .arg(plugins)
      .toUtf8();
}

// A square of half width `half` at height `z`, its middle `shift` along x
// (UVs 0 to 1 along x and y), made of `brdf` (a BRDF plug-in of type
// `type` and parameters `params`).
inline QString squareNamed(const QString& name, double half, double z, const QString& type, const QString& params,
                           double shift = 0) {
  return QStringLiteral(R"({"type": "%2", "name": "%1_brdf", "params": {%3}},
{"type": "MtlSingleBRDF", "name": "%1_mtl", "params": {"brdf": {"plugin": "%1_brdf"}}},
{"type": "GeomStaticMesh", "name": "%1_mesh", "params": {"vertices": {"vectors": [[%6, -%4, %5], [%7, -%4, %5], [%7, %4, %5], [%6, %4, %5]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
 "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "%1", "params": {"geometry": {"plugin": "%1_mesh"}, "material": {"plugin": "%1_mtl"}}})")
      .arg(name, type, params)
      .arg(half)
      .arg(z)
      .arg(shift - half)
      .arg(shift + half);
}

inline const QString kGreyGround =
    squareNamed("floor", 20, 0, "BRDFKeloMtl", R"("diffuse": {"acolor": [0.5, 0.5, 0.5, 1]})");

inline QString whiteDome(double intensity) {
  return QStringLiteral(
             R"({"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": %1}})")
      .arg(intensity);
}

// A glossy black floor reflecting an omni lamp of `intensity` 1 above the
// floor at x = `lampX`.
inline QString glossyFloorUnderLamp(double lampX, double intensity) {
  return squareNamed(
             "floor", 20, 0, "BRDFKeloMtl",
             R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "reflect_glossiness": 0.3, "fresnel": false)") +
         QStringLiteral(R"(,
{"type": "LightOmni", "name": "lamp", "params": {"intensity": %2, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %1, 0, 1]}}})")
             .arg(lampX)
             .arg(intensity);
}

// A rectangle lamp facing up under a mirror ceiling over the camera: the
// floor is lit only by the lamp's image in the mirror, a caustic.
inline QString causticFloor() {
  return squareNamed("floor", 20, 0, "BRDFKeloMtl", R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})") + ",\n" +
         squareNamed("mirror", 20, 6.5, "BRDFKeloMtl",
                     R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": false)") +
         QStringLiteral(R"(,
{"type": "LightRectangle", "name": "lamp", "params": {"transform": {"transform": [1, 0, 0, 0, -1, 0, 0, 0, -1, 2.5, 0, 1]}, "intensity": 20, "u_size": 1.5, "v_size": 1.5}})");
}

// A reddish floor whose translucency tints it blue, under a white dome.
inline QString translucentFloor() {
  return whiteDome(1) + ",\n" +
         squareNamed(
             "floor", 20, 0, "BRDFKeloMtl",
             R"("diffuse": {"acolor": [0.8, 0.2, 0.2, 1]}, "translucency": 6, "translucency_color": {"acolor": [0, 0, 1, 1]}, "translucency_amount": 1)");
}

// A white square over a black floor under a white dome, its opacity its u
// coordinate: 0 at x = shift - 2, 1 at x = shift + 2 (0.3 at x = shift - 0.8).
inline QString opacityRampOverBlack(double shift) {
  return whiteDome(1) + ",\n" + squareNamed("floor", 20, 0, "BRDFKeloMtl", R"("diffuse": {"acolor": [0, 0, 0, 1]})") +
         ",\n" +
         QStringLiteral(R"({"type": "UVWGenChannel", "name": "top_uvw", "params": {"uvw_channel": 1}},
{"type": "TexUVW", "name": "ramp", "params": {"uvwgen": {"plugin": "top_uvw"}}},)") +
         squareNamed("top", 2, 0.5, "BRDFKeloMtl", R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]}, "opacity": {"plugin": "ramp"})",
                     shift);
}
