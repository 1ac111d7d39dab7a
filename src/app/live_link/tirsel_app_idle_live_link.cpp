// The idle tick's live-link step: within the live-link host's lock it
// follows the link's state, enters and leaves live-link mode, and loads the
// scene a host sent once it has arrived completely. The host's later
// changes reach the scene with each frame.
#include <mutex>
#include <string>

#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "kldx/livelink/live_link_host.h"
#include "props/app_props.h"

namespace {

constexpr int kLiveLinkKeptTool = 9;

}  // namespace

bool TirselApp::liveLinkActive() const {
  return kldx::LiveLinkHost::hostConnected(liveLinkState);
}

void TirselApp::updateLiveLink() {
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  if (!host) return;
  // Worker threads that apply a host's changes take the same lock, so the
  // load below never overlaps one.
  const std::lock_guard hold(*host);
  const kldx::LiveLinkInfo info = host->liveLinkInfo();
  const bool active = info.hostConnected;
  // An automatic pause ends when a host connects.
  if (info.state != liveLinkState && active && (pauseFlags & 2) != 0) onFocusIn();
  if (info.state != liveLinkState || info.link1Port != liveLinkPort) {
    liveLinkState = info.state;
    liveLinkPort = info.link1Port;
    Q_EMIT liveLinkToggled(info);
    // The frames a live link 2 host asked for end with its session.
    if (info.state != kldx::LiveLinkHost::LiveLinkTwoHost) renderer->dropLiveLinkFrames();
    if (!active) dalmoThumbnailJob.reset();
  }

  // A scene a host sent keeps live-link mode after the host went.
  const bool wanted = active || liveLinkScene();
  if (wanted != liveLinkUiMode) {
    liveLinkUiMode = wanted;
    if (wanted) {
      savedTool = props->currentTool();
      if (savedTool != kLiveLinkKeptTool) props->setCurrentTool(0);
    } else if (savedTool >= 0) {
      props->setCurrentTool(savedTool);
      savedTool = -1;
    }
    if (mainWindow) mainWindow->applyLiveLinkMode(info.state);
  }

  showSessionPoints();
  kldx::TirselKeloDistributedRenderer& receiver = host->distributedRenderer();
  if (!receiver.hasNewSessionScene()) return;
  takeSessionRequest();
  // A live link 2 host may name the configuration its scene goes with.
  std::string configuration;
  host->liveLink2Manager().getCompanionConfigPath(configuration);
  loadScene(QString(), QString::fromStdString(configuration), false, info.state);
  // A scene that does not load is not tried again every tick; the host's
  // next session brings the next one.
  if (lastLoadFailed) receiver.changesConsumed();
  if (mainWindow) mainWindow->updateLiveLinkHostIndicator();
}

int TirselApp::liveLinkHostKind() const {
  return liveLinkActive() ? renderer->sceneHostKind() : 0;
}
