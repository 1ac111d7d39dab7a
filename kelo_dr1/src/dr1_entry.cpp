// The four exports, the shared objects of the library and the API object.

#include "kelo_dr1/dr1_entry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kelo_dr1/debugger_console.h"
#include "kutils/reporting/progress_callback.h"

namespace KeloDR {
namespace {

class KeloDR1APIImpl;

// The objects every entry point shares, built when the library loads.
struct Library {
  // Recursive because clientFor and doneClient call findClient, which locks again, while they
  // already hold it.
  std::recursive_mutex registryLock;
  RenderServer server;
  // Each client is allocated on its own, so pointers handed out by clientFor stay valid when the
  // vector grows or another client is removed.
  std::vector<std::unique_ptr<RenderClient>> clients;
  std::unique_ptr<KeloDR1APIImpl> api;
  // Set by initServer and cleared by doneServer. It guards against a second start and keeps the
  // API object alive while the server runs.
  std::atomic<int> serverRunning{0};
  // Used when KELO_DR_SOCKET_SEND_TIMEOUT gives no usable value. initServer and initClient read it
  // as they start, so it should be set before them.
  std::atomic<int> defaultSendTimeout{kDefaultSendTimeoutMs};

  ~Library() {
    // Clients go before the server; each stops its own threads.
    clients.clear();
  }
};

// Built by the first call; the language guarantees that threads arriving together still get one
// finished instance.
Library& library() {
  static Library instance;
  return instance;
}

// A null renderer matches the first client in the list, whichever renderer that one has. The list
// keeps ownership, so the pointer is good only until doneClient removes that client.
RenderClient* findClient(KUtils::KeloRenderer* renderer) {
  Library& lib = library();
  std::lock_guard<std::recursive_mutex> guard(lib.registryLock);
  for (const auto& client : lib.clients) {
    if (renderer == nullptr || client->renderer() == renderer) return client.get();
  }
  return nullptr;
}

// Holds no state of its own: client calls go to clientFor(renderer) and server calls to
// renderServer(). Overloads without a renderer pass null and so reach the first client. As
// clientFor creates what it does not find, even a query such as getHosts can add a client that has
// not been started.
class KeloDR1APIImpl final : public KUtils::KeloDR1API {
 public:
  int findHosts(KUtils::Table<KUtils::HostAddress>& hosts) override { return findHosts(nullptr, hosts); }
  int findHosts(KUtils::KeloRenderer* renderer, KUtils::Table<KUtils::HostAddress>& hosts) override {
    return clientFor(renderer)->findHosts(hosts);
  }
  void sendToHosts(KUtils::KeloRenderer* renderer, int32_t type, int32_t param1, int32_t param2) override {
    clientFor(renderer)->sendToHosts(type, param1, param2);
  }
  int startDRByNames(KUtils::KeloRenderer* renderer, const KUtils::Table<KUtils::CharString>& names, int maxHosts,
                     KUtils::ProgressCallback* log) override {
    return clientFor(renderer)->startDRByNames(names, maxHosts, log);
  }
  int startDR(KUtils::KeloRenderer* renderer, const KUtils::Table<KUtils::HostAddress>& hosts, int maxHosts,
              KUtils::ProgressCallback* log) override {
    return clientFor(renderer)->startDR(hosts, maxHosts, log);
  }
  int waitForRenderer(KUtils::KeloRenderer* renderer, int32_t a, int32_t b,
                      KUtils::ProgressCallback* progress) override {
    return clientFor(renderer)->waitForRenderer(a, b, progress);
  }
  int stopDR(KUtils::KeloRenderer* renderer) override { return clientFor(renderer)->stopDR(); }
  void getHosts(KUtils::Table<KUtils::HostAddress>& hosts) override { getHosts(nullptr, hosts); }
  void getHosts(KUtils::KeloRenderer* renderer, KUtils::Table<KUtils::HostAddress>& hosts) override {
    clientFor(renderer)->getHosts(hosts);
  }
  void getActiveHosts(KUtils::Table<KUtils::HostAddress>& hosts) override { getActiveHosts(nullptr, hosts); }
  void getActiveHosts(KUtils::KeloRenderer* renderer, KUtils::Table<KUtils::HostAddress>& hosts) override {
    clientFor(renderer)->getActiveHosts(hosts);
  }
  void getInactiveHosts(KUtils::Table<KUtils::HostAddress>& hosts) override { getInactiveHosts(nullptr, hosts); }
  void getInactiveHosts(KUtils::KeloRenderer* renderer, KUtils::Table<KUtils::HostAddress>& hosts) override {
    clientFor(renderer)->getInactiveHosts(hosts);
  }
  int addHost(const KUtils::HostAddress& host) override { return addHost(nullptr, host); }
  int addHost(KUtils::KeloRenderer* renderer, const KUtils::HostAddress& host) override {
    return clientFor(renderer)->addHost(host);
  }
  bool removeHost(const KUtils::HostAddress& host) override { return removeHost(nullptr, host); }
  bool removeHost(KUtils::KeloRenderer* renderer, const KUtils::HostAddress& host) override {
    return clientFor(renderer)->removeHost(host);
  }
  void setHosts(const KUtils::Table<KUtils::HostAddress>& hosts, int maxHosts) override {
    setHosts(nullptr, hosts, maxHosts);
  }
  void setHosts(KUtils::KeloRenderer* renderer, const KUtils::Table<KUtils::HostAddress>& hosts,
                int maxHosts) override {
    clientFor(renderer)->setHosts(hosts, maxHosts);
  }
  void abortRender() override { renderServer().abortRender(); }
  void sendServerMessage(const char* text, int32_t param1) override { renderServer().sendServerText(text, param1); }
  void sendServerMessage(const char* text) override { renderServer().sendServerText(text, 0); }
  bool receiveGenericStream(const void* request, uint32_t length, KUtils::DRTransferListener*) override {
    return renderServer().receiveGenericStream(request, length);
  }
  // Stored as given; a usable environment value still takes precedence over it.
  void setDefaultSendTimeout(int milliseconds) override { library().defaultSendTimeout = milliseconds; }
  int getSendTimeout() override {
    bool negative = false;
    int value = 0;
    // Worked out anew on each call, so it shows the present setting, which may differ from the
    // timeout a running server or client was started with.
    return effectiveSendTimeout(library().defaultSendTimeout.load(), negative, value);
  }
  int getAsset(KUtils::CharString& path, const char* target, int pathOnly,
               KUtils::DRTransferListener* listener) override {
    return renderServer().getAsset(path, target, pathOnly, listener);
  }
  void registerAssetsListProvider(KUtils::KeloRenderer* renderer, KUtils::DRAssetsListProvider* provider,
                                  const char* key) override {
    clientFor(renderer)->registerAssetsListProvider(provider, key);
  }
  int getAssetsList(KUtils::CharString& list, const char* key) override {
    return renderServer().getAssetsList(list, key);
  }
  int getFileListInDirWildcard(KUtils::Table<KUtils::CharString>& files, const char* pattern) override {
    return renderServer().getFileListInDirWildcard(files, pattern);
  }
  void sendMessageToClient(KUtils::ErrorCode* error, KUtils::DRMessageRecord* reply, int32_t type, int32_t param1,
                           int32_t param2, int32_t param3, const void* data, int32_t length, int wait) override {
    RenderServer& server = renderServer();
    KUtils::ErrorCode result =
        server.sendMessage(reply, server.clientConnection(), type, param1, param2, param3, data, length, wait);
    // Unlike the init and done functions, which write error only on failure, this also overwrites
    // it on success, so an old error does not linger.
    if (error != nullptr) *error = result;
  }
  void postMessageToClient(KUtils::ErrorCode* error, int32_t type, int32_t param1, int32_t param2, int32_t param3,
                           const void* data, int32_t length) override {
    RenderServer& server = renderServer();
    KUtils::ErrorCode result = server.postMessage(server.clientConnection(), type, param1, param2, param3, data, length);
    if (error != nullptr) *error = result;
  }
  uint32_t getPeerAddress(KUtils::KeloRenderer* renderer, uint64_t connection) override {
    return clientFor(renderer)->GetPeerIP(connection);
  }
  bool getHostName(KUtils::KeloRenderer* renderer, uint64_t connection, char* text, int capacity) override {
    return clientFor(renderer)->getHostName(connection, text, capacity);
  }
  void getClientAddress(uint32_t octets[4]) override { renderServer().clientAddress(octets); }
  // The whole loopback block counts, going by the first octet. The machine's own network address
  // does not count as local here.
  bool isLocalHost(const KUtils::HostAddress& host) override { return host.octets[0] == 127; }
  int isServerRunning() override { return library().serverRunning.load(); }
};

// Callers share one object, made on first demand and again after releaseAPIWhenUnused has dropped
// it.
KUtils::KeloDR1API* fetchAPI() {
  Library& lib = library();
  std::lock_guard<std::recursive_mutex> guard(lib.registryLock);
  if (!lib.api) lib.api = std::make_unique<KeloDR1APIImpl>();
  return lib.api.get();
}

// The API object goes once neither a client nor the server needs it.
void releaseAPIWhenUnused(KUtils::KeloDR1API** api) {
  Library& lib = library();
  std::lock_guard<std::recursive_mutex> guard(lib.registryLock);
  // With one client left, doneServer leaves the object and the caller's pointer as they are; the
  // doneClient that removes that client then frees the object and clears the pointer.
  if (!lib.clients.empty() || lib.serverRunning.load() != 0) return;
  lib.api.reset();
  if (api != nullptr) *api = nullptr;
}

// The first letter of role decides the console text, so the server's role must begin with a small
// s. The negative value is reported here because effectiveSendTimeout has no log to write to.
int sendTimeoutFor(KUtils::ProgressCallback* log, const char* role) {
  bool negative = false;
  int value = 0;
  const int timeout = effectiveSendTimeout(library().defaultSendTimeout.load(), negative, value);
  if (negative && log != nullptr) {
    log->message(kLogWarning,
                 "Render %s network send timeout (from environment variable KELO_DR_SOCKET_SEND_TIMEOUT) is "
                 "negative: %i. Reverting to the default value of %i milliseconds.",
                 role, value, timeout);
  }
  debuggerConsole().print("[DR] Timeout for render%s: %i\n", role[0] == 's' ? "Server" : "Client", timeout);
  return timeout;
}

}  // namespace

RenderServer& renderServer() { return library().server; }

// Never returns null. Searching and adding happen under one hold of the lock, so two threads
// asking for the same renderer cannot each add a client. A new client is only registered;
// initClient configures and starts it.
RenderClient* clientFor(KUtils::KeloRenderer* renderer) {
  Library& lib = library();
  std::lock_guard<std::recursive_mutex> guard(lib.registryLock);
  if (RenderClient* client = findClient(renderer)) return client;
  lib.clients.push_back(std::make_unique<RenderClient>(renderer));
  return lib.clients.back().get();
}

// Returns null while no API object exists; unlike fetchAPI, it does not create one.
KUtils::KeloDR1API* currentAPI() {
  Library& lib = library();
  std::lock_guard<std::recursive_mutex> guard(lib.registryLock);
  return lib.api.get();
}

// The environment wins over the default if it holds a number that is not negative. With a default
// of 5000, "800" gives 800, "abc" gives 5000, and "-1" gives 5000 with negative set and value at
// -1. value is written only when a number was read, so callers initialize it.
int effectiveSendTimeout(int defaultMs, bool& negative, int& value) {
  negative = false;
  const char* text = std::getenv("KELO_DR_SOCKET_SEND_TIMEOUT");
  int result = defaultMs;
  // %i also takes hexadecimal and octal: "0x10" is 16 and "010" is 8.
  if (text != nullptr && std::sscanf(text, "%i", &value) == 1) result = value;
  if (result < 0) {
    negative = true;
    result = defaultMs;
  }
  return result;
}

}  // namespace KeloDR

