#pragma once
// The application's side of the live link: the servers started with the
// program and by the Live Link menu's commands, their ports chosen in the
// port dialog, the idle tick's step that follows the link's state and
// loads a host's scene, the remote updates a host or a review session
// sends, and the command server with the question whether a live-link
// host may drive renders.

#include <functional>
#include <memory>
#include <optional>

#include "app/live_link/live_link_host_processes.h"
#include "app/live_link/live_link_port_dialog.h"

class AppProps;
class AppSessions;
class CommandServerHost;
class TirselApp;
class TirselCommandServer;
struct BaseTaskInfo;
struct LiveLinkRemoteUpdateTaskInfo;
namespace kldx {
class Variant;
}

class AppLiveLink {
 public:
  // Where the port dialog is shown; tests answer it instead (none: the
  // dialog was cancelled).
  using PortQuestion = std::function<std::optional<LiveLinkPorts>(const LiveLinkPorts& current)>;

  // `closeRequested` ends the program when a host asks it to close. The
  // command server is made here and asks `commandHost`.
  AppLiveLink(TirselApp& app, CommandServerHost& commandHost, AppProps& props, AppSessions& sessions, bool console,
              bool headless, std::function<void()> closeRequested);
  ~AppLiveLink();
  AppLiveLink(const AppLiveLink&) = delete;
  AppLiveLink& operator=(const AppLiveLink&) = delete;

  // A live link 2 manager's remote change as the remote-update task the GUI
  // thread carries out.
  static std::shared_ptr<BaseTaskInfo> remoteUpdateTask(int type, const char* name, const kldx::Variant& value);

  // Starts both live-link servers when the settings ask for it, on the
  // ports in effect, and installs the remote-change callback.
  void startServers();
  // Start and stop both live-link servers, within the host lock: on the
  // ports in effect; stopping does nothing while a host is connected.
  void startServersNow();
  void stopServers();
  // The live-link port dialog over the ports in effect; the ports it
  // accepts are applied.
  void changePorts();
  // The ports become the stored ones and their overrides 0; running
  // live-link servers start again on them, within the host lock, and the
  // command server moves to a changed command port.
  void applyPorts(const LiveLinkPorts& ports);
  void setPortQuestion(PortQuestion question) { askPorts = std::move(question); }
  // A host is connected to the live link (state 2 or 3) and a host
  // application runs on this machine.
  bool hostRunning() const;
  // Where the running programs are listed from; the system's processes by
  // default.
  void setProcessListing(ProcessListing listing) { processListing = std::move(listing); }

  // Listens on the command port in effect; a headless run only when its
  // command line names the port.
  void startCommandServer();
  TirselCommandServer& commandServer() { return *commands; }
  // No command reaches the application and the live-link workers stop
  // calling into it: the first steps of its end.
  void detach();

  // The idle tick's step, within the host lock: a changed state or live
  // link 1 port is signalled, the live-link mode follows a connected host,
  // and a host's newly arrived scene is loaded.
  void update();
  // The state the last tick saw (0 offline, 1 listening, 2 and 3 a host
  // connected, 3 over live link 2).
  int state() const { return linkState; }
  // A host application is connected (live link 1 or 2), not merely
  // listened for.
  bool active() const;
  // The host application the loaded live-link scene names, while a host is
  // connected; 0 otherwise. The hosts send no description.
  int hostKind() const;

  // A remote update's change carried out by its kind; unknown names, kinds
  // and slots change nothing.
  void applyRemoteUpdate(const LiveLinkRemoteUpdateTaskInfo& task);

 private:
  // A remote sun change: the positioning mode by date, time and place,
  // then the kind's value.
  void applyRemoteSunChange(const LiveLinkRemoteUpdateTaskInfo& task);
  // A live link 2 host's request for every frame's image in `format`, with
  // the HDR output switched to suit it.
  void requestFrameBufferSequence(int format);

  TirselApp& app;
  AppProps& props;
  AppSessions& sessions;
  const bool console;
  const bool headless;
  std::function<void()> closeRequested;
  ProcessListing processListing = runningProcessNames;
  PortQuestion askPorts;
  // What the idle tick last saw of the live link, and the tool that
  // live-link mode put away (-1: none).
  int linkState = 0;
  int link1Port = 0;
  bool uiMode = false;
  int savedTool = -1;
  std::unique_ptr<TirselCommandServer> commands;
};
