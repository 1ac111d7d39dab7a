/*
 * Declares the versioned records, status codes and call signatures through which a caller drives a
 * video encoder session. Opening a session yields an untyped encoder pointer, which is the first
 * argument of the later calls. A picture's input passes from registration to mapping to
 * submission, while its output buffer is created, named in the submission, then locked for reading
 * and unlocked. The records have no default member values, so a caller has to clear each one and
 * set its version before use.
 */
#pragma once
// The hardware video encoder's interface, the part of it the capture uses,
// under the kit's own names. The module "nvEncodeAPI64.dll" exports the two
// entry points; the function list holds the rest. Our encoder encodes with
// the system's software codecs (H.264, AV1) on a worker thread, one output
// per picture, and signals the picture's completion event when it is done.

#include <cstdint>

#include "vendor/nvenc_guid.h"
#include "win32/types.h"

// Zero is success, so a status used as a condition is true on failure. The numbers are part of the
// interface and jump from 20 to 23, so keep them explicit.
enum NVENCSTATUS : int {
  NV_ENC_SUCCESS = 0,
  NV_ENC_ERR_NO_ENCODE_DEVICE = 1,
  NV_ENC_ERR_UNSUPPORTED_DEVICE = 2,
  NV_ENC_ERR_INVALID_ENCODERDEVICE = 3,
  NV_ENC_ERR_INVALID_DEVICE = 4,
  NV_ENC_ERR_DEVICE_NOT_EXIST = 5,
  NV_ENC_ERR_INVALID_PTR = 6,
  NV_ENC_ERR_INVALID_EVENT = 7,
  NV_ENC_ERR_INVALID_PARAM = 8,
  NV_ENC_ERR_INVALID_CALL = 9,
  NV_ENC_ERR_OUT_OF_MEMORY = 10,
  NV_ENC_ERR_ENCODER_NOT_INITIALIZED = 11,
  NV_ENC_ERR_UNSUPPORTED_PARAM = 12,
  NV_ENC_ERR_LOCK_BUSY = 13,
  NV_ENC_ERR_NOT_ENOUGH_BUFFER = 14,
  NV_ENC_ERR_INVALID_VERSION = 15,
  NV_ENC_ERR_MAP_FAILED = 16,
  NV_ENC_ERR_NEED_MORE_INPUT = 17,
  NV_ENC_ERR_ENCODER_BUSY = 18,
  NV_ENC_ERR_EVENT_NOT_REGISTERD = 19,
  NV_ENC_ERR_GENERIC = 20,
  NV_ENC_ERR_RESOURCE_NOT_REGISTERED = 23,
  NV_ENC_ERR_RESOURCE_NOT_MAPPED = 24,
};

inline constexpr uint32_t NVENCAPI_MAJOR_VERSION = 12;
inline constexpr uint32_t NVENCAPI_MINOR_VERSION = 0;
// The major number sits in the low bits and the minor one starts at bit 24: 12.0 gives 0x0000000C,
// while 12.1 would give 0x0100000C.
inline constexpr uint32_t NVENCAPI_VERSION = NVENCAPI_MAJOR_VERSION | (NVENCAPI_MINOR_VERSION << 24);
// Adds a record's own revision at bit 16 and the marker 7 at bit 28, so revision 1 gives
// 0x7001000C. A revision above 255 or a minor version above 15 would run into the next field.
constexpr uint32_t NVENCAPI_STRUCT_VERSION(uint32_t ver) { return NVENCAPI_VERSION | (ver << 16) | (0x7u << 28); }

