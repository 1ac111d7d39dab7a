// What of the live link stays the application's own: the remote-change
// callback that hands a host's change to the GUI thread.
#include "app/live_link/app_live_link.h"
#include "app/tirsel_app.h"

void TirselApp::onComponentChangedRemotely(void* application, int type, const char* name,
                                           const kldx::Variant& value) {
  TirselApp& app = *static_cast<TirselApp*>(application);
  Q_EMIT app.componentChangedRemotely(AppLiveLink::remoteUpdateTask(type, name, value));
}
