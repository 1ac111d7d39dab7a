#pragma once
// The handshake between an installer that removes an installed product of
// its maker and the product's uninstaller: the installer creates two named
// events and starts the uninstall command; the uninstaller signals the
// first when it begins and the second when it has finished. The installer
// goes on after a time-out when a signal does not come.

#include <chrono>
#include <string>

#include "kutils/errors/error_code.h"

inline constexpr const char* kUninstallerStartEvent = "KeloUninstallerStart";
inline constexpr const char* kUninstallerEndEvent = "KeloUninstallerEnd";

struct HandshakeTimeouts {
  std::chrono::milliseconds start{60000};
  std::chrono::milliseconds end{300000};  // only after the start signal came
};

// Starts `uninstallString` (split by the Windows command-line rules, no
// shell) and waits for the two signals of the events in `scope`. An error
// only when the uninstaller cannot be started or the events cannot be made.
KUtils::ErrorCode runOwnUninstaller(const std::string& uninstallString, const HandshakeTimeouts& timeouts,
                                    const std::string& scope);
// The uninstaller's side: signals the event `name`; false when no
// installer waits for it.
bool signalUninstallerEvent(const char* name, const std::string& scope);