inline constexpr uint32_t NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER = NVENCAPI_STRUCT_VERSION(1);
inline constexpr uint32_t NV_ENC_RC_PARAMS_VER = NVENCAPI_STRUCT_VERSION(1);
// Bit 31 belongs to the stamp of some records: this one is 0xF008000C, and without the bit it
// would be 0x7008000C, a different number.
inline constexpr uint32_t NV_ENC_CONFIG_VER = NVENCAPI_STRUCT_VERSION(8) | (1u << 31);
inline constexpr uint32_t NV_ENC_PRESET_CONFIG_VER = NVENCAPI_STRUCT_VERSION(4) | (1u << 31);
inline constexpr uint32_t NV_ENC_INITIALIZE_PARAMS_VER = NVENCAPI_STRUCT_VERSION(5) | (1u << 31);
inline constexpr uint32_t NV_ENC_REGISTER_RESOURCE_VER = NVENCAPI_STRUCT_VERSION(4);
inline constexpr uint32_t NV_ENC_MAP_INPUT_RESOURCE_VER = NVENCAPI_STRUCT_VERSION(4);
inline constexpr uint32_t NV_ENC_CREATE_BITSTREAM_BUFFER_VER = NVENCAPI_STRUCT_VERSION(1);
inline constexpr uint32_t NV_ENC_EVENT_PARAMS_VER = NVENCAPI_STRUCT_VERSION(1);
inline constexpr uint32_t NV_ENC_PIC_PARAMS_VER = NVENCAPI_STRUCT_VERSION(6) | (1u << 31);
inline constexpr uint32_t NV_ENC_LOCK_BITSTREAM_VER = NVENCAPI_STRUCT_VERSION(1);
inline constexpr uint32_t NV_ENC_SEQUENCE_PARAM_PAYLOAD_VER = NVENCAPI_STRUCT_VERSION(1);
inline constexpr uint32_t NV_ENCODE_API_FUNCTION_LIST_VER = NVENCAPI_STRUCT_VERSION(2);

// The largest value gopLength can hold, so arithmetic on it wraps: adding 1 gives 0.
inline constexpr uint32_t NVENC_INFINITE_GOPLENGTH = 0xffffffff;

enum NV_ENC_DEVICE_TYPE : int { NV_ENC_DEVICE_TYPE_DIRECTX = 0, NV_ENC_DEVICE_TYPE_CUDA = 1 };
enum NV_ENC_INPUT_RESOURCE_TYPE : int { NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX = 0 };
enum NV_ENC_BUFFER_FORMAT : int { NV_ENC_BUFFER_FORMAT_UNDEFINED = 0, NV_ENC_BUFFER_FORMAT_ARGB = 0x01000000 };
enum NV_ENC_BUFFER_USAGE : int { NV_ENC_INPUT_IMAGE = 0 };
enum NV_ENC_TUNING_INFO : int {
  NV_ENC_TUNING_INFO_UNDEFINED = 0,
  NV_ENC_TUNING_INFO_HIGH_QUALITY = 1,
  NV_ENC_TUNING_INFO_LOW_LATENCY = 2,
};
enum NV_ENC_PARAMS_RC_MODE : int { NV_ENC_PARAMS_RC_CONSTQP = 0, NV_ENC_PARAMS_RC_VBR = 1, NV_ENC_PARAMS_RC_CBR = 2 };
enum NV_ENC_PIC_STRUCT : int { NV_ENC_PIC_STRUCT_FRAME = 1 };
// Zero is a P picture, so a cleared record does not read as UNKNOWN.
enum NV_ENC_PIC_TYPE : int {
  NV_ENC_PIC_TYPE_P = 0,
  NV_ENC_PIC_TYPE_B = 1,
  NV_ENC_PIC_TYPE_I = 2,
  NV_ENC_PIC_TYPE_IDR = 3,
  NV_ENC_PIC_TYPE_UNKNOWN = 0xFF,
};
// Single bits to be combined in encodePicFlags; both together are 0xA.
enum NV_ENC_PIC_FLAGS : uint32_t { NV_ENC_PIC_FLAG_FORCEIDR = 0x2, NV_ENC_PIC_FLAG_EOS = 0x8 };

using NV_ENC_INPUT_PTR = void*;
using NV_ENC_OUTPUT_PTR = void*;
using NV_ENC_REGISTERED_PTR = void*;

struct NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS {
  uint32_t version;
  NV_ENC_DEVICE_TYPE deviceType;
  void* device;
  void* reserved;
  // Takes NVENCAPI_VERSION (12), whereas the version field above takes the record stamp
  // (0x7001000C). Both are uint32_t, so the compiler does not notice a swap.
  uint32_t apiVersion;
};

struct NV_ENC_RC_PARAMS {
  uint32_t version;
  // A cleared record means CONSTQP here, so a bit-rate mode has to be set explicitly.
  NV_ENC_PARAMS_RC_MODE rateControlMode;
  uint32_t averageBitRate;
  uint32_t maxBitRate;
};

struct NV_ENC_CONFIG {
  uint32_t version;
  GUID profileGUID;
  uint32_t gopLength;
  int32_t frameIntervalP;
  NV_ENC_RC_PARAMS rcParams;
};

struct NV_ENC_PRESET_CONFIG {
  uint32_t version;
  // The nested configuration has a version field of its own, so two stamps are needed:
  // NV_ENC_PRESET_CONFIG_VER outside and NV_ENC_CONFIG_VER in here.
  NV_ENC_CONFIG presetCfg;
};

