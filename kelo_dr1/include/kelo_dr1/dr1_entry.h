#pragma once
// The library's entry points and the objects they share: the process-wide
// render server, the registry of render clients (one per renderer) and the
// API object handed to the renderer core.

#include "kelo/dr1_api.h"
#include "kelo_dr1/render_client.h"
#include "kelo_dr1/render_server.h"

#define KELO_DR1_EXPORT extern "C" __attribute__((visibility("default")))

KELO_DR1_EXPORT void initServer(KUtils::KeloRenderer* renderer, KUtils::DRSceneInterface* scene,
                                KUtils::KeloDR1API** api, int port, KUtils::ProgressCallback* progress,
                                int discoveryPort, KUtils::ErrorCode* error);
KELO_DR1_EXPORT void doneServer(KUtils::KeloDR1API** api, KUtils::ErrorCode* error);
KELO_DR1_EXPORT void initClient(KUtils::KeloRenderer* renderer, KUtils::DRSceneInterface* scene,
                                KUtils::KeloDR1API** api, int defaultPort, KUtils::ProgressCallback* log,
                                KUtils::DRPathMapper* pathMapper, int discoveryPort, int listen,
                                KUtils::ErrorCode* error);
KELO_DR1_EXPORT void doneClient(KUtils::KeloRenderer* renderer, KUtils::KeloDR1API** api, KUtils::ErrorCode* error);
// Where the render server announces itself, as the program's settings name
// it (a dotted address; null or empty: KELO_DR_SUBNET or this machine).
KELO_DR1_EXPORT void setAnnounceAddress(const char* address);

namespace KeloDR {

inline constexpr int kDefaultSendTimeoutMs = 50000;

// The render server of this process.
RenderServer& renderServer();
// The client of `renderer` (null: the first client), created when missing.
RenderClient* clientFor(KUtils::KeloRenderer* renderer);
// The API object while one exists, else null.
KUtils::KeloDR1API* currentAPI();
// The send time-out: KELO_DR_SOCKET_SEND_TIMEOUT when it reads as an integer,
// else the default; `negative` receives a negative value of the variable.
int effectiveSendTimeout(int defaultMs, bool& negative, int& value);

}  // namespace KeloDR
