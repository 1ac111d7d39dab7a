/*
 * Runs the dialogs for creating, joining and leaving a shared session, and carries reports between
 * a session task and the window. The new-session dialog checks its fields, makes a
 * `SessionProgressCB` for the attempt and emits `newSession`, which `ReviewSessionWindows` hands
 * to the host. The task reports through that object's signals, and may block on it while the user
 * decides about withheld files. Cancelling only asks the task to stop; the dialog becomes usable
 * again through `resetNewSession`. Progress objects must outlive their tasks, so the dialog keeps
 * them until they say they are finished.
 */
#include "gui/dialogs/session_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "gui/main_window/tirsel_main_window.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/theme/dark_title_bar.h"
#include "gui/widgets/layout/progress_bar.h"
#include "gui/main_window/window_host.h"

namespace {

// The translation context is given by name because these are free functions, without a class's own
// `tr`. Where no translation is found, the source text comes back unchanged.
QString sessionText(const char* text) { return QCoreApplication::translate("TirselNewDalmoSessionDialog", text); }
QString infoText(const char* text) { return QCoreApplication::translate("TirselDalmoSessionInfoDialog", text); }

// The first three are the task codes sent with `newSession`. The last is the bar's fixed scale,
// onto which `onUpdateProgress` maps whatever total a task reports.
constexpr int kCreate = 0, kCreateAndShare = 1, kJoin = 2;
constexpr int kBarMaximum = 10000;

// Translates a task's short stage key into the status line, for example "joining" into "Joining
// session...". A key that is not in the table is shown as it is, so a new stage still appears,
// though untranslated.
QString stageText(const QString& key) {
  static const std::array<std::pair<const char*, const char*>, 5> stages{{
      {"uploading", "Uploading scene and assets..."},
      {"joining", "Joining session..."},
      {"creating", "Creating session..."},
      {"connecting", "Connecting to Dalmo server..."},
      {"exporting", "Exporting scene..."},
  }};
  for (const auto& [stage, text] : stages)
    if (key == QLatin1String(stage)) return sessionText(text);
  return key;
}

}  // namespace

// The value is stored before the signal goes out, so a receiver that reads `step` finds this value
// or a newer one.
void SessionProgressCB::setStep(int value) {
  step.store(value);
  Q_EMIT progressChanged(value, total.load());
}

// The characters are copied into a `QString` before the emission, so the caller's buffer need not
// last until a queued receiver runs. Null becomes an empty key.
void SessionProgressCB::setText(const char* text) { Q_EMIT stageChanged(QString::fromUtf8(text ? text : "")); }

void SessionProgressCB::finish() {
  // The dialog drops a display once it reads it finished, so the task must
  // be done with it (the emission included) before saying so.
  Q_EMIT sessionFinished(abort.load() == 1 ? kCancelled : kFinished);
  done.store(true);
}

// State 1 asks for cancellation: it wakes a waiting task and emits nothing itself, leaving
// `finish` to report `kCancelled`. State 0 reports a failure at once.
void SessionProgressCB::setAbort(int state) {
  {
    // Under the lock, so that a task about to wait sees it.
    const std::lock_guard lock(answerLock);
    abort.store(state);
  }
  answered.notify_all();
  if (state == 0) Q_EMIT sessionFinished(kFailed);
}

std::vector<kldx::DalmoCreateSessionRequest::File> SessionProgressCB::allowWithheldFiles(
    const std::vector<kldx::DalmoCreateSessionRequest::File>& withheld) {
  {
    // The old answer is cleared together with setting the new question; otherwise a second
    // question would be settled at once by the first one's answer. The lock is released before the
    // emission because a directly connected receiver calling `withheldFiles` would lock the same
    // mutex again.
    const std::lock_guard lock(answerLock);
    asked = withheld;
    answer.reset();
  }
  Q_EMIT withheldFilesAsked();
  std::unique_lock lock(answerLock);
  // Blocks the calling thread until an answer or a cancellation arrives. It must not run on the
  // dialog's thread, since the answer comes from there and could then never be given. The
  // condition is tested under the lock, so an answer given before the wait begins is not missed.
  answered.wait(lock, [this] { return answer.has_value() || abort.load() == 1; });
  // Cancelled without an answer, the result is an empty list: no withheld file is allowed.
  return answer.value_or(std::vector<kldx::DalmoCreateSessionRequest::File>{});
}

std::vector<kldx::DalmoCreateSessionRequest::File> SessionProgressCB::withheldFiles() const {
  const std::lock_guard lock(answerLock);
  return asked;
}

