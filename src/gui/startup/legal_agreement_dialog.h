#pragma once
// The agreement asked once per program version before the main window
// exists: the End User License Agreement and the Global Consumer Privacy
// Policy, each accepted on the first page or on its own text page.

#include <QDialog>
#include <QString>

#include "gui/widgets/windows/dark_dialog.h"

class MessageBoxes;
class QCheckBox;
class QPushButton;
class QStackedWidget;

class LegalAgreementDialog : public TirselDarkDialog {
  Q_OBJECT

 public:
  // The two texts, Markdown.
  LegalAgreementDialog(const QString& eula, const QString& gcpp);

  QStackedWidget* pages() const { return stack; }
  // The first page's boxes, then each text page's "I accept".
  QCheckBox* eulaBox() const { return eula; }
  QCheckBox* gcppBox() const { return gcpp; }
  QCheckBox* eulaPageBox() const { return eulaPage; }
  QCheckBox* gcppPageBox() const { return gcppPage; }
  QPushButton* acceptButton() const { return accept; }

 private:
  QStackedWidget* stack = nullptr;
  QCheckBox* eula = nullptr;
  QCheckBox* gcpp = nullptr;
  QCheckBox* eulaPage = nullptr;
  QCheckBox* gcppPage = nullptr;
  QPushButton* accept = nullptr;
};

// Reads EULA.md and GCPP.md from `programFolder` and asks; true when the
// user accepted. Either text missing or empty: a critical box through
// `boxes`, and false.
bool showLegalAgreementDialog(const QString& programFolder, MessageBoxes& boxes);
