// What of the live link stays the application's own: the remote-change
// callback that hands a host's change to the GUI thread, and the status the
// command server reports.
#include <mutex>
#include <utility>

#include "app/live_link/app_live_link.h"
#include "app/tirsel_app.h"
#include "kldx/livelink/live_link_host.h"

void TirselApp::onComponentChangedRemotely(void* application, int type, const char* name,
                                           const kldx::Variant& value) {
  TirselApp& app = *static_cast<TirselApp*>(application);
  Q_EMIT app.componentChangedRemotely(AppLiveLink::remoteUpdateTask(type, name, value));
}

CommandServerHost::Status TirselApp::commandStatus() const {
  Status status;
  const kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  status.liveLinkState = host ? host->linkState() : 0;
  const std::lock_guard lock(renderStateLock);
  status.applicationState = applicationState;
  status.lastProcessedTaskId = taskQueue.lastProcessedTaskId();
  status.offlineState = offlineJob.offlineState;
  status.offlineStartFrame = offlineJob.firstFrame;
  status.offlineCurrentFrame = offlineJob.currentFrame;
  status.offlineEndFrame = offlineJob.endFrame;
  return status;
}

void TirselApp::setLiveLinkPortQuestion(AppLiveLink::PortQuestion question) {
  appLiveLink->setPortQuestion(std::move(question));
}