void SessionProgressCB::answerWithheldFiles(std::vector<kldx::DalmoCreateSessionRequest::File> allowed) {
  {
    const std::lock_guard lock(answerLock);
    // The first answer counts. The question dialog answers when it finishes and again, with an
    // empty list, when it is destroyed; without this test the second could replace the user's
    // choice before the task has read it.
    if (answer) return;
    answer = std::move(allowed);
  }
  answered.notify_all();
}

TirselNewDalmoSessionDialog::TirselNewDalmoSessionDialog(QWidget* parent, MessageBoxes& boxes_)
    : TirselDarkDialog(parent), boxes(boxes_) {
  setWindowTitle(sessionText("LiveLink Interactive Dalmo Session"));
  // With the customised hints only the title is asked for, so the title bar gets no close button
  // and the dialog's own button, which knows about a running attempt, is the one to use.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(350, 240);
  auto* outer = new QVBoxLayout(this);
  outer->setSpacing(0);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(15);
  grid->setHorizontalSpacing(8);
  outer->addLayout(grid);

  createRadio = new QRadioButton(sessionText("Create Session"), this);
  joinRadio = new QRadioButton(sessionText("Join Session"), this);
  for (QRadioButton* radio : {createRadio, joinRadio}) radio->setFixedWidth(110);
  createRadio->setChecked(true);
  auto* group = new QButtonGroup(this);
  group->addButton(createRadio);
  group->addButton(joinRadio);
  auto* radios = new QHBoxLayout;
  radios->setSpacing(5);
  radios->addWidget(createRadio);
  radios->addWidget(joinRadio);
  radios->addStretch();
  grid->addLayout(radios, 0, 0, 1, 4, Qt::AlignLeft);

  addressField = new QLineEdit(this);
  addressField->setObjectName(QStringLiteral("field"));
  addressField->setPlaceholderText(sessionText("Server Address..."));
  addressField->setToolTip(sessionText("Specify server url to connect to."));
  grid->addWidget(addressField, 1, 0, 1, 4);

  nicknameField = new QLineEdit(this);
  nicknameField->setObjectName(QStringLiteral("field"));
  nicknameField->setPlaceholderText(sessionText("Nickname..."));
  nicknameField->setToolTip(sessionText("Nickname will appear on your avatar and seen by other participants. "
                                        "Alphanumeric characters, underscores, periods, and hyphens allowed."));
  // The whole text has to match, so "ann.b-2" can be typed and a space cannot. An empty field
  // still passes as unfinished input, which is why `onActionClicked` tests for it.
  nicknameField->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_.-]+")), nicknameField));
  avatarColor = new TirselColorButton(this);
  avatarColor->setColor(QColor(Qt::darkGreen));
  avatarColor->setToolTip(sessionText("Choose your avatar color"));
  // Dialog buttons can take the Enter key by default; both settings are off so that Enter in a
  // text field does not open the colour choice.
  avatarColor->setDefault(false);
  avatarColor->setAutoDefault(false);
  auto* nickname = new QHBoxLayout;
  nickname->setSpacing(10);
  nickname->addWidget(nicknameField);
  nickname->addWidget(avatarColor);
  grid->addLayout(nickname, 2, 0, 1, 4, Qt::AlignLeft);

  shareConfiguration = new QCheckBox(sessionText("Share Configuration"), this);
  shareConfiguration->setToolTip(sessionText("Share my Pellorn configuration across the Dalmo session."));
  // Joining hides this box. Keeping its room stops the rows below from moving when the user
  // switches between the two modes.
  QSizePolicy keepRoom = shareConfiguration->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  shareConfiguration->setSizePolicy(keepRoom);
  grid->addWidget(shareConfiguration, 3, 0, 1, 4, Qt::AlignLeft);

  progressBar = new TirselProgressBar(makeDarkPalette().color(QPalette::Button));
  progressBar->setParent(this);
  progressBar->setRange(0, kBarMaximum);
  progressBar->setTextVisible(true);
  progressBar->hide();
  grid->addWidget(progressBar, 4, 0, 1, 2, Qt::AlignVCenter);
  closeButton = new QPushButton(sessionText("Close"), this);
  closeButton->setObjectName(QStringLiteral("secondaryButton"));
  closeButton->setFixedWidth(80);
  startButton = new QPushButton(sessionText("Start"), this);
  startButton->setObjectName(QStringLiteral("primaryButton"));
  startButton->setFixedWidth(80);
  grid->addWidget(closeButton, 4, 2);
  grid->addWidget(startButton, 4, 3);

  statusLabel = new QLabel(this);
  statusLabel->setFixedHeight(14);
  statusLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  outer->addWidget(statusLabel);

  connect(group, &QButtonGroup::buttonClicked, this, &TirselNewDalmoSessionDialog::onRadioChange);
  connect(startButton, &QPushButton::clicked, this, &TirselNewDalmoSessionDialog::onActionClicked);
  connect(closeButton, &QPushButton::clicked, this, &TirselNewDalmoSessionDialog::onCancelClicked);
  // `buttonClicked` comes from user clicks and not from `setChecked`, so the texts for the initial
  // mode have to be set by this direct call.
  onRadioChange(createRadio);
}

