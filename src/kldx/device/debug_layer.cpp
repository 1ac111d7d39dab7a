/*
 * Switches on Direct3D 12 diagnostics and passes the device's messages to the renderer log.
 * enableDebugLayer() works on the process and has to run before a device is created, while
 * setUpDebugMessages() and logDeviceErrors() each register a callback on an existing device. The
 * first of these two needs the debug layer and also logs warnings; the second does without the
 * layer and logs just errors and corruption.
 */
#include "kldx/device/debug_layer.h"

#include <array>

#include "kldx/device/app_renderer.h"
#include "kldx/render_log.h"
#include "kutils/system/environment.h"
#include "win32/message_text.h"

bool debugLayerForced() { return KUtils::envSwitchOn("KLDX_FORCE_DEBUG_LAYER"); }

// Enabling the layer while a device exists makes the runtime remove that device, so this has to
// come ahead of device creation.
void enableDebugLayer() {
  ComPtr<ID3D12Debug> debug;
  if (SUCCEEDED(D3D12GetDebugInterface(IID_PPV_ARGS(debug.put())))) debug->EnableDebugLayer();
  ComPtr<ID3D12Debug5> debug5;
  if (SUCCEEDED(D3D12GetDebugInterface(IID_PPV_ARGS(debug5.put())))) debug5->SetEnableAutoName(TRUE);
  // DRED has its own switch, but it is read only here, so it has no effect unless this function is
  // called. Its settings too apply only to devices created afterwards.
  if (!KUtils::envSwitchOn("KLDX_FORCE_DRED")) return;
  ComPtr<ID3D12DeviceRemovedExtendedDataSettings1> dred;
  if (FAILED(D3D12GetDebugInterface(IID_PPV_ARGS(dred.put())))) {
    kldx::logWarning("DRED failed to register");
    return;
  }
  dred->SetAutoBreadcrumbsEnablement(D3D12_DRED_ENABLEMENT_FORCED_ON);
  dred->SetPageFaultEnablement(D3D12_DRED_ENABLEMENT_FORCED_ON);
}

void setUpDebugMessages(ID3D12Device* device) {
  ComPtr<ID3D12InfoQueue> queue;
  // The queue interface comes with the debug layer; without it the message box holds up the
  // calling thread until it is dismissed.
  if (FAILED(device->QueryInterface(IID_PPV_ARGS(queue.put())))) {
    MessageBoxA(nullptr, "ID3D12InfoQueue is not available", "[DEBUG BUILD] ID3D12InfoQueue Error", MB_ICONWARNING);
    return;
  }
  std::array<D3D12_MESSAGE_SEVERITY, 2> severities{D3D12_MESSAGE_SEVERITY_INFO, D3D12_MESSAGE_SEVERITY_MESSAGE};
  std::array<D3D12_MESSAGE_ID, 5> ids{D3D12_MESSAGE_ID(930), D3D12_MESSAGE_ID(931), D3D12_MESSAGE_ID(1196),
                                      D3D12_MESSAGE_ID(916), D3D12_MESSAGE_ID(552)};
  // The filter only points at the two local arrays, so they must live until
  // AddStorageFilterEntries() returns.
  D3D12_INFO_QUEUE_FILTER filter{};
  filter.DenyList.NumSeverities = severities.size();
  filter.DenyList.pSeverityList = severities.data();
  filter.DenyList.NumIDs = ids.size();
  filter.DenyList.pIDList = ids.data();
  queue->AddStorageFilterEntries(&filter);
  // A break stops in the debugger at the faulty call; with no debugger attached the exception
  // normally ends the process.
  queue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_ERROR, TRUE);
  queue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_CORRUPTION, TRUE);
  ComPtr<ID3D12InfoQueue1> queue1;
  DWORD cookie = 0;
  if (FAILED(device->QueryInterface(IID_PPV_ARGS(queue1.put())))) {
    kldx::logDev("ID3D12InfoQueue1 is not available, no log callback registered.");
    return;
  }
  // With no flags set, the callback honours the storage filter above, so denied messages do not
  // reach the log either. The cookie is dropped, so the callback stays registered for the life of
  // the device.
  queue1->RegisterMessageCallback(dxDebugLayerMessageCallback, D3D12_MESSAGE_CALLBACK_FLAG_NONE, nullptr, &cookie);
}

namespace {

void deviceErrorCallback(D3D12_MESSAGE_CATEGORY, D3D12_MESSAGE_SEVERITY severity, D3D12_MESSAGE_ID id,
                         const char* description, void*) {
  // Warnings and lower severities are dropped here, since no storage filter is set on this path.
  if (severity != D3D12_MESSAGE_SEVERITY_CORRUPTION && severity != D3D12_MESSAGE_SEVERITY_ERROR) return;
  try {
    kldx::logError("Device error #%d: %s", static_cast<int>(id), description ? description : "");
  } catch (...) {
    // The device reports from its own threads, often out of memory; a line
    // that cannot be written must not end the report.
  }
}

}  // namespace

void logDeviceErrors(ID3D12Device* device) {
  ComPtr<ID3D12InfoQueue1> queue;
  if (FAILED(device->QueryInterface(IID_PPV_ARGS(queue.put())))) return;
  DWORD cookie = 0;
  queue->RegisterMessageCallback(deviceErrorCallback, D3D12_MESSAGE_CALLBACK_FLAG_NONE, nullptr, &cookie);
}

void dxDebugLayerMessageCallback(D3D12_MESSAGE_CATEGORY, D3D12_MESSAGE_SEVERITY severity, D3D12_MESSAGE_ID id,
                                 const char* description, void*) {
  const char* text = description ? description : "";
  switch (severity) {
    case D3D12_MESSAGE_SEVERITY_CORRUPTION:
    case D3D12_MESSAGE_SEVERITY_ERROR:
      kldx::logError("DX debug layer ERROR #%d: %s", static_cast<int>(id), text);
      break;
    case D3D12_MESSAGE_SEVERITY_WARNING:
      kldx::logWarning("DX debug layer Warning #%d: %s", static_cast<int>(id), text);
      break;
    // Info and plain messages are ignored here as well, so they stay out of the log even without
    // the storage filter.
    default:
      break;
  }
}
