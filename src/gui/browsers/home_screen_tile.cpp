/*
 * Shows one scene as a tile with a picture, a title and two grey lines, filled either from a file
 * on disk or from a sample scene of the manager. Both ways call createLayout first, since the
 * labels do not exist before it. A sample tile also gets a download overlay on its picture, which
 * updateDownloadState redraws from the scene's current state. A negative sampleIndex marks a file
 * tile, and the context menu is chosen by it.
 */
#include "gui/browsers/home_screen_tile.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QVBoxLayout>

#include <cmath>

#include "gui/browsers/home_screen_host.h"
#include "gui/browsers/sample_scene_manager.h"
#include "gui/widgets/theme/dark_palette.h"
#include "kldx/render_log.h"

namespace {

constexpr int kTileWidth = 180;
// The same 2:1 limit that makePixmap scales pictures into.
constexpr int kTitleWidth = 2 * TirselHomeScreenThumbnail::kImageHeight;

QString tileText(const char* text) { return QCoreApplication::translate("TirselHomeScreenThumbnail", text); }

// The palette's disabled text colour, so the secondary lines match disabled text elsewhere in the
// theme.
QString greyStyle() {
  return QStringLiteral("color: ") + makeDarkPalette().color(QPalette::Disabled, QPalette::WindowText).name();
}

}  // namespace

TirselHomeScreenThumbnail::TirselHomeScreenThumbnail(HomeScreenHost& host, QWidget* parent)
    : QWidget(parent), host(host) {}

// Call once per tile: it creates new labels each time, and a widget accepts just one layout. The
// labels have no parent until the layouts adopt them.
void TirselHomeScreenThumbnail::createLayout(const QString& line1, const QString& line2) {
  imageLabel = new QLabel;
  titleLabel = new QLabel;
  titleLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
  line1Label = new QLabel;
  line2Label = new QLabel;
  line1Label->setStyleSheet(greyStyle());
  line2Label->setStyleSheet(greyStyle());
  // A long date would be cut off at the tile's edge.
  line1Label->setWordWrap(true);
  line2Label->setWordWrap(true);
  imageRow = new QWidget(this);
  auto* row = new QHBoxLayout(imageRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(imageLabel);
  row->addStretch(1);
  row->setAlignment(Qt::AlignCenter);
  auto* column = new QVBoxLayout(this);
  column->addWidget(imageRow);
  column->addSpacing(10);
  column->addWidget(titleLabel);
  column->addSpacing(2);
  column->addWidget(line1Label);
  column->addWidget(line2Label);
  setFixedWidth(kTileWidth);
  setObjectName(QStringLiteral("thumbnailDark"));
  line1Label->setText(line1);
  line2Label->setText(line2);
}

// Takes decoded PNG bytes, not base64. Empty or unreadable data gives the program's icon, so a
// tile has a picture even when its scene has none.
QPixmap TirselHomeScreenThumbnail::makePixmap(const QByteArray& pngData) const {
  QImage image;
  if (pngData.isEmpty() || !image.loadFromData(pngData, "PNG"))
    return QIcon(QStringLiteral(":/res/icons/pellorn_icon.svg")).pixmap(kImageHeight);
  QPixmap picture = QPixmap::fromImage(image);
  const qreal ratio = screen() != nullptr ? screen()->devicePixelRatio() : 1.0;
  picture.setDevicePixelRatio(ratio);
  if (std::abs(picture.height() * ratio - kImageHeight) > 0.5) {
    // Scaling works in device pixels, hence the factor of the screen's ratio. The picture is
    // fitted into a box twice as wide as high: one of 3:1 fills the width and reaches two thirds
    // of the height.
    picture = picture.scaled(static_cast<int>(kImageHeight * ratio * 2), static_cast<int>(kImageHeight * ratio),
                             Qt::KeepAspectRatio, Qt::FastTransformation);
    picture.setDevicePixelRatio(ratio);
  }
  return picture;
}

// The "camera" object wins; failing that, the first entry of "cameras" with a non-empty thumbnail
// is used. The result is still base64 text, which the caller decodes. Malformed JSON or a document
// without thumbnails gives an empty array.
QByteArray TirselHomeScreenThumbnail::pellornThumbnail(const QByteArray& document) {
  const QJsonObject root = QJsonDocument::fromJson(document).object();
  const QString camera = root.value(QLatin1String("camera")).toObject().value(QLatin1String("thumbnail")).toString();
  if (!camera.isEmpty()) return camera.toLatin1();
  for (const QJsonValue& element : root.value(QLatin1String("cameras")).toArray()) {
    const QString thumbnail = element.toObject().value(QLatin1String("thumbnail")).toString();
    if (!thumbnail.isEmpty()) return thumbnail.toLatin1();
  }
  return {};
}

void TirselHomeScreenThumbnail::setTitle(const QString& text) {
  // Elided in the middle, so the start and end of a long name stay readable. The context menu's
  // heading takes its text from this label and is shortened too.
  titleLabel->setText(titleLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, kTitleWidth));
}

