/*
 * Declares the records and function table through which a caller runs an AI denoiser on CUDA
 * memory. The entry symbol is looked up in the module, cast to the query type at the end and asked
 * to fill the table; the other calls go through that table. A device context made from a CUDA
 * context yields a denoiser, whose memory needs are queried before setup and invocation. State and
 * scratch memory are passed in by the caller as device addresses with their sizes.
 */
#pragma once
// The OptiX AI denoiser: the module, the entry symbol that fills the
// function table, the device context and the denoiser calls with their
// records. The library is present only when a test configures its kit; its
// denoiser copies the colour layer into the output layer.

#include <cstddef>

#include "vendor/cuda.h"

enum OptixResult : int {
  OPTIX_SUCCESS = 0,
  OPTIX_ERROR_INVALID_VALUE = 7001,
  OPTIX_ERROR_HOST_OUT_OF_MEMORY = 7002,
  OPTIX_ERROR_INVALID_OPERATION = 7003,
  OPTIX_ERROR_UNSUPPORTED_ABI_VERSION = 7801,
  OPTIX_ERROR_FUNCTION_TABLE_SIZE_MISMATCH = 7802,
  OPTIX_ERROR_LIBRARY_NOT_FOUND = 7804,
  OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND = 7805,
};

// The UPSCALE2X kinds double both sides, so a 960 x 540 input needs a 1920 x 1080 output. Zero is
// no named kind.
enum OptixDenoiserModelKind : int {
  OPTIX_DENOISER_MODEL_KIND_HDR = 0x2323,
  OPTIX_DENOISER_MODEL_KIND_AOV = 0x2324,
  OPTIX_DENOISER_MODEL_KIND_TEMPORAL = 0x2325,
  OPTIX_DENOISER_MODEL_KIND_TEMPORAL_AOV = 0x2326,
  OPTIX_DENOISER_MODEL_KIND_UPSCALE2X = 0x2327,
  OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X = 0x2328,
};

// A pixel takes 8 bytes in HALF4 or FLOAT2 and 16 in FLOAT4. The internal guide layer has no fixed
// size here; it is reported in internalGuideLayerPixelSizeInBytes.
enum OptixPixelFormat : int {
  OPTIX_PIXEL_FORMAT_HALF4 = 0x2202,
  OPTIX_PIXEL_FORMAT_FLOAT4 = 0x2204,
  OPTIX_PIXEL_FORMAT_FLOAT2 = 0x2208,
  OPTIX_PIXEL_FORMAT_INTERNAL_GUIDE_LAYER = 0x2209,
};

enum OptixDenoiserAlphaMode : int {
  OPTIX_DENOISER_ALPHA_MODE_COPY = 0,
};

inline constexpr const char* kOptixModule = "nvoptix.dll";
inline constexpr const char* kOptixEntrySymbol = "optixQueryFunctionTable";
// Goes in as abiId and stands for the table layout below, so the number and the layout must change
// together.
inline constexpr int OPTIX_ABI_VERSION = 60;

using OptixDeviceContext = struct OptixDeviceContext_t*;
using OptixDenoiser = struct OptixDenoiser_t*;
using OptixLogCallback = void (*)(unsigned int level, const char* tag, const char* message, void* data);

struct OptixDeviceContextOptions {
  OptixLogCallback logCallbackFunction = nullptr;
  // Handed back as the callback's last argument, so what it points to must outlive the context
  // that logs.
  void* logCallbackData = nullptr;
  int logCallbackLevel = 0;
  int validationMode = 0;
};

struct OptixDenoiserOptions {
  unsigned int guideAlbedo = 0;
  unsigned int guideNormal = 0;
  OptixDenoiserAlphaMode denoiseAlpha = OPTIX_DENOISER_ALPHA_MODE_COPY;
};

struct OptixDenoiserSizes {
  size_t stateSizeInBytes = 0;
  // The larger overlap figure is for denoising in tiles, the next one for a whole image in one
  // call.
  size_t withOverlapScratchSizeInBytes = 0;
  size_t withoutOverlapScratchSizeInBytes = 0;
  unsigned int overlapWindowSizeInPixels = 0;
  size_t computeAverageColorSizeInBytes = 0;
  size_t computeIntensitySizeInBytes = 0;
  size_t internalGuideLayerPixelSizeInBytes = 0;
};

