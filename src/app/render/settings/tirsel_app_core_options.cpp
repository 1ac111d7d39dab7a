// The review session's state, as the render core's live-link host tells it.
#include <string>

#include "app/tirsel_app.h"
#include "kldx/livelink/host/live_link_host.h"

int TirselApp::dalmoSessionState(QString& text) const {
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  if (!host) {
    text.clear();
    return kldx::DalmoIdle;
  }
  std::string status;
  const int state = host->sessionControl().sessionState(&status);
  text = QString::fromStdString(status);
  return state;
}
