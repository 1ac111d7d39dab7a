// A scene whose mesh file cannot be read, opened in the window on a private
// X display from File > Open Scene with its name typed into the dialog:
// the scene opens without what the file draws, and the status line says
// that part of it is not drawn, naming the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "gui/dialogs/file_dependencies_dialog.h"
#include "gui/panels/status/status_strip.h"
#include "window_app_fixture.h"

namespace {

class WindowLostFileTest : public WindowAppTest {
 protected:
  QString statusLine() const { return window->statusStrip()->statusBar()->currentMessage(); }
  void write(const QString& path, const QByteArray& text) const {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QTemporaryDir folder;
};

TEST_F(WindowLostFileTest, TheStatusLineSaysWhichFileOfTheOpenedSceneIsNotDrawn) {
  const QString mesh = folder.filePath("rock.klmesh");
  write(mesh, "klmesh but not really");
  const QString scene = folder.filePath("yard.klscene");
  write(scene, R"({"format": "klscene", "version": 1, "plugins": [
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-5, -5, 0], [5, -5, 0], [5, 5, 0]]},
  "faces": {"ints": [0, 1, 2]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}}},
{"type": "GeomMeshFile", "name": "rock_mesh", "params": {"file": "rock.klmesh"}},
{"type": "Node", "name": "rock", "params": {"geometry": {"plugin": "rock_mesh"}}}]})");
  // The scene's name typed into the dialog's name field, which has the
  // keyboard focus; the list of the files it names, closed by its button.
  answerNextModal([&](QWidget& modal) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    ASSERT_TRUE(dialog) << modal.metaObject()->className();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }, 5000));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(focus)) << (focus ? focus->metaObject()->className() : "no focus");
    answerNextModal([](QWidget& contents) {
      if (auto* shown = qobject_cast<TirselFileDependenciesDialog*>(&contents)) shown->closeButton->click();
    });
    QTest::keyClicks(focus, scene);
    QTest::keyClick(focus, Qt::Key_Return);
    if (dialog->isVisible()) dialog->reject();
  });
  chooseFromMenuBar("File", "Open Scene...");
  const QDeadlineTimer loaded(30000);
  while (!statusLine().startsWith(QLatin1String("Part of the scene is not drawn: ")) && !loaded.hasExpired())
    runFor(20);
  const QString line = statusLine();
  ASSERT_TRUE(line.startsWith(QLatin1String("Part of the scene is not drawn: "))) << line.toStdString();
  EXPECT_TRUE(line.contains(QLatin1String("is missing its geometry or it cannot be loaded"))) << line.toStdString();
  EXPECT_TRUE(line.contains(mesh)) << line.toStdString();
  // The scene itself opened: its name is the window's.
  EXPECT_TRUE(window->windowTitle().contains("yard.klscene")) << window->windowTitle().toStdString();
}

}  // namespace
