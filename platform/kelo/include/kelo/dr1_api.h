#pragma once
// The interface through which the renderer core drives the distributed-
// rendering library after one of its starts, the library's four exports,
// and the loader that finds them.

#include <cstdint>

#include "kelo/dr_services.h"

namespace KUtils {

// The library's single API object. Operations that name a renderer come in
// two forms: the one without it works on the first client.
class KeloDR1API {
 public:
  virtual ~KeloDR1API() = default;
  virtual int findHosts(Table<HostAddress>& hosts) = 0;
  virtual int findHosts(KeloRenderer* renderer, Table<HostAddress>& hosts) = 0;
  virtual void sendToHosts(KeloRenderer* renderer, int32_t type, int32_t param1, int32_t param2) = 0;
  virtual int startDRByNames(KeloRenderer* renderer, const Table<CharString>& names, int maxHosts,
                             ProgressCallback* log) = 0;
  virtual int startDR(KeloRenderer* renderer, const Table<HostAddress>& hosts, int maxHosts,
                      ProgressCallback* log) = 0;
  virtual int waitForRenderer(KeloRenderer* renderer, int32_t a, int32_t b, ProgressCallback* progress) = 0;
  virtual int stopDR(KeloRenderer* renderer) = 0;
  virtual void getHosts(Table<HostAddress>& hosts) = 0;
  virtual void getHosts(KeloRenderer* renderer, Table<HostAddress>& hosts) = 0;
  virtual void getActiveHosts(Table<HostAddress>& hosts) = 0;
  virtual void getActiveHosts(KeloRenderer* renderer, Table<HostAddress>& hosts) = 0;
  virtual void getInactiveHosts(Table<HostAddress>& hosts) = 0;
  virtual void getInactiveHosts(KeloRenderer* renderer, Table<HostAddress>& hosts) = 0;
  virtual int addHost(const HostAddress& host) = 0;
  virtual int addHost(KeloRenderer* renderer, const HostAddress& host) = 0;
  virtual bool removeHost(const HostAddress& host) = 0;
  virtual bool removeHost(KeloRenderer* renderer, const HostAddress& host) = 0;
  virtual void setHosts(const Table<HostAddress>& hosts, int maxHosts) = 0;
  virtual void setHosts(KeloRenderer* renderer, const Table<HostAddress>& hosts, int maxHosts) = 0;
  virtual void abortRender() = 0;
  virtual void sendServerMessage(const char* text, int32_t param1) = 0;
  virtual void sendServerMessage(const char* text) = 0;
  virtual bool receiveGenericStream(const void* request, uint32_t length, DRTransferListener* listener) = 0;
  virtual void setDefaultSendTimeout(int milliseconds) = 0;
  virtual int getSendTimeout() = 0;
  virtual int getAsset(CharString& path, const char* target, int pathOnly, DRTransferListener* listener) = 0;
  virtual void registerAssetsListProvider(KeloRenderer* renderer, DRAssetsListProvider* provider,
                                          const char* key) = 0;
  virtual int getAssetsList(CharString& list, const char* key) = 0;
  virtual int getFileListInDirWildcard(Table<CharString>& files, const char* pattern) = 0;
  // The reply record's payload is a C-heap block that becomes the caller's.
  virtual void sendMessageToClient(ErrorCode* error, DRMessageRecord* reply, int32_t type, int32_t param1,
                                   int32_t param2, int32_t param3, const void* data, int32_t length,
                                   int wait) = 0;
  virtual void postMessageToClient(ErrorCode* error, int32_t type, int32_t param1, int32_t param2, int32_t param3,
                                   const void* data, int32_t length) = 0;
  virtual uint32_t getPeerAddress(KeloRenderer* renderer, uint64_t connection) = 0;
  virtual bool getHostName(KeloRenderer* renderer, uint64_t connection, char* text, int capacity) = 0;
  virtual void getClientAddress(uint32_t octets[4]) = 0;
  virtual bool isLocalHost(const HostAddress& host) = 0;
  virtual int isServerRunning() = 0;
};

// A server renderer's data request, sent to the session's client through
// the API and answered with its reply: 0 data (the payload, a malloc block,
// becomes the caller's), 1 failed, 2 not ready, 3, 4 no more data. A request
// that cannot be sent or is not answered counts as failed, never as not
// ready, so the server does not poll a client that has gone.
KELO_API int requestClientRenderData(KeloDR1API* api, const void* request, uint32_t length, void** reply,
                                     uint32_t* replyLength);

// The exports of libkelo_dr1.so.
using DRInitServerFn = void (*)(KeloRenderer* renderer, DRSceneInterface* scene, KeloDR1API** api, int port,
                                ProgressCallback* progress, int discoveryPort, ErrorCode* error);
using DRDoneServerFn = void (*)(KeloDR1API** api, ErrorCode* error);
using DRInitClientFn = void (*)(KeloRenderer* renderer, DRSceneInterface* scene, KeloDR1API** api, int defaultPort,
                                ProgressCallback* log, DRPathMapper* pathMapper, int discoveryPort, int listen,
                                ErrorCode* error);
using DRDoneClientFn = void (*)(KeloRenderer* renderer, KeloDR1API** api, ErrorCode* error);
using DRSetAnnounceAddressFn = void (*)(const char* address);

// The loaded library; unloading happens when the object goes.
class KELO_API DR1Library {
 public:
  DR1Library() = default;
  ~DR1Library();
  DR1Library(const DR1Library&) = delete;
  DR1Library& operator=(const DR1Library&) = delete;

  bool isLoaded() const { return handle_ != nullptr; }

  DRInitServerFn initServer = nullptr;
  DRDoneServerFn doneServer = nullptr;
  DRInitClientFn initClient = nullptr;
  DRDoneClientFn doneClient = nullptr;
  // Optional: null in a library that announces only where KELO_DR_SUBNET
  // says.
  DRSetAnnounceAddressFn setAnnounceAddress = nullptr;

 private:
  friend ErrorCode loadDR1LibEx(const char* folder, DR1Library& library);
  void* handle_ = nullptr;
};

// Opens "libkelo_dr1.so" from `folder` and finds the four exports by name,
// and the announcement address's setter where the library has it.
KELO_API ErrorCode loadDR1LibEx(const char* folder, DR1Library& library);

}  // namespace KUtils
