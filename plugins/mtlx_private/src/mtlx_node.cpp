/*
 * Builds and runs the plug-in network behind each node. frameBegin makes a local manager, an
 * implementation and helpers, then caches the implementation's output interface with its id; the
 * evaluation calls only read that cached pair. frameEnd undoes this, unless getImplementation has
 * handed the network to the main program, in which case it stays for later frames. The texture
 * class turns whatever kind the output has into one colour and derives its float, vector and int
 * answers from it. Patterns compute that colour themselves from a UVW generator, and shaders wrap
 * the implementation's BSDF and material or shade a point through them.
 */
#include "mtlx_node.h"

#include <kelo/dont_export.h>
#include <kutils/params/def_params.h>

#include <cmath>

#include "debug_dir.h"
#include "debug_export.h"

namespace KUtils {

namespace {

// The node plug-in behind a plug-in interface.
KeloPluginInterface* pluginSide(KeloPlugin* plugin) { return plugin; }

// The GPU frame interface of the renderer's frame data, or null.
KeloGpuFrameInterface* gpuFrameOf(const KeloRenderer* renderer) {
  PluginBase* frameData = renderer ? renderer->getFrameData() : nullptr;
  PluginInterface* data = frameData ? frameData->getInterface(kFrameDataInterfaceId) : nullptr;
  // The answer may be a kind marker rather than an object, so it is tested before the cast and
  // before a call is made through it.
  if (!isRealInterface(data)) return nullptr;
  PluginBase* frame = static_cast<KeloFrameDataInterface*>(data)->getGpuFrame();
  PluginInterface* iface = frame ? frame->getInterface(kGpuFrameInterfaceId) : nullptr;
  return isRealInterface(iface) ? static_cast<KeloGpuFrameInterface*>(iface) : nullptr;
}

bool isGpuFrame(const KeloRenderer* renderer) {
  PluginBase* frameData = renderer ? renderer->getFrameData() : nullptr;
  PluginInterface* data = frameData ? frameData->getInterface(kFrameDataInterfaceId) : nullptr;
  return isRealInterface(data) && static_cast<KeloFrameDataInterface*>(data)->isGpuPath() != 0;
}

// Asks the owner of the output interface, then the implementation, for a
// real interface of `id`.
PluginInterface* findGpuInterface(PluginInterface* output, KeloPlugin* impl, uint64_t id) {
  PluginBase* owner = isRealInterface(output) ? output->getOwner() : nullptr;
  PluginInterface* found = owner ? owner->getInterface(id) : nullptr;
  // A marker from the owner counts as no answer, so the implementation is asked in that case too.
  if (!isRealInterface(found) && impl) found = impl->getInterface(id);
  return isRealInterface(found) ? found : nullptr;
}

}  // namespace

// With (0.2, 0.5, 0.9) and alpha 0.4, the float kind gives (0.2, 0.2, 0.2) and the vector2 kinds
// give (0.2, 0.5, 0), both with alpha 1. Kinds not tested here keep colour and alpha. Applying the
// rule twice gives the same result as applying it once.
void applyOutputKind(int32_t kind, AColor& c) {
  if (kind == kMtlxFloat) {
    c = {{c.color.r, c.color.r, c.color.r}, 1.0f};
  } else if (kind == kMtlxVector2 || kind == kMtlxVector2FA || kind == kMtlxVector2I) {
    c = {{c.color.r, c.color.g, 0.0f}, 1.0f};
  }
}

PluginBase* KeloMtlxBSDFInterface::getOwner() const { return node_; }
PluginBase* KeloMtlxMaterialInterface::getOwner() const { return node_; }
PluginBase* KeloMtlxGpuMtlInterface::getOwner() const { return node_; }
PluginBase* KeloMtlxGpuTexInterface::getOwner() const { return node_; }

KeloMtlxPlugin::KeloMtlxPlugin(KeloPluginDesc* desc, int32_t outputKind, uint64_t nativeInterfaceId)
    : KeloPlugin(desc), outputKind_(outputKind), nativeId_(nativeInterfaceId) {}

KeloMtlxPlugin::~KeloMtlxPlugin() {
  // A network built for the main program lives until here; one built for a
  // frame is gone with the frame.
  if (manager_) {
    // The plug-ins must go before the manager, because deleteNetwork deletes them through it.
    deleteNetwork();
    deletePluginManager(manager_);
    manager_ = nullptr;
  }
}

PluginInterface* KeloMtlxPlugin::getInterface(uint64_t id) const {
  auto* self = const_cast<KeloMtlxPlugin*>(this);
  switch (id) {
    case kKeloPluginInterfaceId:
      return static_cast<KeloPluginInterface*>(self);
    case kLocalPluginManagerInterfaceId:
      return static_cast<KeloLocalPluginManagerInterface*>(self);
    case kTirselMtlXAccessInterfaceId:
      return static_cast<TirselMtlXAccessInterface*>(self);
    case kRTMtlInterfaceId:
      // Null unless frameBegin found a GPU interface on the GPU path. The request ends here and is
      // not passed on to the implementation, whose own interface would name a different owner.
      return gpuMtl_.get();
    case kRTTexInterfaceId:
      return gpuTex_.get();
    default:
      break;
  }
  // Other ids are answered by the implementation while one exists, so the answer for an id can
  // change between frames. A marker is not passed on; the base class answers instead.
  if (impl_) {
    PluginInterface* answer = impl_->getInterface(id);
    if (isRealInterface(answer)) return answer;
  }
  return PluginBase::getInterface(id);
}

void KeloMtlxPlugin::setupEvaluation() {
  // An existing implementation is kept, so a network built through getImplementation is reused by
  // the next frameBegin instead of being made twice.
  if (impl_ || !manager_) return;
  std::string name = getPluginName() ? getPluginName() : "";
  name += "|impl";
  Plugin* created = manager_->newPlugin(getImplPluginType(), nullptr, nullptr);
  if (!created) return;
  // The cast to KeloPlugin below relies on this check. A plug-in of another sort is deleted again
  // and the node stays without an implementation.
  KeloPluginInterface* side = getKeloPluginInterface(created);
  if (!side) {
    manager_->deletePlugin(created);
    return;
  }
  impl_ = static_cast<KeloPlugin*>(created);
  if (!mtlx_private::debugExportEnabled()) impl_->addInterface(&dontExportInterface, 0);
  impl_->setPluginName(name.c_str());

  // The type number of a record selects both the getter for its value and the parameter class. A
  // number outside 0 to 7 creates nothing and the walk goes on with the next record.
  if (const mtlx_private::MtlxParamDefault* fixed = getFixedParams()) {
    for (; fixed->name; ++fixed) {
      const TaggedValue& v = fixed->value;
      KeloPluginParameter* param = nullptr;
      switch (fixed->type) {
        case 0:
          param = new DefIntParam(fixed->name, truncToInt(v.getNumber()), 1);
          break;
        case 1:
          param = new DefFloatParam(fixed->name, static_cast<float>(v.getNumber()), 1);
          break;
        case 2:
          param = new DefColorParam(fixed->name, v.getColor(), 1);
          break;
        case 3:
          param = new DefAColorParam(fixed->name, v.getAColor(), 1);
          break;
        case 4:
          param = new DefVectorParam(fixed->name, v.getVector(), 1);
          break;
        case 5:
          param = new DefMatrixParam(fixed->name, v.getMatrix(), 1);
          break;
        case 6: {
          const TaggedTransform t = v.getTransform();
          const Vector offset{static_cast<float>(t.offset[0]), static_cast<float>(t.offset[1]),
                              static_cast<float>(t.offset[2])};
          param = new DefTransformParam(fixed->name, Transform{t.m, offset}, 1);
          break;
        }
        case 7:
          param = new DefStringParam(fixed->name, v.getText().ptr());
          break;
        default:
          break;
      }
      if (param) handOver(impl_, param);
    }
  }
  if (const MtlxInputPair* pair = getInputMap()) {
    // The walk stops at the first pair in which either name is null.
    for (; pair->input && pair->param; ++pair) forwardInput(impl_, pair->input, pair->param);
  }
  // A named output is looked up first, in the kind given by nativeId_. If there is no name, or the
  // lookup gives no real interface, the implementation's own interface of that kind is taken. If
  // that fails too, implOutput_ stays null, which the evaluation code has to expect.
  const char* output = getImplOutputName();
  if (output && *output) {
    KeloParameterList* list = impl_->getParameterList();
    PluginInterface* found = list ? list->getOutputParamCache(output, nativeId_) : nullptr;
    if (isRealInterface(found)) implOutput_ = found;
  }
  if (!implOutput_) {
    PluginInterface* own = impl_->getInterface(nativeId_);
    implOutput_ = isRealInterface(own) ? own : nullptr;
  }
}

// The helpers come out of a map, so they are visited in name order, not in the order of creation
// or wiring. `op` must not add or remove helpers during the walk.
template <class Op>
void KeloMtlxPlugin::forEachNetworkPlugin(Op op) {
  for (auto& [name, helper] : helpers_) op(helper);
  if (impl_) op(impl_);
}

void KeloMtlxPlugin::frameBegin(KeloRenderer* renderer) {
  KeloPluginInterface::frameBegin(renderer);
  // Set before the network is built, so that overrides of the build steps can already ask
  // gpuPath().
  gpuPath_ = isGpuFrame(renderer);
  if (!manager_) manager_ = newLocalPluginManager(renderer);
  KeloSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  // Virtual: a pattern makes only its UVW generator here, so impl_ may still be null afterwards.
  setupEvaluation();
  buildHelperNetwork(sequence);
  if (impl_) applyImplDefaults();
  // Cached once per build so that evaluation can switch on the id without a call for each shading
  // point.
  if (implOutput_) implOutputId_ = implOutput_->getInterfaceID();
  // Two separate passes: every plug-in of the network has had renderBegin before the first one
  // gets frameBegin. The network has to be complete by now, since a helper added later would miss
  // both calls.
  forEachNetworkPlugin([&](KeloPlugin* p) { pluginSide(p)->renderBegin(renderer); });
  forEachNetworkPlugin([&](KeloPlugin* p) { pluginSide(p)->frameBegin(renderer); });
  if (gpuPath_) {
    if (auto* mtl = findGpuInterface(implOutput_, impl_, kRTMtlInterfaceId)) {
      gpuMtl_ = std::make_unique<KeloMtlxGpuMtlInterface>(this, static_cast<RTMtlInterface*>(mtl));
    }
    if (auto* tex = findGpuInterface(implOutput_, impl_, kRTTexInterfaceId)) {
      gpuTex_ = std::make_unique<KeloMtlxGpuTexInterface>(this, static_cast<RTTexInterface*>(tex));
    }
  }
  if (mtlx_private::debugExportEnabled()) mtlx_private::exportHelperNetwork(mtlx_private::debugDirPath().ptr(), *this);
}

void KeloMtlxPlugin::frameEnd(KeloRenderer* renderer) {
  KeloGpuFrameInterface* gpuFrame = gpuFrameOf(renderer);
  // The node's own GPU data is released first, while the wrapper and the network behind it still
  // exist.
  if (gpuFrame && gpuMtl_) gpuFrame->releasePluginData(this);
  forEachNetworkPlugin([&](KeloPlugin* p) {
    pluginSide(p)->frameEnd(renderer);
    pluginSide(p)->renderEnd(renderer);
  });
  // Must come before deleteNetwork below, which leaves these plug-in pointers dangling.
  if (gpuFrame && gpuPath_) {
    if (impl_) gpuFrame->releasePluginData(impl_);
    for (auto& [name, helper] : helpers_) gpuFrame->releasePluginData(helper);
  }
  // The wrappers hold plain pointers into the network, so they are dropped before it can be
  // deleted. From here on getInterface answers null for the GPU ids.
  gpuMtl_.reset();
  gpuTex_.reset();
  // The main program may still hold the network it was given: it is
  // released through the access interface or with the node.
  if (accessed_ || !manager_) return;
  deleteNetwork();
  deleteLocalPluginManager(manager_);
}

void KeloMtlxPlugin::deleteNetwork() {
  if (manager_) {
    if (impl_) manager_->deletePlugin(impl_);
    for (auto& [name, helper] : helpers_) manager_->deletePlugin(helper);
  }
  impl_ = nullptr;
  implOutput_ = nullptr;
  implOutputId_ = 0;
  helpers_.clear();
  // Last on purpose: the plug-ins were given these parameter objects by pointer, so the objects
  // have to outlive them.
  ownedParams_.clear();
}

void KeloMtlxPlugin::collectPluginManagers(std::vector<PluginManager*>& managers, int kind) {
  if (kind == 3 || kind == 6 || kind == 9 || kind == 11) return;
  managers.push_back(manager_);
}

KeloPlugin* KeloMtlxPlugin::getImplementation(PluginManager* parent, const KeloSequenceData* sequence,
                                              const char** outputName) {
  // Tells frameEnd to leave the network alone. releaseImplementation does not clear it, so a
  // network rebuilt by a later frame is kept as well.
  accessed_ = true;
  // `parent` matters only when there is no manager yet; a later call with another parent keeps the
  // existing one.
  if (!manager_) manager_ = KUtils::newLocalPluginManager(parent);
  if (!impl_) {
    // This path can run without a frameBegin, so the parameter caches are refreshed before the
    // build steps use them. The plug-ins get no renderBegin or frameBegin here.
    if (KeloParameterList* list = getParameterList()) list->refreshCaches();
    setupEvaluation();
    buildHelperNetwork(const_cast<KeloSequenceData*>(sequence));
    if (impl_) applyImplDefaults();
    if (implOutput_) implOutputId_ = implOutput_->getInterfaceID();
  }
  if (outputName) *outputName = getImplOutputName();
  // The node keeps ownership; the pointer is good until releaseImplementation or the node's
  // destruction. It is null when the implementation could not be made.
  return impl_;
}

void KeloMtlxPlugin::releaseImplementation() {
  if (manager_) deleteNetwork();
}

void KeloMtlxPlugin::handOver(KeloPlugin* plugin, KeloPluginParameter* param) {
  // The object is freed with delete when the network goes, so it must come from new and be handed
  // over only once.
  ownedParams_.emplace_back(param);
  if (plugin) plugin->setParameter(param);
}

PluginInterface* KeloMtlxTexture::getInterface(uint64_t id) const {
  auto* self = const_cast<KeloMtlxTexture*>(this);
  // These four ids are answered by the node even when the implementation has them too, so callers
  // get values with the output-kind rule applied. Each cast selects the base that the caller will
  // cast the pointer back to.
  switch (id) {
    case kTextureInterfaceId:
      return static_cast<TextureInterface*>(self);
    case kTextureFloatInterfaceId:
      return static_cast<TextureFloatInterface*>(self);
    case kTextureVectorInterfaceId:
      return static_cast<TextureVectorInterface*>(self);
    case kTextureIntInterfaceId:
      return static_cast<TextureIntInterface*>(self);
    default:
      return KeloMtlxPlugin::getInterface(id);
  }
}

void KeloMtlxTexture::evalColor(AColor& out, const ShadeContext& context) const {
  out = {};
  if (!implOutput_) {
    // An implementation that offers no output (a placeholder) still gives a
    // result of the node's kind.
    if (implementation()) applyOutputKind(outputKind(), out);
    return;
  }
  // The cached id decides the cast, so implOutput_ and implOutputId_ must always be set and
  // cleared together. Scalars are spread over the channels, an int 3 becoming (3, 3, 3) with alpha
  // 1; a vector loses its fourth component.
  switch (implOutputId_) {
    case kTextureInterfaceId:
      out = static_cast<TextureInterface*>(implOutput_)->getTexColor(context);
      break;
    case kTextureFloatInterfaceId: {
      const float f = static_cast<TextureFloatInterface*>(implOutput_)->getTexFloat(context);
      out = {{f, f, f}, 1.0f};
      break;
    }
    case kTextureVectorInterfaceId: {
      const Float4 v = static_cast<TextureVectorInterface*>(implOutput_)->getTexVector(context);
      out = {{v.x, v.y, v.z}, 1.0f};
      break;
    }
    case kTextureIntInterfaceId: {
      const auto f = static_cast<float>(static_cast<TextureIntInterface*>(implOutput_)->getTexInt(context));
      out = {{f, f, f}, 1.0f};
      break;
    }
    default:
      break;
  }
  applyOutputKind(outputKind(), out);
}

void KeloMtlxTexture::evalColorBounds(AColor& min, AColor& max) const {
  if (!implOutput_) return;
  switch (implOutputId_) {
    case kTextureInterfaceId:
      static_cast<TextureInterface*>(implOutput_)->getTexColorBounds(min, max);
      break;
    case kTextureFloatInterfaceId: {
      float a = 0.0f, b = 0.0f;
      static_cast<TextureFloatInterface*>(implOutput_)->getTexFloatBounds(a, b);
      min = {{a, a, a}, 1.0f};
      max = {{b, b, b}, 1.0f};
      break;
    }
    case kTextureVectorInterfaceId: {
      Float4 a, b;
      static_cast<TextureVectorInterface*>(implOutput_)->getTexVectorBounds(a, b);
      min = {{a.x, a.y, a.z}, 1.0f};
      max = {{b.x, b.y, b.z}, 1.0f};
      break;
    }
    case kTextureIntInterfaceId:
      min = {};
      max = {};
      break;
    default:
      break;
  }
  applyOutputKind(outputKind(), min);
  applyOutputKind(outputKind(), max);
}

AColor KeloMtlxTexture::getTexColor(const ShadeContext& context) {
  AColor out;
  evalColor(out, context);
  return out;
}

void KeloMtlxTexture::getTexFloatBounds(float& min, float& max) {
  // Seeded with the caller's values, because evalColorBounds leaves them alone without an output:
  // a range of 0 to 1 passed in then comes back as 0 to 1.
  AColor a{{min, min, min}, 1.0f}, b{{max, max, max}, 1.0f};
  evalColorBounds(a, b);
  min = a.color.r;
  max = b.color.r;
}

Float4 KeloMtlxTexture::getTexVector(const ShadeContext& context) {
  const AColor c = getTexColor(context);
  return {c.color.r, c.color.g, c.color.b, 0.0f};
}

void KeloMtlxTexture::getTexVectorBounds(Float4& min, Float4& max) {
  // x, y and z survive an unknown range in the same way, but w is set to 0 in either case.
  AColor a{{min.x, min.y, min.z}, 1.0f}, b{{max.x, max.y, max.z}, 1.0f};
  evalColorBounds(a, b);
  min = {a.color.r, a.color.g, a.color.b, 0.0f};
  max = {b.color.r, b.color.g, b.color.b, 0.0f};
}

int KeloMtlxTexture::getTexInt(const ShadeContext& context) {
  const float red = getTexColor(context).color.r;
  // Floor with a saturating conversion: NaN and values beyond the integer
  // range would be undefined in a bare cast.
  return truncToInt(std::floor(static_cast<double>(red)));
}

void KeloMtlxPattern::setupEvaluation() {
  // Helpers go with every frame: the generator is found or made anew.
  forgetGenerator();
  if (uvw_ == Uvw::TexCoord) generator_ = makeUVWGen2D();
  if (uvw_ == Uvw::Position) generator_ = makeUVWGen3D();
  PluginInterface* uvw = generator_ ? generator_->getInterface(kUVWInterfaceId) : nullptr;
  if (isRealInterface(uvw)) generatorUvw_ = static_cast<UVWGenInterface*>(uvw);
}

void KeloMtlxPattern::evalColor(AColor& out, const ShadeContext& context) const {
  float uvw[4] = {};
  if (generatorUvw_) generatorUvw_->getUVW(context, uvw);
  // `out` arrives as the caller passed it, so evalPattern has to write every channel itself.
  evalPattern(out, context, uvw);
  applyOutputKind(outputKind(), out);
}

KeloMtlxShader::~KeloMtlxShader() {
  // Both wrappers point into the implementation, which the base destructor may delete afterwards.
  material_.reset();
  bsdf_.reset();
}

PluginInterface* KeloMtlxShader::getInterface(uint64_t id) const {
  switch (id) {
    case kMaterialInterfaceId:
      // Null outside a frame, or when the implementation has no real material; the implementation
      // is not asked again here.
      return material_.get();
    case kBSDFInterfaceId:
      return bsdf_.get();
    case kTextureInterfaceId:
      return static_cast<TextureInterface*>(const_cast<KeloMtlxShader*>(this));
    default:
      return KeloMtlxPlugin::getInterface(id);
  }
}

void KeloMtlxShader::frameBegin(KeloRenderer* renderer) {
  // The base call comes first because it creates the implementation whose interfaces are wrapped
  // below.
  KeloMtlxPlugin::frameBegin(renderer);
  KeloPlugin* impl = implementation();
  if (!impl) return;
  PluginInterface* bsdf = impl->getInterface(kBSDFInterfaceId);
  if (isRealInterface(bsdf)) bsdf_ = std::make_unique<KeloMtlxBSDFInterface>(this, static_cast<BSDFInterface*>(bsdf));
  PluginInterface* material = impl->getInterface(kMaterialInterfaceId);
  if (isRealInterface(material)) {
    material_ = std::make_unique<KeloMtlxMaterialInterface>(this, static_cast<MaterialInterface*>(material));
  }
}

void KeloMtlxShader::frameEnd(KeloRenderer* renderer) {
  KeloMtlxPlugin::frameEnd(renderer);
  // The wrappers do not own their targets. They must be gone when this returns, or getInterface
  // would hand out objects that forward to deleted plug-ins.
  bsdf_.reset();
  material_.reset();
}

AColor KeloMtlxShader::getTexColor(const ShadeContext& context) {
  if (!material_ && !bsdf_) return {};
  // Shading writes its results into the context, so it works on a new one and the caller's stays
  // untouched. Every path after this point has to reach release().
  ShadeContext* shading = context.newContext(0);
  if (!shading) return {};
  shading->point = context.point;
  for (ShadeResult& result : shading->results) result.reset();
  // The material takes precedence; the BSDF is used only without one. The check at the top
  // guarantees that bsdf_ is set in the other branch.
  if (material_) {
    material_->shade(*shading);
  } else if (BSDFSampler* sampler = bsdf_->newBSDF(*shading, 0)) {
    shadeBSDF(*shading, sampler);
    // The sampler goes back to the interface that made it, with the same context, before that
    // context is released.
    bsdf_->deleteBSDF(*shading, sampler);
  }
  const ShadeResult& r = shading->getMtlResult();
  // Alpha is the mean of the three channels of group 2: (0.2, 0.4, 0.6) sums to 1.2 and gives
  // about 0.4. The values are copied out because `r` refers into the context released next.
  const AColor out{{r.groups[0][0], r.groups[0][1], r.groups[0][2]},
                   ((r.groups[2][0] + r.groups[2][1]) + r.groups[2][2]) * 0.33333334f};
  shading->release();
  return out;
}

void KeloMtlxShader::getTexColorBounds(AColor& min, AColor& max) {
  min = {};
  max = {{1.0f, 1.0f, 1.0f}, 1.0f};
}

}  // namespace KUtils
