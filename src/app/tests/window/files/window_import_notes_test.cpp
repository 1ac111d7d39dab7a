// What an interchange file holds that the import does not take is said on
// the window's status line, on a private X display: a glTF opened from the
// File menu ends its load with a switch to its own camera, and the line
// keeps the load's note beside the switch.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QStatusBar>
#include <QTemporaryDir>

#include "gui/panels/status/status_strip.h"
#include "interchange_files.h"
#include "window_app_fixture.h"

namespace {

class WindowImportNotesTest : public WindowAppTest {
 protected:
  QString statusLine() const { return window->statusStrip()->statusBar()->currentMessage(); }

  QTemporaryDir folder;
};

TEST_F(WindowImportNotesTest, TheStatusLineKeepsWhatTheImportLeftOutBesideTheCameraSwitch) {
  // A metal cube and the camera that looks at it.
  const std::string text = interchange_test::gltf("0, 1", R"("nodes": [{"name": "Box", "mesh": 0},
  {"name": "Shot", "camera": 0, "translation": [0, 0, 8]}],
"cameras": [{"type": "perspective", "perspective": {"yfov": 0.5, "aspectRatio": 1.5, "znear": 0.1}}],
"materials": [{"name": "Steel", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.3, 0.9, 1], "metallicFactor": 1}}],
"meshes": [{"primitives": [)" + interchange_test::gltfPrimitive(2, 0) + "]}]");
  const QString path = folder.filePath(QStringLiteral("steel.gltf"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(text));
  }
  // The file chosen in the open dialog; the note on interchange formats
  // that may follow, answered.
  answerNextModal([path](QWidget& modal) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    ASSERT_TRUE(dialog) << modal.metaObject()->className();
    pressButton(QMessageBox::Ok);
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  trigger("File", "Open Scene...");
  const QDeadlineTimer loaded(30000);
  while (!statusLine().startsWith(QLatin1String("Switched to camera ")) && !loaded.hasExpired()) runFor(20);
  const QString line = statusLine();
  ASSERT_TRUE(line.startsWith(QLatin1String("Switched to camera "))) << line.toStdString();
  EXPECT_TRUE(line.contains(path + QStringLiteral(" loaded successfully; not taken: "))) << line.toStdString();
  EXPECT_TRUE(line.contains(QLatin1String("1 material(s) with metalness"))) << line.toStdString();
  // The note stays while the window goes on drawing.
  runFor(500);
  EXPECT_EQ(statusLine(), line);
}

}  // namespace
