/*
 * Answers the NGX calls for ray reconstruction from the configured kit and records how they are
 * used; no image is processed. Init fills a shared parameter block with the capabilities, and
 * callers then get either that block or a copy they own. Creating and evaluating a feature each
 * save a copy of the block passed in. Shutdown ends this until the next init, though owned blocks
 * and features can still be released after it. One mutex guards the runtime's state.
 */
#include "vendor/ngx.h"

#include <mutex>

#include "kit_state.h"

namespace vendor {
namespace {

// The record survives shutdown and a new init; resetNgxRecord is what clears it.
struct Runtime {
  std::mutex mutex;
  bool initialised = false;
  // GetParameters hands out this member's address, so a caller that keeps the pointer sees the
  // contents change at the next init.
  NVSDK_NGX_Parameter runtimeBlock;
  NgxRecord record;
};

Runtime& runtime() {
  static Runtime r;
  return r;
}

// Reached through the pointer that fillCapabilities stores. Input and output share one block: the
// preset is read from it and the size and sharpness are written back. The preset indexes the
// configured sizes, so only 0 to 5 is let through.
NVSDK_NGX_Result optimalSettings(NVSDK_NGX_Parameter* p) {
  int preset = -1;
  if (!p || NVSDK_NGX_FAILED(NVSDK_NGX_Parameter_GetI(p, "PerfQualityValue", &preset)) || preset < 0 || preset > 5) {
    return NVSDK_NGX_Result_FAIL_InvalidParameter;
  }
  // Read at call time and not at init, so the answer follows the kits that are set now.
  const NgxRenderSize size = currentKits().ngx.optimalSizes[static_cast<size_t>(preset)];
  NVSDK_NGX_Parameter_SetUI(p, "OutWidth", static_cast<unsigned>(size.width));
  NVSDK_NGX_Parameter_SetUI(p, "OutHeight", static_cast<unsigned>(size.height));
  NVSDK_NGX_Parameter_SetF(p, "Sharpness", 0.0f);
  return NVSDK_NGX_Result_Success;
}

// The capability values of the configured runtime.
void fillCapabilities(NVSDK_NGX_Parameter& p, const NgxKit& kit) {
  NVSDK_NGX_Parameter_SetI(&p, "SuperSamplingDenoising.Available", kit.available ? 1 : 0);
  // When the kit does not report a driver, these names are left out altogether, so reading them
  // fails instead of returning zero.
  if (kit.reportsMinDriver) {
    NVSDK_NGX_Parameter_SetI(&p, "SuperSamplingDenoising.NeedsUpdatedDriver", kit.needsUpdatedDriver ? 1 : 0);
    NVSDK_NGX_Parameter_SetUI(&p, "SuperSamplingDenoising.MinDriverVersionMajor", kit.minDriverMajor);
    NVSDK_NGX_Parameter_SetUI(&p, "SuperSamplingDenoising.MinDriverVersionMinor", kit.minDriverMinor);
  }
  if (kit.optimalSettings) {
    // Stored as an untyped pointer; whoever reads it must cast it back to the signature of
    // optimalSettings before calling.
    NVSDK_NGX_Parameter_SetVoidPointer(&p, "DLSSDOptimalSettingsCallback", reinterpret_cast<void*>(&optimalSettings));
  }
}

// Serves the three numeric getters from one map, whichever setter wrote the entry, and converts to
// the type asked for: 1.5 stored as a float reads as 1 through GetI. A missing name returns a
// failure and leaves the caller's value untouched.
template <class T>
NVSDK_NGX_Result get(NVSDK_NGX_Parameter* p, const char* name, T* value) {
  if (!p || !value) return NVSDK_NGX_Result_FAIL_InvalidParameter;
  const auto it = p->numbers.find(name);
  if (it == p->numbers.end()) return NVSDK_NGX_Result_Fail;
  *value = static_cast<T>(it->second);
  return NVSDK_NGX_Result_Success;
}

}  // namespace

NgxRecord ngxRecord() {
  std::lock_guard lock(runtime().mutex);
  return runtime().record;
}

void resetNgxRecord() {
  std::lock_guard lock(runtime().mutex);
  runtime().record = NgxRecord{};
}

}  // namespace vendor

const wchar_t* GetNGXResultAsString(NVSDK_NGX_Result result) {
  switch (result) {
    case NVSDK_NGX_Result_Success:
      return L"Success";
    case NVSDK_NGX_Result_FAIL_FeatureNotSupported:
      return L"Feature is not supported on current hardware";
    case NVSDK_NGX_Result_FAIL_PlatformError:
      return L"Platform error - check d3d12 debug layer log for more information";
    case NVSDK_NGX_Result_FAIL_InvalidParameter:
      return L"Invalid parameter";
    case NVSDK_NGX_Result_FAIL_OutOfDate:
      return L"Feature or driver is out of date";
    default:
      // Codes without a text of their own still fall on the right side, because the failure test
      // decides between the two general answers.
      return NVSDK_NGX_FAILED(result) ? L"Failure" : L"Success";
  }
}