using namespace KeloDR;

// Hands out the API object first, so a caller gets it even if the server already runs. Then the
// order is configure, cache, start: the server's threads must not begin before its port, renderer
// and cache are in place.
void initServer(KUtils::KeloRenderer* renderer, KUtils::DRSceneInterface* scene, KUtils::KeloDR1API** api, int port,
                KUtils::ProgressCallback* progress, int discoveryPort, KUtils::ErrorCode* error) {
  KUtils::KeloDR1API* object = fetchAPI();
  if (api != nullptr) *api = object;
  RenderServer& server = renderServer();
  // A running server keeps its state: starting it twice would start its
  // threads twice.
  if (library().serverRunning.load() != 0) return;
  // A nonzero argument wins, then KELO_DR_CONTROLPORT, then the default. atoi returns 0 for text
  // that is no number, so such a value also leads to the default.
  if (port == 0) {
    const char* controlPort = std::getenv("KELO_DR_CONTROLPORT");
    port = controlPort != nullptr ? std::atoi(controlPort) : 0;
    if (port == 0) port = kDefaultControlPort;
  }
  PDebuggerConsole& console = debuggerConsole();
  console.print("[DR] Calling renderServer.Init()\n");
  server.configure(renderer, scene, port, progress);
  // The cache gets the same port as the server because cached file names begin with it.
  const KUtils::ErrorCode cacheError = server.cachedAssets().init(port, progress);
  // A cache failure is only logged, and the server still starts.
  if (cacheError) server.log(kLogError, "Asset cache init error: %s", cacheError.head()->message);
  console.print("[DR] Calling renderServer.InitNM()\n");
  const int timeout = sendTimeoutFor(progress, "server");
  const KUtils::ErrorCode started = server.start(timeout, discoveryPort);
  if (started && error != nullptr) *error = started;
  library().serverRunning = 1;
  console.print("[DR] renderServer initialized.\n");
}

