// The About box and the changelog viewer: both non-modal, owned by the
// window.

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/main_window/main_window_texts.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/web_addresses.h"
#include "gui/widgets/windows/dark_dialog.h"
#include "gui/main_window/window_host.h"

namespace {

// The picture of an SVG resource `height` pixels high at the screen's
// ratio; empty when the resource is missing.
QPixmap aboutPicture(const QString& resource, int height, qreal ratio, bool keepAspect) {
  // A missing resource gives a null pixmap, which leaves its label blank and lets the rest of the
  // box be built as usual.
  if (!QFile::exists(resource)) return {};
  const QIcon icon(resource);
  // The large request asks the icon for its natural proportions. The empty check after it also
  // keeps the division by natural.height() away from zero.
  const QSize natural = icon.actualSize(QSize(4096, 4096));
  if (natural.isEmpty()) return {};
  // With 4096 x 1024 reported and a height of 72, keepAspect gives 288 x 72; without it the result
  // is 72 x 72, whatever shape the drawing has.
  const QSize size = keepAspect ? QSize(height * natural.width() / natural.height(), height) : QSize(height, height);
  QPixmap picture = icon.pixmap(natural).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Marks the pixels as already scaled for the screen: 72 pixels at ratio 1.5 take up 48 logical
  // units.
  picture.setDevicePixelRatio(ratio);
  return picture;
}

// A link the window opens itself, so that it can say why when nothing
// opens it.
QLabel* aboutLinkLabel(QWidget* parent, const QString& url, const QString& text) {
  // Both parts are escaped, so an ampersand, quote or angle bracket in an address or a translated
  // text cannot break the anchor.
  auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped()), parent);
  label->setTextFormat(Qt::RichText);
  // QLabel emits linkActivated only while it does not open links itself; showAbout connects to
  // that signal.
  label->setOpenExternalLinks(false);
  return label;
}

}  // namespace

// Builds the box on the first call and shows the same one again afterwards, since "Close" merely
// hides it. Version, texts and picture sizes therefore stay as they were at the first opening.
void TirselMainWindow::showAbout() {
  if (about) {
    about->show();
    return;
  }
  about = new TirselDarkDialog(this);
  about->setWindowTitle(windowText("About Morvo Pellorn"));
  // No system menu: the box closes through "Close" only.
  about->setWindowFlags((about->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                        ~(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
  auto* grid = new QGridLayout(about);

  const ProgramVersion version = host.programVersion();
  const QString buildText = QStringLiteral(", Build: ") + QString::number(version.build);
  // The copy is needed because replace() changes the string in place and version is const. A date
  // written a.b.c is shown as "a b c".
  const QString dateText = QStringLiteral(", ") + QString(version.buildDate).replace(QLatin1Char('.'), QLatin1Char(' '));
  const qreal ratio = screen() ? screen()->devicePixelRatio() : 1.0;
  const int side = static_cast<int>(48 * ratio);
  auto* icon = new QLabel(about);
  icon->setPixmap(aboutPicture(QStringLiteral(":/res/icons/main_app_icon_green.svg"), side, ratio, false));
  auto* wordMark = new QLabel(about);
  wordMark->setPixmap(aboutPicture(QStringLiteral(":/res/icons/logo_text.svg"), side, ratio, true));
  wordMark->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

  // The order matters: entries 0 and 1 are plain text, entries 2 to 4 are links, and the loop
  // below connects exactly those three by index.
  QWidget* lines[] = {
      new QLabel(windowText("Version %1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch) + buildText +
                     dateText,
                 about),
      new QLabel(windowText("Copyright Morvo Software GmbH. All rights reserved."), about),
      aboutLinkLabel(about, QString::fromLatin1(web_address::kHomePage), QString::fromLatin1(web_address::kHomePage)),
      aboutLinkLabel(about, QUrl::fromLocalFile(host.programFolder() + QStringLiteral("/EULA.md")).toString(),
                     windowText("EULA")),
      aboutLinkLabel(about, QString::fromLatin1(web_address::kCredits), windowText("Credits and Copyrights")),
  };
  for (int row = 2; row < 5; ++row)
    connect(static_cast<QLabel*>(lines[row]), &QLabel::linkActivated, this, [this](const QString& url) {
      const QUrl link(url);
      // Only the EULA link is a local file, so only it is tested for existence; the two web links
      // go straight to openWebAddress.
      if (link.isLocalFile() && !QFileInfo::exists(link.toLocalFile())) {
        boxes->show(QMessageBox::Warning, this, windowText("File missing"),
                    windowText("%1 is not beside the program.").arg(QDir::toNativeSeparators(link.toLocalFile())),
                    QMessageBox::Ok);
        return;
      }
      openWebAddress(link);
    });
  // The href is just a token to make the text clickable; showChangelog takes no argument and
  // ignores it.
  auto* changelog = new QLabel(QStringLiteral("<a href=\"changelog\">%1</a>").arg(windowText("Open changelog")), about);
  changelog->setObjectName(QStringLiteral("openChangelog"));
  changelog->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  connect(changelog, &QLabel::linkActivated, this, &TirselMainWindow::showChangelog);
  auto* close = new QPushButton(windowText("Close"), about);
  close->setObjectName(QStringLiteral("secondaryButton"));
  close->setDefault(true);
  connect(close, &QPushButton::clicked, about, &QWidget::hide);

  grid->addWidget(icon, 0, 0);
  grid->addWidget(wordMark, 0, 1);
  for (int row = 0; row < 5; ++row) grid->addWidget(lines[row], row + 1, 1, 1, 2);
  grid->addWidget(changelog, 6, 1, 1, 2);
  grid->addWidget(close, 7, 2, Qt::AlignRight);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setSpacing(8);
  grid->setColumnStretch(1, 1);
  about->setMinimumSize(300, 200);
  about->adjustSize();
  // Centres the box on the window and needs the size settled by adjustSize(). With the window's
  // centre at (960, 540) and a 400 x 300 box, the corner lands at (761, 391).
  about->move(geometry().center() - about->rect().center());
  about->show();
}

// Reads the file afresh at each opening, so a changed changelog shows up without a restart. A file
// that cannot be opened and an empty one give the same "file missing" text.
void TirselMainWindow::showChangelog() {
  QFile file(host.programFolder() + QStringLiteral("/changelog.txt"));
  const QByteArray contents = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  const QString text =
      contents.isEmpty() ? QStringLiteral("changelog.txt ") + QStringLiteral("file missing") : QString::fromUtf8(contents);

  auto* dialog = new TirselDarkDialog(this);
  // Each opening makes a window of its own; closing it frees it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("changelog"));
  dialog->setWindowTitle(windowText("Changelog"));
  dialog->setMinimumSize(600, 400);
  auto* layout = new QVBoxLayout(dialog);
  auto* view = new QTextBrowser(dialog);
  view->setReadOnly(true);
  view->setMarkdown(text);
  layout->addWidget(view);
  auto* close = new QPushButton(windowText("Close"), dialog);
  close->setObjectName(QStringLiteral("secondaryButton"));
  close->setMaximumWidth(120);
  close->setDefault(true);
  // accept() ends in QDialog::done(), which honours WA_DeleteOnClose, so the button frees the
  // dialog too.
  connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(close);
  dialog->show();
}
