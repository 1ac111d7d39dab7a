/*
 * Keeps denoising devices, filters and buffers as plain heap objects, and on execution copies the
 * "color" image into "output" instead of denoising it. Physical devices are looked up in the
 * current kits. A device must be committed before it yields a filter; the filter then gathers
 * named settings and images until it is executed. Each execution leaves a snapshot of the filter's
 * state, which lastOidnFilter() hands out. The snapshot and the queue of errors raised without a
 * device are shared by the process and guarded by one mutex.
 */
#include "vendor/oidn.h"

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "kit_state.h"
#include "vendor/oidn_testing.h"

// Only the size is kept. The imported handle is neither opened nor stored, so there is no memory
// behind a buffer to copy from.
struct OIDNBufferImpl {
  size_t size = 0;
};

struct OIDNDeviceImpl {
  OIDNErrorFunction errorFunction = nullptr;
  void* userPtr = nullptr;
  // Oldest first: fail() appends and oidnGetDeviceError() takes from the front, one error for each
  // call.
  std::deque<std::pair<OIDNError, std::string>> errors;
  bool committed = false;

  // The callback runs before the error is queued and without the library mutex, so it may call
  // oidnGetDeviceError() without deadlock but will not find this error there yet. The text pointer
  // is good only during the callback.
  void fail(OIDNError code, const std::string& message) {
    if (errorFunction) errorFunction(userPtr, code, message.c_str());
    errors.emplace_back(code, message);
  }
};

struct OIDNFilterImpl {
  // Not owned: releasing the filter leaves the device alive.
  OIDNDevice device;
  vendor::OidnFilterState state;
};

namespace vendor {
namespace {

// Not recursive, so code holding it must not call lastOidnFilter() or oidnGetDeviceError().
std::mutex& libraryMutex() {
  static std::mutex m;
  return m;
}

// Errors raised without a device (an unknown physical id, for example).
std::deque<std::pair<OIDNError, std::string>>& processErrors() {
  // Callers hold libraryMutex() for as long as they use the returned reference.
  static std::deque<std::pair<OIDNError, std::string>> errors;
  return errors;
}

OidnFilterState& lastFilter() {
  static OidnFilterState state;
  return state;
}

// Leaves `out` untouched when it returns false. The negative test comes before the cast, because
// -1 as size_t would be a huge index.
bool physicalDevice(int id, OidnPhysicalDevice& out) {
  const auto devices = currentKits().oidn.devices;
  if (id < 0 || id >= static_cast<int>(devices.size())) return false;
  out = devices[static_cast<size_t>(id)];
  return true;
}

// The bytes of one pixel's three half channels as a copy moves them.
constexpr size_t kHalf3Bytes = 6;

// Goes pixel by pixel because the two images may have different strides. With a row stride of 32
// and a pixel stride of 8, pixel (1, 2) starts at 2 * 32 + 1 * 8 = 72.
void copyColourToOutput(const OidnFilterState& s) {
  const auto colour = s.images.find("color");
  const auto output = s.images.find("output");
  if (colour == s.images.end() || output == s.images.end()) return;
  const OidnImage& in = colour->second;
  const OidnImage& out = output->second;
  // Images set from an OIDNBuffer have a null host pointer, so executing with them counts as a run
  // but copies nothing.
  if (!in.host || !out.host || in.width != out.width || in.height != out.height) return;
  for (size_t y = 0; y < in.height; ++y) {
    for (size_t x = 0; x < in.width; ++x) {
      // The byte offset is already part of `host` and must not be added again. With an 8-byte
      // pixel stride, the last two bytes of each output pixel keep their old contents.
      std::memcpy(static_cast<char*>(out.host) + y * out.rowStride + x * out.pixelStride,
                  static_cast<const char*>(in.host) + y * in.rowStride + x * in.pixelStride, kHalf3Bytes);
    }
  }
}

}  // namespace

OidnFilterState lastOidnFilter() {
  std::lock_guard lock(libraryMutex());
  return lastFilter();
}

}  // namespace vendor

int oidnGetNumPhysicalDevices() { return static_cast<int>(vendor::currentKits().oidn.devices.size()); }

int oidnGetPhysicalDeviceInt(int id, const char* name) {
  vendor::OidnPhysicalDevice d;
  if (!vendor::physicalDevice(id, d) || std::strcmp(name, "type") != 0) return 0;
  return d.type;
}

const char* oidnGetPhysicalDeviceString(int id, const char* name) {
  // The text lives as long as the library, as the library's own does.
  static thread_local std::string text;
  vendor::OidnPhysicalDevice d;
  if (!vendor::physicalDevice(id, d) || std::strcmp(name, "name") != 0) return nullptr;
  // The per-thread string outlives the local `d`; the next successful call on this thread replaces
  // the text.
  text = d.name;
  return text.c_str();
}

const void* oidnGetPhysicalDeviceData(int id, const char* name, size_t* byteSize) {
  static thread_local std::array<char, 8> luid;
  vendor::OidnPhysicalDevice d;
  if (!vendor::physicalDevice(id, d) || std::strcmp(name, "luid") != 0) return nullptr;
  // The low part fills bytes 0 to 3 and the high part bytes 4 to 7, copied separately so that the
  // layout does not depend on the struct.
  std::memcpy(luid.data(), &d.luid.LowPart, 4);
  std::memcpy(luid.data() + 4, &d.luid.HighPart, 4);
  if (byteSize) *byteSize = luid.size();
  return luid.data();
}

