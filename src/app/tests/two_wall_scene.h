#pragma once
// A scene of two walls and two cameras, and how much of a picture shows
// each wall: a test tells which camera a picture was rendered through by
// its colour.

#include <QImage>
#include <QtGlobal>

// The scene's camera faces a red wall; its second camera, "cam2", stands at
// the same place looking the other way at a green one.
inline constexpr char kTwoWallScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 160, "img_height": 120}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10.0]}, "fov": 0.9}},
{"type": "RenderView", "name": "away", "params": {"transform": {"transform": [-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 10.0]}, "fov": 0.9, "dont_affect_settings": 1, "scene_name": "cam2"}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.8, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "BRDFDiffuse", "name": "green_brdf", "params": {"color": {"color": [0.02, 0.8, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "green", "params": {"brdf": {"plugin": "green_brdf"}}},
{"type": "GeomStaticMesh", "name": "wall_mesh", "params": {"vertices": {"vectors": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "red_wall", "params": {"geometry": {"plugin": "wall_mesh"}, "material": {"plugin": "red"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "Node", "name": "green_wall", "params": {"geometry": {"plugin": "wall_mesh"}, "material": {"plugin": "green"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 20]}}}
]}
)";

struct WallColourShare {
  double red = 0, green = 0;  // of the screen's pixels
};

// How much of the screen is clearly red and clearly green: the window's
// panels, text and icons are grey with little of either.
inline WallColourShare colourShare(const QImage& screen) {
  qsizetype red = 0, green = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      const QRgb p = screen.pixel(x, y);
      red += qRed(p) >= 2 * qGreen(p) + 40 && qRed(p) >= 2 * qBlue(p) + 40;
      green += qGreen(p) >= 2 * qRed(p) + 40 && qGreen(p) >= 2 * qBlue(p) + 40;
    }
  const auto all = static_cast<double>(qsizetype{screen.width()} * screen.height());
  return {static_cast<double>(red) / all, static_cast<double>(green) / all};
}