void setAnnounceAddress(const char* address) { setAnnouncementAddress(address); }

// The server is stopped before the flag is cleared, and the flag before the release, because
// releaseAPIWhenUnused keeps the API object as long as the flag is set.
void doneServer(KUtils::KeloDR1API** api, KUtils::ErrorCode* error) {
  const KUtils::ErrorCode stopped = renderServer().stop();
  if (stopped && error != nullptr) *error = stopped;
  library().serverRunning = 0;
  releaseAPIWhenUnused(api);
}

void initClient(KUtils::KeloRenderer* renderer, KUtils::DRSceneInterface* scene, KUtils::KeloDR1API** api,
                int defaultPort, KUtils::ProgressCallback* log, KUtils::DRPathMapper* pathMapper, int discoveryPort,
                int listen, KUtils::ErrorCode* error) {
  KUtils::KeloDR1API* object = fetchAPI();
  if (api != nullptr) *api = object;
  RenderClient* client = clientFor(renderer);
  // An earlier API call may have created the client without starting it, so what counts is whether
  // it runs, not whether it exists. A running client keeps its settings, and the arguments of this
  // call are ignored.
  if (client->isRunning()) return;
  client->configure(scene, defaultPort, log, pathMapper);
  const int timeout = sendTimeoutFor(log, "client");
  const KUtils::ErrorCode started = client->start(timeout, discoveryPort, listen != 0);
  if (started && error != nullptr) *error = started;
}

// A null renderer ends the first client in the list. If none is found, nothing is stopped, but the
// API object is still released when unused.
void doneClient(KUtils::KeloRenderer* renderer, KUtils::KeloDR1API** api, KUtils::ErrorCode* error) {
  debuggerConsole().print("Terminating Kelo render client...\n");
  Library& lib = library();
  {
    // The client is moved out of the list under the lock and shut down after the lock is released,
    // so other threads can use the registry while its threads stop. The outer block destroys it
    // before the final message and the API release.
    std::unique_ptr<RenderClient> owned;
    {
      std::lock_guard<std::recursive_mutex> guard(lib.registryLock);
      RenderClient* client = findClient(renderer);
      for (auto it = lib.clients.begin(); it != lib.clients.end(); ++it) {
        // The list holds no null entries, so a failed search, where client is null, matches
        // nothing and owned stays empty.
        if (it->get() == client) {
          owned = std::move(*it);
          lib.clients.erase(it);
          break;
        }
      }
    }
    if (owned) {
      const KUtils::ErrorCode stopped = owned->shutdown();
      if (stopped && error != nullptr) *error = stopped;
    }
  }
  debuggerConsole().print("Kelo render client terminated\n");
  releaseAPIWhenUnused(api);
}
