#pragma once
// The review-session dialogs: the one that creates or joins a session and
// follows the start's progress, and the one that shows the running
// session's address; with the progress display the session task reports
// to from its own thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gui/dialogs/withheld_files_dialog.h"
#include "gui/review_session_dialogs.h"
#include "gui/widgets/windows/dark_dialog.h"
#include "kldx/livelink/dalmo/dalmo_session_request.h"

class MessageBoxes;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TirselColorButton;
class TirselMainWindow;
class TirselProgressBar;
class WindowHost;

// The session task's progress display. Its operations run on the task's
// thread; they only store values and emit signals, which reach the dialog
// queued. The dialog and the attempt share it, so it outlives both.
class SessionProgressCB final : public QObject, public kldx::SessionProgress {
  Q_OBJECT

 public:
  // Progress event types of a finished start.
  static constexpr int kFinished = 0, kCancelled = 1, kFailed = 2;

  void setTotal(int steps) override { total.store(steps); }
  void setStep(int step) override;
  void setText(const char* text) override;
  bool finished() const override { return done.load(); }
  void finish() override;
  // 1: the user cancelled; 0: the start failed (reported at once).
  void setAbort(int state);
  int abortState() const { return abort.load(); }
  int progress() const { return step.load(); }
  // Asks the dialog through `withheldFilesAsked` and waits for the user's
  // answer, or for a cancel, which allows none.
  std::vector<kldx::DalmoCreateSessionRequest::File> allowWithheldFiles(
      const std::vector<kldx::DalmoCreateSessionRequest::File>& withheld) override;
  // The files waiting for the user's answer.
  std::vector<kldx::DalmoCreateSessionRequest::File> withheldFiles() const;
  // The answer: the task goes on with these files; a second answer is
  // ignored.
  void answerWithheldFiles(std::vector<kldx::DalmoCreateSessionRequest::File> allowed);

 Q_SIGNALS:
  void sessionFinished(int eventType);
  void progressChanged(int progress, int total);
  void stageChanged(QString text);
  void withheldFilesAsked();

 private:
  std::atomic<int> total{0}, step{0}, abort{0};
  std::atomic<bool> done{false};
  mutable std::mutex answerLock;
  std::condition_variable answered;
  std::vector<kldx::DalmoCreateSessionRequest::File> asked;
  std::optional<std::vector<kldx::DalmoCreateSessionRequest::File>> answer;
};

class TirselNewDalmoSessionDialog : public TirselDarkDialog {
  Q_OBJECT

 public:
  TirselNewDalmoSessionDialog(QWidget* parent, MessageBoxes& boxes);

  void setBusy(bool busy);
  bool isBusy() const { return busy; }
  SessionProgressCB* currentProgress() const { return progress.get(); }

 Q_SIGNALS:
  // Delivered directly: the request lives only during the emission.
  void newSession(const kldx::DalmoCreateSessionRequest* request, kldx::SessionProgress* progress, int task);
  void cancelSession();
  void newSessionFinish(int eventType);

 public Q_SLOTS:
  void onRadioChange(QAbstractButton* button);
  void onActionClicked();
  void onCancelClicked();
  void onUpdateProgress(int progress, int total);
  void onSetProgressText(const QString& text);

 public:
  // The question about the files the current attempt withholds, while it
  // is open.
  TirselWithheldFilesDialog* withheldFilesQuestion() const { return withheldQuestion; }

  QRadioButton *createRadio = nullptr, *joinRadio = nullptr;
  QLineEdit *addressField = nullptr, *nicknameField = nullptr;
  TirselColorButton* avatarColor = nullptr;
  QCheckBox* shareConfiguration = nullptr;
  TirselProgressBar* progressBar = nullptr;
  QPushButton *closeButton = nullptr, *startButton = nullptr;
  QLabel* statusLabel = nullptr;

 private:
  MessageBoxes& boxes;
  // Opens the question about the files `asking` waits on.
  void askAboutWithheldFiles(const std::shared_ptr<SessionProgressCB>& asking);

  bool busy = false;
  QPointer<TirselWithheldFilesDialog> withheldQuestion;
  std::shared_ptr<SessionProgressCB> progress;
  // Earlier attempts' displays, kept until their task finished with them.
  std::vector<std::shared_ptr<SessionProgressCB>> earlier;
};

class TirselDalmoSessionInfoDialog : public TirselDarkDialog {
  Q_OBJECT

 public:
  TirselDalmoSessionInfoDialog(QWidget* parent, const QString& url, bool isOwner);

  QLineEdit* urlField = nullptr;
  QPushButton *copyButton = nullptr, *endButton = nullptr, *closeButton = nullptr;

 Q_SIGNALS:
  // True when the session ended.
  bool destroySession();
};

// The window's review-session dialogs over the application's session
// commands.
class ReviewSessionWindows final : public ReviewSessionDialogs {
 public:
  // `window` gives the main window once it exists.
  ReviewSessionWindows(WindowHost& host, std::function<TirselMainWindow*()> window);

  void showNewSession() override;
  void closeNewSession() override;
  void resetNewSession() override;
  void showSessionInfo(const QString& text, bool hosting) override;

  TirselNewDalmoSessionDialog* newSessionDialog() const { return newSession; }

 private:
  WindowHost& host;
  std::function<TirselMainWindow*()> window;
  QPointer<TirselNewDalmoSessionDialog> newSession;
};
