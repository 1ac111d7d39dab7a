// The first start of this version in a window, with a home of its own: the
// legal agreement comes first, declining it ends the start, accepting it
// leads to the usage-statistics choice, which the settings keep; a later
// start asks neither.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QPushButton>
#include <QStatusBar>

#include <vector>

#include "gui/dialogs/prefs_dialog.h"
#include "gui/startup/legal_agreement_dialog.h"
#include "gui/panels/status/status_strip.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// The titles of the dialogs shown while it lives; each is closed.
class ShownDialogTitles : public QObject {
 public:
  ShownDialogTitles() { qApp->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() != QEvent::Show || !dialog) return false;
    titles.push_back(dialog->windowTitle());
    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    return false;
  }
  std::vector<QString> titles;
};

class WindowFirstStartTest : public WindowAppTest {
 protected:
  // A home whose user has not accepted this version's agreements.
  void SetUp() override {
    AppTest::SetUp();
    writeQuickSettings();
    QFile::remove(agreementMarkerPath());
    QDir().mkpath(PELLORN_SHOTS_DIR);
  }
  // The program started with the default denoiser on this machine, which
  // has none of the vendors' ones; the status line it shows. No dialog
  // shows on the way.
  QString startWithTheDefaultDenoiser() {
    acceptAgreements();
    {
      QFile ini(pellornIniPath());
      EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
      ini.write("[Preferences]\nresolutionFilter=0\n");
    }
    ShownDialogTitles shown;
    EXPECT_TRUE(startApp());
    window = mainWindow();
    if (!window) {
      ADD_FAILURE() << "no window";
      return {};
    }
    const QString line = window->statusStrip()->statusBar()->currentMessage();
    runFor(100);
    EXPECT_TRUE(shown.titles.empty()) << shown.titles.front().toStdString();
    return line;
  }
  static void shoot(QWidget& shown, const char* name) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.grab().save((QString(PELLORN_SHOTS_DIR) + "/%1.png").arg(QLatin1String(name))));
  }
};

TEST_F(WindowFirstStartTest, DecliningTheAgreementEndsTheStartAndKeepsNothing) {
  bool asked = false;
  answerNextModal([&asked](QWidget& shown) {
    auto* dialog = qobject_cast<LegalAgreementDialog*>(&shown);
    ASSERT_TRUE(dialog) << shown.metaObject()->className();
    asked = true;
    shoot(*dialog, "first_start_agreement");
    auto* cancel = dialog->findChild<QPushButton*>("secondaryButton");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    clickOn(*cancel);
  });
  EXPECT_FALSE(startApp());
  EXPECT_TRUE(asked);
  EXPECT_FALSE(mainWindow()) << "no window after a refusal";
  EXPECT_FALSE(QFileInfo::exists(agreementMarkerPath()));
}

TEST_F(WindowFirstStartTest, AcceptingLeadsToTheTelemetryChoiceWhichIsKeptAndAskedOnce) {
  QString telemetryTitle;
  answerNextModal([&telemetryTitle](QWidget& shown) {
    auto* dialog = qobject_cast<LegalAgreementDialog*>(&shown);
    ASSERT_TRUE(dialog) << shown.metaObject()->className();
    // The next dialog is the usage-statistics choice: anonymized on.
    answerNextModal([&telemetryTitle](QWidget& choice) {
      telemetryTitle = choice.windowTitle();
      for (QCheckBox* box : choice.findChildren<QCheckBox*>())
        if (box->text() == "Anonymized Telemetry") clickOn(*box, checkBoxIndicator(*box));
      shoot(choice, "first_start_telemetry");
      auto* done = choice.findChild<QPushButton*>("primaryButton");
      ASSERT_TRUE(done);
      clickOn(*done);
    });
    // Accept is offered once both agreements are ticked.
    EXPECT_FALSE(dialog->acceptButton()->isEnabled());
    clickOn(*dialog->eulaBox(), checkBoxIndicator(*dialog->eulaBox()));
    clickOn(*dialog->gcppBox(), checkBoxIndicator(*dialog->gcppBox()));
    EXPECT_TRUE(dialog->eulaBox()->isChecked());
    EXPECT_TRUE(dialog->gcppBox()->isChecked());
    clickOn(*dialog->acceptButton());
  });
  ASSERT_TRUE(startApp());
  EXPECT_EQ(telemetryTitle, "Morvo Telemetry");
  EXPECT_TRUE(app->appProps().telemetryEnabled());
  ASSERT_TRUE(mainWindow());
  QFile marker(agreementMarkerPath());
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  EXPECT_EQ(marker.readAll(), "This file indicates that the Morvo EULA and Global Consumer Privacy Policy are accepted.");
  app.reset();

  // The second start asks nothing and keeps the choice.
  ShownDialogTitles shown;
  ASSERT_TRUE(startApp());
  runFor(100);
  EXPECT_TRUE(shown.titles.empty()) << shown.titles.front().toStdString();
  EXPECT_TRUE(app->appProps().telemetryEnabled());
}

// A start with the default denoiser on a machine without the vendor
// denoisers shows no box: the fall-back is the choice now, told once in
// the status bar.
TEST_F(WindowFirstStartTest, AMissingDenoiserFallsBackWithAStatusLineAndNoBox) {
  const QString line = startWithTheDefaultDenoiser();
  EXPECT_TRUE(line.startsWith(QStringLiteral("NVIDIA DLSS denoiser not available. Falling back to "))) << line.toStdString();
  EXPECT_NE(app->appProps().denoiserChoice(), 6);
}

// After that start the preferences, opened from the Edit menu and their
// Render tab with the mouse, show the denoiser fallen back to.
TEST_F(WindowFirstStartTest, ThePreferencesShowTheDenoiserFallenBackTo) {
  const QString line = startWithTheDefaultDenoiser();
  chooseFromMenuBar(QStringLiteral("Edit"), QStringLiteral("Preferences..."));
  TirselPrefsDialog* prefs = nullptr;
  for (TirselPrefsDialog* found : window->findChildren<TirselPrefsDialog*>())
    if (found->isVisible()) prefs = found;
  ASSERT_TRUE(prefs);
  QTabBar* tabs = prefs->tabWidget->tabBar();
  int render = -1;
  for (int tab = 0; tab < tabs->count(); ++tab)
    if (tabs->tabText(tab).remove(QLatin1Char('&')).trimmed() == QLatin1String("Render Defaults")) render = tab;
  ASSERT_GE(render, 0);
  clickOn(*tabs, tabs->tabRect(render).center());
  runFor(50);
  QComboBox* primary = prefs->comboDenoiserModePrimary;
  ASSERT_TRUE(primary->isVisible());
  EXPECT_FALSE(primary->currentText().isEmpty());
  EXPECT_TRUE(line.contains(QStringLiteral("Falling back to ") + primary->currentText())) << line.toStdString()
      << " but the preferences show " << primary->currentText().toStdString();
  shoot(*prefs, "preferences_denoiser_in_use");
}

}  // namespace
