#pragma once
// The application's review sessions: creating, joining, cancelling and
// ending them through the render core's session task and the live-link
// host's review-session client; a connected session's points of interest
// shown over the scene and its camera thumbnails, taken one slot after the
// other by a thumbnail job.

#include <QPixmap>

#include <memory>

#include "app/sessions/session_thumbnail_job.h"

class CameraConfig;
class HostSessionThumbnails;
class SessionThumbnailExchange;
class TirselApp;
struct JoinDalmoSessionTaskInfo;
namespace kldx {
class IDalmoSessionControl;
class SessionProgress;
class SessionStartLog;
struct DalmoCreateSessionRequest;
}  // namespace kldx

class AppSessions {
 public:
  explicit AppSessions(TirselApp& app);
  ~AppSessions();
  AppSessions(const AppSessions&) = delete;
  AppSessions& operator=(const AppSessions&) = delete;

  // The live-link host's review-session client: session starts asked for
  // without a dialog report to the log, and a session's thumbnail requests
  // reach the frame update. `client` outlives this object's use of it.
  void connectHost(kldx::IDalmoSessionControl& client);

  // The session dialogs' commands: a shared session (task 1) takes the
  // scene's configuration along, saved first when the scene changed and
  // the user agrees; a join (task 2) only joins.
  void startSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress& progress, int task);
  void cancelSession();
  // False when there is no host or the user keeps the session.
  bool destroySession();
  // The join a task asked for (the command line's --joinDalmoSession); its
  // progress goes to the log. True once the attempt has ended (joined or
  // not), so that a render queued behind it shows the session.
  bool join(JoinDalmoSessionTaskInfo& task);

  // A running thumbnail job goes with the exchange it reports to.
  void setThumbnailExchange(SessionThumbnailExchange* exchange);
  // The live-link tick's session step, while a host's update is pending: a
  // connected session's request starts a thumbnail job for its size and
  // image format (or tells that no thumbnails come) and hands its points of
  // interest to the renderer.
  void takeSessionRequest();
  // The points of interest of a session just connected, once per session:
  // a joined session's points show over the scene shown, whether or not
  // the session's scene follows.
  void showSessionPoints();
  const SessionThumbnailJob* thumbnailJob() const { return job.get(); }
  // The host went: the running thumbnail job ends.
  void dropThumbnailJob() { job.reset(); }
  // The job's next slot, or its end.
  void stepThumbnails();
  // A camera slot's new thumbnail goes to the running job.
  void uploadThumbnail(const CameraConfig& slot, const QPixmap& thumbnail);

 private:
  TirselApp& app;
  // What the renderer's review-session client reports to and asks of the
  // application; outlives the renderer's threads.
  std::unique_ptr<kldx::SessionStartLog> startLog;
  std::unique_ptr<HostSessionThumbnails> hostThumbnails;
  SessionThumbnailExchange* exchange = nullptr;
  bool pointsShown = false;
  std::unique_ptr<SessionThumbnailJob> job;
};
