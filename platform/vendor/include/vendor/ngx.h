#pragma once
// NVIDIA NGX for Direct3D 12 as DLSS ray reconstruction uses it: the runtime
// calls, a key/value parameter block, the optimal-settings callback the
// runtime publishes in it and the DLSS-D evaluation helper. The stand-in's
// runtime is absent unless the kit says otherwise; then Init fails with the
// platform error.

#include <map>
#include <string>

#include "gpu/d3d12.h"

using NVSDK_NGX_Result = unsigned int;
inline constexpr NVSDK_NGX_Result NVSDK_NGX_Result_Success = 0x1;
inline constexpr NVSDK_NGX_Result NVSDK_NGX_Result_Fail = 0xBAD00000;
inline constexpr NVSDK_NGX_Result NVSDK_NGX_Result_FAIL_FeatureNotSupported = 0xBAD00001;
inline constexpr NVSDK_NGX_Result NVSDK_NGX_Result_FAIL_PlatformError = 0xBAD00002;
inline constexpr NVSDK_NGX_Result NVSDK_NGX_Result_FAIL_InvalidParameter = 0xBAD00005;
inline constexpr NVSDK_NGX_Result NVSDK_NGX_Result_FAIL_OutOfDate = 0xBAD0000C;

// A result whose top 12 bits are 0xBAD.
constexpr bool NVSDK_NGX_FAILED(NVSDK_NGX_Result r) { return (r & 0xFFF00000u) == 0xBAD00000u; }

inline constexpr int NVSDK_NGX_Feature_RayReconstruction = 13;
inline constexpr unsigned int NVSDK_NGX_Version_API = 0x15;

// The runtime's own text for a result.
const wchar_t* GetNGXResultAsString(NVSDK_NGX_Result result);

// Values by name: numbers (integers, unsigned, floats) and pointers.
struct NVSDK_NGX_Parameter {
  std::map<std::string, double> numbers;
  std::map<std::string, void*> pointers;
};

using PFN_NVSDK_NGX_DLSS_GetOptimalSettingsCallback = NVSDK_NGX_Result (*)(NVSDK_NGX_Parameter* parameters);

void NVSDK_NGX_Parameter_SetI(NVSDK_NGX_Parameter* p, const char* name, int value);
void NVSDK_NGX_Parameter_SetUI(NVSDK_NGX_Parameter* p, const char* name, unsigned int value);
void NVSDK_NGX_Parameter_SetF(NVSDK_NGX_Parameter* p, const char* name, float value);
void NVSDK_NGX_Parameter_SetVoidPointer(NVSDK_NGX_Parameter* p, const char* name, void* value);
void NVSDK_NGX_Parameter_SetD3d12Resource(NVSDK_NGX_Parameter* p, const char* name, ID3D12Resource* value);
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetI(NVSDK_NGX_Parameter* p, const char* name, int* value);
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetUI(NVSDK_NGX_Parameter* p, const char* name, unsigned int* value);
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetF(NVSDK_NGX_Parameter* p, const char* name, float* value);
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetVoidPointer(NVSDK_NGX_Parameter* p, const char* name, void** value);

struct NVSDK_NGX_Handle {
  unsigned int id;
};

NVSDK_NGX_Result NVSDK_NGX_D3D12_Init(unsigned long long applicationId, const wchar_t* applicationDataPath,
                                      ID3D12Device* device, const void* featureInfo, unsigned int sdkVersion);
NVSDK_NGX_Result NVSDK_NGX_D3D12_Shutdown1(ID3D12Device* device);
// A block to destroy with DestroyParameters.
NVSDK_NGX_Result NVSDK_NGX_D3D12_GetCapabilityParameters(NVSDK_NGX_Parameter** parameters);
// The runtime's own block, not to be destroyed.
NVSDK_NGX_Result NVSDK_NGX_D3D12_GetParameters(NVSDK_NGX_Parameter** parameters);
NVSDK_NGX_Result NVSDK_NGX_D3D12_DestroyParameters(NVSDK_NGX_Parameter* parameters);
NVSDK_NGX_Result NVSDK_NGX_D3D12_CreateFeature(ID3D12GraphicsCommandList* list, int feature,
                                               NVSDK_NGX_Parameter* parameters, NVSDK_NGX_Handle** handle);
NVSDK_NGX_Result NVSDK_NGX_D3D12_EvaluateFeature_C(ID3D12GraphicsCommandList* list, const NVSDK_NGX_Handle* handle,
                                                   NVSDK_NGX_Parameter* parameters, void* progressCallback);
NVSDK_NGX_Result NVSDK_NGX_D3D12_ReleaseFeature(NVSDK_NGX_Handle* handle);

// The inputs of one DLSS-D evaluation.
struct NVSDK_NGX_D3D12_DLSSD_Eval_Params {
  ID3D12Resource* pInDiffuseAlbedo = nullptr;
  ID3D12Resource* pInSpecularAlbedo = nullptr;
  ID3D12Resource* pInNormals = nullptr;
  ID3D12Resource* pInColor = nullptr;
  ID3D12Resource* pInOutput = nullptr;
  ID3D12Resource* pInDepth = nullptr;
  ID3D12Resource* pInMotionVectors = nullptr;
  float InJitterOffsetX = 0.0f;
  float InJitterOffsetY = 0.0f;
  int InRenderSubrectWidth = 0;
  int InRenderSubrectHeight = 0;
  int InReset = 0;
  float InMVScaleX = 0.0f;
  float InMVScaleY = 0.0f;
  float InPreExposure = 0.0f;
  float InExposureScale = 0.0f;
};

// Fills the block from the record and evaluates; zero scales and exposures
// reach the runtime as 1.
NVSDK_NGX_Result NGX_D3D12_EVALUATE_DLSSD_EXT(ID3D12GraphicsCommandList* list, NVSDK_NGX_Handle* handle,
                                              NVSDK_NGX_Parameter* parameters,
                                              const NVSDK_NGX_D3D12_DLSSD_Eval_Params& evaluation);

namespace vendor {

// What the stand-in runtime was asked, for tests.
struct NgxRecord {
  int initialisations = 0;
  int shutdowns = 0;
  std::wstring applicationDataPath;
  unsigned int sdkVersion = 0;
  int liveFeatures = 0;
  int liveOwnedBlocks = 0;
  int creations = 0;
  int evaluations = 0;
  NVSDK_NGX_Parameter lastCreate;
  NVSDK_NGX_Parameter lastEvaluate;
};

NgxRecord ngxRecord();
// Starts a new record (setKits does not).
void resetNgxRecord();

}  // namespace vendor