// Any button other than `createRadio` counts as joining. Hiding the share box does not clear its
// tick, which therefore returns with Create; `onActionClicked` reads it only when creating.
void TirselNewDalmoSessionDialog::onRadioChange(QAbstractButton* button) {
  const bool create = button == createRadio;
  (create ? createRadio : joinRadio)->setChecked(true);
  addressField->setPlaceholderText(create ? sessionText("Dalmo Server Address...") : sessionText("Join Session URL..."));
  addressField->setToolTip(create ? sessionText("Hostname or IP address of the Dalmo server")
                                  : sessionText("Session URL generated by Dalmo server when a new session is created"));
  shareConfiguration->setVisible(create);
}

// Both checks come before `setBusy(true)`, so a refused start leaves the fields editable. After
// them, the display has to exist and be connected before `newSession` is emitted, since the task
// may report as soon as it starts.
void TirselNewDalmoSessionDialog::onActionClicked() {
  const auto warn = [this](const char* text) {
    boxes.show(QMessageBox::Warning, this, sessionText("Warning"), sessionText(text), QMessageBox::Ok);
  };
  if (addressField->text().isEmpty()) {
    warn("Server address should not be empty.");
    return;
  }
  if (nicknameField->text().isEmpty()) {
    warn("Please enter your nickname.");
    return;
  }
  setBusy(true);
  kldx::DalmoCreateSessionRequest request;
  request.address = addressField->text().toStdString();
  request.nickName = nicknameField->text().toStdString();
  const QColor colour = avatarColor->color();
  // Channels go from 0..255 to 0..1: the initial dark green (0, 128, 0) becomes about (0, 0.502,
  // 0).
  request.colour = {static_cast<float>(colour.red()) / 255.0f, static_cast<float>(colour.green()) / 255.0f,
                    static_cast<float>(colour.blue()) / 255.0f};
  // An attempt still running keeps reporting to its display.
  if (progress) earlier.push_back(std::move(progress));
  // The task is given a plain pointer to its display, so these lists are what keeps the object
  // alive. An older one may be released only when it reads finished; the attempt moved in just
  // above is dropped here too if it has already ended.
  earlier.erase(std::remove_if(earlier.begin(), earlier.end(), [](const auto& cb) { return cb->finished(); }),
                earlier.end());
  progress = std::make_shared<SessionProgressCB>();
  connect(progress.get(), &SessionProgressCB::progressChanged, this, &TirselNewDalmoSessionDialog::onUpdateProgress);
  connect(progress.get(), &SessionProgressCB::stageChanged, this, &TirselNewDalmoSessionDialog::onSetProgressText);
  // This joins a signal to a signal: the end of the attempt is passed on as the dialog's own
  // `newSessionFinish`, which `showNewSession` connects to the main window.
  connect(progress.get(), &SessionProgressCB::sessionFinished, this, &TirselNewDalmoSessionDialog::newSessionFinish);
  // Asked on the task's thread, answered here.
  connect(progress.get(), &SessionProgressCB::withheldFilesAsked, this,
          [this, asking = std::weak_ptr<SessionProgressCB>(progress)] {
            // A weak pointer is captured because the connection belongs to the display itself: a
            // shared one would make the object hold itself and never be freed. If the display has
            // gone by the time the question arrives, nobody is waiting and nothing is asked.
            if (const std::shared_ptr<SessionProgressCB> cb = asking.lock()) askAboutWithheldFiles(cb);
          });
  if (createRadio->isChecked()) {
    onSetProgressText(QStringLiteral("creating"));
    // `request` is a local variable, so its address is valid only during this emission. A receiver
    // has to run directly and copy whatever it needs later.
    Q_EMIT newSession(&request, progress.get(), shareConfiguration->isChecked() ? kCreateAndShare : kCreate);
  } else {
    onSetProgressText(QStringLiteral("joining"));
    Q_EMIT newSession(&request, progress.get(), kJoin);
  }
}

