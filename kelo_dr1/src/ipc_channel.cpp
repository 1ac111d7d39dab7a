/*
 * Carries one direction of a connection between two processes of the same machine, through a
 * shared memory block and two named semaphores. One end creates the three objects and the other
 * opens them under the same names. The block holds one piece at a time: the writer waits until it
 * is free, fills it and signals, and the reader delivers the piece and frees the block again. The
 * connection's socket serves the reader only to notice that the peer is gone.
 */
#include "kelo_dr1/ipc_channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kelo_dr1/net_frame.h"

namespace KeloDR {
namespace {

constexpr mode_t kOwnerOnly = 0600;

// Both ends must pass the same three numbers to meet: prefix "TNetIPCBuffer" with 0, 5000 and 6000
// gives "TNetIPCBuffer0_5000_6000".
std::string objectName(const char* prefix, int direction, int port, int clientPort) {
  char name[128];
  std::snprintf(name, sizeof name, "%s%u_%u_%u", prefix, static_cast<unsigned>(direction),
                static_cast<unsigned>(port), static_cast<unsigned>(clientPort));
  return name;
}

// A semaphore name as the system wants it: one leading '/'.
std::string semaphorePath(const std::string& name) { return "/" + name; }

// On Linux a named semaphore is a file under /dev/shm with the prefix "sem.". It must belong to
// the effective user and give no rights to group or others: mode 0600 passes, 0644 leaves 044
// after the mask and is refused.
bool isPrivateSemaphore(const std::string& name) {
  struct stat info;
  const std::string path = "/dev/shm/sem." + name;
  return stat(path.c_str(), &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

IPCSettings IPCSettings::fromEnvironment() {
  // Read once per process, so later changes of the variable have no effect. "1" enables; "0", text
  // without a leading number or an unset variable does not.
  static const bool enabled = [] {
    const char* value = std::getenv("KELO_RT_USE_IPC");
    int number = 0;
    return value != nullptr && std::sscanf(value, "%d", &number) == 1 && number != 0;
  }();
  IPCSettings settings;
  settings.enabled = enabled;
  return settings;
}

bool isIPCEligible(const IPCSettings& settings, const NetAddress& address, int port) {
  if (!settings.enabled) return false;
  if (std::find(settings.ports.begin(), settings.ports.end(), port) == settings.ports.end()) return false;
  const uint32_t ip = address.toU32();
  return ip == 0 || ip == 0x7F000001u;
}

IPCEvent::~IPCEvent() {
  if (semaphore_ != nullptr) sem_close(semaphore_);
  // Either end may go first, and a killed peer never cleans up: both remove
  // the name.
  if (!name_.empty()) sem_unlink(semaphorePath(name_).c_str());
}

bool IPCEvent::create(const std::string& name, bool signalled) {
  const std::string path = semaphorePath(name);
  // A name left behind by an earlier run would make O_EXCL fail, so it is removed first. On
  // failure name_ stays as it was, so the destructor does not unlink a name this object never got.
  sem_unlink(path.c_str());
  sem_t* semaphore = sem_open(path.c_str(), O_CREAT | O_EXCL, kOwnerOnly, signalled ? 1u : 0u);
  if (semaphore == SEM_FAILED) return false;
  semaphore_ = semaphore;
  name_ = name;
  return true;
}

bool IPCEvent::open(const std::string& name) {
  if (!isPrivateSemaphore(name)) return false;
  sem_t* semaphore = sem_open(semaphorePath(name).c_str(), 0);
  if (semaphore == SEM_FAILED) return false;
  semaphore_ = semaphore;
  name_ = name;
  return true;
}

void IPCEvent::set() {
  if (semaphore_ != nullptr) sem_post(semaphore_);
}

bool IPCEvent::wait(int milliseconds) {
  if (semaphore_ == nullptr) return false;
  // sem_timedwait rather than a monotonic wait: race detectors know it as a
  // synchronisation point between the two ends.
  timespec deadline;
  // The deadline is absolute, so a retry after EINTR does not lengthen the wait. With 1500 ms at
  // 10.7 s, the sum is 11 s and 1200000000 ns, which the carry turns into 12.2 s.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (sem_timedwait(semaphore_, &deadline) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string TNetIPCChannel::bufferName(int direction, int port, int clientPort) {
  return objectName("TNetIPCBuffer", direction, port, clientPort);
}
std::string TNetIPCChannel::dataReadyName(int direction, int port, int clientPort) {
  return objectName("TNetDataReadyEvent", direction, port, clientPort);
}
// A posted count on this semaphore means that the block is free, although the system-wide name
// says busy.
std::string TNetIPCChannel::bufferFreeName(int direction, int port, int clientPort) {
  return objectName("TNetBufferBusyEvent", direction, port, clientPort);
}

TNetIPCChannel::TNetIPCChannel(int direction, int port, int clientPort)
    : names_{bufferName(direction, port, clientPort), dataReadyName(direction, port, clientPort),
             bufferFreeName(direction, port, clientPort)} {}

TNetIPCChannel::~TNetIPCChannel() {
  memory_.close();
  shm_unlink(semaphorePath(names_[0]).c_str());
}

std::unique_ptr<TNetIPCChannel> TNetIPCChannel::create(int direction, int port, int clientPort) {
  std::unique_ptr<TNetIPCChannel> channel(new TNetIPCChannel(direction, port, clientPort));
  shm_unlink(semaphorePath(channel->names_[0]).c_str());
  // The start values open the exchange: bufferFree_ at 1 lets the first write through at once, and
  // dataReady_ at 0 makes the reader wait for it.
  if (!channel->dataReady_.create(channel->names_[1], false) || !channel->bufferFree_.create(channel->names_[2], true) ||
      !channel->memory_.create(channel->names_[0].c_str(), kMappingSize, true)) {
    return nullptr;
  }
  return channel;
}

std::unique_ptr<TNetIPCChannel> TNetIPCChannel::open(int direction, int port, int clientPort) {
  std::unique_ptr<TNetIPCChannel> channel(new TNetIPCChannel(direction, port, clientPort));
  // The semaphores exist only when the connecting end made this channel;
  // the block is opened after them, so it is never made here.
  if (!channel->dataReady_.open(channel->names_[1]) || !channel->bufferFree_.open(channel->names_[2]) ||
      !channel->memory_.create(channel->names_[0].c_str(), kMappingSize, true)) {
    return nullptr;
  }
  return channel;
}

// Splits the input into blocks of at most kMaxBlock, each with its length in the first 4 bytes. A
// timeout can come after earlier blocks were handed over, and success does not mean that the
// reader has taken the last one.
int TNetIPCChannel::write(const uint8_t* bytes, size_t length, int bufferFreeWaitMs) {
  auto* view = static_cast<uint8_t*>(memory_.data());
  while (length > 0) {
    if (!bufferFree_.wait(bufferFreeWaitMs)) return kNetTimeout;
    const uint32_t block = static_cast<uint32_t>(std::min<size_t>(length, kMaxBlock));
    writeU32(view, block);
    std::memcpy(view + 4, bytes, block);
    dataReady_.set();
    bytes += block;
    length -= block;
  }
  return 0;
}

void TNetIPCChannel::receiveLoop(int socket, const std::function<int(const uint8_t*, size_t)>& deliver,
                                 int dataReadyWaitMs) {
  const auto* view = static_cast<const uint8_t*>(memory_.data());
  for (;;) {
    if (dataReady_.wait(dataReadyWaitMs)) {
      // The length lies in memory the other process can write, so it is limited to kMaxBlock
      // before use.
      const uint32_t length = std::min(readU32(view), kMaxBlock);
      // The bytes are passed in place, without a copy. They must be used up before deliver
      // returns, because the next line lets the writer overwrite them.
      const int answer = deliver(view + 4, length);
      bufferFree_.set();
      if (answer != 0) return;
      continue;
    }
    // Nothing came: is the connection still there? An error, or the end of
    // the stream (the peer closed or went away, or this end was shut down).
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return;
    char byte;
    // Peeking leaves the byte in the socket, and waiting data or a would-block result means the
    // connection still stands.
    const ssize_t peeked = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
  }
}

}  // namespace KeloDR
