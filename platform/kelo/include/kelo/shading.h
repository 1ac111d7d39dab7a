#pragma once
// What the core hands to texture, BSDF and material evaluation: the shading
// context with its result records, BSDF samplers and the interfaces of BSDF,
// material, UVW-generator and GPU-material plug-ins. The core's own context
// holds much more; this is the part that plug-ins outside the core rely on.

#include <cstdint>

#include "kelo/memory.h"
#include "kelo/parameter.h"
#include "kutils/colour/color.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/maths/vector.h"

namespace KUtils {

inline constexpr uint64_t kBSDFInterfaceId = 2004287520;
inline constexpr uint64_t kRTMtlInterfaceId = 2009112702;
inline constexpr uint64_t kUVWInterfaceId = 2014021801;

// The state of the shaded point that a new context copies.
struct ShadePoint {
  Vector position;
  Vector normal;
  Vector uvw;
  double frameTime = 0.0;
};

// One shading result: four groups of four floats (colour first, the third
// group the transparency) and the result object still to be merged, if any.
struct KELO_API ShadeResult {
  float groups[4][4] = {};
  void* pending = nullptr;

  // Groups alternately all zero and all one, starting with zeros; nothing
  // pending.
  void reset();
};

class BSDFSampler;

// A shading context. Contexts are made per evaluation and released by their
// maker; evaluation of one context happens on one thread.
struct KELO_API ShadeContext {
  ShadeContext() = default;
  ShadeContext(const ShadeContext&) = default;
  ShadeContext& operator=(const ShadeContext&) = default;
  virtual ~ShadeContext() = default;

  // A fresh context of the same kind with default state; the caller hands
  // it back through its release.
  virtual ShadeContext* newContext(int flags) const;
  virtual void release();
  // The material result the shading operations write.
  ShadeResult& getMtlResult() { return results[0]; }
  const ShadeResult& getMtlResult() const { return results[0]; }

  ShadePoint point;
  ShadeResult results[2];
};

// A BSDF prepared for one context; it writes the light it reflects and the
// transparency it lets through into a result.
class BSDFSampler {
 public:
  virtual void shade(const ShadeContext& context, ShadeResult& result) = 0;

 protected:
  ~BSDFSampler() = default;
};

// Shades the context's point with the sampler into the context's material
// result.
KELO_API void shadeBSDF(ShadeContext& context, BSDFSampler* sampler);

class BSDFInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kBSDFInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_BSDF"; }
  // A sampler for the context, or null; bit 0 of `flags` clear asks for a
  // full sampler.
  virtual BSDFSampler* newBSDF(const ShadeContext& context, int flags) = 0;
  virtual void deleteBSDF(const ShadeContext& context, BSDFSampler* sampler) = 0;
  virtual int getBSDFFlags() = 0;
  virtual int reserved8() { return 0; }
};

class MaterialInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kMaterialInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_MATERIAL"; }
  // Shades the context's point into its material result.
  virtual int shade(ShadeContext& context) = 0;
  virtual int reserved6() { return 0; }
  virtual int reserved7() { return 0; }
  virtual int reserved8() { return 0; }
  virtual int reserved9() { return 0; }
};

// The GPU description of a material.
class RTMtlInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kRTMtlInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_RTMTL"; }
  virtual int writeShaderSource(const char* name, const char* request, ShaderSource& source, const OCLData& data) = 0;
  virtual int reserved6() { return 0; }
  virtual int reserved7() { return -1; }
  virtual int reserved8() { return 0; }
  virtual int reserved9() { return 0; }
  virtual int reserved10() { return 0; }
};

// A UVW generator: the coordinates of the shaded point, in four lanes.
class UVWGenInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kUVWInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_UVWGEN"; }
  virtual void getUVW(const ShadeContext& context, float uvw[4]) = 0;
};

}  // namespace KUtils
