#pragma once
// One direction of a connection's shared-memory transport: a block of
// memory and two named semaphores handing it between one writer and one
// reader. The connecting end makes the objects before it connects and sets
// their first states; the accepting end opens them. Every name carries the
// connection's client port, so two connections on one server port never
// share objects, and both ends remove the names when the connection goes.

#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelo_dr1/net_address.h"
#include "kutils/processes/shared_memory.h"

namespace KeloDR {

// Which connections use shared memory and how long its hand-overs wait.
struct IPCSettings {
  bool enabled = false;
  std::vector<int> ports{20206, 20207, 20214};
  int bufferFreeWaitMs = 500;
  int dataReadyWaitMs = 100;

  // `enabled` from KELO_RT_USE_IPC (a non-zero number), read once per process.
  static IPCSettings fromEnvironment();
};

// Shared memory is used for loopback or any-address connections on the
// listed ports while the switch is on.
bool isIPCEligible(const IPCSettings& settings, const NetAddress& address, int port);

// A named semaphore used as an auto-reset event, private to this user.
class IPCEvent {
 public:
  IPCEvent() = default;
  ~IPCEvent();
  IPCEvent(const IPCEvent&) = delete;
  IPCEvent& operator=(const IPCEvent&) = delete;

  // Makes the semaphore afresh (a stale one of the name is removed first)
  // with the given state.
  bool create(const std::string& name, bool signalled);
  // Opens an existing semaphore made by this user for this user only.
  bool open(const std::string& name);
  void set();
  // True when the event was signalled within the time; it is then reset.
  bool wait(int milliseconds);

 private:
  sem_t* semaphore_ = nullptr;
  std::string name_;
};

class TNetIPCChannel {
 public:
  static constexpr uint32_t kMappingSize = 1048832;
  static constexpr uint32_t kMaxBlock = 1048572;

  // The object names of direction `direction` of the connection on server
  // port `port` whose client end has port `clientPort`.
  static std::string bufferName(int direction, int port, int clientPort);
  static std::string dataReadyName(int direction, int port, int clientPort);
  static std::string bufferFreeName(int direction, int port, int clientPort);

  // The connecting end: makes the objects; null on failure.
  static std::unique_ptr<TNetIPCChannel> create(int direction, int port, int clientPort);
  // The accepting end: opens the objects the connecting end made.
  static std::unique_ptr<TNetIPCChannel> open(int direction, int port, int clientPort);
  ~TNetIPCChannel();
  TNetIPCChannel(const TNetIPCChannel&) = delete;
  TNetIPCChannel& operator=(const TNetIPCChannel&) = delete;

  // Writes `length` bytes as blocks of at most kMaxBlock bytes, each after
  // the reader freed the buffer; 0, or kNetTimeout when it stayed busy.
  int write(const uint8_t* bytes, size_t length, int bufferFreeWaitMs);

  // Hands each block to `deliver` until it answers non-zero, or until the
  // socket reports an error or the end of the connection.
  void receiveLoop(int socket, const std::function<int(const uint8_t*, size_t)>& deliver, int dataReadyWaitMs);

 private:
  TNetIPCChannel(int direction, int port, int clientPort);

  std::string names_[3];
  KUtils::SharedMemory memory_;
  IPCEvent dataReady_;
  IPCEvent bufferFree_;
};

}  // namespace KeloDR
