#pragma once
// Open Image Denoise, the calls the denoiser makes, under the library's
// names. The stand-in offers the physical devices the kit lists (none by
// default, what a machine without a supported GPU gets) and an "RT" filter
// that only records its settings and copies "color" into "output": it is no
// denoiser.

#include <cstddef>
#include <cstdint>

using OIDNDevice = struct OIDNDeviceImpl*;
using OIDNFilter = struct OIDNFilterImpl*;
using OIDNBuffer = struct OIDNBufferImpl*;

enum OIDNDeviceType : int {
  OIDN_DEVICE_TYPE_DEFAULT = 0,
  OIDN_DEVICE_TYPE_CPU = 1,
  OIDN_DEVICE_TYPE_SYCL = 2,
  OIDN_DEVICE_TYPE_CUDA = 3,
  OIDN_DEVICE_TYPE_HIP = 4,
};

enum OIDNError : int {
  OIDN_ERROR_NONE = 0,
  OIDN_ERROR_UNKNOWN = 1,
  OIDN_ERROR_INVALID_ARGUMENT = 2,
  OIDN_ERROR_INVALID_OPERATION = 3,
  OIDN_ERROR_OUT_OF_MEMORY = 4,
  OIDN_ERROR_UNSUPPORTED_HARDWARE = 5,
  OIDN_ERROR_CANCELLED = 6,
};

enum OIDNFormat : int {
  OIDN_FORMAT_UNDEFINED = 0,
  OIDN_FORMAT_FLOAT3 = 3,
  OIDN_FORMAT_HALF3 = 259,
};

enum OIDNExternalMemoryTypeFlag : int {
  OIDN_EXTERNAL_MEMORY_TYPE_FLAG_OPAQUE_WIN32 = 4,
};

using OIDNErrorFunction = void (*)(void* userPtr, OIDNError code, const char* message);

int oidnGetNumPhysicalDevices();
int oidnGetPhysicalDeviceInt(int physicalDeviceID, const char* name);
const char* oidnGetPhysicalDeviceString(int physicalDeviceID, const char* name);
// "luid": the eight LUID bytes (low part, then high part).
const void* oidnGetPhysicalDeviceData(int physicalDeviceID, const char* name, size_t* byteSize);

OIDNDevice oidnNewDevice(OIDNDeviceType type);
OIDNDevice oidnNewDeviceByID(int physicalDeviceID);
void oidnSetDeviceErrorFunction(OIDNDevice device, OIDNErrorFunction function, void* userPtr);
// The oldest pending error of the device (of the process for a null device),
// cleared by reading it.
OIDNError oidnGetDeviceError(OIDNDevice device, const char** outMessage);
void oidnCommitDevice(OIDNDevice device);
void oidnReleaseDevice(OIDNDevice device);

OIDNFilter oidnNewFilter(OIDNDevice device, const char* type);
void oidnSetFilterBool(OIDNFilter filter, const char* name, bool value);
void oidnSetFilterInt(OIDNFilter filter, const char* name, int value);
void oidnSetFilterImage(OIDNFilter filter, const char* name, OIDNBuffer buffer, OIDNFormat format, size_t width,
                        size_t height, size_t byteOffset, size_t pixelByteStride, size_t rowByteStride);
void oidnSetSharedFilterImage(OIDNFilter filter, const char* name, void* devicePtr, OIDNFormat format, size_t width,
                              size_t height, size_t byteOffset, size_t pixelByteStride, size_t rowByteStride);
void oidnUnsetFilterImage(OIDNFilter filter, const char* name);
void oidnCommitFilter(OIDNFilter filter);
void oidnExecuteFilter(OIDNFilter filter);
void oidnExecuteFilterAsync(OIDNFilter filter);
void oidnReleaseFilter(OIDNFilter filter);

OIDNBuffer oidnNewSharedBufferFromWin32Handle(OIDNDevice device, OIDNExternalMemoryTypeFlag type, void* handle,
                                              const void* name, size_t byteSize);
void oidnReleaseBuffer(OIDNBuffer buffer);
