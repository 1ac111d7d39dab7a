// File > Open Scene in the window on a private X display, with the
// experimental features that make USD files scenes: the dialog opens on its
// "Scenes" filter, which names the USD files, so a .usda file shows in the
// folder the user types (a text file beside it does not) and opens by its
// name typed into the dialog; the published chess set opened after the
// Teapot logs no device error while its textures load.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>

#include "gui/browsers/scene_outliner.h"
#include "gui/dialogs/file_dependencies_dialog.h"
#include "gui/log/debug_log_dialog.h"
#include "gui/panels/status/status_strip.h"
#include "experimental_features_fixture.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowUsdOpenSceneTest : public WithExperimentalFeatures<WindowAppTest> {
 protected:
  // The names the file dialog's view shows, enabled, in the folder it is in.
  static QStringList listedNames(const QFileDialog& dialog) {
    QStringList names;
    for (const QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
      if (!view->isVisible() || (view->objectName() != "listView" && view->objectName() != "treeView")) continue;
      const QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex entry = model->index(row, 0, view->rootIndex());
        if (model->flags(entry).testFlag(Qt::ItemIsEnabled)) names << entry.data().toString();
      }
    }
    return names;
  }
  // Types `text` and Return into the widget that has the keyboard focus, the
  // dialog's name field.
  static void typeIntoFocus(const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(focus)) << (focus ? focus->metaObject()->className() : "no focus");
    QTest::keyClicks(focus, text);
    QTest::keyClick(focus, Qt::Key_Return);
  }
  // In the shown file dialog as a user: the folder `folder` typed into the
  // name field, its listing and filter read as shown, then `file` typed.
  void browse(QFileDialog& dialog, const QString& folder, const QString& file, QString& filter, QStringList& listed) {
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == &dialog; }, 5000))
        << "the file dialog did not come to the front";
    typeIntoFocus(folder);
    // The folder's files show once the dialog has read it.
    const bool shown = QTest::qWaitFor([&] { return listedNames(dialog).contains(file); }, 5000);
    listed = listedNames(dialog);
    if (const auto* types = dialog.findChild<QComboBox*>("fileTypeCombo")) filter = types->currentText();
    ASSERT_TRUE(shown) << listed.join(' ').toStdString();
    // The first file a process opens lists what it holds: closed with its button.
    answerNextModal([](QWidget& contents) {
      if (auto* shown = qobject_cast<TirselFileDependenciesDialog*>(&contents)) shown->closeButton->click();
    });
    typeIntoFocus(file);
  }
  // The outliner's row named `name`, showing once the scene has loaded
  // (within `ms`); null for none.
  QTreeWidgetItem* outlinerRow(const QString& name, int ms) {
    clickRightTab(QStringLiteral("Objects"));
    TirselTreeWidget& tree = window->sceneOutliner()->tree();
    QTreeWidgetItem* row = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
          const QList<QTreeWidgetItem*> named = tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
          row = named.isEmpty() ? nullptr : named.first();
          return row != nullptr;
        },
        ms);
    return found ? row : nullptr;
  }
  // Opens `path` through File > Open Scene from the menu bar, its folder
  // and name typed into the dialog.
  void openTyped(const QString& path) {
    const QFileInfo file(path);
    answerNextModal([&](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      QString filter;
      QStringList listed;
      browse(*dialog, file.path(), file.fileName(), filter, listed);
      if (dialog->isVisible()) dialog->reject();
    });
    chooseFromMenuBar("File", "Open Scene...");
  }
  // The Debug Log's text as Help > Open Debug Log shows it once `until`
  // holds of it, within `ms`; the dialog stays open.
  template <typename Until>
  QString debugLogOnce(Until until, int ms) {
    trigger("Help", "Open Debug Log...");
    auto* dialog = window->findChild<DebugLogDialog*>();
    if (!dialog) return {};
    QString shown;
    for (const QDeadlineTimer deadline(ms); !deadline.hasExpired(); runFor(200)) {
      shown = dialog->textView()->toPlainText();
      if (until(shown)) break;
    }
    return shown;
  }
};

TEST_F(WindowUsdOpenSceneTest, TheScenesFilterListsAUsdaFileThatOpensByItsTypedName) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
      QFile stage(folder.filePath("courtyard.usda"));
      ASSERT_TRUE(stage.open(QIODevice::WriteOnly));
      stage.write("#usda 1.0\n(\n    upAxis = \"Y\"\n)\n\ndef Xform \"Courtyard\"\n{\n    def Mesh \"Fountain\"\n    {\n"
                  "        point3f[] points = [(0, 0, 0), (3, 0, 0), (3, 1, 0), (0, 2, 0)]\n"
                  "        int[] faceVertexCounts = [4]\n        int[] faceVertexIndices = [0, 1, 2, 3]\n    }\n}\n");
      QFile notes(folder.filePath("notes.txt"));
      ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
      notes.write("not a scene\n");
    }
    QString filter;
    QStringList listed;
    answerNextModal([&](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      browse(*dialog, folder.path(), "courtyard.usda", filter, listed);
      // A step that failed leaves the dialog open: it goes, and the test on.
      if (dialog->isVisible()) dialog->reject();
    });
    chooseFromMenuBar("File", "Open Scene...");
    EXPECT_EQ(filter, "Scenes (*.klscene *.pellorn *.usd *.usdc *.usda *.usdz)");
    EXPECT_EQ(listed, QStringList{"courtyard.usda"});
    // The stage opened: its mesh is a row of the outliner and names the window.
    EXPECT_TRUE(outlinerRow("Fountain", 20000)) << "the stage's mesh is not in the outliner";
    EXPECT_TRUE(window->windowTitle().contains("courtyard.usda")) << window->windowTitle().toStdString();
  }));
}

// The published chess set opened after the Teapot, each by its path typed
// into File > Open Scene: while the set's textures load and replace the
// Teapot's, no frame or texture pass binds a texture already released (the
// Debug Log read 34 to 54 device errors), and the error counter stays away.
TEST_F(WindowUsdOpenSceneTest, OpeningTheChessSetAfterTheTeapotLogsNoDeviceError) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    const QString published = QString(USD_DATA) + "/published/";
    static const QString kTexturesDone = QStringLiteral("Texture loading wait : ");
    openTyped(published + "Teapot/Teapot.usd");
    ASSERT_TRUE(outlinerRow("Teapot", 30000)) << "the Teapot did not open";
    const auto loadsDone = [](int n) { return [n](const QString& log) { return log.count(kTexturesDone) >= n; }; };
    const int teapotLoads = static_cast<int>(debugLogOnce(loadsDone(1), 30000).count(kTexturesDone));
    if (auto* log = window->findChild<DebugLogDialog*>()) log->close();
    openTyped(published + "OpenChessSet/chess_set.usda");
    ASSERT_TRUE(outlinerRow("King", 60000)) << "the chess set did not open";
    const QString log = debugLogOnce(loadsDone(teapotLoads + 1), 60000);
    ASSERT_GT(log.count(kTexturesDone), teapotLoads) << "the chess set's textures did not load";
    // Frames drawn after the load bind what it made.
    runFor(1000);
    const QString after = window->findChild<DebugLogDialog*>()->textView()->toPlainText();
    EXPECT_EQ(after.count(QStringLiteral("Device error")), 0)
        << after.mid(after.indexOf(QStringLiteral("Device error")), 600).toStdString();
    EXPECT_FALSE(window->statusStrip()->errorsButton()->isVisible())
        << window->statusStrip()->errorsButton()->defaultAction()->text().toStdString() << " errors";
  }));
}

}  // namespace
