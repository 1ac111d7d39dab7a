// The window's questions about the render core's live-link host and its
// review session, answered through the renderer.
#include <string>

#include "app/tirsel_app.h"
#include "kldx/livelink/live_link_host.h"

void TirselApp::updateTessellationForView() {
  if (renderer) renderer->updateTessellationForView();
}

bool TirselApp::liveLinkJobFlag(int index) const {
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  return host && host->liveLink2Manager().getJobFlag(index);
}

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
