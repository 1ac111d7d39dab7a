#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

#include "main_window_fixture.h"

namespace {

class MainWindowAbout : public gui_test::MainWindowTest {
 protected:
  static QStringList labelTexts(const QWidget* dialog) {
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
    return texts;
  }
  // The changelog viewers open now, oldest first.
  std::vector<QDialog*> changelogs() const {
    std::vector<QDialog*> open;
    for (QDialog* dialog : window->findChildren<QDialog*>("changelog"))
      if (dialog->isVisible()) open.push_back(dialog);
    return open;
  }
};

TEST_F(MainWindowAbout, TheAboutBoxIsMadeOnceAndKeepsItsPlace) {
  TirselMainWindow& main = makeWindow();
  main.show();
  main.showAbout();
  QDialog* about = main.aboutDialog();
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(about->windowTitle(), "About Morvo Pellorn");
  EXPECT_TRUE(labelTexts(about).contains("Version 2.6.1, Build: 2926312, Oct 30 2024"));
  EXPECT_FALSE(about->windowFlags().testFlag(Qt::WindowCloseButtonHint));

  auto* close = about->findChild<QPushButton*>("secondaryButton");
  ASSERT_NE(close, nullptr);
  about->move(about->pos() + QPoint(30, 20));
  const QPoint moved = about->pos();
  close->click();
  EXPECT_FALSE(about->isVisible());
  main.showAbout();
  EXPECT_EQ(main.aboutDialog(), about);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(about->pos(), moved);
}

TEST_F(MainWindowAbout, EachChangelogRequestOpensAViewerOfTheFileOrSaysItIsMissing) {
  TirselMainWindow& main = makeWindow();
  main.show();
  main.showAbout();
  auto* link = main.aboutDialog()->findChild<QLabel*>("openChangelog");
  ASSERT_NE(link, nullptr);

  QFile file(host.folder + "/changelog.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));  // empty: as good as missing
  file.close();
  Q_EMIT link->linkActivated("changelog");
  ASSERT_EQ(changelogs().size(), 1U);
  EXPECT_EQ(changelogs()[0]->findChild<QTextBrowser*>()->toPlainText().trimmed(), "changelog.txt file missing");

  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("# 2.6.1\n\n- Faster denoiser <b>switching</b>\n");
  file.close();
  Q_EMIT link->linkActivated("changelog");
  ASSERT_EQ(changelogs().size(), 2U);
  const QString shown = changelogs()[1]->findChild<QTextBrowser*>()->toPlainText();
  EXPECT_TRUE(shown.contains("2.6.1"));
  EXPECT_TRUE(shown.contains("Faster denoiser"));
  EXPECT_FALSE(shown.contains("# 2.6.1"));  // read as Markdown
  changelogs()[0]->findChild<QPushButton*>("secondaryButton")->click();
  EXPECT_EQ(changelogs().size(), 1U);
}

}  // namespace
