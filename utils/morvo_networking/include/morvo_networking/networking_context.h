#pragma once
// The library's process-wide state and its start-up and shutdown.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <kutils/strings/charstring.h>

#include "morvo_networking/export.h"

namespace Morvo {
class Err;
}

namespace Morvo::Networking {

class ClientSSLConfiguration;
class HttpClientWorkerThread;
class IPs;

class MORVO_API NetworkingContext {
 public:
  enum Flags : uint32_t {
    LibeventHooks = 0x1,
    SocketsStarted = 0x2,
    LibevhtpHooks = 0x4,
    Initialized = 0x8,
    TemporaryResourceDir = 0x400,
  };
  enum TerminationState : uint32_t { Running = 0, EndsAfterShutdown = 1, ProcessExiting = 2, Unloading = 4 };
  using TerminateHandler = void* (*)(void* userData, const char* message);
  using CleanupAction = void (*)(void* userData);

  static mgbool initializeProcess(Err& err);
  static mgbool setNetworkingResourceDirectory(Err& err, const char* path);
  static const char* getNetworkingResourceDirectory(mgbool* isTemporary = nullptr);
  static void initializeDefaultSSLConfig(Err& err);
  static mgbool establishClientRequestPool(Err& err, int count);
  static void addShutdownCleanupAction(CleanupAction action, void* userData);
  static void installTerminateHandler(TerminateHandler handler, void* userData);
  static void deinitializeProcess();
  static void shutdownHttpClientThreadPool();
  // flags bit 0: IPv4 only; bit 1: IPv6 only.
  static IPs DNSLookup(Err& err, const char* host, uint32_t flags);

  static ClientSSLConfiguration* getDefaultClientSSLConfiguration();
  static uint32_t getFlags();
  static uint32_t getTerminationState();
  static int clientWorkerCount();

  NetworkingContext();
  ~NetworkingContext();

 private:
  friend struct ContextAccess;
  struct WaiterBlock {
    void* words[2] = {};
    std::recursive_mutex lock;
  };
  struct CleanupNode {
    CleanupAction action;
    void* userData;
  };

  std::atomic<uint32_t> m_flags{0};
  int32_t m_openSslState = 0;
  ClientSSLConfiguration* m_defaultClientConfig = nullptr;
  std::atomic<char*> m_resourceDirectory{nullptr};
  std::recursive_mutex m_resourceLock;
  TerminateHandler m_terminateHandler = nullptr;
  void* m_terminateHandlerData = nullptr;
  std::vector<CleanupNode> m_cleanupActions;
  std::vector<HttpClientWorkerThread*> m_clientWorkers;
  std::atomic<uint64_t> m_poolSpinOwner{0};
  std::atomic<uint64_t> m_requestCounter{15};
  WaiterBlock* m_waiterBlock = nullptr;
  std::atomic<uint32_t> m_terminationState{Running};
};

class MORVO_API NetworkingContextInitializerRAII {
 public:
  enum Flags : uint32_t { KeepInitialized = 0x1, ProcessEndsAfterScope = 0x2, InitializedHere = 0x80, Ending = 0x10000 };

  explicit NetworkingContextInitializerRAII(uint32_t flags);
  ~NetworkingContextInitializerRAII();
  NetworkingContextInitializerRAII(const NetworkingContextInitializerRAII&) = delete;
  NetworkingContextInitializerRAII& operator=(const NetworkingContextInitializerRAII&) = delete;

  mgbool initializeDefault(const char* resourceDirectory, KUtils::CharString& errorText);
  void deinitialize(mgbool processIsTerminating);

 private:
  uint32_t m_flags;
  // Kept for the layout that callers of the exported class were built against.
  [[maybe_unused]] uint32_t m_interfaceVersion = 0x10000;
  [[maybe_unused]] void* m_reserved = nullptr;
};

}  // namespace Morvo::Networking

extern "C" {
MORVO_API uint32_t getMorvoNetworkingABIVersion();
MORVO_API Morvo::Networking::NetworkingContext* getMorvoNetworkingContext();
}
