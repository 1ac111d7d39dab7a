// Review sessions: creating, joining, cancelling and ending them, through
// the render core's session task and the live-link host's review-session
// client.
#include <QColor>

#include "app/imports/file_kinds.h"
#include "app/tirsel_app.h"
#include "kldx/livelink/live_link_host.h"
#include "kldx/livelink/session_start_log.h"
#include "props/scene_props.h"

namespace {

constexpr int kCreateAndShare = 1;
constexpr int kJoin = 2;
// How long the tasks behind a join wait for its answer.
constexpr qint64 kJoinPatienceMs = 60000;

}  // namespace

void TirselApp::onNewDalmoSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress& progress,
                                  int task) {
  kldx::DalmoCreateSessionRequest started = request;
  if (task == kCreateAndShare) {
    // The configuration goes with the scene: saved first when the scene
    // changed since, as it is otherwise.
    if (sceneModified()) {
      if (ask(QMessageBox::Question, QStringLiteral("Morvo Pellorn"),
              tr("The scene has been modified.\nDo you want to save your changes now and share configuration?"),
              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
          configFiles().onFileSaveConfig())
        started.configPath = sceneProperties->filenameScene().toStdString();
    } else if (isConfigFile(sceneProperties->filenameScene())) {
      started.configPath = sceneProperties->filenameScene().toStdString();
    }
  }
  renderer->startReviewSession(started, progress, task != kJoin);
}

void TirselApp::onCancelDalmoSession() {
  if (kldx::LiveLinkHost* host = renderer->liveLinkHost()) host->sessionControl().cancelSession();
}

bool TirselApp::onDestroyDalmoSession() {
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  if (!host || ask(QMessageBox::Question, tr("Destroy Session"), tr("Do you wish to terminate the current session?"),
                   QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  host->sessionControl().destroySession();
  return true;
}

bool TirselApp::joinDalmoSession(JoinDalmoSessionTaskInfo& task) {
  if (task.started) {
    if (sessionStartLog->finished()) return true;
    if (task.waiting.elapsed() < kJoinPatienceMs) return false;
    kldx::logError("Review session: no answer within %lld s, going on without it.",
                   static_cast<long long>(kJoinPatienceMs / 1000));
    return true;
  }
  if (!sessionStartLog) {
    kldx::logError("Review session not started: this renderer has no session client.");
    return true;
  }
  kldx::DalmoCreateSessionRequest request;
  request.address = task.address.toStdString();
  request.nickName = task.nickname.toStdString();
  // An invalid colour is black.
  const QColor colour = task.avatarColor.isValid() ? task.avatarColor : QColor(Qt::black);
  request.colour = {static_cast<float>(colour.red()) / 255.0f, static_cast<float>(colour.green()) / 255.0f,
                    static_cast<float>(colour.blue()) / 255.0f};
  request.instance = task.instanceId.toStdString();
  sessionStartLog->restart();
  task.started = true;
  task.waiting.start();
  renderer->startReviewSession(request, *sessionStartLog, false);
  return sessionStartLog->finished();
}
