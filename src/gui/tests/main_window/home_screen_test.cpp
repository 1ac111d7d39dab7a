#include "gui/browsers/home_window.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <vector>

#include "gui/browsers/home_screen_host.h"
#include "gui/browsers/home_screen_tile.h"
#include "gui/browsers/sample_scene_manager.h"
#include "gui_test_app.h"

namespace {

class FakeHomeScreenHost final : public HomeScreenHost {
 public:
  QStringList recentSceneFiles() const override { return recent; }
  void onFileNew() override { calls.push_back(QStringLiteral("new")); }
  void onFileOpen(const QString& path) override { calls.push_back(QStringLiteral("open ") + path); }
  bool openSceneFileDialog() override {
    calls.push_back(QStringLiteral("dialog"));
    return dialogChoice;
  }
  bool canOpenFile(const QString& path) override { return !path.endsWith(QLatin1String(".png")); }
  void openUrl(const QUrl& url) override { urls.push_back(url); }
  QMessageBox::StandardButton showMessage(QMessageBox::Icon, QWidget*, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons) override {
    messages.push_back(title + QStringLiteral(": ") + text);
    return answer;
  }
  QString versionText() const override { return QStringLiteral("2.6.1"); }
  QString buildDate() const override { return QStringLiteral("Oct.30.2024"); }

  QStringList recent;
  bool dialogChoice = true;
  QMessageBox::StandardButton answer = QMessageBox::No;
  std::vector<QString> calls;
  std::vector<QUrl> urls;
  std::vector<QString> messages;
};

// A PNG of `width` × `height` in Base64.
QByteArray pngBase64(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toBase64();
}

class HomeScreenTest : public gui_test::GuiTest {
 protected:
  void TearDown() override {
    // The window had its manager deleted later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QString writeFile(const QString& name, const QByteArray& text) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  // The window's position of a tile in its grid.
  static std::pair<int, int> gridCell(QWidget* tile) {
    for (QGridLayout* layout : tile->window()->findChildren<QGridLayout*>()) {
      const int index = layout->indexOf(tile);
      if (index < 0) continue;
      int row = 0, column = 0, rows = 0, columns = 0;
      layout->getItemPosition(index, &row, &column, &rows, &columns);
      return {row, column};
    }
    return {-1, -1};
  }

  // The label's text fits the room the label has, inside its parent
  // (which would cut off a label reaching past it).
  static bool showsWholeText(const QLabel& label) {
    if (!label.parentWidget()->rect().contains(label.geometry())) return false;
    const QRect room = label.contentsRect();
    const QRect needed = QFontMetrics(label.font()).boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap,
                                                                 label.text());
    return needed.width() <= room.width() && needed.height() <= room.height();
  }