OIDNDevice oidnNewDevice(OIDNDeviceType type) {
  if (type == OIDN_DEVICE_TYPE_CPU) return new OIDNDeviceImpl;
  std::lock_guard lock(vendor::libraryMutex());
  // With no device to carry the error, it goes to the process queue, which is read by passing a
  // null device to oidnGetDeviceError().
  vendor::processErrors().emplace_back(OIDN_ERROR_UNSUPPORTED_HARDWARE, "unsupported device type");
  return nullptr;
}

OIDNDevice oidnNewDeviceByID(int id) {
  vendor::OidnPhysicalDevice d;
  if (vendor::physicalDevice(id, d)) return new OIDNDeviceImpl;
  std::lock_guard lock(vendor::libraryMutex());
  vendor::processErrors().emplace_back(OIDN_ERROR_INVALID_ARGUMENT, "invalid physical device ID");
  return nullptr;
}

void oidnSetDeviceErrorFunction(OIDNDevice device, OIDNErrorFunction function, void* userPtr) {
  if (!device) return;
  device->errorFunction = function;
  device->userPtr = userPtr;
}

OIDNError oidnGetDeviceError(OIDNDevice device, const char** outMessage) {
  static thread_local std::string message;
  std::lock_guard lock(vendor::libraryMutex());
  auto& errors = device ? device->errors : vendor::processErrors();
  if (errors.empty()) {
    if (outMessage) *outMessage = nullptr;
    return OIDN_ERROR_NONE;
  }
  const OIDNError code = errors.front().first;
  // Moved out before the pop destroys the entry, so the returned pointer stays valid until this
  // thread fetches another error.
  message = std::move(errors.front().second);
  errors.pop_front();
  if (outMessage) *outMessage = message.c_str();
  return code;
}

void oidnCommitDevice(OIDNDevice device) {
  if (device) device->committed = true;
}

void oidnReleaseDevice(OIDNDevice device) { delete device; }

OIDNFilter oidnNewFilter(OIDNDevice device, const char* type) {
  if (!device) return nullptr;
  // Checked before the type, so an uncommitted device reports the invalid operation even when the
  // type is unknown too.
  if (!device->committed) {
    device->fail(OIDN_ERROR_INVALID_OPERATION, "the device is not committed");
    return nullptr;
  }
  if (std::strcmp(type, "RT") != 0) {
    device->fail(OIDN_ERROR_INVALID_ARGUMENT, std::string("unknown filter type: ") + type);
    return nullptr;
  }
  return new OIDNFilterImpl{device, {}};
}

void oidnSetFilterBool(OIDNFilter filter, const char* name, bool value) {
  if (filter) filter->state.bools[name] = value;
}

void oidnSetFilterInt(OIDNFilter filter, const char* name, int value) {
  if (filter) filter->state.ints[name] = value;
}

void oidnSetFilterImage(OIDNFilter filter, const char* name, OIDNBuffer buffer, OIDNFormat format, size_t width,
                        size_t height, size_t byteOffset, size_t pixelByteStride, size_t rowByteStride) {
  if (!filter) return;
  // A row stride of zero means tightly packed rows: 1920 pixels of 8 bytes give 15360.
  filter->state.images[name] = {buffer, nullptr, format, width, height, byteOffset, pixelByteStride,
                                rowByteStride ? rowByteStride : width * pixelByteStride};
}

void oidnSetSharedFilterImage(OIDNFilter filter, const char* name, void* devicePtr, OIDNFormat format, size_t width,
                              size_t height, size_t byteOffset, size_t pixelByteStride, size_t rowByteStride) {
  if (!filter) return;
  filter->state.images[name] = {nullptr,
                                static_cast<char*>(devicePtr) + byteOffset,
                                format,
                                width,
                                height,
                                byteOffset,
                                pixelByteStride,
                                rowByteStride ? rowByteStride : width * pixelByteStride};
}

void oidnUnsetFilterImage(OIDNFilter filter, const char* name) {
  if (filter) filter->state.images.erase(name);
}

void oidnCommitFilter(OIDNFilter filter) {
  if (filter) ++filter->state.commits;
}

void oidnExecuteFilter(OIDNFilter filter) {
  if (!filter) return;
  ++filter->state.executions;
  vendor::copyColourToOutput(filter->state);
  // Taken after the copy, so the lock covers only the snapshot, which already counts this run.
  std::lock_guard lock(vendor::libraryMutex());
  vendor::lastFilter() = filter->state;
}

// The work is finished before this returns.
void oidnExecuteFilterAsync(OIDNFilter filter) { oidnExecuteFilter(filter); }

void oidnReleaseFilter(OIDNFilter filter) { delete filter; }

OIDNBuffer oidnNewSharedBufferFromWin32Handle(OIDNDevice device, OIDNExternalMemoryTypeFlag type, void* handle,
                                              const void*, size_t byteSize) {
  if (!device) return nullptr;
  if (type != OIDN_EXTERNAL_MEMORY_TYPE_FLAG_OPAQUE_WIN32 || !handle) {
    device->fail(OIDN_ERROR_INVALID_ARGUMENT, "invalid external memory handle");
    return nullptr;
  }
  return new OIDNBufferImpl{byteSize};
}

void oidnReleaseBuffer(OIDNBuffer buffer) { delete buffer; }
