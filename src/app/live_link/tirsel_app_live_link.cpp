// The application's side of the live link: the servers started with the
// program and by the Live Link menu's commands, their ports chosen in the
// port dialog, remote changes handed to the GUI thread, and the question
// whether a live-link host may drive renders.
#include <memory>
#include <mutex>
#include <optional>

#include "app/live_link/live_link_port_dialog.h"
#include "app/live_link/remote_update_value.h"
#include "app/startup/task_info.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "kldx/livelink/live_link_host.h"
#include "kldx/render_log.h"
#include "props/app_props.h"

namespace {

int portInEffect(int override, int stored) { return override != 0 ? override : stored; }

void startOnPortsInEffect(kldx::LiveLinkHost& host, const AppProps& props) {
  host.startServers(portInEffect(props.liveLinkPortOverride(), props.liveLinkPort()),
                    portInEffect(props.liveLink2PortOverride(), props.liveLink2Port()));
}

}  // namespace

void TirselApp::startLiveLinkServers() {
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  if (!host) {
    kldx::logInfo("Live-link host: not available with this renderer.");
    return;
  }
  // Every later start of live link 1 announces where the preferences say.
  host->setAnnounceAddress(props->renderServerAnnounceAddress().trimmed().toStdString());
  // A headless run (an offline render) serves no host unless its command
  // line asks for a live-link port: the servers take any peer that reaches
  // them.
  const bool portAsked = props->liveLinkPortOverride() != 0 || props->liveLink2PortOverride() != 0;
  // The idle tick, which takes the host lock, does not run yet.
  if (props->startLiveLinkServerWithApp() && (!headless || portAsked)) startOnPortsInEffect(*host, *props);
  host->liveLink2Manager().setRemoteChangeCallback(&TirselApp::onComponentChangedRemotely, this);
}

void TirselApp::startCommandServer() {
  // As the live-link servers: a headless run listens only when asked to.
  if (headless && props->commandPortOverride() == 0) return;
  commandServer->start(portInEffect(props->commandPortOverride(), props->commandPort()));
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

void TirselApp::onStartLiveLinkServer() {
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  if (!host) return;
  const std::lock_guard hold(*host);
  startOnPortsInEffect(*host, *props);
}

void TirselApp::onStopLiveLinkServer() {
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  if (!host) return;
  const std::lock_guard hold(*host);
  host->stopServers();
}

void TirselApp::onChangeLiveLinkPort() {
  const LiveLinkPorts current{portInEffect(props->liveLinkPortOverride(), props->liveLinkPort()),
                              portInEffect(props->liveLink2PortOverride(), props->liveLink2Port()),
                              portInEffect(props->commandPortOverride(), props->commandPort())};
  std::optional<LiveLinkPorts> chosen;
  if (askLiveLinkPorts) {
    chosen = askLiveLinkPorts(current);
  } else if (!console && !headless) {
    LiveLinkPortDialog dialog(current, mainWindow);
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.ports();
  }
  if (chosen) applyLiveLinkPorts(*chosen);
}

void TirselApp::applyLiveLinkPorts(const LiveLinkPorts& ports) {
  const int commandPortWas = portInEffect(props->commandPortOverride(), props->commandPort());
  props->setLiveLinkPort(ports.link1);
  props->setLiveLink2Port(ports.link2);
  props->setCommandPort(ports.command);
  props->setLiveLinkPortOverride(0);
  props->setLiveLink2PortOverride(0);
  props->setCommandPortOverride(0);
  if (ports.command != commandPortWas) commandServer->start(ports.command);
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  if (!host) return;
  const std::lock_guard hold(*host);
  // A running host restarts on the new ports, also when only live link 2's
  // changed (a start alone keeps servers whose live link 1 port is the
  // same), and a connected host's session ends with the old ports;
  // unchanged ports keep the servers and their clients.
  const int32_t state = host->linkState();
  if (state == kldx::LiveLinkHost::NotRunning) return;
  const bool link1Moves = host->link1Port() != ports.link1;
  if (host->liveLink2Manager().port() != static_cast<uint32_t>(ports.link2) ||
      (link1Moves && kldx::LiveLinkHost::hostConnected(state)))
    host->stopServers();
  host->startServers(ports.link1, ports.link2);
}

void TirselApp::onComponentChangedRemotely(void* application, int type, const char* name,
                                           const kldx::Variant& value) {
  auto task = std::make_shared<LiveLinkRemoteUpdateTaskInfo>(QByteArray(name ? name : ""), variantToQVariant(value));
  task->remoteTask = type;
  Q_EMIT static_cast<TirselApp*>(application)->componentChangedRemotely(std::move(task));
}

bool TirselApp::isLiveLinkHostRunning() const {
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  if (!host) return false;
  const int32_t state = host->linkState();
  if (!kldx::LiveLinkHost::hostConnected(state)) return false;
  return liveLinkHostProgramRuns(processListing);
}