// A file that is gone still gets a tile, with empty date lines. Names of months and days are
// English whatever the system's language.
void TirselHomeScreenThumbnail::setFromFile(const QFileInfo& file) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  QString date;
  QString time;
  if (file.exists()) {
    const QDateTime changed = file.lastModified().toLocalTime();
    date = english.toString(changed, QStringLiteral("dd MMMM yyyy (dddd)"));
    time = english.toString(changed, QStringLiteral("hh:mm:ss"));
  }
  createLayout(date, time);
  filePath = file.absoluteFilePath();
  QByteArray picture;
  // Only this file type is searched for a picture, in any letter case; others go straight to the
  // icon.
  if (file.suffix().toLower() == QLatin1String("pellorn")) {
    QFile text(filePath);
    if (!text.open(QIODevice::ReadOnly)) {
      kldx::logError("Could not read %s", filePath.toUtf8().constData());
    } else {
      const QByteArray document = text.readAll();
      QJsonParseError parsed;
      // Parsed here just for the error message: pellornThumbnail parses again and would return an
      // empty result for broken JSON without a word.
      QJsonDocument::fromJson(document, &parsed);
      if (parsed.error != QJsonParseError::NoError)
        kldx::logError("Could not parse %s: %s", filePath.toUtf8().constData(),
                       parsed.errorString().toUtf8().constData());
      else
        picture = QByteArray::fromBase64(pellornThumbnail(document));
    }
  }
  imageLabel->setPixmap(makePixmap(picture));
  const QString name = file.fileName();
  // The title ends at the first dot, so "city.v2.pellorn" is shown as "city".
  setTitle(name.section(QLatin1Char('.'), 0, 0));
}

// sampleIndex must already name a scene of the manager. The creator and the size take the lines
// where a file tile shows date and time.
void TirselHomeScreenThumbnail::setFromSampleScene() {
  SampleScene& entry = TirselSampleSceneManager::instance()->scene(sampleIndex);
  createLayout(entry.creator, entry.size);
  imageLabel->setPixmap(makePixmap(QByteArray::fromBase64(entry.thumbnail)));
  createDownloadOverlay();
  setTitle(entry.name);
}

// Lays the status badge along the top of the picture and the progress strip along its bottom. Both
// are children of imageLabel, so createLayout has to come first.
void TirselHomeScreenThumbnail::createDownloadOverlay() {
  badge = new QWidget(imageLabel);
  badge->setFixedHeight(30);
  badge->setAttribute(Qt::WA_TranslucentBackground);
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setSizeConstraint(QLayout::SetMinAndMaxSize);
  badgeRow->setContentsMargins(2, 2, 2, 2);
  statusLabel = new QLabel(badge);
  statusLabel->setContentsMargins(4, 4, 4, 4);
  statusLabel->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 192)"));
  badgeRow->addWidget(statusLabel);
  badgeRow->addStretch(1);
  progressStrip = new QWidget(imageLabel);
  progressStrip->setAttribute(Qt::WA_TranslucentBackground);
  progressStrip->setFixedHeight(5);
  progressLabel = new QLabel(progressStrip);
  progressLabel->setFixedWidth(200);
  auto* overlay = new QVBoxLayout(imageLabel);
  overlay->setContentsMargins(0, 0, 0, 0);
  overlay->addWidget(badge);
  overlay->addStretch(1);
  overlay->addWidget(progressStrip);
  // stopProgressAnimation does nothing until the movie exists, so it is started once to create it.
  // The stop then hides the label explicitly; otherwise it would appear together with the tile.
  // updateDownloadState shows it again if the state asks for it.
  startProgressAnimation();
  stopProgressAnimation();
  updateDownloadState();
}

// Loads the movie on first use and can be called repeatedly: a strip already running goes on
// without a jump when one working step follows another.
void TirselHomeScreenThumbnail::startProgressAnimation() {
  if (movie == nullptr) {
    movie = new QMovie(QStringLiteral(":/res/splash_progress.gif"), QByteArray(), this);
    movie->setScaledSize(QSize(2 * kImageHeight, 5));
    progressLabel->setMovie(movie);
  }
  if (movie->state() != QMovie::Running) movie->start();
  if (progressLabel->isHidden()) progressLabel->show();
}

void TirselHomeScreenThumbnail::stopProgressAnimation() {
  if (movie == nullptr || progressLabel->isHidden()) return;
  movie->stop();
  // Rewinds, so the next start begins with the first frame.
  movie->jumpToFrame(0);
  progressLabel->hide();
}

bool TirselHomeScreenThumbnail::animating() const {
  return movie != nullptr && !progressLabel->isHidden() && movie->state() == QMovie::Running;
}

