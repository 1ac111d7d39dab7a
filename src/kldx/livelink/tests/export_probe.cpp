// Code loaded into the program that edits the live-link scene through the
// program's exported class, as a plug-in of a host would.
#include "kldx/livelink/live_link_kelo_scene.h"

extern "C" __attribute__((visibility("default"))) Plugin* probeNewPlugin(kldx::LiveLinkKeloScene* scene,
                                                                         const char* name, const char* type) {
  return scene->newPlugin(name, type);
}
