#include "win32/handle.h"

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace win32 {
namespace {

// Handles are process-wide on Windows, so their table is too.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects;
  std::uintptr_t next = 4;
};

HandleTable& table() {
  static HandleTable instance;
  return instance;
}

std::shared_ptr<EventObject> eventOf(HANDLE handle) { return handleObjectAs<EventObject>(handle); }

}  // namespace

HANDLE openHandle(std::shared_ptr<HandleObject> object) {
  if (!object) return nullptr;
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const std::uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> handleObject(HANDLE handle) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace win32

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name != nullptr) return nullptr;
  return win32::openHandle(std::make_shared<win32::EventObject>(
      manualReset ? win32::Event::Reset::Manual : win32::Event::Reset::Auto, initialState != FALSE));
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name != nullptr) return nullptr;
  return CreateEventW(attributes, manualReset, initialState, nullptr);
}

BOOL SetEvent(HANDLE event) {
  const auto object = win32::eventOf(event);
  if (!object) return FALSE;
  object->event.set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  const auto object = win32::eventOf(event);
  if (!object) return FALSE;
  object->event.reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::shared_ptr<win32::EventObject>> events;
  for (DWORD i = 0; i < count; ++i) {
    events.push_back(win32::eventOf(handles[i]));
    if (!events.back()) return WAIT_FAILED;
  }
  if (events.empty()) return WAIT_FAILED;
  const bool forever = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  const auto remaining = [&] {
    if (forever) return std::chrono::milliseconds(1);
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };

  if (count == 1 || waitAll) {
    // One event after the other; each wait consumes its own signal.
    for (const auto& e : events) {
      if (forever) {
        e->event.wait();
      } else if (!e->event.waitFor(remaining())) {
        return WAIT_TIMEOUT;
      }
    }
    return WAIT_OBJECT_0;
  }
  // Any of several: look at each in turn, pausing briefly on the first so the
  // loop does not spin.
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      if (events[i]->event.waitFor(std::chrono::milliseconds(0))) return WAIT_OBJECT_0 + i;
    }
    const auto left = remaining();
    if (!forever && left.count() == 0) return WAIT_TIMEOUT;
    if (events[0]->event.waitFor(std::min(left, std::chrono::milliseconds(1)))) return WAIT_OBJECT_0;
  }
}

BOOL CloseHandle(HANDLE handle) {
  auto& t = win32::table();
  std::shared_ptr<win32::HandleObject> closed;  // destroyed outside the lock
  std::lock_guard lock(t.mutex);
  const auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return FALSE;
  closed = std::move(it->second);
  t.objects.erase(it);
  return TRUE;
}
