#pragma once
// The home screen: a top-level window of fixed width beside the main
// window, from which the user starts an empty scene, opens a scene file or
// a recent one, opens or downloads a sample scene, follows the help links
// or drops a scene file. Every action that leads into a scene first emits
// showPellorn, whose receiver hides the window, deletes it later and shows
// the main window. Deleting the window has the sample-scene manager deleted
// later, which stops its downloads.

#include <QList>
#include <QMainWindow>

class QHBoxLayout;
class QScreen;
class QVBoxLayout;
class HomeScreenHost;
class TirselHomeScreenThumbnail;

class TirselHomeWindow final : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kWidth = 1150;
  static constexpr int kColumns = 5;

  // `screen` null: the primary screen.
  TirselHomeWindow(HomeScreenHost& host, QScreen* screen);
  ~TirselHomeWindow() override;

  void createContents();
  void selectThumbnail(QWidget* tile);
  void onSampleSceneDataUpdated(int index);
  bool confirmStopDownloads();
  void showSampleSceneError(const QString& message);

  QScreen* centringScreen() const { return screen; }
  const QList<TirselHomeScreenThumbnail*>& sampleTiles() const { return sampleThumbnails; }
  QList<TirselHomeScreenThumbnail*> recentTiles() const { return recentThumbnails; }
  QWidget* selected() const { return selectedThumbnail; }
  // The sample tile's double click.
  void openSampleScene(int index);
  // The tile's style sheets, unselected and selected.
  static QString unselectedStyle();
  static QString selectedStyle();

 Q_SIGNALS:
  void showPellorn();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildLeftPanel();
  void buildRecentFiles();
  void buildSampleScenes();

  HomeScreenHost& host;
  QWidget* centralWidget = nullptr;
  QHBoxLayout* centralLayout = nullptr;
  QWidget* leftPanel = nullptr;
  QVBoxLayout* leftLayout = nullptr;
  QWidget* rightColumn = nullptr;
  QVBoxLayout* rightLayout = nullptr;
  QWidget* selectedThumbnail = nullptr;
  QList<TirselHomeScreenThumbnail*> sampleThumbnails;
  QList<TirselHomeScreenThumbnail*> recentThumbnails;
  QScreen* screen;
};
