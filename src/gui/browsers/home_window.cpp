/*
 * Fills the home window and turns its clicks and drops into calls on the host. The constructor
 * leaves the window empty; createContents builds the left column, then the recent files and the
 * sample scenes on the right, and fixes size and position last. Sample tiles are kept in scene
 * order, so an index sent by the sample-scene manager addresses its tile directly. Recent and
 * sample tiles share one selection. Where a running download matters, confirmStopDownloads is
 * asked before anything else happens.
 */
#include "gui/browsers/home_window.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

#include "gui/browsers/home_screen_host.h"
#include "gui/browsers/home_screen_tile.h"
#include "gui/browsers/sample_scene_manager.h"
#include "gui/web_addresses.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/theme/dark_title_bar.h"
#include "gui/widgets/theme/separators.h"

namespace {

// Looks the text up under the window's class name, so the free functions here and the link table
// share one translation context with the class.
QString homeText(const char* text) { return QCoreApplication::translate("TirselHomeWindow", text); }

QLabel* sectionLabel(const char* text, QWidget& parent) {
  auto* label = new QLabel(homeText(text), &parent);
  label->setObjectName(QStringLiteral("tabLabel"));
  return label;
}

// A grid of tiles, five to a row.
QWidget* tileGrid(QWidget& parent, QGridLayout*& grid) {
  // The grid is handed back through the reference while the widget owns it. Tiles added later are
  // reparented to this widget by the layout, whatever parent they were created with.
  auto* widget = new QWidget(&parent);
  grid = new QGridLayout(widget);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignLeft);
  return widget;
}

}  // namespace

// A null screen is accepted here and resolved in createContents, which has to be called once
// before the window has any content.
TirselHomeWindow::TirselHomeWindow(HomeScreenHost& host, QScreen* screen)
    : QMainWindow(nullptr), host(host), screen(screen) {
  setAcceptDrops(true);
}

// The manager is deleted from the event loop, not here, so a call of its own that is still on the
// stack can finish first.
TirselHomeWindow::~TirselHomeWindow() { TirselSampleSceneManager::instance()->deleteLater(); }

// The plain QWidget selector also reaches the labels inside a tile, so the whole tile takes one
// fill, while the border rule is limited to the widget named thumbnailDark. The two-argument arg()
// fills %1 and %2 in one pass.
QString TirselHomeWindow::unselectedStyle() {
  const QPalette& palette = makeDarkPalette();
  return QStringLiteral("QWidget {border-radius: 4px; background-color: %1;} \t\t\t\t\t\t  "
                        "QWidget#thumbnailDark:hover {border: 0px solid %2;}")
      .arg(palette.color(QPalette::Midlight).name(), palette.color(QPalette::Highlight).name());
}

// Differs from the unselected sheet in the lighter fill and in a border that shows without the
// mouse over the tile.
QString TirselHomeWindow::selectedStyle() {
  const QPalette& palette = makeDarkPalette();
  return QStringLiteral("QWidget {border-radius: 4px; background-color: %1;} \t\t\t\t\t\t  "
                        "QWidget#thumbnailDark {border: 1px solid %2;}")
      .arg(palette.color(QPalette::Light).name(), palette.color(QPalette::Highlight).name());
}

