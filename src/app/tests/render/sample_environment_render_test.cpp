// The light a file without an environment of its own opens under: a mesh
// or an interchange file opened as a scene by the console program shows the
// sunny environment map shipped beside the program; a scene file keeps its
// own sky, and an environment image a configuration names is kept, whether
// the configuration comes beside its scene or is opened itself.
#include <QColor>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <string>

#include "headless_scene_render.h"
#include "interchange_files.h"

namespace {

class SampleEnvironmentRender : public HeadlessSceneRender {
 protected:
  QString written(const QString& name, const std::string& bytes) const {
    const QString path = home.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  // A Radiance picture of one red colour, as image programs write it.
  QString redEnvironment() const {
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 8\n";
    for (int i = 0; i < 32; ++i) bytes += std::string{'\x80', '\x06', '\x06', '\x81'};
    return written(QStringLiteral("red.hdr"), bytes);
  }
  // The same of one blue colour.
  QString blueEnvironment() const {
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 8\n";
    for (int i = 0; i < 32; ++i) bytes += std::string{'\x06', '\x06', '\x80', '\x81'};
    return written(QStringLiteral("blue.hdr"), bytes);
  }
};

enum class Sky { Sunny, White, Red, Blue };

// The picture's corners, where the view looks past the object: the sunny
// map's sky and field, a plain white sky, a red or a blue one.
Sky skyOf(const QImage& image) {
  const QColor c = image.pixelColor(1, 1);
  if (c.red() > c.green() + 60) return Sky::Red;
  if (c.blue() > c.green() + 60) return Sky::Blue;
  if (std::min({c.red(), c.green(), c.blue()}) > 235) return Sky::White;
  return Sky::Sunny;
}

TEST_F(SampleEnvironmentRender, AFileWithoutItsOwnEnvironmentOpensUnderTheSunnySky) {
  const QString obj = written(QStringLiteral("cube.obj"), interchange_test::objCube(""));
  const std::string plyText =
      "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
      "-1 -1 0\n1 -1 0\n1 1 0\n-1 1 0\n4 0 1 2 3\n";
  const QString ply = written(QStringLiteral("tile.ply"), plyText);
  // A scene file with a white dome of its own.
  const QString scene = sceneFile(redBlueSceneOf(
      R"(,{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "tile", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "red"}}})"));
  // A mesh whose configuration beside it, as the program saves one, names
  // an environment image.
  const QString configured = written(QStringLiteral("lit.obj"), interchange_test::objCube(""));
  {
    QFile file(home.filePath(QStringLiteral("lit.pellorn")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"root_filename": "%1", "options": {"env_image_path": "%2"}, "version": 12})")
                   .arg(configured, redEnvironment())
                   .toUtf8());
  }
  // A configuration opened itself, naming the mesh as its main scene and
  // an environment image of its own.
  const QString opened = home.filePath(QStringLiteral("opened.pellorn"));
  {
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"root_filename": "%1", "options": {"env_image_path": "%2"}, "version": 12})")
                   .arg(configured, blueEnvironment())
                   .toUtf8());
  }
  const struct {
    const char* what;
    QString path;
    Sky sky;
  } cases[] = {
      {"interchange mesh", obj, Sky::Sunny},
      {"mesh cache", ply, Sky::Sunny},
      {"scene file", scene, Sky::White},
      {"configured environment", configured, Sky::Red},
      {"configuration opened", opened, Sky::Blue},
  };
  for (const auto& c : cases) {
    const QImage image = renderedFile(c.path, 1, 48);
    ASSERT_FALSE(image.isNull()) << c.what;
    EXPECT_EQ(skyOf(image), c.sky) << c.what << " " << image.pixelColor(1, 1).name().toStdString();
  }
}

}  // namespace
