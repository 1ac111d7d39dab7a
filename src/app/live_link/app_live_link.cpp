// The live-link servers and their ports, the idle tick's live-link step,
// and the command server.
#include "app/live_link/app_live_link.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/live_link/remote_update_value.h"
#include "app/sessions/app_sessions.h"
#include "app/startup/task_info.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "services/command_server.h"

namespace {

constexpr int kLiveLinkKeptTool = 9;

int portInEffect(int override, int stored) { return override != 0 ? override : stored; }

void startOnPortsInEffect(kldx::LiveLinkHost& host, const AppProps& props) {
  host.startServers(portInEffect(props.liveLinkPortOverride(), props.liveLinkPort()),
                    portInEffect(props.liveLink2PortOverride(), props.liveLink2Port()));
}

}  // namespace

AppLiveLink::AppLiveLink(TirselApp& app_, CommandServerHost& commandHost, AppProps& props_, AppSessions& sessions_,
                         bool console_, bool headless_, std::function<void()> closeRequested_)
    : app(app_),
      props(props_),
      sessions(sessions_),
      console(console_),
      headless(headless_),
      closeRequested(std::move(closeRequested_)),
      commands(std::make_unique<TirselCommandServer>(commandHost)) {}

AppLiveLink::~AppLiveLink() = default;

std::shared_ptr<BaseTaskInfo> AppLiveLink::remoteUpdateTask(int type, const char* name, const kldx::Variant& value) {
  auto task = std::make_shared<LiveLinkRemoteUpdateTaskInfo>(QByteArray(name ? name : ""), variantToQVariant(value));
  task->remoteTask = type;
  return task;
}

void AppLiveLink::startServers() {
  kldx::LiveLinkHost* host = app.viewportRenderer()->liveLinkHost();
  if (!host) {
    kldx::logInfo("Live-link host: not available with this renderer.");
    return;
  }
  // Every later start of live link 1 announces where the preferences say.
  host->setAnnounceAddress(props.renderServerAnnounceAddress().trimmed().toStdString());
  // A headless run (an offline render) serves no host unless its command
  // line asks for a live-link port: the servers take any peer that reaches
  // them.
  const bool portAsked = props.liveLinkPortOverride() != 0 || props.liveLink2PortOverride() != 0;
  // The idle tick, which takes the host lock, does not run yet.
  if (props.startLiveLinkServerWithApp() && (!headless || portAsked)) startOnPortsInEffect(*host, props);
  host->liveLink2Manager().setRemoteChangeCallback(&TirselApp::onComponentChangedRemotely, &app);
}

void AppLiveLink::startCommandServer() {
  // As the live-link servers: a headless run listens only when asked to.
  if (headless && props.commandPortOverride() == 0) return;
  commands->start(portInEffect(props.commandPortOverride(), props.commandPort()));
}

void AppLiveLink::detach() {
  commands.reset();
  ViewportRendering* renderer = app.viewportRenderer();
  if (kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr)
    host->liveLink2Manager().setRemoteChangeCallback(nullptr, nullptr);
}

void AppLiveLink::startServersNow() {
  kldx::LiveLinkHost* host = app.viewportRenderer()->liveLinkHost();
  if (!host) return;
  const std::lock_guard hold(*host);
  startOnPortsInEffect(*host, props);
}

void AppLiveLink::stopServers() {
  kldx::LiveLinkHost* host = app.viewportRenderer()->liveLinkHost();
  if (!host) return;
  const std::lock_guard hold(*host);
  host->stopServers();
}

void AppLiveLink::changePorts() {
  const LiveLinkPorts current{portInEffect(props.liveLinkPortOverride(), props.liveLinkPort()),
                              portInEffect(props.liveLink2PortOverride(), props.liveLink2Port()),
                              portInEffect(props.commandPortOverride(), props.commandPort())};
  std::optional<LiveLinkPorts> chosen;
  if (askPorts) {
    chosen = askPorts(current);
  } else if (!console && !headless) {
    LiveLinkPortDialog dialog(current, app.window());
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.ports();
  }
  if (chosen) applyPorts(*chosen);
}

void AppLiveLink::applyPorts(const LiveLinkPorts& ports) {
  const int commandPortWas = portInEffect(props.commandPortOverride(), props.commandPort());
  props.setLiveLinkPort(ports.link1);
  props.setLiveLink2Port(ports.link2);
  props.setCommandPort(ports.command);
  props.setLiveLinkPortOverride(0);
  props.setLiveLink2PortOverride(0);
  props.setCommandPortOverride(0);
  if (ports.command != commandPortWas) commands->start(ports.command);
  kldx::LiveLinkHost* host = app.viewportRenderer()->liveLinkHost();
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

bool AppLiveLink::hostRunning() const {
  ViewportRendering* renderer = app.viewportRenderer();
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  if (!host) return false;
  const int32_t state = host->linkState();
  if (!kldx::LiveLinkHost::hostConnected(state)) return false;
  return liveLinkHostProgramRuns(processListing);
}

bool AppLiveLink::active() const { return kldx::LiveLinkHost::hostConnected(linkState); }

// Within the live-link host's lock the step follows the link's state,
// enters and leaves live-link mode, and loads the scene a host sent once it
// has arrived completely. The host's later changes reach the scene with
// each frame.
void AppLiveLink::update() {
  ViewportRendering* renderer = app.viewportRenderer();
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  if (!host) return;
  // Worker threads that apply a host's changes take the same lock, so the
  // load below never overlaps one.
  const std::lock_guard hold(*host);
  const kldx::LiveLinkInfo info = host->liveLinkInfo();
  const bool connected = info.hostConnected;
  // An automatic pause ends when a host connects.
  if (info.state != linkState && connected && (app.currentPauseFlags() & 2) != 0) app.onFocusIn();
  if (info.state != linkState || info.link1Port != link1Port) {
    linkState = info.state;
    link1Port = info.link1Port;
    Q_EMIT app.liveLinkToggled(info);
    // The frames a live link 2 host asked for end with its session.
    if (info.state != kldx::LiveLinkHost::LiveLinkTwoHost) renderer->dropLiveLinkFrames();
    if (!connected) sessions.dropThumbnailJob();
  }

  // A scene a host sent keeps live-link mode after the host went.
  const bool wanted = connected || app.liveLinkScene();
  if (wanted != uiMode) {
    uiMode = wanted;
    if (wanted) {
      savedTool = props.currentTool();
      if (savedTool != kLiveLinkKeptTool) props.setCurrentTool(0);
    } else if (savedTool >= 0) {
      props.setCurrentTool(savedTool);
      savedTool = -1;
    }
    if (TirselMainWindow* window = app.window()) window->applyLiveLinkMode(info.state);
  }

  sessions.showSessionPoints();
  // The host's changes of the last frame may have joined lights to groups.
  if (connected) app.followHostLightGroups();
  kldx::TirselKeloDistributedRenderer& receiver = host->distributedRenderer();
  if (!receiver.hasNewSessionScene()) return;
  sessions.takeSessionRequest();
  // A live link 2 host may name the configuration its scene goes with.
  std::string configuration;
  host->liveLink2Manager().getCompanionConfigPath(configuration);
  app.loadScene(QString(), QString::fromStdString(configuration), false, info.state);
  // A scene that does not load is not tried again every tick; the host's
  // next session brings the next one.
  if (app.lastSceneLoadFailed()) receiver.changesConsumed();
  if (TirselMainWindow* window = app.window()) window->updateLiveLinkHostIndicator();
}

int AppLiveLink::hostKind() const { return active() ? app.viewportRenderer()->sceneHostKind() : 0; }