void TirselHomeScreenThumbnail::updateDownloadState() {
  // File tiles have no overlay, so there is nothing to update.
  if (statusLabel == nullptr) return;
  const SampleScene& entry = TirselSampleSceneManager::instance()->scene(sampleIndex);
  // Read once, so the whole switch works on one value even if the state changes meanwhile.
  const int state = entry.state;
  const auto icon = [this](const char* path) {
    statusLabel->setPixmap(QIcon(QString::fromLatin1(path)).pixmap(16));
  };
  switch (state) {
    case NotDownloaded:
      icon(":/res/icons/download_icon.svg");
      stopProgressAnimation();
      break;
    case Downloading:
      // Downloading has a percentage to show, such as "42%", and needs no strip; the later steps
      // have none, so the strip shows that work goes on. Setting a text removes the label's pixmap
      // and the other way round, so nothing is left from the previous state.
      statusLabel->setText(QString::number(entry.progress.load()) + QLatin1Char('%'));
      stopProgressAnimation();
      break;
    case WritingToDisk:
      statusLabel->setText(QStringLiteral("Writing to disk"));
      startProgressAnimation();
      break;
    case CleaningUp:
      statusLabel->setText(QStringLiteral("Cleaning up"));
      startProgressAnimation();
      break;
    case Unzipping:
      statusLabel->setText(QStringLiteral("Unzipping"));
      startProgressAnimation();
      break;
    case Downloaded:
      icon(":/res/icons/check_icon.svg");
      stopProgressAnimation();
      break;
    default:
      statusLabel->setText(QStringLiteral("ERROR!"));
      stopProgressAnimation();
      break;
  }
  // The contents range from a 16-pixel icon to "Writing to disk", so the badge is fitted again
  // after each change.
  badge->adjustSize();
}

void TirselHomeScreenThumbnail::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Qt sends a release after each press of a double click, so receivers get clicked, then
  // doubleClicked, then clicked again.
  if (event->button() == Qt::LeftButton) Q_EMIT clicked();
}

void TirselHomeScreenThumbnail::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

void TirselHomeScreenThumbnail::paintEvent(QPaintEvent* /*event*/) {
  // A plain widget draws its style sheet's background only through this.
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// The heading is a disabled action holding the title. The menu is also a child of the tile, so the
// caller must destroy it or release the pointer before the tile goes.
std::unique_ptr<QMenu> TirselHomeScreenThumbnail::contextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(titleLabel->text())->setEnabled(false);
  menu->addSeparator();
  const auto openFolder = [this](const QString& folder) {
    host.openUrl(QUrl::fromLocalFile(folder));
  };
  if (sampleIndex < 0) {
    menu->addAction(QIcon(QStringLiteral(":/res/icons/browse.svg")), tileText("Open scene location"), this,
                    [openFolder, folder = QFileInfo(filePath).absolutePath()] { openFolder(folder); });
    return menu;
  }
  TirselSampleSceneManager* manager = TirselSampleSceneManager::instance();
  const SampleScene& entry = manager->scene(sampleIndex);
  // The actions capture the index, not the entry, and act on whatever the manager holds when
  // chosen. The state is read while the menu is built, so an open menu does not follow a
  // download's progress.
  const int index = sampleIndex;
  switch (entry.state.load()) {
    case NotDownloaded:
      menu->addAction(QIcon(QStringLiteral(":/res/icons/download_icon.svg")), tileText("Download"), this,
                      [manager, index] { manager->startDownload(index, false); });
      break;
    case Downloading:
    case WritingToDisk:
    case CleaningUp:
    case Unzipping:
      menu->addAction(QIcon(QStringLiteral(":/res/icons/close.svg")), tileText("Cancel"), this,
                      [manager, index] { manager->stopDownload(index); });
      break;
    case Downloaded:
      menu->addAction(QIcon(QStringLiteral(":/res/icons/browse.svg")), tileText("Open scene location"), this,
                      [openFolder, folder = manager->sceneFolder(entry)] { openFolder(folder); });
      menu->addSeparator();
      // Goes through startDownload like a first download, but with true as the second argument.
      menu->addAction(QIcon(QStringLiteral(":/res/icons/reset_icon.svg")), tileText("Reset .pellorn scene to default"),
                      this, [manager, index] { manager->startDownload(index, true); });
      menu->addSeparator();
      menu->addAction(QIcon(QStringLiteral(":/res/icons/trash_icon.svg")), tileText("Delete from disk"), this,
                      [manager, index] { manager->deleteFromDisk(index); });
      break;
    // In the states updateDownloadState shows as "ERROR!" the menu holds just its heading.
    default:
      break;
  }
  return menu;
}

void TirselHomeScreenThumbnail::contextMenuEvent(QContextMenuEvent* event) {
  // popup returns at once, so the menu has to outlive this function and deletes itself on closing.
  // deleteLater waits for the event loop, which lets the chosen action still run after the menu
  // has hidden.
  QMenu* menu = contextMenu().release();
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->popup(event->globalPos());
}
