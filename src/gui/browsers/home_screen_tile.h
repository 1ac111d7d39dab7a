#pragma once
// One tile of the home screen: a recent file (the camera thumbnail its
// .pellorn file stores, the date and time of its last change) or a sample
// scene of the manager (its picture, creator and size, with a badge and a
// progress strip that follow its download). Clicks and double clicks go to
// the home window; the context menu offers the file and download actions.

#include <QFileInfo>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QMenu;
class QMovie;
class HomeScreenHost;

class TirselHomeScreenThumbnail final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kImageHeight = 81;

  TirselHomeScreenThumbnail(HomeScreenHost& host, QWidget* parent);

  void setFromFile(const QFileInfo& file);
  void setFromSampleScene();
  void updateDownloadState();
  // The camera picture of a .pellorn document's text: "camera" first, then
  // the first "cameras" element with one; empty when none.
  static QByteArray pellornThumbnail(const QByteArray& document);
  QPixmap makePixmap(const QByteArray& pngData) const;
  // The menu for the tile as it stands.
  std::unique_ptr<QMenu> contextMenu();

  int sampleIndex = -1;
  const QString& file() const { return filePath; }
  QLabel& title() const { return *titleLabel; }
  QLabel& image() const { return *imageLabel; }
  QLabel& status() const { return *statusLabel; }
  QLabel& line1() const { return *line1Label; }
  QLabel& line2() const { return *line2Label; }
  bool animating() const;

 Q_SIGNALS:
  void clicked();
  void doubleClicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void createLayout(const QString& line1, const QString& line2);
  void createDownloadOverlay();
  void startProgressAnimation();
  void stopProgressAnimation();
  void setTitle(const QString& text);

  HomeScreenHost& host;
  QWidget* imageRow = nullptr;
  QLabel* imageLabel = nullptr;
  QLabel* titleLabel = nullptr;
  QWidget* badge = nullptr;
  QWidget* progressStrip = nullptr;
  QLabel* progressLabel = nullptr;
  QLabel* statusLabel = nullptr;
  QLabel* line1Label = nullptr;
  QLabel* line2Label = nullptr;
  QMovie* movie = nullptr;
  QString filePath;
};
