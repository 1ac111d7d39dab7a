/*
 * Asks for consent to two documents in a modal dialog of three stacked pages: a front page with a
 * box for each document, and one text page for each. The entry function reads both files first and
 * builds the dialog only when neither is empty. In the dialog the front page's boxes decide
 * whether "Accept" is enabled, and the text pages' boxes act on it only through them.
 */
#include "gui/startup/legal_agreement_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "gui/gui_resources.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/widgets/theme/separators.h"
#include "gui/main_window/window_host.h"

namespace {

// The dialog's visible texts, apart from the two documents, pass through here, so their
// translations must be filed under this context name.
QString agreementText(const char* text) { return QCoreApplication::translate("LegalAgreementDialog", text); }

QFrame* agreementSeparator(QWidget* parent) {
  auto* line = new TirselHSeparator;
  line->setParent(parent);
  return line;
}

QToolButton* agreementArrow(QWidget* parent) {
  auto* arrow = new QToolButton(parent);
  arrow->setIcon(QIcon(QStringLiteral(":/res/icons/right_arrow_blue.svg")));
  arrow->setProperty(kIconPathProperty, QStringLiteral(":/res/icons/right_arrow_blue.svg"));
  return arrow;
}

// `role` becomes the object name and is shared: "Accept" and both "Close" buttons are called
// "primaryButton", so looking up a child by that name does not single one out.
QPushButton* agreementButton(const char* text, const char* role, QWidget* parent) {
  auto* button = new QPushButton(agreementText(text), parent);
  button->setObjectName(QString::fromLatin1(role));
  return button;
}

// A text page: its title, the text, "I accept" and "Close".
struct AgreementPage {
  QWidget* page;
  QCheckBox* accept;
  QPushButton* close;
};

// The widgets belong to the new page and the page to `parent`; the returned struct only points at
// them so that the dialog can connect them.
AgreementPage agreementPage(const char* title, const QString& markdown, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->setSpacing(8);
  auto* heading = new QLabel(agreementText(title), page);
  heading->setStyleSheet(QStringLiteral("font: bold 12px;"));
  layout->addWidget(heading);
  auto* text = new QTextBrowser(page);
  text->setReadOnly(true);
  text->setMarkdown(markdown);
  layout->addWidget(text);
  auto* accept = new QCheckBox(agreementText("I accept"), page);
  layout->addWidget(accept);
  QPushButton* close = agreementButton("Close", "primaryButton", page);
  layout->addWidget(close);
  return {page, accept, close};
}

// A file that can't be opened and an empty one both give an empty string, which lets the caller
// treat them alike.
QString readAgreement(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

LegalAgreementDialog::LegalAgreementDialog(const QString& eulaText, const QString& gcppText) : TirselDarkDialog(nullptr) {
  initGuiResources();
  setWindowTitle(agreementText("Morvo Legal Agreement"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 20, 20, 20);
  stack = new QStackedWidget(this);
  outer->addWidget(stack);

  auto* first = new QWidget(stack);
  auto* grid = new QGridLayout(first);
  grid->setSpacing(8);
  auto* welcome = new QLabel(agreementText("Welcome to Morvo Pellorn"), first);
  welcome->setStyleSheet(QStringLiteral("font: bold 16px;"));
  grid->addWidget(welcome, 0, 0, 1, 2);
  grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
  grid->addWidget(new QLabel(agreementText("Please review our End User License Agreement and Global Consumer Privacy "
                                           "Policy and accept to proceed."),
                             first),
                  2, 0, 1, 2);
  grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 3, 0);
  grid->addWidget(agreementSeparator(first), 4, 0, 1, 2);
  eula = new QCheckBox(agreementText("I accept the End User License Agreement"), first);
  grid->addWidget(eula, 5, 0);
  QToolButton* toEula = agreementArrow(first);
  grid->addWidget(toEula, 5, 1);
  grid->addWidget(agreementSeparator(first), 6, 0, 1, 2);
  gcpp = new QCheckBox(agreementText("I accept the Global Consumer Privacy Policy"), first);
  grid->addWidget(gcpp, 7, 0);
  QToolButton* toGcpp = agreementArrow(first);
  grid->addWidget(toGcpp, 7, 1);
  grid->addWidget(agreementSeparator(first), 8, 0, 1, 2);
  // The one expanding row: it takes the spare height, at least 40 pixels, and so keeps the buttons
  // at the bottom.
  grid->addItem(new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 9, 0);
  QPushButton* cancel = agreementButton("Cancel", "secondaryButton", first);
  grid->addWidget(cancel, 10, 0);
  accept = agreementButton("Accept", "primaryButton", first);
  // Both boxes start unchecked and no signal has fired yet, so the button has to be disabled by
  // hand here.
  accept->setEnabled(false);
  grid->addWidget(accept, 10, 1);
  stack->addWidget(first);

  const AgreementPage eulaPageParts = agreementPage("End User License Agreement", eulaText, stack);
  const AgreementPage gcppPageParts = agreementPage("Global Consumer Privacy Policy", gcppText, stack);
  eulaPage = eulaPageParts.accept;
  gcppPage = gcppPageParts.accept;
  // The order of the `addWidget` calls fixes the page numbers used below: 0 the front page, 1 the
  // license, 2 the privacy policy. A page inserted between them would send the arrows to the wrong
  // text.
  stack->addWidget(eulaPageParts.page);
  stack->addWidget(gcppPageParts.page);

  connect(toEula, &QToolButton::clicked, stack, [this] { stack->setCurrentIndex(1); });
  connect(toGcpp, &QToolButton::clicked, stack, [this] { stack->setCurrentIndex(2); });
  for (QPushButton* close : {eulaPageParts.close, gcppPageParts.close})
    connect(close, &QPushButton::clicked, stack, [this] { stack->setCurrentIndex(0); });
  // A first-page box and its page's box mirror each other; "Accept" needs
  // both first-page boxes.
  for (const std::pair<QCheckBox*, QCheckBox*>& boxes : {std::pair{eula, eulaPage}, std::pair{gcpp, gcppPage}}) {
    QCheckBox* front = boxes.first;
    QCheckBox* page = boxes.second;
    // Ticking the license on its text page sets `front`, whose handler sets the page box again.
    // That box already has the value and emits nothing, so the exchange ends there. "Accept" is
    // worked out only in this handler, and both ways of ticking reach it; with one document
    // accepted it stays disabled.
    connect(front, &QCheckBox::toggled, this, [this, page](bool checked) {
      page->setChecked(checked);
      accept->setEnabled(eula->isChecked() && gcpp->isChecked());
    });
    connect(page, &QCheckBox::toggled, front, &QCheckBox::setChecked);
  }
  // The slot has to be named through QDialog, because the button member `accept` hides it inside
  // this class.
  connect(accept, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool showLegalAgreementDialog(const QString& programFolder, MessageBoxes& boxes) {
  const QString eula = readAgreement(programFolder + QStringLiteral("/EULA.md"));
  const QString gcpp = readAgreement(programFolder + QStringLiteral("/GCPP.md"));
  // One missing text is enough to stop: the user is never asked to accept a document that can't be
  // shown.
  if (eula.isEmpty() || gcpp.isEmpty()) {
    boxes.show(QMessageBox::Critical, nullptr, agreementText("Critical error"),
               agreementText("Failed to open EULA or GCPP file to gain user acceptance.\n\nReinstall the application."),
               QMessageBox::Ok);
    return false;
  }
  LegalAgreementDialog dialog(eula, gcpp);
  // Cancelling or closing the window gives false, just as unreadable files do, so the result alone
  // does not tell a refusal from a broken installation.
  return dialog.exec() == QDialog::Accepted;
}
