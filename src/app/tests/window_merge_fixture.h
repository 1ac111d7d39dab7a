#pragma once
// The window on a private X display merging a file into the open scene
// through File > Import, as a user answers its questions.

#include <gtest/gtest.h>

#include <QPushButton>

#include <set>

#include "gui/dialogs/scene_import_dialog.h"
#include "window_app_fixture.h"

class WindowMergeTest : public WindowAppTest {
 protected:
  // The import question's answer: the button of that text (a dropped
  // file's question has its own title).
  static void pressNamedButton(const QString& text, const QString& title = QStringLiteral("Import scene?")) {
    answerNextModal([text, title](QWidget& modal) {
      auto* dialog = qobject_cast<TirselImportKLsceneDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      EXPECT_EQ(dialog->windowTitle(), title);
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text) return button->click();
      FAIL() << "no button " << text.toStdString();
    });
  }
  // File > Import of `path`, merged into the open scene as the question
  // of how to import is answered.
  void mergeFromFileMenu(const QString& path) {
    answerNextModal([path](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      pressNamedButton(QStringLiteral("Import"));
      dialog->selectFile(path);
      QMetaObject::invokeMethod(dialog, "accept");
    });
    trigger("File", "Import...");
    runFor(100);
  }
  std::set<int32_t> lightIds() const {
    std::set<int32_t> ids;
    for (const ListedSceneLight& light : app->sceneLights()) ids.insert(light.id);
    return ids;
  }
};
