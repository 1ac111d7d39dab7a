// The session task reports from a thread of its own while the user works the
// dialog: cancels, starts again. Each attempt's display must live until its
// task is done with it, and the dialog's slots run on the GUI thread only.
// Not a ThreadSanitizer suite: the reports cross threads through Qt's event
// queue, whose locks the uninstrumented Qt libraries hide from it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "gui/dialogs/session_dialogs.h"
#include "gui/widgets/layout/progress_bar.h"
#include "gui/main_window/window_host.h"
#include "gui_test_app.h"

namespace {

class SilentBoxes final : public MessageBoxes {
 public:
  QMessageBox::StandardButton show(QMessageBox::Icon, QWidget*, const QString& title, const QString&,
                                   QMessageBox::StandardButtons) override {
    ADD_FAILURE() << "unexpected box " << title.toStdString();
    return QMessageBox::NoButton;
  }
};

class SessionProgressThreads : public gui_test::GuiTest {
 protected:
  SilentBoxes boxes;
  TirselNewDalmoSessionDialog dialog{nullptr, boxes};
};

TEST_F(SessionProgressThreads, TasksReportWhileTheUserCancelsAndStartsAgain) {
  dialog.addressField->setText("127.0.0.1");
  dialog.nicknameField->setText("ann");
  std::vector<kldx::SessionProgress*> attempts;
  QObject::connect(&dialog, &TirselNewDalmoSessionDialog::newSession, &dialog,
                   [&](const kldx::DalmoCreateSessionRequest*, kldx::SessionProgress* progress, int) {
                     attempts.push_back(progress);
                   });
  std::vector<int> finishes;
  std::atomic<bool> offThread{false};
  QObject::connect(&dialog, &TirselNewDalmoSessionDialog::newSessionFinish, &dialog, [&](int type) {
    offThread = offThread || QThread::currentThread() != dialog.thread();
    finishes.push_back(type);
  });
  int lastValue = 0;
  bool wentBack = false, watching = false;
  QObject::connect(dialog.progressBar, &TirselProgressBar::valueChanged, &dialog, [&](int value) {
    offThread = offThread || QThread::currentThread() != dialog.thread();
    wentBack = wentBack || (watching && value < lastValue);
    lastValue = value;
  });

  constexpr int kAttempts = 6, kSteps = 200;
  std::vector<std::thread> tasks;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    lastValue = 0;
    dialog.startButton->click();
    watching = true;
    ASSERT_EQ(attempts.size(), static_cast<size_t>(attempt + 1));
    kldx::SessionProgress* const progress = attempts.back();
    std::atomic<bool> halfway{false}, cancelled{false};
    tasks.emplace_back([progress, &halfway, &cancelled] {
      progress->setText("uploading");
      progress->setTotal(kSteps);
      for (int step = 1; step <= kSteps; ++step) {
        progress->setStep(step);
        if (step == kSteps / 2) {
          halfway = true;
          while (!cancelled) std::this_thread::yield();
        }
      }
      progress->finish();
    });
    // The user cancels while the task still reports; once the task's finish
    // arrives the dialog is reset, as the window does, and the next attempt
    // starts at once, dropping the finished attempt's display while its
    // task may still be returning from the report.
    while (!halfway) QCoreApplication::processEvents();
    dialog.closeButton->click();
    cancelled = true;
    while (finishes.size() < static_cast<size_t>(attempt + 1)) QCoreApplication::processEvents();
    watching = false;
    dialog.setBusy(false);
    dialog.closeButton->setEnabled(true);
    EXPECT_FALSE(wentBack) << "attempt " << attempt;
  }
  for (std::thread& task : tasks) task.join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(offThread);
  EXPECT_EQ(finishes, std::vector<int>(kAttempts, SessionProgressCB::kCancelled));
}

}  // namespace