struct NV_ENC_INITIALIZE_PARAMS {
  uint32_t version;
  GUID encodeGUID;
  GUID presetGUID;
  uint32_t encodeWidth;
  uint32_t encodeHeight;
  uint32_t darWidth;
  uint32_t darHeight;
  // The rate is a fraction, which keeps broadcast rates exact: 60000 over 1001 is about 59.94
  // pictures a second. A cleared record leaves the denominator at 0.
  uint32_t frameRateNum;
  uint32_t frameRateDen;
  uint32_t enableEncodeAsync;
  uint32_t enablePTD;
  // Points to the configuration instead of holding it, so that record must stay alive at least
  // until the initialising call returns.
  NV_ENC_CONFIG* encodeConfig;
  uint32_t maxEncodeWidth;
  uint32_t maxEncodeHeight;
  NV_ENC_TUNING_INFO tuningInfo;
  NV_ENC_BUFFER_FORMAT bufferFormat;
};

struct NV_ENC_REGISTER_RESOURCE {
  uint32_t version;
  NV_ENC_INPUT_RESOURCE_TYPE resourceType;
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  uint32_t subResourceIndex;
  void* resourceToRegister;
  // Filled in by the register call. The value goes into the map record and is later needed to
  // unregister.
  NV_ENC_REGISTERED_PTR registeredResource;
  NV_ENC_BUFFER_FORMAT bufferFormat;
  NV_ENC_BUFFER_USAGE bufferUsage;
};

struct NV_ENC_MAP_INPUT_RESOURCE {
  uint32_t version;
  uint32_t subResourceIndex;
  void* inputResource;
  NV_ENC_REGISTERED_PTR registeredResource;
  // Result of mapping, and the value a picture takes as inputBuffer. Registered, mapped and output
  // pointers are all void*, so passing the wrong kind still compiles. Unmap with this one before
  // unregistering the other.
  NV_ENC_INPUT_PTR mappedResource;
  NV_ENC_BUFFER_FORMAT mappedBufferFmt;
};

struct NV_ENC_CREATE_BITSTREAM_BUFFER {
  uint32_t version;
  uint32_t size;
  uint32_t memoryHeap;
  uint32_t reserved;
  NV_ENC_OUTPUT_PTR bitstreamBuffer;
  void* bitstreamBufferPtr;
};

struct NV_ENC_EVENT_PARAMS {
  uint32_t version;
  uint32_t reserved;
  // The same event is named again in a picture's completionEvent, so it must stay open until the
  // pictures using it are finished and it has been unregistered.
  void* completionEvent;
};

struct NV_ENC_PIC_PARAMS {
  uint32_t version;
  uint32_t inputWidth;
  uint32_t inputHeight;
  uint32_t inputPitch;
  uint32_t encodePicFlags;
  uint32_t frameIdx;
  uint64_t inputTimeStamp;
  uint64_t inputDuration;
  NV_ENC_INPUT_PTR inputBuffer;
  NV_ENC_OUTPUT_PTR outputBitstream;
  void* completionEvent;
  NV_ENC_BUFFER_FORMAT bufferFmt;
  // Zero is no named value of this enum, so clearing the record is not enough; set FRAME.
  NV_ENC_PIC_STRUCT pictureStruct;
  NV_ENC_PIC_TYPE pictureType;
};

struct NV_ENC_LOCK_BITSTREAM {
  uint32_t version;
  uint32_t doNotWait;
  NV_ENC_OUTPUT_PTR outputBitstream;
  uint32_t frameIdx;
  uint32_t bitstreamSizeInBytes;
  uint64_t outputTimeStamp;
  uint64_t outputDuration;
  // Filled in by the lock, together with bitstreamSizeInBytes. The bytes are to be read or copied
  // before the unlock call, which takes outputBitstream and not this address.
  void* bitstreamBufferPtr;
  NV_ENC_PIC_TYPE pictureType;
  NV_ENC_PIC_STRUCT pictureStruct;
};

struct NV_ENC_SEQUENCE_PARAM_PAYLOAD {
  uint32_t version;
  uint32_t inBufferSize;
  uint32_t spsId;
  uint32_t ppsId;
  void* spsppsBuffer;
  // The address of a caller's variable that receives the written length, whereas inBufferSize is
  // the capacity of spsppsBuffer going in.
  uint32_t* outSPSPPSPayloadSize;
};

