#pragma once
// An event that processes of one user share by name: a POSIX named
// semaphore, auto-reset (each signal lets one wait through). The system
// name carries the user id and a hash of a scope text (the registry store's
// path by default), so that installers working on separate stores, such as
// tests run side by side, never meet. The semaphore is created owner-only
// by the waiting side, which removes the name again when it is done.

#include <semaphore.h>

#include <chrono>
#include <memory>
#include <string>

namespace win32 {

class NamedEvent {
 public:
  // Creates the event, not signalled; a name left over by a process that
  // ended without removing it is replaced. Null when it cannot be created.
  static std::unique_ptr<NamedEvent> create(const std::string& name, const std::string& scope);
  // Opens an event another process created, to signal it; null when there
  // is none (nobody waits).
  static std::unique_ptr<NamedEvent> open(const std::string& name, const std::string& scope);
  // The system name of `name` in `scope`.
  static std::string systemName(const std::string& name, const std::string& scope);
  // The default scope: the registry store's path.
  static std::string defaultScope();

  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  ~NamedEvent();

  // Signals the event; a signal not yet taken is not counted twice.
  bool set();
  // True when the event was signalled within the time-out (and takes it).
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  NamedEvent(sem_t* semaphore, std::string systemName, bool owner);

  sem_t* m_semaphore;
  std::string m_systemName;
  bool m_owner;
};

}  // namespace win32
