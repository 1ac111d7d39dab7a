#pragma once
// The application's live-link members: TirselApp takes them from here, and each hands the call to the
// live-link servers (AppLiveLink).

#include <memory>
#include <utility>

#include "app/live_link/app_live_link.h"

class LiveLinkCalls {
 public:
  // A host application is connected (live link 1 or 2), not merely listened for.
  bool liveLinkActive() const { return area->active(); }
  void onStartLiveLinkServer() { area->startServersNow(); }
  void onStopLiveLinkServer() { area->stopServers(); }
  void onChangeLiveLinkPort() { area->changePorts(); }
  void applyLiveLinkPorts(const LiveLinkPorts& ports) { area->applyPorts(ports); }
  void setLiveLinkPortQuestion(AppLiveLink::PortQuestion question) { area->setPortQuestion(std::move(question)); }
  bool isLiveLinkHostRunning() const { return area->hostRunning(); }
  void setProcessListing(ProcessListing listing) { area->setProcessListing(std::move(listing)); }
  void updateLiveLink() { area->update(); }
  int currentLiveLinkState() const { return area->state(); }
  void applyRemoteUpdate(const LiveLinkRemoteUpdateTaskInfo& task) { area->applyRemoteUpdate(task); }
  int liveLinkHostKind() const { return area->hostKind(); }

 protected:
  // The owner's live link, bound before it is made; called only once it is.
  explicit LiveLinkCalls(const std::unique_ptr<AppLiveLink>& liveLink) : area(liveLink) {}
  ~LiveLinkCalls() = default;

 private:
  const std::unique_ptr<AppLiveLink>& area;
};