// Like the other setters, ignores a null block without reporting it. The numeric setters write to
// the same map, so the last write to a name wins whatever its type.
void NVSDK_NGX_Parameter_SetI(NVSDK_NGX_Parameter* p, const char* name, int value) {
  if (p) p->numbers[name] = value;
}
void NVSDK_NGX_Parameter_SetUI(NVSDK_NGX_Parameter* p, const char* name, unsigned int value) {
  if (p) p->numbers[name] = value;
}
void NVSDK_NGX_Parameter_SetF(NVSDK_NGX_Parameter* p, const char* name, float value) {
  if (p) p->numbers[name] = value;
}
void NVSDK_NGX_Parameter_SetVoidPointer(NVSDK_NGX_Parameter* p, const char* name, void* value) {
  if (p) p->pointers[name] = value;
}
// Shares the map of the untyped pointers, so GetVoidPointer can read it back. No reference is
// added, so the resource must be kept alive by its owner.
void NVSDK_NGX_Parameter_SetD3d12Resource(NVSDK_NGX_Parameter* p, const char* name, ID3D12Resource* value) {
  if (p) p->pointers[name] = value;
}
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetI(NVSDK_NGX_Parameter* p, const char* name, int* value) {
  return vendor::get(p, name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetUI(NVSDK_NGX_Parameter* p, const char* name, unsigned int* value) {
  return vendor::get(p, name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetF(NVSDK_NGX_Parameter* p, const char* name, float* value) {
  return vendor::get(p, name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetVoidPointer(NVSDK_NGX_Parameter* p, const char* name, void** value) {
  if (!p || !value) return NVSDK_NGX_Result_FAIL_InvalidParameter;
  const auto it = p->pointers.find(name);
  if (it == p->pointers.end()) return NVSDK_NGX_Result_Fail;
  *value = it->second;
  return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D12_Init(unsigned long long, const wchar_t* applicationDataPath, ID3D12Device* device,
                                      const void*, unsigned int sdkVersion) {
  // Copied before the runtime's mutex is taken, so the kits' lock and this mutex are not held
  // together.
  const vendor::NgxKit kit = vendor::currentKits().ngx;
  if (!kit.present) return NVSDK_NGX_Result_FAIL_PlatformError;
  if (!device || !applicationDataPath) return NVSDK_NGX_Result_FAIL_InvalidParameter;
  auto& r = vendor::runtime();
  std::lock_guard lock(r.mutex);
  r.initialised = true;
  // Emptied first, because fillCapabilities only adds entries and names from an earlier init would
  // otherwise remain.
  r.runtimeBlock = {};
  vendor::fillCapabilities(r.runtimeBlock, kit);
  ++r.record.initialisations;
  r.record.applicationDataPath = applicationDataPath;
  r.record.sdkVersion = sdkVersion;
  return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D12_Shutdown1(ID3D12Device*) {
  auto& r = vendor::runtime();
  std::lock_guard lock(r.mutex);
  // A second shutdown in a row fails and is not counted.
  if (!r.initialised) return NVSDK_NGX_Result_Fail;
  r.initialised = false;
  ++r.record.shutdowns;
  return NVSDK_NGX_Result_Success;
}

// Gives the caller a copy on the heap, to be freed with DestroyParameters. A later init does not
// change it.
NVSDK_NGX_Result NVSDK_NGX_D3D12_GetCapabilityParameters(NVSDK_NGX_Parameter** parameters) {
  if (!parameters) return NVSDK_NGX_Result_FAIL_InvalidParameter;
  auto& r = vendor::runtime();
  std::lock_guard lock(r.mutex);
  if (!r.initialised) return NVSDK_NGX_Result_Fail;
  *parameters = new NVSDK_NGX_Parameter(r.runtimeBlock);
  ++r.record.liveOwnedBlocks;
  return NVSDK_NGX_Result_Success;
}

// Lends the shared block itself: nothing is allocated or counted, and the caller must not destroy
// it.
NVSDK_NGX_Result NVSDK_NGX_D3D12_GetParameters(NVSDK_NGX_Parameter** parameters) {
  if (!parameters) return NVSDK_NGX_Result_FAIL_InvalidParameter;
  auto& r = vendor::runtime();
  std::lock_guard lock(r.mutex);
  if (!r.initialised) return NVSDK_NGX_Result_Fail;
  *parameters = &r.runtimeBlock;
  return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D12_DestroyParameters(NVSDK_NGX_Parameter* parameters) {
  auto& r = vendor::runtime();
  std::lock_guard lock(r.mutex);
  // The shared block is a member of the static runtime and not a heap object, so deleting it has
  // to be refused.
  if (!parameters || parameters == &r.runtimeBlock) return NVSDK_NGX_Result_FAIL_InvalidParameter;
  delete parameters;
  --r.record.liveOwnedBlocks;
  return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D12_CreateFeature(ID3D12GraphicsCommandList* list, int feature,
                                               NVSDK_NGX_Parameter* parameters, NVSDK_NGX_Handle** handle) {
  auto& r = vendor::runtime();
  std::lock_guard lock(r.mutex);
  if (!r.initialised) return NVSDK_NGX_Result_Fail;
  if (!list || !parameters || !handle || feature != NVSDK_NGX_Feature_RayReconstruction) {
    return NVSDK_NGX_Result_FAIL_InvalidParameter;
  }
  // Saved as a copy, so the caller can refill the same block without changing the record. The
  // handle made next carries the creation count after its increment: the first feature gets 1, the
  // second 2, and releasing one does not lower that count.
  r.record.lastCreate = *parameters;
  *handle = new NVSDK_NGX_Handle{static_cast<unsigned>(++r.record.creations)};
  ++r.record.liveFeatures;
  return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D12_EvaluateFeature_C(ID3D12GraphicsCommandList* list, const NVSDK_NGX_Handle* handle,
                                                   NVSDK_NGX_Parameter* parameters, void*) {
  auto& r = vendor::runtime();
  std::lock_guard lock(r.mutex);
  if (!r.initialised) return NVSDK_NGX_Result_Fail;
  if (!list || !handle || !parameters) return NVSDK_NGX_Result_FAIL_InvalidParameter;
  // Overwrites the previous evaluation, so only the latest block is kept while the counter covers
  // them all.
  r.record.lastEvaluate = *parameters;
  ++r.record.evaluations;
  return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D12_ReleaseFeature(NVSDK_NGX_Handle* handle) {
  if (!handle) return NVSDK_NGX_Result_FAIL_InvalidParameter;
  auto& r = vendor::runtime();
  std::lock_guard lock(r.mutex);
  delete handle;
  --r.record.liveFeatures;
  return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NGX_D3D12_EVALUATE_DLSSD_EXT(ID3D12GraphicsCommandList* list, NVSDK_NGX_Handle* handle,
                                              NVSDK_NGX_Parameter* p, const NVSDK_NGX_D3D12_DLSSD_Eval_Params& e) {
  // Treats zero as not set, so a zero-initialised structure gets neutral factors: a motion vector
  // scale of 0 becomes 1, while 0.5 stays 0.5.
  const auto orOne = [](float v) { return v == 0.0f ? 1.0f : v; };
  NVSDK_NGX_Parameter_SetD3d12Resource(p, "Color", e.pInColor);
  NVSDK_NGX_Parameter_SetD3d12Resource(p, "Output", e.pInOutput);
  NVSDK_NGX_Parameter_SetD3d12Resource(p, "Depth", e.pInDepth);
  NVSDK_NGX_Parameter_SetD3d12Resource(p, "MotionVectors", e.pInMotionVectors);
  NVSDK_NGX_Parameter_SetD3d12Resource(p, "DiffuseAlbedo", e.pInDiffuseAlbedo);
  NVSDK_NGX_Parameter_SetD3d12Resource(p, "SpecularAlbedo", e.pInSpecularAlbedo);
  NVSDK_NGX_Parameter_SetD3d12Resource(p, "GBuffer.Normals", e.pInNormals);
  NVSDK_NGX_Parameter_SetF(p, "Jitter.Offset.X", e.InJitterOffsetX);
  NVSDK_NGX_Parameter_SetF(p, "Jitter.Offset.Y", e.InJitterOffsetY);
  NVSDK_NGX_Parameter_SetI(p, "Reset", e.InReset);
  NVSDK_NGX_Parameter_SetUI(p, "DLSS.Render.Subrect.Dimensions.Width", static_cast<unsigned>(e.InRenderSubrectWidth));
  NVSDK_NGX_Parameter_SetUI(p, "DLSS.Render.Subrect.Dimensions.Height",
                            static_cast<unsigned>(e.InRenderSubrectHeight));
  NVSDK_NGX_Parameter_SetF(p, "MV.Scale.X", orOne(e.InMVScaleX));
  NVSDK_NGX_Parameter_SetF(p, "MV.Scale.Y", orOne(e.InMVScaleY));
  NVSDK_NGX_Parameter_SetF(p, "DLSS.Pre.Exposure", orOne(e.InPreExposure));
  NVSDK_NGX_Parameter_SetF(p, "DLSS.Exposure.Scale", orOne(e.InExposureScale));
  // The setters skip a null block silently, so it is this call that reports one. Entries written
  // above stay in the block and are overwritten at the next evaluation.
  return NVSDK_NGX_D3D12_EvaluateFeature_C(list, handle, p, nullptr);
}
