#pragma once
// The OptiX AI denoiser's loader interface: the module, the entry symbol that
// fills the function table, the results of a failed load and the model
// kinds. No OptiX library is among the built-in kits, so loading it always
// gives OPTIX_ERROR_LIBRARY_NOT_FOUND here.

#include <cstddef>

enum OptixResult : int {
  OPTIX_SUCCESS = 0,
  OPTIX_ERROR_LIBRARY_NOT_FOUND = 7804,
  OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND = 7805,
};

enum OptixDenoiserModelKind : int {
  OPTIX_DENOISER_MODEL_KIND_HDR = 0x2323,
  OPTIX_DENOISER_MODEL_KIND_AOV = 0x2324,
  OPTIX_DENOISER_MODEL_KIND_TEMPORAL = 0x2325,
  OPTIX_DENOISER_MODEL_KIND_TEMPORAL_AOV = 0x2326,
  OPTIX_DENOISER_MODEL_KIND_UPSCALE2X = 0x2327,
  OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X = 0x2328,
};

inline constexpr const char* kOptixModule = "nvoptix.dll";
inline constexpr const char* kOptixEntrySymbol = "optixQueryFunctionTable";
inline constexpr int OPTIX_ABI_VERSION = 60;

// The table the entry symbol fills: 43 entries of ABI version 60.
struct OptixFunctionTable {
  void* entries[43];
};
static_assert(sizeof(OptixFunctionTable) == 344);

using PFN_optixQueryFunctionTable = OptixResult (*)(int abiId, unsigned int numOptions, const int* optionKeys,
                                                    const void** optionValues, void* functionTable,
                                                    size_t sizeOfTable);
