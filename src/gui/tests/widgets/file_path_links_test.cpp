/*
 * Drives one linked file path row of a fake light through its three ways of taking a file: the
 * recent files menu, the browse dialog and a drop. The fixture puts three files in a temporary
 * folder, adds them to the recent list and links the row to the light's projector texture. Tests
 * then read the light's value and the undo count, since previews change the value without adding a
 * step.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "fake_light_records.h"
#include "gui/property_links/recent_files_and_menu.h"
#include "gui/widgets/files/filename_label.h"
#include "gui_test_app.h"

namespace {

using gui_test::FakeLightRecords;

// A light's projector texture row with three recent files.
class FilePathLinksTest : public gui_test::GuiTest {
 protected:
  FilePathLinksTest() : recent(list) {
    for (const char* name : {"c.png", "b.png", "a.png"}) {
      QFile file(folder.filePath(QString::fromLatin1(name)));
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      list.add(file.fileName());
    }
    light = &records.add(1, kldx::LightSpotSecond);
    PanelPage page(new QGridLayout(&holder));
    row = records.links.linkUI(page, light->projector_tex_filepath, 0, true, &recent);
  }

  QString path() const { return QString::fromUtf8(light->projector_tex_filepath->value().asString().ptr()); }
  QAction* entry(const char* name) const {
    // Entries are matched by ending because the files lie in a temporary folder whose path differs
    // from run to run.
    for (QAction* action : recent.menu.actions())
      if (action->text().endsWith(QLatin1String(name))) return action;
    return nullptr;
  }
  // Opens the row's menu and, once it shows, runs `inMenu` on it.
  void openMenu(std::function<void()> inMenu) {
    // Queued before the menu opens, so the callback runs from the menu's own event handling.
    // Closing the menu at the end lets showRecentMenu return to the test.
    QTimer::singleShot(0, &recent.menu, [this, inMenu] {
      inMenu();
      recent.menu.close();
    });
    records.links.showRecentMenu(*row);
  }

  QTemporaryDir folder;
  // Must stay declared before `recent`, which is constructed from it.
  TirselRecentFiles list;
  RecentFilesAndMenu recent;
  FakeLightRecords records;
  QWidget holder;
  kldx::LightPropertyOwner* light = nullptr;
  UIData* row = nullptr;
};

TEST_F(FilePathLinksTest, TheRowIsAFileLabelAndABrowseButton) {
  ASSERT_EQ(row->kind, UIDataKind::FilePath);
  auto* label = qobject_cast<TirselFilenameLabel*>(row->label);
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->acceptedExtensions.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_FALSE(label->text().isEmpty());
}

TEST_F(FilePathLinksTest, HoveringPreviewsAndEscapeGoesBackWithoutAStep) {
  openMenu([this] {
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      QAction* hovered = entry(name);
      // A failed ASSERT leaves just this lambda; openMenu still closes the menu afterwards.
      ASSERT_NE(hovered, nullptr) << name;
      hovered->hover();
      EXPECT_TRUE(path().endsWith(QLatin1String(name))) << "a hovered entry shows at once";
    }
  });
  EXPECT_TRUE(path().isEmpty());
  EXPECT_EQ(records.undo.count(), 0);
}

TEST_F(FilePathLinksTest, HoveringThenChoosingIsOneStepBackToTheValueBeforeTheMenu) {
  openMenu([this] {
    entry("a.png")->hover();
    entry("b.png")->hover();
    entry("c.png")->trigger();
  });
  EXPECT_TRUE(path().endsWith(QStringLiteral("c.png")));
  ASSERT_EQ(records.undo.count(), 1);
  // One undo must skip the hovered a.png and b.png and land on the empty path.
  records.undo.undo();
  EXPECT_TRUE(path().isEmpty());
  // A dropped file that the light already holds is no edit.
  records.undo.redo();
  records.links.onFileDropped(*row, path());
  EXPECT_EQ(records.undo.count(), 1);
}

TEST_F(FilePathLinksTest, BrowsingWithNoRecentFilesStartsInTheDefaultFolder) {
  list.files.clear();
  recent.defaultFolder = QStringLiteral("/textures");
  QString asked;
  // The parameter hides the fixture's `folder`, hence `this->folder` below.
  records.links.openFileName = [&asked, this](QWidget*, const QString&, const QString& folder, const QString&) {
    asked = folder;
    return this->folder.filePath(QStringLiteral("a.png"));
  };
  records.links.onBrowseClicked(*row);
  EXPECT_EQ(asked, QStringLiteral("/textures"));
  EXPECT_TRUE(path().endsWith(QStringLiteral("a.png")));
  // The list was emptied above, so the one entry is the file just chosen.
  EXPECT_EQ(list.files.size(), 1);
  EXPECT_EQ(records.undo.count(), 1);
}

}  // namespace
