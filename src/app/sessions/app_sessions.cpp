// Review sessions: creating, joining, cancelling and ending them, through
// the render core's session task and the live-link host's review-session
// client; the session's points of interest and its thumbnail job.
#include "app/sessions/app_sessions.h"

#include <QColor>
#include <QMessageBox>
#include <QSize>

#include <algorithm>
#include <optional>
#include <vector>

#include "anim/camera_config.h"
#include "app/imports/file_kinds.h"
#include "app/sessions/host_session_thumbnails.h"
#include "app/sessions/session_thumbnail_exchange.h"
#include "app/startup/task_info.h"
#include "app/tirsel_app.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/livelink/session_start_log.h"
#include "kldx/render_log.h"
#include "props/scene_props.h"

namespace {

constexpr int kCreateAndShare = 1;
constexpr int kJoin = 2;
// How long the tasks behind a join wait for its answer.
constexpr qint64 kJoinPatienceMs = 60000;

}  // namespace

AppSessions::AppSessions(TirselApp& app_) : app(app_) {}

AppSessions::~AppSessions() = default;

void AppSessions::connectHost(kldx::IDalmoSessionControl& client) {
  startLog = std::make_unique<kldx::SessionStartLog>(client);
  hostThumbnails = std::make_unique<HostSessionThumbnails>(client);
  setThumbnailExchange(hostThumbnails.get());
}

void AppSessions::startSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress& progress,
                               int task) {
  kldx::DalmoCreateSessionRequest started = request;
  const SceneProps& scene = app.sceneProps();
  if (task == kCreateAndShare) {
    // The configuration goes with the scene: saved first when the scene
    // changed since, as it is otherwise.
    if (app.sceneModified()) {
      if (app.ask(QMessageBox::Question, QStringLiteral("Morvo Pellorn"),
                  TirselApp::tr("The scene has been modified.\nDo you want to save your changes now and share "
                                "configuration?"),
                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
          app.configFiles().onFileSaveConfig())
        started.configPath = scene.filenameScene().toStdString();
    } else if (isConfigFile(scene.filenameScene())) {
      started.configPath = scene.filenameScene().toStdString();
    }
  }
  app.viewportRenderer()->startReviewSession(started, progress, task != kJoin);
}

void AppSessions::cancelSession() {
  if (kldx::LiveLinkHost* host = app.viewportRenderer()->liveLinkHost()) host->sessionControl().cancelSession();
}

bool AppSessions::destroySession() {
  kldx::LiveLinkHost* host = app.viewportRenderer()->liveLinkHost();
  if (!host || app.ask(QMessageBox::Question, TirselApp::tr("Destroy Session"),
                       TirselApp::tr("Do you wish to terminate the current session?"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  host->sessionControl().destroySession();
  return true;
}

bool AppSessions::join(JoinDalmoSessionTaskInfo& task) {
  if (task.started) {
    if (startLog->finished()) return true;
    if (task.waiting.elapsed() < kJoinPatienceMs) return false;
    kldx::logError("Review session: no answer within %lld s, going on without it.",
                   static_cast<long long>(kJoinPatienceMs / 1000));
    return true;
  }
  if (!startLog) {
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
  startLog->restart();
  task.started = true;
  task.waiting.start();
  app.viewportRenderer()->startReviewSession(request, *startLog, false);
  return startLog->finished();
}

void AppSessions::setThumbnailExchange(SessionThumbnailExchange* changed) {
  if (changed != exchange) {
    job.reset();
    pointsShown = false;
  }
  exchange = changed;
}

void AppSessions::showSessionPoints() {
  const bool connected = exchange && exchange->sessionConnected();
  if (!connected || pointsShown) {
    pointsShown = connected;
    return;
  }
  pointsShown = true;
  for (const SessionThumbnailExchange::PointOfInterest& point : exchange->sessionPoints())
    app.viewportRenderer()->addPointOfInterest(point.id, point.type, point.position);
}

void AppSessions::takeSessionRequest() {
  if (!exchange || !exchange->sessionConnected()) return;
  const std::optional<SessionThumbnailExchange::Request> request = exchange->takePendingRequest();
  if (!request) return;
  // The size comes from the session's peer: one beyond any screen's asks
  // for no thumbnails rather than for an image of gigabytes per camera.
  constexpr int kLargestThumbnailSide = 4096;
  const QSize size = request->thumbnailSize;
  const auto fits = [](int side) { return side > 0 && side <= kLargestThumbnailSide; };
  if (fits(size.width()) && fits(size.height()))
    job = std::make_unique<SessionThumbnailJob>(*exchange, size, request->imageFormat);
  else
    exchange->sendNoThumbnails();
  for (const SessionThumbnailExchange::PointOfInterest& point : request->points)
    app.viewportRenderer()->addPointOfInterest(point.id, point.type, point.position);
}

void AppSessions::stepThumbnails() {
  if (!job || job->done()) return;
  // A visited slot that went, or had no view to load, leaves nothing
  // pending: it gets no thumbnail.
  if (job->waiting() && !app.pendingThumbnail()) job->skipVisited();
  // Loading a slot makes the next good frame its thumbnail.
  if (CameraConfig* next = job->step(app.cameraSlots(), app.lastUsedCamera())) app.onCamLoad(next, true);
}

void AppSessions::uploadThumbnail(const CameraConfig& slot, const QPixmap& thumbnail) {
  if (!job) return;
  const std::vector<CameraConfig*>& slots = app.cameraSlots();
  const auto listed = std::find(slots.begin(), slots.end(), &slot);
  job->upload(slot, static_cast<int>(listed - slots.begin()), thumbnail);
}
