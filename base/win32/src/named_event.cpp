#include "win32/named_event.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "win32/registry.h"

namespace win32 {
namespace {

// FNV-1a: a stable hash of the scope text for the name.
uint64_t hashText(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string NamedEvent::systemName(const std::string& name, const std::string& scope) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%u.%016llx", unsigned(getuid()), (unsigned long long)hashText(scope));
  std::string clean;
  for (const char c : name) clean += c == '/' ? '_' : c;
  return "/" + clean + suffix;
}

std::string NamedEvent::defaultScope() { return Win32::Registry::defaultStorePath(); }

std::unique_ptr<NamedEvent> NamedEvent::create(const std::string& name, const std::string& scope) {
  const std::string system = systemName(name, scope);
  sem_t* semaphore = sem_open(system.c_str(), O_CREAT | O_EXCL, 0600, 0);
  if (semaphore == SEM_FAILED && errno == EEXIST) {
    sem_unlink(system.c_str());
    semaphore = sem_open(system.c_str(), O_CREAT | O_EXCL, 0600, 0);
  }
  if (semaphore == SEM_FAILED) return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(semaphore, system, true));
}

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& name, const std::string& scope) {
  const std::string system = systemName(name, scope);
  sem_t* semaphore = sem_open(system.c_str(), 0);
  if (semaphore == SEM_FAILED) return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(semaphore, system, false));
}

NamedEvent::NamedEvent(sem_t* semaphore, std::string systemName, bool owner)
    : m_semaphore(semaphore), m_systemName(std::move(systemName)), m_owner(owner) {}

NamedEvent::~NamedEvent() {
  sem_close(m_semaphore);
  if (m_owner) sem_unlink(m_systemName.c_str());
}

bool NamedEvent::set() {
  int value = 0;
  if (sem_getvalue(m_semaphore, &value) == 0 && value > 0) return true;
  return sem_post(m_semaphore) == 0;
}

bool NamedEvent::waitFor(std::chrono::milliseconds timeout) {
  timespec deadline{};
  // The monotonic clock: a change of the wall clock neither ends nor
  // stretches the wait.
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  deadline.tv_sec += time_t(ms / 1000);
  deadline.tv_nsec += long(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (sem_clockwait(m_semaphore, CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace win32
