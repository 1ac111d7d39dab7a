/*
 * Turns failed Direct3D results into text for exceptions, the log and a message box, and dumps
 * what was recorded about a removed device. reportD3DError handles a failed call; when the device
 * was removed it goes on to logDREDReport, which queries the extended data and hands the page
 * fault's allocation lists and the breadcrumb list to their own loggers. The two entry points
 * depend on two globals, the box switch and the fallback device, which are read without a lock.
 */
#include "d3d_report.h"

#include <cstdio>
#include <cstring>

#include "kldx/render_log.h"
#include "wide_text.h"
#include "win32/message_text.h"

namespace kldx {

namespace {
// An array inside a struct can be returned by value, so the text needs no heap; runtime_error
// copies it before the temporary dies.
struct HrText {
  char text[64];
};
HrText hrText(HRESULT hr) {
  HrText out;
  std::snprintf(out.text, sizeof out.text, "HRESULT of 0x%08X", static_cast<unsigned>(hr));
  return out;
}
}  // namespace

HrException::HrException(HRESULT hr) : std::runtime_error(hrText(hr).text), hr_(static_cast<uint32_t>(hr)) {}

bool suppressErrorBoxes = false;
ID3D12Device* defaultDevice = nullptr;

void reportD3DError(HRESULT hr, const char* where, int line) {
  char message[512] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message,
                                sizeof message, nullptr);
  if (length == 0) message[0] = '\0';
  // System messages end in a line break, which would split the report: for "Fail.\r\n" the length
  // is 7 and the NUL goes to index 5.
  if (length > 1 && message[length - 2] == '\r' && message[length - 1] == '\n') message[length - 2] = '\0';

  char report[1024];
  std::snprintf(report, sizeof report,
                "ERROR: %s (0x%X)\n\nat %s:%d\n\nThis is either a bug or the system ran out of resources.", message,
                static_cast<unsigned>(hr), where, line);
  // Logged before the box, which blocks this thread until it is dismissed.
  logError("%s", report);
  if (hr == DXGI_ERROR_DEVICE_REMOVED) logDREDReport(nullptr);
  if (!suppressErrorBoxes) MessageBoxA(nullptr, report, "Direct3D ERROR", MB_OK);
}

DredName dredObjectName(const char* narrowName, const wchar_t* wideName) {
  // Zeroed, so two null names give an empty text.
  DredName out{};
  if (narrowName) {
    std::snprintf(out.text, sizeof out.text, "%s", narrowName);
  } else if (wideName) {
    std::snprintf(out.text, sizeof out.text, "%s", utf8FromWide(wideName).c_str());
  }
  return out;
}

void logDREDAllocations(const LogSink* sink, const D3D12_DRED_ALLOCATION_NODE1* head) {
  for (const auto* node = head; node; node = node->pNext) {
    LogSink::logInfo(sink, "  '%s', type %d, pObject=%p", dredObjectName(node->ObjectNameA, node->ObjectNameW).text,
                     static_cast<int>(node->AllocationType), static_cast<const void*>(node->pObject));
  }
}

void logDREDBreadcrumbs(const D3D12_AUTO_BREADCRUMB_NODE1* head) {
  logError("DRED breadcrumbs:");
  for (const auto* node = head; node; node = node->pNext) {
    const DredName list = dredObjectName(node->pCommandListDebugNameA, node->pCommandListDebugNameW);
    const DredName queue = dredObjectName(node->pCommandQueueDebugNameA, node->pCommandQueueDebugNameW);
    logInfo("  list='%s', queue='%s', bcCount=%u", list.text, queue.text, node->BreadcrumbCount);
    // The value counts finished operations: with 5 recorded and a value of 3, operations 0 to 2
    // are completed, 3 and 4 are not. A null pointer counts as none finished.
    const UINT completed = node->pLastBreadcrumbValue ? *node->pLastBreadcrumbValue : 0;
    for (UINT i = 0; i < node->BreadcrumbCount; ++i) {
      logInfo("    BC Op=%d %s", static_cast<int>(node->pCommandHistory[i]),
              i < completed ? "completed" : "NOT COMPLETED");
    }
  }
}

void logDREDReport(ID3D12Device* device) {
  ID3D12Device* target = device ? device : defaultDevice;
  if (!target) return;
  ComPtr<ID3D12DeviceRemovedExtendedData1> dred;
  if (FAILED(target->QueryInterface(dred.put()))) return;
  // Zeroed because the results of the two getters are not checked: an output left unfilled reads
  // as no fault or no breadcrumbs, and if both are empty the warning below is logged.
  D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1 breadcrumbs{};
  D3D12_DRED_PAGE_FAULT_OUTPUT1 pageFault{};
  dred->GetAutoBreadcrumbsOutput1(&breadcrumbs);
  dred->GetPageFaultAllocationOutput1(&pageFault);
  if (pageFault.PageFaultVA != 0) {
    logError("Page fault at GPU VA %p", reinterpret_cast<void*>(static_cast<uintptr_t>(pageFault.PageFaultVA)));
    logInfo("Existing nodes:");
    logDREDAllocations(&globalLogSink, pageFault.pHeadExistingAllocationNode);
    logInfo("Recently freed nodes:");
    logDREDAllocations(&globalLogSink, pageFault.pHeadRecentFreedAllocationNode);
    logInfo("---------------------");
  }
  if (breadcrumbs.pHeadAutoBreadcrumbNode) logDREDBreadcrumbs(breadcrumbs.pHeadAutoBreadcrumbNode);
  if (pageFault.PageFaultVA == 0 && !breadcrumbs.pHeadAutoBreadcrumbNode) {
    logWarning("DRED did not log any information");
  }
}

}  // namespace kldx
