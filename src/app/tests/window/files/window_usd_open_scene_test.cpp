// File > Open Scene in the window on a private X display, with the
// experimental features that make USD files scenes: the dialog opens on its
// "Scenes" filter, which names the USD files, so a .usda file shows in the
// folder the user types (a text file beside it does not) and opens by its
// name typed into the dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "gui/browsers/scene_outliner.h"
#include "gui/dialogs/file_dependencies_dialog.h"
#include "experimental_features_fixture.h"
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

}  // namespace