void TirselHomeWindow::createContents() {
  centralWidget = new QWidget(this);
  centralLayout = new QHBoxLayout(centralWidget);
  // The root path has to be set before buildSampleScenes, which asks the manager for its scenes
  // and their tiles' state.
  TirselSampleSceneManager::instance()->setRootPath(
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/SampleScenes"));
  buildLeftPanel();
  rightColumn = new QWidget(centralWidget);
  rightLayout = new QVBoxLayout(rightColumn);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The stretch of 3 against 1 matters little while the left panel has a fixed width: the right
  // column takes what 180 pixels and the margins leave of kWidth.
  policy.setHorizontalStretch(3);
  rightColumn->setSizePolicy(policy);
  buildRecentFiles();
  buildSampleScenes();
  centralLayout->addWidget(leftPanel);
  centralLayout->addWidget(rightColumn);
  setCentralWidget(centralWidget);
  // Equal minimum and maximum fix the width, so adjustSize is left to find the height from the
  // tiles. The centring below needs that final size.
  setMinimumWidth(kWidth);
  setMaximumWidth(kWidth);
  adjustSize();
  // Without any screen the window stays where the platform puts it. Otherwise the full screen area
  // counts, taskbars included: a frame 1150 wide on a screen 1920 wide at the origin starts at x =
  // 385.
  QScreen* centre = screen != nullptr ? screen : QGuiApplication::primaryScreen();
  if (centre != nullptr) {
    QRect placed = frameGeometry();
    placed.moveCenter(centre->geometry().center());
    move(placed.topLeft());
  }
  setWindowTitle(QCoreApplication::translate("toplevel", "Morvo Pellorn Home"));
  enableDarkTitleBar(*this);
}

void TirselHomeWindow::buildLeftPanel() {
  leftPanel = new QWidget(centralWidget);
  leftLayout = new QVBoxLayout(leftPanel);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHorizontalStretch(1);
  leftPanel->setSizePolicy(policy);
  leftPanel->setFixedWidth(180);
  leftLayout->setAlignment(Qt::AlignLeft);

  auto* logoRow = new QHBoxLayout;
  logoRow->setContentsMargins(0, 0, 0, 0);
  logoRow->setSpacing(10);
  auto* icon = new QLabel(leftPanel);
  icon->setPixmap(QIcon(QStringLiteral(":/res/icons/main_app_icon_green.svg")).pixmap(48));
  auto* lettering = new QLabel(leftPanel);
  lettering->setPixmap(QIcon(QStringLiteral(":/res/icons/logo_text.svg")).pixmap(96));
  logoRow->addWidget(icon);
  logoRow->addWidget(lettering);
  leftLayout->addLayout(logoRow);
  leftLayout->addSpacing(16);

  auto* newFile = new QPushButton(QIcon(QStringLiteral(":/res/icons/file_icon.svg")), homeText(" New file"), leftPanel);
  newFile->setObjectName(QStringLiteral("secondaryButton"));
  auto* openFile = new QPushButton(QIcon(QStringLiteral(":/res/icons/browse.svg")), homeText(" Open file"), leftPanel);
  openFile->setObjectName(QStringLiteral("primaryButton"));
  for (QPushButton* button : {newFile, openFile}) {
    button->setFocusPolicy(Qt::NoFocus);
    leftLayout->addWidget(button);
  }
  // The question comes first, so answering No leaves the home window and the downloads as they
  // are.
  connect(newFile, &QPushButton::clicked, this, [this] {
    if (!confirmStopDownloads()) return;
    Q_EMIT showPellorn();
    host.onFileNew();
  });
  // Here showPellorn follows the dialog: a cancelled dialog returns false and the home window
  // stays open.
  connect(openFile, &QPushButton::clicked, this, [this] {
    if (!confirmStopDownloads()) return;
    if (host.openSceneFileDialog()) Q_EMIT showPellorn();
  });
  leftLayout->addSpacing(16);
  leftLayout->addWidget(new TirselHSeparator);
  leftLayout->addStrut(1);

  // The captions are only marked for translation in the table; homeText translates them when the
  // buttons are made. Their leading space sets the text off from the icon.
  struct Link {
    const char* caption;
    const char* icon;
    const char* address;
  };
  static constexpr std::array<Link, 6> kLinks{{
      {QT_TRANSLATE_NOOP("TirselHomeWindow", " Tutorials"), ":/res/icons/tutorial_icon.svg",
       web_address::kGettingStartedTutorials},
      {QT_TRANSLATE_NOOP("TirselHomeWindow", " Docs"), ":/res/icons/book_icon.svg", web_address::kDocumentation},
      {QT_TRANSLATE_NOOP("TirselHomeWindow", " Forum"), ":/res/icons/forum_icon.svg", web_address::kForum},
      {QT_TRANSLATE_NOOP("TirselHomeWindow", " Support"), ":/res/icons/support_icon.svg", web_address::kSupport},
      {QT_TRANSLATE_NOOP("TirselHomeWindow", " Submit an idea"), ":/res/icons/feedback_icon.svg",
       web_address::kIdeas},
      {QT_TRANSLATE_NOOP("TirselHomeWindow", " Morvo"), ":/res/icons/web_icon.svg", web_address::kMakerSite},
  }};
  for (const Link& link : kLinks) {
    auto* button = new QToolButton(leftPanel);
    button->setObjectName(QStringLiteral("link"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(QIcon(QString::fromLatin1(link.icon)));
    button->setText(homeText(link.caption));
    button->setFocusPolicy(Qt::NoFocus);
    // The lambda keeps its own copy of the address, since `link` ends with the loop.
    connect(button, &QToolButton::clicked, this,
            [this, address = QString::fromLatin1(link.address)] { host.openUrl(QUrl(address)); });
    leftLayout->addWidget(button);
  }
  leftLayout->addStretch(1);
  QString date = host.buildDate();
  date.replace(QLatin1Char('.'), QLatin1Char(' '));
  auto* version = new QLabel(homeText("Version: %1.%2.%3%4").arg(host.versionText().section(QLatin1Char('.'), 0, 0),
                                                                  host.versionText().section(QLatin1Char('.'), 1, 1),
                                                                  host.versionText().section(QLatin1Char('.'), 2, 2),
                                                                  date.isEmpty() ? QString() : QStringLiteral(", ") + date),
                             leftPanel);
  version->setObjectName(QStringLiteral("versionLabel"));
  // The narrow column would cut the date off.
  version->setWordWrap(true);
  version->setStyleSheet(QStringLiteral("color: ") +
                         makeDarkPalette().color(QPalette::Disabled, QPalette::WindowText).name());
  leftLayout->addWidget(version);
}

// Without recent files the section is left out altogether, heading included, and the sample scenes
// move up.
void TirselHomeWindow::buildRecentFiles() {
  const QStringList files = host.recentSceneFiles();
  if (files.isEmpty()) return;
  QLabel* label = sectionLabel("Recent files", *rightColumn);
  QGridLayout* grid = nullptr;
  QWidget* tiles = tileGrid(*rightColumn, grid);
  for (int i = 0; i < files.size(); ++i) {
    auto* tile = new TirselHomeScreenThumbnail(host, this);
    tile->setFromFile(QFileInfo(files[i]));
    tile->setToolTip(QFileInfo(files[i]).absoluteFilePath());
    connect(tile, &TirselHomeScreenThumbnail::clicked, this, [this, tile] { selectThumbnail(tile); });
    // The tile's path is read after the signal, so the receiver must not delete this window on the
    // spot; deleting it later is fine.
    connect(tile, &TirselHomeScreenThumbnail::doubleClicked, this, [this, tile] {
      if (!confirmStopDownloads()) return;
      Q_EMIT showPellorn();
      host.onFileOpen(tile->file());
    });
    // Integer division gives the row and the remainder the column: with five columns, tile 7 lands
    // in row 1, column 2.
    grid->addWidget(tile, i / kColumns, i % kColumns);
    recentThumbnails.append(tile);
  }
  rightLayout->addWidget(label);
  rightLayout->addWidget(tiles);
  rightLayout->addStretch(1);
}

// The list is fetched only when the manager has none yet. If it is still empty afterwards, no
// section is made and the manager's signals stay unconnected.
void TirselHomeWindow::buildSampleScenes() {
  TirselSampleSceneManager* manager = TirselSampleSceneManager::instance();
  if (manager->sceneCount() == 0) manager->fetchSceneList();
  if (manager->sceneCount() == 0) return;
  QLabel* label = sectionLabel("Sample scenes", *rightColumn);
  QGridLayout* grid = nullptr;
  QWidget* tiles = tileGrid(*rightColumn, grid);
  for (int a = 0; a < manager->sceneCount(); ++a) {
    auto* tile = new TirselHomeScreenThumbnail(host, this);
    // The index has to be set before setFromSampleScene, which takes no argument and has only this
    // field to tell it which scene to show.
    tile->sampleIndex = a;
    tile->setFromSampleScene();
    tile->setToolTip(manager->scene(a).name);
    connect(tile, &TirselHomeScreenThumbnail::clicked, this, [this, tile] { selectThumbnail(tile); });
    connect(tile, &TirselHomeScreenThumbnail::doubleClicked, this, [this, a] { openSampleScene(a); });
    grid->addWidget(tile, a / kColumns, a % kColumns);
    sampleThumbnails.append(tile);
  }
  // Queued, so both slots run from the window's event loop and not inside the manager's emit,
  // wherever that happens.
  connect(manager, &TirselSampleSceneManager::sampleSceneDataUpdated, this,
          &TirselHomeWindow::onSampleSceneDataUpdated, Qt::QueuedConnection);
  connect(manager, &TirselSampleSceneManager::errorDuringDownload, this, &TirselHomeWindow::showSampleSceneError,
          Qt::QueuedConnection);
  rightLayout->addSpacing(10);
  rightLayout->addWidget(label);
  rightLayout->addWidget(tiles);
  rightLayout->addStretch(1);
}

// Works in two steps: the first double click on a missing scene only starts its download, and a
// later one, once isDownloaded holds, opens it. Nothing opens by itself when the download ends.
void TirselHomeWindow::openSampleScene(int index) {
  TirselSampleSceneManager* manager = TirselSampleSceneManager::instance();
  if (index < 0 || index >= manager->sceneCount()) return;
  if (!manager->isDownloaded(index)) {
    manager->startDownload(index, false);
    return;
  }
  host.noteSampleSceneStart(manager->scene(index).name);
  Q_EMIT showPellorn();
  host.onFileOpen(manager->scene(index).configPath);
}

// The bound is the number of tiles, not of scenes, because the manager's list may have changed
// since the tiles were made.
void TirselHomeWindow::onSampleSceneDataUpdated(int index) {
  if (index < 0 || index >= sampleThumbnails.size()) return;
  sampleThumbnails[index]->updateDownloadState();
}

// The old tile is reset before the new one is styled, so clicking the selected tile again leaves
// it selected.
void TirselHomeWindow::selectThumbnail(QWidget* tile) {
  if (selectedThumbnail != nullptr) selectedThumbnail->setStyleSheet(unselectedStyle());
  selectedThumbnail = tile;
  tile->setStyleSheet(selectedStyle());
}

// True means the caller may go on, either because no download thread runs or because the user said
// Yes. Nothing is stopped here; that follows from the window's deletion.
bool TirselHomeWindow::confirmStopDownloads() {
  if (TirselSampleSceneManager::instance()->threadCount() == 0) return true;
  return host.showMessage(QMessageBox::Warning, this, homeText("Download in progress!"),
                          homeText("There is a sample scene currently being downloaded. Do you want to stop "
                                   "downloading and open the selected scene instead?"),
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TirselHomeWindow::showSampleSceneError(const QString& message) {
  host.showMessage(QMessageBox::Warning, nullptr, homeText("Sample scene error!"), message, QMessageBox::Ok);
}

// Takes exactly one local file that the host can open. A web address gives an empty local path and
// is refused, as are several files at once.
void TirselHomeWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  const QList<QUrl> urls = data != nullptr ? data->urls() : QList<QUrl>{};
  if (urls.size() == 1 && !urls.front().toLocalFile().isEmpty() && host.canOpenFile(urls.front().toLocalFile())) {
    // The action is set to a link, so the source does not treat the drop as a move and remove its
    // file. Plain accept() keeps this choice, where acceptProposedAction() would put the proposed
    // one back.
    event->setDropAction(Qt::LinkAction);
    event->accept();
    return;
  }
  event->ignore();
}

// Reads the first address only, relying on dragEnterEvent having let through a single local file.
void TirselHomeWindow::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data == nullptr || data->urls().isEmpty()) return event->ignore();
  const QString path = data->urls().front().toLocalFile();
  Q_EMIT showPellorn();
  host.onFileOpen(path);
  event->accept();
}
