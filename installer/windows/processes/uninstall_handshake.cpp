#include "processes/uninstall_handshake.h"

#include <cstring>
#include <memory>

#include "processes/process.h"
#include "win32/named_event.h"

using KUtils::ErrorCode;

ErrorCode runOwnUninstaller(const std::string& uninstallString, const HandshakeTimeouts& timeouts,
                            const std::string& scope) {
  static constexpr const char* kWhere = "Wini::unInstallApplication";
  const std::unique_ptr<win32::NamedEvent> started = win32::NamedEvent::create(kUninstallerStartEvent, scope);
  const std::unique_ptr<win32::NamedEvent> ended = win32::NamedEvent::create(kUninstallerEndEvent, scope);
  if (!started || !ended) return ErrorCode(kWhere, -1, "Failed creating the uninstaller events");
  KUtils::Process process;
  if (ErrorCode error = process.create(uninstallString.c_str(), true, {}, nullptr, nullptr)) {
    const int32_t code = error.getErrorCode(0);
    return ErrorCode(kWhere, code, "CreateProcess failed: %s", code > 0 ? std::strerror(code) : "<unknown>");
  }
  // Only the events decide the wait, not the process.
  if (started->waitFor(timeouts.start)) ended->waitFor(timeouts.end);
  process.wait(0);
  return {};
}

bool signalUninstallerEvent(const char* name, const std::string& scope) {
  if (name == nullptr) return false;
  const std::unique_ptr<win32::NamedEvent> event = win32::NamedEvent::open(name, scope);
  return event && event->set();
}