// Shows the file list without blocking the window: `open()` returns at once, and the task's thread
// stays blocked until one of the handlers below answers. Both hold `asking` as a shared pointer,
// so the display cannot vanish while the question is open.
void TirselNewDalmoSessionDialog::askAboutWithheldFiles(const std::shared_ptr<SessionProgressCB>& asking) {
  using File = kldx::DalmoCreateSessionRequest::File;
  const std::vector<File> files = asking->withheldFiles();
  QStringList paths;
  for (const File& file : files) paths << QString::fromStdString(file.path);
  auto* question = new TirselWithheldFilesDialog(this, paths);
  question->setAttribute(Qt::WA_DeleteOnClose);
  // Kept so that `onCancelClicked` can close the question together with the attempt.
  withheldQuestion = question;
  connect(question, &QDialog::finished, question, [question, asking, files] {
    const std::vector<bool> allowed = question->allowed();
    std::vector<File> chosen;
    // Ticks and files are matched by position, up to the shorter list: three files with ticks yes,
    // no, yes give the first and the third.
    for (std::size_t k = 0; k < files.size() && k < allowed.size(); ++k)
      if (allowed[k]) chosen.push_back(files[k]);
    asking->answerWithheldFiles(std::move(chosen));
  });
  // A question that goes unanswered (the window closes) allows none, so
  // the task never waits for it in vain.
  connect(question, &QObject::destroyed, this, [asking] { asking->answerWithheldFiles({}); });
  question->open();
}

// When idle this closes the dialog. During an attempt the dialog stays open with its fields still
// disabled, and the button is disabled too so that the request is made once; `resetNewSession`
// enables them again.
void TirselNewDalmoSessionDialog::onCancelClicked() {
  if (!busy) {
    reject();
    return;
  }
  // The flag is cleared directly, not through `setBusy(false)`, which would allow a new start
  // while the task is still stopping. From here on `onUpdateProgress` ignores late reports.
  busy = false;
  closeButton->setEnabled(false);
  // The abort is set before the question is rejected. In the other order the task could wake with
  // an ordinary answer and carry on for a while before seeing the cancellation.
  if (progress) progress->setAbort(1);
  if (withheldQuestion) withheldQuestion->reject();
  Q_EMIT cancelSession();
}

void TirselNewDalmoSessionDialog::setBusy(bool busy_) {
  for (QWidget* widget : std::initializer_list<QWidget*>{startButton, addressField, nicknameField, avatarColor,
                                                         createRadio, joinRadio, shareConfiguration})
    widget->setEnabled(!busy_);
  // Only creating shows the bar; joining has just the status line. The radio buttons are disabled
  // while busy, so the user cannot change the mode between the two calls and leave the bar
  // visible.
  if (createRadio->isChecked()) {
    progressBar->setVisible(busy_);
    progressBar->setValue(0);
  }
  closeButton->setText(busy_ ? sessionText("Cancel") : sessionText("Close"));
  busy = busy_;
}

void TirselNewDalmoSessionDialog::onUpdateProgress(int done, int total) {
  // A zero total would mean dividing by zero, and reports that arrive after a cancellation are
  // dropped. Otherwise 3 of 4 steps on the scale of 10000 give 7500.
  if (!busy || total == 0) return;
  const auto value =
      static_cast<int>(static_cast<float>(progressBar->maximum()) * static_cast<float>(done) / static_cast<float>(total));
  // The bar never moves back within a stage.
  if (value > progressBar->value()) progressBar->setValue(value);
}

void TirselNewDalmoSessionDialog::onSetProgressText(const QString& text) {
  // The bar only rises in `onUpdateProgress`, so a new stage must set it back to zero here, or its
  // first reports would have no visible effect.
  progressBar->setValue(0);
  statusLabel->setText(stageText(text));
}

