// The environment a mesh, an Alembic archive or an interchange file opened
// as a scene is lit by: such files carry no environment of their own, and
// the renderer's default is a plain white sky.

#include <QCoreApplication>
#include <QFileInfo>

#include "app/tirsel_app.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"

void TirselApp::applySampleEnvironment() {
  // A USD stage brings its own lights, whether or not the experimental
  // switch that lists its suffixes among the scene files is on; a load
  // that failed leaves no main scene.
  const QString& main = sceneProperties->filenameMainKLScene();
  if (main.isEmpty() || isSceneFile(main, true)) return;
  const QString image = QCoreApplication::applicationDirPath() + QStringLiteral("/samples/scene/Assets/Sunny_field_D.hdr");
  if (!QFileInfo(image).isFile()) return;
  kldx::PropertyList* options = rendererOptions();
  kldx::Property* path = options ? options->find("env_image_path") : nullptr;
  if (path == nullptr || path->value().asString().length() > 0) return;
  path->setValue(kldx::Variant(KUtils::CharString(image.toUtf8().constData())));
}
