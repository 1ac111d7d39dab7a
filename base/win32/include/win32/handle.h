#pragma once
// Kernel handles: a process-wide table from handle values to the objects they
// name, the event objects created through it and the waits on them. Handle
// values are never reused, so a closed handle stays invalid for good.

#include <memory>

#include "win32/event.h"
#include "win32/types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD GENERIC_ALL = 0x10000000;

namespace win32 {

// Anything a handle may name.
class HandleObject {
 public:
  virtual ~HandleObject() = default;
};

// The object behind an event handle.
class EventObject final : public HandleObject {
 public:
  EventObject(Event::Reset reset, bool signalled) : event(reset, signalled) {}
  Event event;
};

// Registers `object` under a new handle.
HANDLE openHandle(std::shared_ptr<HandleObject> object);
// The object named by `handle`; empty for a closed or unknown handle.
std::shared_ptr<HandleObject> handleObject(HANDLE handle);

template <class T>
std::shared_ptr<T> handleObjectAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(handleObject(handle));
}

}  // namespace win32

// Events live only inside the process: a named event is refused (null), so no
// other process can open or signal it.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
// The wide form, as Windows code built for Unicode names it.
inline HANDLE CreateEvent(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return CreateEventW(attributes, manualReset, initialState, name);
}
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (not an event handle).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits for any one (WAIT_OBJECT_0 + its index) or, with `waitAll`, for all
// of the events.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