  QTemporaryDir folder;
  FakeHomeScreenHost host;
};

TEST_F(HomeScreenTest, TenRecentFilesFillTwoRowsOfFiveTilesTitledByTheirFirstNamePart) {
  for (int i = 0; i < 10; ++i)
    host.recent << writeFile(QStringLiteral("Office%1.final.klscene").arg(i), "{}");
  // Changed on the day with the longest date line.
  {
    QFile changed(host.recent[0]);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    ASSERT_TRUE(changed.setFileTime(QDateTime(QDate(2026, 9, 30), QTime(12, 0)), QFileDevice::FileModificationTime));
  }
  TirselHomeWindow home(host, nullptr);
  home.createContents();
  const QList<TirselHomeScreenThumbnail*> tiles = home.recentTiles();
  ASSERT_EQ(tiles.size(), 10);
  EXPECT_EQ(gridCell(tiles[4]), std::make_pair(0, 4));
  EXPECT_EQ(gridCell(tiles[5]), std::make_pair(1, 0));
  EXPECT_EQ(tiles[0]->title().text(), QStringLiteral("Office0"));
  EXPECT_EQ(tiles[0]->toolTip(), host.recent[0]);
  EXPECT_EQ(tiles[0]->line1().text(), QStringLiteral("30 September 2026 (Wednesday)"));
  EXPECT_EQ(tiles[0]->line2().text(), QStringLiteral("12:00:00"));
  home.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(showsWholeText(tiles[0]->line1()));
  EXPECT_EQ(home.width(), TirselHomeWindow::kWidth);
  EXPECT_EQ(home.windowTitle(), QStringLiteral("Morvo Pellorn Home"));
  // Without a sample-scene server there is no sample section.
  EXPECT_TRUE(home.sampleTiles().isEmpty());
  EXPECT_EQ(home.findChildren<QLabel*>(QStringLiteral("tabLabel")).size(), 1);
}

TEST_F(HomeScreenTest, APellornFileShowsTheFirstCameraPictureItStores) {
  EXPECT_EQ(TirselHomeScreenThumbnail::pellornThumbnail(R"({"camera": {"thumbnail": "abc"}})"), QByteArray("abc"));
  EXPECT_EQ(TirselHomeScreenThumbnail::pellornThumbnail(
                R"({"camera": {"thumbnail": ""}, "cameras": [{}, {"thumbnail": 3}, {"thumbnail": "third"}]})"),
            QByteArray("third"));
  EXPECT_TRUE(TirselHomeScreenThumbnail::pellornThumbnail(R"({"camera": 1, "cameras": {}})").isEmpty());
  EXPECT_TRUE(TirselHomeScreenThumbnail::pellornThumbnail("[1, 2]").isEmpty());

  const QString picture = writeFile(
      QStringLiteral("Office.final.pellorn"),
      QByteArray(R"({"camera": {"thumbnail": ""}, "cameras": [{}, {"thumbnail": ")") + pngBase64(162, 81) + "\"}]}");
  TirselHomeScreenThumbnail tile(host, nullptr);
  tile.setFromFile(QFileInfo(picture));
  EXPECT_EQ(tile.title().text(), QStringLiteral("Office"));
  EXPECT_EQ(tile.image().pixmap().height(), 81);
  EXPECT_EQ(tile.image().pixmap().width(), 162);

  TirselHomeScreenThumbnail missing(host, nullptr);
  missing.setFromFile(QFileInfo(folder.filePath(QStringLiteral("gone.klscene"))));
  EXPECT_TRUE(missing.line1().text().isEmpty());
  EXPECT_TRUE(missing.line2().text().isEmpty());
  EXPECT_FALSE(missing.image().pixmap().isNull());
  std::unique_ptr<QMenu> menu = missing.contextMenu();
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_FALSE(menu->actions()[0]->isEnabled());
  menu->actions()[2]->trigger();
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_EQ(host.urls[0], QUrl::fromLocalFile(folder.path()));
}

TEST_F(HomeScreenTest, PicturesAreScaledOnlyWhenTheirHeightDiffers) {
  TirselHomeScreenThumbnail tile(host, nullptr);
  EXPECT_EQ(tile.makePixmap(QByteArray::fromBase64(pngBase64(300, 81))).size(), QSize(300, 81));
  EXPECT_EQ(tile.makePixmap(QByteArray::fromBase64(pngBase64(200, 100))).size(), QSize(162, 81));
  EXPECT_FALSE(tile.makePixmap("not a png").isNull());
}

TEST_F(HomeScreenTest, ClickingATileSelectsItAndGivesTheEarlierOneBackItsLook) {
  host.recent << writeFile(QStringLiteral("a.klscene"), "{}") << writeFile(QStringLiteral("b.klscene"), "{}");
  TirselHomeWindow home(host, nullptr);
  home.createContents();
  TirselHomeScreenThumbnail* a = home.recentTiles()[0];
  TirselHomeScreenThumbnail* b = home.recentTiles()[1];
  Q_EMIT a->clicked();
  Q_EMIT b->clicked();
  EXPECT_EQ(home.selected(), b);
  EXPECT_EQ(a->styleSheet(), TirselHomeWindow::unselectedStyle());
  EXPECT_EQ(b->styleSheet(), TirselHomeWindow::selectedStyle());
  EXPECT_TRUE(a->styleSheet().contains(QStringLiteral("} \t\t\t\t\t\t  QWidget#thumbnailDark:hover {border: 0px solid #")));
  EXPECT_TRUE(b->styleSheet().contains(QStringLiteral("QWidget#thumbnailDark {border: 1px solid #")));
  // A double click leads into the scene.
  int shown = 0;
  QObject::connect(&home, &TirselHomeWindow::showPellorn, [&shown] { ++shown; });
  Q_EMIT b->doubleClicked();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(host.calls, std::vector<QString>{QStringLiteral("open ") + QFileInfo(host.recent[1]).absoluteFilePath()});
}

TEST_F(HomeScreenTest, TheButtonsLinksAndVersionOfTheLeftPanel) {
  TirselHomeWindow home(host, nullptr);
  home.createContents();
  int shown = 0;
  QObject::connect(&home, &TirselHomeWindow::showPellorn, [&shown] { ++shown; });
  QPushButton* newFile = home.findChild<QPushButton*>(QStringLiteral("secondaryButton"));
  QPushButton* openFile = home.findChild<QPushButton*>(QStringLiteral("primaryButton"));
  ASSERT_TRUE(newFile && openFile);
  newFile->click();
  host.dialogChoice = false;
  openFile->click();
  EXPECT_EQ(host.calls, (std::vector<QString>{QStringLiteral("new"), QStringLiteral("dialog")}));
  EXPECT_EQ(shown, 1);
  for (QToolButton* link : home.findChildren<QToolButton*>(QStringLiteral("link"))) link->click();
  ASSERT_EQ(host.urls.size(), 6u);
  for (const QUrl& url : host.urls) EXPECT_EQ(url.scheme(), QStringLiteral("https")) << url.toString().toStdString();
  EXPECT_EQ(host.urls[0].path(), QStringLiteral("/pellorn/getting-started"));
  EXPECT_EQ(host.urls[0].fragment(), QStringLiteral("tutorials"));
  EXPECT_EQ(host.urls[2].path(), QStringLiteral("/forum/morvo-pellorn"));
  EXPECT_EQ(host.urls[4].path(), QStringLiteral("/ideas/pellorn/"));
  QLabel* version = home.findChild<QLabel*>(QStringLiteral("versionLabel"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QStringLiteral("Version: 2.6.1, Oct 30 2024"));
  // The whole text shows in the narrow column, on more lines if need be.
  home.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(showsWholeText(*version));
}

TEST_F(HomeScreenTest, OneOpenableFileDropsAndOpensTheRestIsRefused) {
  TirselHomeWindow home(host, nullptr);
  home.createContents();
  int shown = 0;
  QObject::connect(&home, &TirselHomeWindow::showPellorn, [&shown] { ++shown; });
  const auto enters = [&home](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&home, &enter);
    return enter.isAccepted();
  };
  const QUrl scene = QUrl::fromLocalFile(QStringLiteral("/scenes/room.klscene"));
  EXPECT_TRUE(enters({scene}));
  EXPECT_FALSE(enters({scene, scene}));
  EXPECT_FALSE(enters({QUrl::fromLocalFile(QStringLiteral("/scenes/plate.png"))}));
  EXPECT_FALSE(enters({QUrl(QStringLiteral("https://host/room.klscene"))}));
  QMimeData data;
  data.setUrls({scene});
  QDropEvent drop(QPoint(5, 5), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&home, &drop);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(host.calls, std::vector<QString>{QStringLiteral("open /scenes/room.klscene")});
}

}  // namespace