struct OptixImage2D {
  CUdeviceptr data = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  // Bytes from one row to the next: a tightly packed FLOAT4 row of 1920 pixels is 1920 x 16 =
  // 30720.
  unsigned int rowStrideInBytes = 0;
  unsigned int pixelStrideInBytes = 0;
  OptixPixelFormat format = OPTIX_PIXEL_FORMAT_FLOAT4;
};

struct OptixDenoiserParams {
  OptixDenoiserAlphaMode denoiseAlpha = OPTIX_DENOISER_ALPHA_MODE_COPY;
  // A device address where the intensity is stored, not the intensity itself; 0 means none is
  // given.
  CUdeviceptr hdrIntensity = 0;
  float blendFactor = 0.0f;
  CUdeviceptr hdrAverageColor = 0;
  // Off by default, which suits the first frame of a sequence, when no previous output exists yet.
  unsigned int temporalModeUsePreviousLayers = 0;
};

struct OptixDenoiserGuideLayer {
  OptixImage2D albedo;
  OptixImage2D normal;
  OptixImage2D flow;
  // Last frame's outputInternalGuideLayer. Two buffers swapped after each frame keep the one being
  // read apart from the one being written.
  OptixImage2D previousOutputInternalGuideLayer;
  OptixImage2D outputInternalGuideLayer;
  OptixImage2D flowTrustworthiness;
};

struct OptixDenoiserLayer {
  OptixImage2D input;
  OptixImage2D previousOutput;
  OptixImage2D output;
  int type = 0;
};

// The table the entry symbol fills for ABI version 60: 43 entries, of which
// the denoiser's are named.
struct OptixFunctionTable {
  // The error texts are table entries too, so a failed table query cannot be described through
  // them.
  const char* (*optixGetErrorName)(OptixResult result);
  const char* (*optixGetErrorString)(OptixResult result);
  OptixResult (*optixDeviceContextCreate)(CUcontext fromContext, const OptixDeviceContextOptions* options,
                                          OptixDeviceContext* context);
  OptixResult (*optixDeviceContextDestroy)(OptixDeviceContext context);
  OptixResult (*optixDenoiserCreate)(OptixDeviceContext context, OptixDenoiserModelKind modelKind,
                                     const OptixDenoiserOptions* options, OptixDenoiser* denoiser);
  OptixResult (*optixDenoiserCreateWithUserModel)(OptixDeviceContext context, const void* data, size_t sizeInBytes,
                                                  OptixDenoiser* denoiser);
  OptixResult (*optixDenoiserDestroy)(OptixDenoiser denoiser);
  // Takes the output size, while setup below takes the input size; the two differ for the
  // UPSCALE2X kinds.
  OptixResult (*optixDenoiserComputeMemoryResources)(OptixDenoiser denoiser, unsigned int outputWidth,
                                                     unsigned int outputHeight, OptixDenoiserSizes* sizes);
  OptixResult (*optixDenoiserSetup)(OptixDenoiser denoiser, CUstream stream, unsigned int inputWidth,
                                    unsigned int inputHeight, CUdeviceptr state, size_t stateSizeInBytes,
                                    CUdeviceptr scratch, size_t scratchSizeInBytes);
  OptixResult (*optixDenoiserInvoke)(OptixDenoiser denoiser, CUstream stream, const OptixDenoiserParams* params,
                                     CUdeviceptr state, size_t stateSizeInBytes,
                                     const OptixDenoiserGuideLayer* guideLayer, const OptixDenoiserLayer* layers,
                                     unsigned int numLayers, unsigned int inputOffsetX, unsigned int inputOffsetY,
                                     CUdeviceptr scratch, size_t scratchSizeInBytes);
  // Writes to the address later passed as hdrIntensity. Using the same stream as the invocation
  // keeps the two in order.
  OptixResult (*optixDenoiserComputeIntensity)(OptixDenoiser denoiser, CUstream stream, const OptixImage2D* inputImage,
                                               CUdeviceptr outputIntensity, CUdeviceptr scratch,
                                               size_t scratchSizeInBytes);
  // Fills the table up: 11 named entries and these 32 make 43. Naming another one means lowering
  // this count.
  void* otherEntries[32];
};
// 43 pointers of 8 bytes are 344, so this holds for 64-bit builds. The query receives the table as
// void* plus this size, so the type itself is not checked there.
static_assert(sizeof(OptixFunctionTable) == 344);

using PFN_optixQueryFunctionTable = OptixResult (*)(int abiId, unsigned int numOptions, const int* optionKeys,
                                                    const void** optionValues, void* functionTable,
                                                    size_t sizeOfTable);
