// The OptiX library: its function table, device contexts that send the
// configured messages to their log callback, and denoisers that size
// themselves by the output's pixels, compute the log-average intensity of
// a colour image and, invoked, copy the colour layer into the output layer
// (twice the size for the upscaling models). Device pointers are the CUDA
// stand-in's host memory.
#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "kit_state.h"
#include "optix_exports.h"
#include "vendor/optix.h"
#include "vendor/optix_testing.h"

// Denoisers keep no link to their context; creating one only checks that the context is not null.
struct OptixDeviceContext_t {
  CUcontext cuda = nullptr;
};

struct OptixDenoiser_t {
  // -1 marks a denoiser made from a user model, which therefore neither upscales nor keeps guide
  // layers.
  int kind = -1;
  bool setUp = false;
  // Filled by setup() and used by invoke() as the minimum for its state and scratch buffers.
  OptixDenoiserSizes sizes;
};

namespace vendor {
namespace {
namespace optix {

// Runs `f` on the session's record unless the kit's failing call is `call`.
template <class F>
OptixResult withRecord(const char* call, F f) {
  // Stays as the result when the kit names this call as failing; `f` is then not run, so no output
  // is written and no counter moves.
  OptixResult result = OPTIX_ERROR_INVALID_VALUE;
  // `f` runs under the kits' lock, so it must not call withRecord() or anything else that asks for
  // the kits.
  withKits([&](const Kits& kits, KitSession& session) {
    if (kits.optix.failingCall != call) result = f(kits.optix, session.optix);
  });
  return result;
}

bool upscales(int kind) {
  return kind == OPTIX_DENOISER_MODEL_KIND_UPSCALE2X || kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X;
}

// Decides whether computeMemoryResources() reports a nonzero size for internal guide layer pixels.
bool keepsGuideLayers(int kind) {
  return kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL_AOV || kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X;
}

// Codes outside the three listed, such as the ABI mismatch from queryFunctionTable(), come back as
// unknown. The names are literals, so callers never free them.
const char* errorName(OptixResult result) {
  switch (result) {
    case OPTIX_SUCCESS: return "OPTIX_SUCCESS";
    case OPTIX_ERROR_INVALID_VALUE: return "OPTIX_ERROR_INVALID_VALUE";
    case OPTIX_ERROR_INVALID_OPERATION: return "OPTIX_ERROR_INVALID_OPERATION";
    default: return "OPTIX_ERROR_UNKNOWN";
  }
}

const char* errorString(OptixResult result) { return errorName(result); }

OptixResult contextCreate(CUcontext from, const OptixDeviceContextOptions* options, OptixDeviceContext* context) {
  if (!context) return OPTIX_ERROR_INVALID_VALUE;
  OptixKit kit;
  const OptixResult result = withRecord("optixDeviceContextCreate", [&](const OptixKit& k, OptixRecord& r) {
    // Copied so that the messages can still be read after the lock is released.
    kit = k;
    *context = new OptixDeviceContext_t{from};
    ++r.contextsLive;
    // -1 records that the caller passed no options.
    r.logCallbackLevel = options ? options->logCallbackLevel : -1;
    return OPTIX_SUCCESS;
  });
  // The callback runs outside the kits' lock: it may log through code that
  // asks the kits again.
  if (result == OPTIX_SUCCESS && options && options->logCallbackFunction) {
    for (const OptixKit::Message& m : kit.contextMessages) {
      // The level is an upper bound: at 3, messages of level 2 and 3 are sent and one of level 4
      // is held back.
      if (static_cast<int>(m.level) <= options->logCallbackLevel) {
        options->logCallbackFunction(m.level, m.tag.c_str(), m.text.c_str(), options->logCallbackData);
      }
    }
  }
  return result;
}

OptixResult contextDestroy(OptixDeviceContext context) {
  if (!context) return OPTIX_ERROR_INVALID_VALUE;
  // When this call is set to fail, the context stays alive and counted, and the caller still owns
  // it.
  return withRecord("optixDeviceContextDestroy", [&](const OptixKit&, OptixRecord& r) {
    delete context;
    --r.contextsLive;
    return OPTIX_SUCCESS;
  });
}

OptixResult denoiserCreate(OptixDeviceContext context, OptixDenoiserModelKind kind, const OptixDenoiserOptions* options,
                           OptixDenoiser* denoiser) {
  if (!context || !denoiser) return OPTIX_ERROR_INVALID_VALUE;
  return withRecord("optixDenoiserCreate", [&](const OptixKit&, OptixRecord& r) {
    *denoiser = new OptixDenoiser_t{kind, false, {}};
    ++r.denoisersLive;
    r.createdKind = kind;
    r.createdOptions = options ? *options : OptixDenoiserOptions{};
    // Clears the size left by an earlier user model, so the record describes only the latest
    // denoiser.
    r.userModelBytes = 0;
    return OPTIX_SUCCESS;
  });
}

// The model's bytes are not read; only their size reaches the record.
OptixResult denoiserCreateWithUserModel(OptixDeviceContext context, const void* data, size_t size,
                                        OptixDenoiser* denoiser) {
  if (!context || !denoiser || !data || size == 0) return OPTIX_ERROR_INVALID_VALUE;
  return withRecord("optixDenoiserCreateWithUserModel", [&](const OptixKit&, OptixRecord& r) {
    *denoiser = new OptixDenoiser_t{-1, false, {}};
    ++r.denoisersLive;
    r.createdKind = -1;
    r.createdOptions = {};
    r.userModelBytes = size;
    return OPTIX_SUCCESS;
  });
}

OptixResult denoiserDestroy(OptixDenoiser denoiser) {
  if (!denoiser) return OPTIX_ERROR_INVALID_VALUE;
  return withRecord("optixDenoiserDestroy", [&](const OptixKit&, OptixRecord& r) {
    delete denoiser;
    --r.denoisersLive;
    return OPTIX_SUCCESS;
  });
}

OptixResult computeMemoryResources(OptixDenoiser denoiser, unsigned int width, unsigned int height,
                                   OptixDenoiserSizes* sizes) {
  if (!denoiser || !sizes) return OPTIX_ERROR_INVALID_VALUE;
  return withRecord("optixDenoiserComputeMemoryResources", [&](const OptixKit& kit, OptixRecord&) {
    // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
    const size_t pixels = size_t{width} * height;
    OptixDenoiserSizes s;
    s.stateSizeInBytes = kit.stateBytesPerPixel * pixels;
    s.withoutOverlapScratchSizeInBytes = kit.scratchBytesPerPixel * pixels;
    // Tiling overlap adds nothing here, so both scratch sizes are equal.
    s.withOverlapScratchSizeInBytes = s.withoutOverlapScratchSizeInBytes;
    s.computeIntensitySizeInBytes = sizeof(float);
    s.internalGuideLayerPixelSizeInBytes = keepsGuideLayers(denoiser->kind) ? kit.guideLayerPixelSize : 0;
    *sizes = s;
    return OPTIX_SUCCESS;
  });
}

OptixResult setup(OptixDenoiser denoiser, CUstream stream, unsigned int width, unsigned int height, CUdeviceptr state,
                  size_t stateBytes, CUdeviceptr scratch, size_t scratchBytes) {
  if (!denoiser || !stream || !state || !scratch) return OPTIX_ERROR_INVALID_VALUE;
  OptixDenoiserSizes needed;
  // Called before this function's own withRecord(), since the two must not nest. A kit that fails
  // optixDenoiserComputeMemoryResources therefore makes setup fail as well.
  if (const OptixResult r = computeMemoryResources(denoiser, width, height, &needed); r != OPTIX_SUCCESS) return r;
  // Larger buffers are accepted and an exact fit is enough.
  if (stateBytes < needed.stateSizeInBytes || scratchBytes < needed.withoutOverlapScratchSizeInBytes) {
    return OPTIX_ERROR_INVALID_VALUE;
  }
  return withRecord("optixDenoiserSetup", [&](const OptixKit&, OptixRecord& r) {
    // Set only on success, and invoke() refuses a denoiser without it. A later setup replaces the
    // sizes.
    denoiser->setUp = true;
    denoiser->sizes = needed;
    ++r.setups;
    r.setupWidth = width;
    r.setupHeight = height;
    r.setupStateBytes = stateBytes;
    r.setupScratchBytes = scratchBytes;
    return OPTIX_SUCCESS;
  });
}

// Accepts just the two formats that channel() can decode, and refuses empty images. invoke()
// applies it to the output as well as the input.
bool readable(const OptixImage2D& image) {
  return image.data && image.width && image.height &&
         (image.format == OPTIX_PIXEL_FORMAT_HALF4 || image.format == OPTIX_PIXEL_FORMAT_FLOAT4);
}

// The address is the row offset plus the pixel offset: with strides of 128 and 8, pixel (3, 2)
// lies at 256 + 24 = 280 bytes. Both products are computed in size_t to avoid 32-bit wrapping.
const unsigned char* pixelAt(const OptixImage2D& image, unsigned int x, unsigned int y) {
  return reinterpret_cast<const unsigned char*>(image.data) + size_t{y} * image.rowStrideInBytes +
         size_t{x} * image.pixelStrideInBytes;
}

// Anything but HALF4 is read as 32-bit floats, so the image must have passed readable() first.
// memcpy keeps the read valid at any alignment.
float channel(const unsigned char* pixel, OptixPixelFormat format, int c) {
  if (format == OPTIX_PIXEL_FORMAT_HALF4) {
    Imath::half h;
    std::memcpy(&h, pixel + 2 * c, 2);
    return static_cast<float>(h);
  }
  float f = 0.0f;
  std::memcpy(&f, pixel + 4 * c, 4);
  return f;
}

OptixResult computeIntensity(OptixDenoiser denoiser, CUstream stream, const OptixImage2D* image, CUdeviceptr intensity,
                             CUdeviceptr scratch, size_t) {
  if (!denoiser || !stream || !image || !readable(*image) || !intensity || !scratch) return OPTIX_ERROR_INVALID_VALUE;
  return withRecord("optixDenoiserComputeIntensity", [&](const OptixKit&, OptixRecord& r) {
    // The exponent of the mean log luminance, over pixels that are not black.
    double logSum = 0.0;
    size_t counted = 0;
    for (unsigned int y = 0; y < image->height; ++y) {
      for (unsigned int x = 0; x < image->width; ++x) {
        const unsigned char* p = pixelAt(*image, x, y);
        // The weights add up to 1, so a grey pixel's luminance equals its channel value.
        const double luminance = 0.2126 * channel(p, image->format, 0) + 0.7152 * channel(p, image->format, 1) +
                                 0.0722 * channel(p, image->format, 2);
        // The logarithm of zero is minus infinity and a single such pixel would ruin the mean.
        // Negative and NaN luminances fail this test too.
        if (luminance > 1e-8) {
          logSum += std::log(luminance);
          ++counted;
        }
      }
    }
    // Gives the factor that brings the geometric mean luminance to 0.18: a uniform grey of 0.36
    // yields 0.5. If no pixel was counted, 1.0 avoids dividing by zero and leaves the brightness
    // alone.
    const float value = counted ? static_cast<float>(0.18 / std::exp(logSum / static_cast<double>(counted))) : 1.0f;
    std::memcpy(reinterpret_cast<void*>(intensity), &value, sizeof value);
    ++r.intensityComputations;
    return OPTIX_SUCCESS;
  });
}

// The output layer takes the colour layer's pixels, each repeated over the
// scale's square.
void copyLayer(const OptixDenoiserLayer& layer, unsigned int scale) {
  const OptixImage2D& in = layer.input;
  const OptixImage2D& out = layer.output;
  // The smaller stride limits each copy to one pixel on both sides, so neighbouring pixels are not
  // touched.
  const size_t bytes = std::min(in.pixelStrideInBytes, out.pixelStrideInBytes);
  for (unsigned int y = 0; y < out.height; ++y) {
    for (unsigned int x = 0; x < out.width; ++x) {
      // Integer division repeats the source: at scale 2, output pixel (5, 3) reads input pixel (2,
      // 1). The cast is needed because pixelAt() serves reads and returns a const pointer.
      std::memcpy(const_cast<unsigned char*>(pixelAt(out, x, y)), pixelAt(in, x / scale, y / scale), bytes);
    }
  }
}

OptixResult invoke(OptixDenoiser denoiser, CUstream stream, const OptixDenoiserParams* params, CUdeviceptr state,
                   size_t stateBytes, const OptixDenoiserGuideLayer* guide, const OptixDenoiserLayer* layers,
                   unsigned int count, unsigned int, unsigned int, CUdeviceptr scratch, size_t scratchBytes) {
  // The null test comes first, as the later terms read the denoiser. The buffers are measured
  // against the sizes from setup(), not against this call's images.
  if (!denoiser || !denoiser->setUp || !stream || !params || !guide || !layers || count == 0 || !state || !scratch ||
      stateBytes < denoiser->sizes.stateSizeInBytes || scratchBytes < denoiser->sizes.withoutOverlapScratchSizeInBytes) {
    return OPTIX_ERROR_INVALID_VALUE;
  }
  const unsigned int scale = upscales(denoiser->kind) ? 2 : 1;
  // Only the first layer is checked and copied; the others show up just in the recorded count.
  const OptixDenoiserLayer& layer = layers[0];
  // The output must match exactly: 960 by 540 needs 1920 by 1080 from an upscaling model and 960
  // by 540 from the rest.
  if (!readable(layer.input) || !readable(layer.output) || layer.output.width != layer.input.width * scale ||
      layer.output.height != layer.input.height * scale) {
    return OPTIX_ERROR_INVALID_VALUE;
  }
  return withRecord("optixDenoiserInvoke", [&](const OptixKit&, OptixRecord& r) {
    copyLayer(layer, scale);
    ++r.invocations;
    // These are shallow copies: image pointers in the record still refer to the caller's memory.
    r.lastParams = *params;
    r.lastGuideLayer = *guide;
    r.lastLayer = layer;
    r.lastLayerCount = count;
    return OPTIX_SUCCESS;
  });
}

OptixResult queryFunctionTable(int abi, unsigned int, const int*, const void**, void* table, size_t size) {
  // Tested before the size, so a caller built for another ABI learns of that first, whatever its
  // table size.
  if (abi != OPTIX_ABI_VERSION) return OPTIX_ERROR_UNSUPPORTED_ABI_VERSION;
  if (!table || size != sizeof(OptixFunctionTable)) return OPTIX_ERROR_FUNCTION_TABLE_SIZE_MISMATCH;
  return withRecord("optixQueryFunctionTable", [&](const OptixKit&, OptixRecord& r) {
    // Starts zeroed, so entries not assigned below reach the caller as null pointers.
    OptixFunctionTable filled{};
    filled.optixGetErrorName = &errorName;
    filled.optixGetErrorString = &errorString;
    filled.optixDeviceContextCreate = &contextCreate;
    filled.optixDeviceContextDestroy = &contextDestroy;
    filled.optixDenoiserCreate = &denoiserCreate;
    filled.optixDenoiserCreateWithUserModel = &denoiserCreateWithUserModel;
    filled.optixDenoiserDestroy = &denoiserDestroy;
    filled.optixDenoiserComputeMemoryResources = &computeMemoryResources;
    filled.optixDenoiserSetup = &setup;
    filled.optixDenoiserInvoke = &invoke;
    filled.optixDenoiserComputeIntensity = &computeIntensity;
    // The table is written in one go at the end; a refused or failing query leaves the caller's
    // memory as it was.
    std::memcpy(table, &filled, sizeof filled);
    ++r.tableQueries;
    return OPTIX_SUCCESS;
  });
}

}  // namespace optix
}  // namespace

void addOptixExports(std::map<std::string, FARPROC>& exports) {
  // emplace keeps an entry already registered under this symbol. Callers must cast the pointer
  // back to the signature of queryFunctionTable() before calling it.
  exports.emplace(kOptixEntrySymbol, reinterpret_cast<FARPROC>(&optix::queryFunctionTable));
}

OptixRecord optixRecord() {
  OptixRecord record;
  withKits([&](const Kits&, KitSession& session) { record = session.optix; });
  return record;
}

}  // namespace vendor
