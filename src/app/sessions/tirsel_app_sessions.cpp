// TirselApp's review-session commands, answered by AppSessions.

#include "app/tirsel_app.h"

void TirselApp::onNewDalmoSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress& progress,
                                  int task) {
  appSessions->startSession(request, progress, task);
}