// `isOwner` changes only the caption of the ending button. Destroying and disconnecting emit the
// same `destroySession`, and the receiver has to tell them apart.
TirselDalmoSessionInfoDialog::TirselDalmoSessionInfoDialog(QWidget* parent, const QString& url, bool isOwner)
    : TirselDarkDialog(parent) {
  setWindowTitle(infoText("LiveLink Interactive Dalmo Session"));
  resize(450, 100);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 12, 12, 15);
  grid->setVerticalSpacing(10);
  grid->addWidget(new QLabel(infoText("Join Session URL"), this), 0, 0, 1, 4, Qt::AlignBottom);
  urlField = new QLineEdit(url, this);
  urlField->setReadOnly(true);
  urlField->setObjectName(QStringLiteral("field"));
  urlField->setToolTip(infoText("Send this url to the participants that need to join your session"));
  copyButton = new QPushButton(infoText("Copy"), this);
  copyButton->setFixedWidth(60);
  auto* urlRow = new QHBoxLayout;
  urlRow->setSpacing(5);
  urlRow->addWidget(urlField);
  urlRow->addWidget(copyButton);
  grid->addLayout(urlRow, 1, 0, 1, 4);
  endButton = new QPushButton(isOwner ? infoText("Destroy Session") : infoText("Disconnect Session"), this);
  endButton->setObjectName(QStringLiteral("secondaryButton"));
  closeButton = new QPushButton(infoText("Close"), this);
  closeButton->setObjectName(QStringLiteral("primaryButton"));
  closeButton->setFixedWidth(90);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(5);
  buttons->addStretch();
  buttons->addWidget(endButton);
  buttons->addWidget(closeButton);
  grid->addLayout(buttons, 2, 0, 1, 4, Qt::AlignRight);
  connect(copyButton, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(urlField->text()); });
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
  connect(endButton, &QPushButton::clicked, this, [this] {
    // The signal returns the connected slot's result, so the dialog closes only if the session was
    // really ended. With no slot connected the result is false and the dialog stays open.
    if (Q_EMIT destroySession()) close();
  });
}

// The main window is fetched through a function at each use instead of being stored, so it may be
// absent; the two methods that open a dialog then do nothing.
ReviewSessionWindows::ReviewSessionWindows(WindowHost& host_, std::function<TirselMainWindow*()> window_)
    : host(host_), window(std::move(window_)) {}

// The dialog is built and connected on the first call and reused afterwards, so typed fields
// survive hiding and connections are not doubled.
void ReviewSessionWindows::showNewSession() {
  TirselMainWindow* main = window();
  if (!main) return;
  if (!newSession) {
    newSession = new TirselNewDalmoSessionDialog(main, main->messageBoxes());
    // The avatar is drawn in the session's render: its colour shows through
    // the scene's primaries.
    if (const PropertyUILinksManager* links = host.propertyLinks(); links != nullptr && links->renderColorSpace != nullptr)
      newSession->avatarColor->useConverter(*links->renderColorSpace);
    // The connection must be direct because the request lives on the emitter's stack; a queued
    // call would read it after it is gone. The lambda uses `this` while its context is the dialog,
    // so this object has to outlive the dialog's signals.
    QObject::connect(
        newSession.data(), &TirselNewDalmoSessionDialog::newSession, newSession.data(),
        [this](const kldx::DalmoCreateSessionRequest* request, kldx::SessionProgress* progress, int task) {
          host.onNewDalmoSession(*request, *progress, task);
        },
        Qt::DirectConnection);
    QObject::connect(newSession.data(), &TirselNewDalmoSessionDialog::cancelSession, newSession.data(),
                     [this] { host.onCancelDalmoSession(); });
    QObject::connect(newSession.data(), &TirselNewDalmoSessionDialog::newSessionFinish, main,
                     [main](int eventType) { main->onNewDalmoSessionFinish(eventType); });
  }
  enableDarkTitleBar(*newSession);
  newSession->show();
}

void ReviewSessionWindows::closeNewSession() {
  // Hidden, not deleted: the dialog owns the progress objects that a running task may still be
  // using.
  if (newSession) newSession->hide();
}

// Undoes what an attempt leaves behind. `setBusy(false)` restores the fields and the button's
// caption, but the status text and the button disabled by `onCancelClicked` need their own lines.
void ReviewSessionWindows::resetNewSession() {
  if (!newSession) return;
  newSession->setBusy(false);
  newSession->statusLabel->clear();
  newSession->closeButton->setEnabled(true);
}

void ReviewSessionWindows::showSessionInfo(const QString& text, bool hosting) {
  TirselMainWindow* main = window();
  if (!main) return;
  // The dialog can live on the stack because `exec()` returns only after it has closed. The host's
  // result travels back through the signal and decides whether the ending button closes it.
  TirselDalmoSessionInfoDialog info(main, text, hosting);
  QObject::connect(&info, &TirselDalmoSessionInfoDialog::destroySession, &info,
                   [this] { return host.onDestroyDalmoSession(); });
  info.exec();
}
