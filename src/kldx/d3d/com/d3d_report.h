#pragma once
// Reports of failed Direct3D calls: the renderer's exception, the standard
// error report with its optional box, and the device-removed extended data
// (DRED) dump.
#include <cstdint>
#include <stdexcept>

#include "gpu/d3d12.h"

namespace kldx {

// A failed Direct3D call, "HRESULT of 0x%08X".
class HrException : public std::runtime_error {
 public:
  explicit HrException(HRESULT hr);
  uint32_t result() const { return hr_; }

 private:
  uint32_t hr_;
};

// Set in console mode before the render hub exists: no error boxes.
extern bool suppressErrorBoxes;
// The device the DRED dump uses when none is passed (not reference counted).
extern ID3D12Device* defaultDevice;

// Logs "ERROR: <system text> (0x<hr>)" with `where` and `line`, dumps DRED
// data for a removed device and, unless suppressed, shows the error box.
// Never throws.
void reportD3DError(HRESULT hr, const char* where, int line);

// Logs the removed device's page fault and breadcrumbs (`device` null: the
// default device). Silent when DRED is not available.
void logDREDReport(ID3D12Device* device);
void logDREDBreadcrumbs(const D3D12_AUTO_BREADCRUMB_NODE1* head);
struct LogSink;
void logDREDAllocations(const LogSink* sink, const D3D12_DRED_ALLOCATION_NODE1* head);

// The narrow name, else the wide name as UTF-8, else "".
struct DredName {
  char text[512];
};
DredName dredObjectName(const char* narrowName, const wchar_t* wideName);

}  // namespace kldx
