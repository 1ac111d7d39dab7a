#pragma once
// Small hand-written scenes rendered headless by the console program, each
// run with a scene file, an image and free ports of its own.

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <map>
#include <string>
#include <vector>

#include "exr_channels.h"
#include "free_ports.h"
#include "pellorn_process.h"

// A scene of `plugins` after its units (z up), a camera 10 above the origin
// looking down, a white sky and a red and a blue material.
inline QByteArray redBlueSceneOf(const char* plugins) {
  return QByteArray(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.8, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "BRDFDiffuse", "name": "blue_brdf", "params": {"color": {"color": [0.02, 0.02, 0.8]}}},
{"type": "MtlSingleBRDF", "name": "blue", "params": {"brdf": {"plugin": "blue_brdf"}}})") +
         plugins + "]}";
}

class HeadlessSceneRender : public PellornProcess {
 protected:
  // `scene` rendered into a `size` x `size` image with `samples` samples.
  QImage rendered(const QByteArray& scene, int samples, int size) const {
    return renderedFile(sceneFile(scene), samples, size);
  }
  // `scene` written to a file of its own; its path.
  QString sceneFile(const QByteArray& scene) const {
    const QString path = home.filePath(QStringLiteral("scene%1.klscene").arg(++runs_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scene);
    file.close();
    return path;
  }
  // The scene or configuration file at `path`, rendered likewise.
  QImage renderedFile(const QString& path, int samples, int size) const {
    const QString image = home.filePath(QStringLiteral("image%1.png").arg(runs_ + 1));
    QByteArray out;
    EXPECT_EQ(renderInto(path, image, samples, {}, &out, size, size), 0) << out.toStdString();
    return QImage(image);
  }
  // A configuration file of its own for the scene file at `scenePath` with
  // the render options `options` (JSON members) and the firefly filter off;
  // its path.
  QString configFileFor(const QString& scenePath, const QString& options) const {
    const QString path = home.filePath(QStringLiteral("config%1.pellorn").arg(++runs_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"root_filename": "%1", "options": {"firefly_filter": false%2}, "version": 12})")
                   .arg(scenePath, options.isEmpty() ? QString() : ", " + options)
                   .toUtf8());
    file.close();
    return path;
  }
  // The channels of the EXR of `scene` rendered with the render options
  // `options` and the arguments `more`, each width x height floats row
  // after row; none when it was not saved.
  std::map<std::string, std::vector<float>> renderedChannels(const QByteArray& scene, const QString& options,
                                                             int samples, int width, int height,
                                                             const QStringList& more = {}) const {
    const QString config = configFileFor(sceneFile(scene), options);
    const QString exr = home.filePath(QStringLiteral("image%1.exr").arg(runs_ + 1));
    QByteArray out;
    EXPECT_EQ(renderInto(config, exr, samples, more, &out, width, height), 0) << out.toStdString();
    if (!QFileInfo::exists(exr)) return {};
    int w = 0, h = 0;
    std::map<std::string, std::vector<float>> channels = exrChannels(exr, w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    return w == width && h == height ? channels : std::map<std::string, std::vector<float>>{};
  }
  // Two software adapters for the runs that follow.
  void useTwoAdapters() {
    QFile config(home.filePath("adapters.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"adapters": [{}, {}]})");
    config.close();
    added.insert("PELLORN_GPU_CONFIG", config.fileName());
  }
  // The scene or configuration file at `path` rendered into `image` of
  // `width` x `height` with `samples` samples and the arguments `more`;
  // the exit code, standard output in `out`.
  int renderInto(const QString& path, const QString& image, int samples, const QStringList& more, QByteArray* out,
                 int width, int height) const {
    ++runs_;
    QStringList arguments = QStringList{"-headless"} + freePortOptions();
    arguments += {"-sceneFile", path, "-outputFile", image, QStringLiteral("-outputWidth=%1").arg(width),
                  QStringLiteral("-outputHeight=%1").arg(height), QStringLiteral("-samples=%1").arg(samples)};
    arguments += more;
    // What the console said on its error stream follows its output, so a
    // failed run's reason shows in the test's message.
    QByteArray errors;
    const int code = run(console(), arguments, out, &errors, 4 * runLimitMs);
    if (out) out->append(errors);
    return code;
  }

 private:
  mutable int runs_ = 0;
};