using PNVENCOPENENCODESESSIONEX = NVENCSTATUS (*)(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS*, void**);
using PNVENCGETENCODEPRESETCONFIGEX = NVENCSTATUS (*)(void*, GUID, GUID, NV_ENC_TUNING_INFO, NV_ENC_PRESET_CONFIG*);
using PNVENCINITIALIZEENCODER = NVENCSTATUS (*)(void*, NV_ENC_INITIALIZE_PARAMS*);
using PNVENCREGISTERRESOURCE = NVENCSTATUS (*)(void*, NV_ENC_REGISTER_RESOURCE*);
using PNVENCUNREGISTERRESOURCE = NVENCSTATUS (*)(void*, NV_ENC_REGISTERED_PTR);
using PNVENCMAPINPUTRESOURCE = NVENCSTATUS (*)(void*, NV_ENC_MAP_INPUT_RESOURCE*);
using PNVENCUNMAPINPUTRESOURCE = NVENCSTATUS (*)(void*, NV_ENC_INPUT_PTR);
using PNVENCCREATEBITSTREAMBUFFER = NVENCSTATUS (*)(void*, NV_ENC_CREATE_BITSTREAM_BUFFER*);
using PNVENCDESTROYBITSTREAMBUFFER = NVENCSTATUS (*)(void*, NV_ENC_OUTPUT_PTR);
using PNVENCREGISTERASYNCEVENT = NVENCSTATUS (*)(void*, NV_ENC_EVENT_PARAMS*);
using PNVENCUNREGISTERASYNCEVENT = NVENCSTATUS (*)(void*, NV_ENC_EVENT_PARAMS*);
using PNVENCENCODEPICTURE = NVENCSTATUS (*)(void*, NV_ENC_PIC_PARAMS*);
using PNVENCLOCKBITSTREAM = NVENCSTATUS (*)(void*, NV_ENC_LOCK_BITSTREAM*);
using PNVENCUNLOCKBITSTREAM = NVENCSTATUS (*)(void*, NV_ENC_OUTPUT_PTR);
using PNVENCGETSEQUENCEPARAMS = NVENCSTATUS (*)(void*, NV_ENC_SEQUENCE_PARAM_PAYLOAD*);
using PNVENCDESTROYENCODER = NVENCSTATUS (*)(void*);
using PNVENCGETLASTERROR = const char* (*)(void*);

// The caller owns this table and passes it to the create-instance export to be filled. Entries are
// found by position, so their order and signatures must match on both sides; reordering them would
// send a call to the wrong function.
struct NV_ENCODE_API_FUNCTION_LIST {
  uint32_t version;
  uint32_t reserved;
  PNVENCOPENENCODESESSIONEX nvEncOpenEncodeSessionEx;
  PNVENCGETENCODEPRESETCONFIGEX nvEncGetEncodePresetConfigEx;
  PNVENCINITIALIZEENCODER nvEncInitializeEncoder;
  PNVENCREGISTERRESOURCE nvEncRegisterResource;
  PNVENCUNREGISTERRESOURCE nvEncUnregisterResource;
  PNVENCMAPINPUTRESOURCE nvEncMapInputResource;
  PNVENCUNMAPINPUTRESOURCE nvEncUnmapInputResource;
  PNVENCCREATEBITSTREAMBUFFER nvEncCreateBitstreamBuffer;
  PNVENCDESTROYBITSTREAMBUFFER nvEncDestroyBitstreamBuffer;
  PNVENCREGISTERASYNCEVENT nvEncRegisterAsyncEvent;
  PNVENCUNREGISTERASYNCEVENT nvEncUnregisterAsyncEvent;
  PNVENCENCODEPICTURE nvEncEncodePicture;
  PNVENCLOCKBITSTREAM nvEncLockBitstream;
  PNVENCUNLOCKBITSTREAM nvEncUnlockBitstream;
  PNVENCGETSEQUENCEPARAMS nvEncGetSequenceParams;
  PNVENCDESTROYENCODER nvEncDestroyEncoder;
  PNVENCGETLASTERROR nvEncGetLastErrorString;
};

// The module's two exports.
using PNVENCODEAPIGETMAXSUPPORTEDVERSION = NVENCSTATUS (*)(uint32_t* version);
using PNVENCODEAPICREATEINSTANCE = NVENCSTATUS (*)(NV_ENCODE_API_FUNCTION_LIST* functionList);

// A bare name, since the module lookup refuses one with a directory. Exports come back as FARPROC
// and must be cast to the two types above.
inline constexpr const char* kNvencModule = "nvEncodeAPI64.dll";
