#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include "gui/startup/legal_agreement_dialog.h"
#include "gui/startup/telemetry_controls.h"
#include "main_window_fixture.h"

namespace {

class AgreementDialogs : public gui_test::GuiTest {
 protected:
  // The file closes when the function returns, so the text is on disk before a dialog reads it. An
  // ASSERT here ends just this helper, not the calling test.
  void writeText(const char* name, const QByteArray& text) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QTemporaryDir folder;
  std::vector<gui_test::AskedBox> boxes;
  std::deque<QMessageBox::StandardButton> answers;
  // Built from the two containers above, so it has to stay declared after them.
  gui_test::ScriptedMessageBoxes scripted{boxes, answers};
};

TEST_F(AgreementDialogs, AcceptNeedsBothAgreementsFromEitherPage) {
  LegalAgreementDialog dialog("# Licence", "# Privacy");
  EXPECT_FALSE(dialog.acceptButton()->isEnabled());
  dialog.eulaBox()->click();
  EXPECT_FALSE(dialog.acceptButton()->isEnabled());  // one of two
  EXPECT_TRUE(dialog.eulaPageBox()->isChecked());

  // The privacy page's own box, reached by its arrow.
  const QList<QToolButton*> arrows = dialog.pages()->widget(0)->findChildren<QToolButton*>();
  // Guards the index below: the first page has one arrow per agreement, and the second leads to
  // page 2, the privacy text.
  ASSERT_EQ(arrows.size(), 2);
  arrows[1]->click();
  EXPECT_EQ(dialog.pages()->currentIndex(), 2);
  EXPECT_EQ(dialog.pages()->currentWidget()->findChild<QTextBrowser*>()->toPlainText(), "Privacy");
  dialog.gcppPageBox()->click();
  EXPECT_TRUE(dialog.gcppBox()->isChecked());
  EXPECT_TRUE(dialog.acceptButton()->isEnabled());
  dialog.pages()->currentWidget()->findChild<QPushButton*>("primaryButton")->click();
  EXPECT_EQ(dialog.pages()->currentIndex(), 0);

  // Withdrawing one agreement must disable Accept again and clear the twin box on the text's own
  // page.
  dialog.eulaBox()->click();
  EXPECT_FALSE(dialog.acceptButton()->isEnabled());
  EXPECT_FALSE(dialog.eulaPageBox()->isChecked());
}

TEST_F(AgreementDialogs, TheAgreementIsAcceptedOnlyThroughAccept) {
  writeText("EULA.md", "Licence");
  writeText("GCPP.md", "Privacy");
  for (const bool accepting : {true, false}) {
    // Queued before the call below, because that call blocks in the dialog's own event loop; the
    // zero timer fires inside it, when the dialog is the active modal widget.
    QTimer::singleShot(0, [accepting] {
      auto* dialog = qobject_cast<LegalAgreementDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (!accepting) {
        dialog->findChild<QPushButton*>("secondaryButton")->click();
        return;
      }
      dialog->eulaBox()->click();
      dialog->gcppBox()->click();
      dialog->acceptButton()->click();
    });
    EXPECT_EQ(showLegalAgreementDialog(folder.path(), scripted), accepting);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AgreementDialogs, AMissingOrEmptyTextEndsWithACriticalBox) {
  writeText("EULA.md", "Licence");
  EXPECT_FALSE(showLegalAgreementDialog(folder.path(), scripted));  // no GCPP.md
  writeText("GCPP.md", "");
  EXPECT_FALSE(showLegalAgreementDialog(folder.path(), scripted));
  // One box for each failed call: first for the absent file, then for the empty one.
  ASSERT_EQ(boxes.size(), 2U);
  EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[1].title, "Critical error");
  EXPECT_EQ(boxes[1].text, "Failed to open EULA or GCPP file to gain user acceptance.\n\nReinstall the application.");
}

TEST_F(AgreementDialogs, TheTelemetryBoxesSetTheirSettingsAndPersonalizedNeedsAnonymized) {
  AppProps props;
  QWidget owner;
  auto* grid = new QGridLayout(&owner);
  addTelemetryControls(grid, &props);
  QCheckBox* anonymized = nullptr;
  QCheckBox* personalized = nullptr;
  // Whatever is not labelled as anonymized lands in the second pointer, so its label is checked
  // separately below.
  for (QCheckBox* box : owner.findChildren<QCheckBox*>())
    (box->text() == "Anonymized Telemetry" ? anonymized : personalized) = box;
  ASSERT_TRUE(anonymized && personalized);
  EXPECT_EQ(personalized->text(), "Personalized Telemetry");
  EXPECT_FALSE(anonymized->isChecked());
  EXPECT_FALSE(personalized->isEnabled());

  anonymized->click();
  EXPECT_TRUE(props.telemetryEnabled());
  EXPECT_TRUE(personalized->isEnabled());
  personalized->click();
  EXPECT_TRUE(props.personalizedTelemetryEnabled());
  anonymized->click();  // both off
  EXPECT_FALSE(props.telemetryEnabled());
  EXPECT_FALSE(props.personalizedTelemetryEnabled());
  EXPECT_FALSE(personalized->isChecked());
  EXPECT_FALSE(personalized->isEnabled());
}

}  // namespace
