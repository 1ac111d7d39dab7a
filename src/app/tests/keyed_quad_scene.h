#pragma once
// A scene whose red quad and camera are keyed over ten frames, and where
// the quad stands in a picture of it.

#include <QFile>
#include <QImage>
#include <QString>

// A red quad, four units wide, keyed from x = -3 at frame 0 to x = 3 at frame 10 in front of
// a white sky; the camera, looking down -z, is keyed from z = 10 back to
// z = 20 over the same frames. 24 frames a second; the file's time unit is
// the second, so frame 10 is at 10/24.
inline constexpr char kKeyedScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 48, "img_height": 48, "frames_per_second": 24, "frames": {"list": [{"list": [0, 10]}]}}},
{"type": "RenderView", "name": "camera", "params": {"fov": 0.9, "transform": {"keys": [
  [0, {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}], [0.4166666666666667, {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 20]}]]}}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.8, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {"vertices": {"vectors": [[-2, -2, 0], [2, -2, 0], [2, 2, 0], [-2, 2, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "mover", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "red"}, "transform": {"keys": [
  [0, {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -3, 0, 0]}], [0.4166666666666667, {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0]}]]}}}
]}
)";

// Writes the keyed scene to `path`; whether it was written.
inline bool writeKeyedScene(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(kKeyedScene) == static_cast<qint64>(sizeof kKeyedScene - 1);
}

// Where the red quad stands in an image: its share of the pixels (those
// clearly redder than grey) and their mean column, from 0 (left) to 1
// (right).
struct RedQuad {
  double share = 0, column = 0;
};

inline RedQuad redQuad(const QImage& image) {
  qsizetype count = 0;
  double columns = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > qGreen(p) + 30 && qRed(p) > qBlue(p) + 30) {
        ++count;
        columns += (x + 0.5) / image.width();
      }
    }
  const auto all = static_cast<double>(qsizetype{image.width()} * image.height());
  return {static_cast<double>(count) / all, count > 0 ? columns / static_cast<double>(count) : 0.0};
}
