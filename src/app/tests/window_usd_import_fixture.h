#pragma once
// The window with the experimental features that make USD files scenes,
// and File > Import of a file answered as a user answers it: the file
// chosen, the question of how to import answered with Import (merge), and
// the list of what the file holds handed to the test before it loads.

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>

#include <cstdlib>
#include <functional>

#include "gui/dialogs/file_dependencies_dialog.h"
#include "gui/dialogs/scene_import_dialog.h"
#include "experimental_features_fixture.h"
#include "window_app_fixture.h"

class WindowUsdImportFixture : public WithExperimentalFeatures<WindowAppTest> {
 protected:
  static void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // Imports `path` by the menu bar's File > Import...; `read` gets the list
  // of the file's contents, which it closes. Whether the list was shown.
  bool importReadingContents(const QString& path, std::function<void(TirselFileDependenciesDialog&)> read) {
    bool shown = false;
    const auto readContents = [&shown, read](QWidget& modal) {
      auto* dialog = qobject_cast<TirselFileDependenciesDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      shown = true;
      read(*dialog);
    };
    const auto merge = [readContents](QWidget& modal) {
      answerNextModal(readContents);
      auto* question = qobject_cast<TirselImportKLsceneDialog*>(&modal);
      ASSERT_TRUE(question) << modal.metaObject()->className();
      for (QPushButton* button : question->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Import")) return button->click();
      FAIL() << "no Import button";
    };
    answerNextModal([path, merge](QWidget& modal) {
      auto* files = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(files) << modal.metaObject()->className();
      answerNextModal(merge);
      files->selectFile(path);
      QMetaObject::invokeMethod(files, "accept");
    });
    trigger("File", "Import...");
    runFor(100);
    return shown;
  }
};
