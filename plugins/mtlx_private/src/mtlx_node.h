#pragma once
// The node plug-in framework: every MaterialX node instance is a renderer
// plug-in that, per frame, makes an implementation plug-in (and for compound
// nodes a network of helper plug-ins) in a local plug-in manager of its own,
// and answers the renderer's texture, BSDF and material requests through
// them. The main program reaches the same network through the access
// interface.

#include <kelo/frame_data.h>
#include <kelo/local_plugin_manager.h>
#include <kelo/shading.h>
#include <kutils/params/tirsel_mtlx_access.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mtlx_param_default.h"

namespace KUtils {

// The output type of a node type, given to its instances at construction.
// Only the float and vector2 kinds change evaluation results.
enum MtlxOutputKind : int32_t {
  kMtlxBoolean = 0,
  kMtlxColor3 = 2,
  kMtlxColor3FA = 3,
  kMtlxColor3I = 4,
  kMtlxColor4 = 5,
  kMtlxColor4FA = 6,
  kMtlxColor4I = 7,
  kMtlxFilename = 10,
  kMtlxFloat = 11,
  kMtlxFloatI = 12,
  kMtlxInteger = 13,
  kMtlxMatrix33 = 15,
  kMtlxMatrix44 = 16,
  kMtlxString = 17,
  kMtlxShader = 18,
  kMtlxVector2 = 20,
  kMtlxVector2FA = 21,
  kMtlxVector2I = 22,
  kMtlxVector3 = 23,
  kMtlxVector3FA = 24,
  kMtlxVector3I = 25,
  kMtlxVector4 = 26,
  kMtlxVector4FA = 27,
  kMtlxVector4I = 28,
};

// Applies the output-kind rule: float results repeat their red with alpha 1,
// vector2 results drop their third component and have alpha 1.
void applyOutputKind(int32_t kind, AColor& c);

// Whether an interface answer is a real object: placeholder plug-ins answer
// their kind ids with a marker that must never be called through.
inline bool isRealInterface(const void* answer) { return answer && !isKindMarker(answer); }

// One output of a plug-in: a null name is the plug-in's own texture
// interface.
struct PluginOutputRef {
  KeloPlugin* plugin = nullptr;
  const char* output = nullptr;
};

// A node input and the implementation parameter it feeds.
struct MtlxInputPair {
  const char* input;
  const char* param;
};

class KeloMtlxPlugin;

// Creates and wires a node's helper plug-ins.
class MtlxPluginCreatorInterface {
 public:
  // The node's helper of that name (the node's name, "|" and `name`, taken
  // literally), created on first use; null without a local manager or when
  // the type cannot be made.
  virtual KeloPlugin* createHelperPlugin(uint64_t typeId, const char* name) = 0;
  // Connects the helper's parameter to the source, adapting the source's
  // kind to the parameter's.
  virtual void connectHelperInput(KeloPlugin* helper, const char* param, PluginOutputRef source) = 0;

 protected:
  ~MtlxPluginCreatorInterface() = default;
};

// Forwards a BSDF of the implementation; the renderer sees the node as its
// owner.
class KeloMtlxBSDFInterface final : public BSDFInterface {
 public:
  KeloMtlxBSDFInterface(KeloMtlxPlugin* node, BSDFInterface* target) : node_(node), target_(target) {}
  PluginBase* getOwner() const override;
  BSDFSampler* newBSDF(const ShadeContext& context, int flags) override { return target_->newBSDF(context, flags); }
  void deleteBSDF(const ShadeContext& context, BSDFSampler* sampler) override { target_->deleteBSDF(context, sampler); }
  int getBSDFFlags() override { return target_->getBSDFFlags(); }
  int reserved8() override { return target_->reserved8(); }

 private:
  KeloMtlxPlugin* node_;
  BSDFInterface* target_;
};

class KeloMtlxMaterialInterface final : public MaterialInterface {
 public:
  KeloMtlxMaterialInterface(KeloMtlxPlugin* node, MaterialInterface* target) : node_(node), target_(target) {}
  PluginBase* getOwner() const override;
  int shade(ShadeContext& context) override { return target_ ? target_->shade(context) : 0; }
  int reserved6() override { return forward(&MaterialInterface::reserved6); }
  int reserved7() override { return forward(&MaterialInterface::reserved7); }
  int reserved8() override { return forward(&MaterialInterface::reserved8); }
  int reserved9() override { return forward(&MaterialInterface::reserved9); }

 private:
  // Calls the target's operation; these operations always answer 0.
  int forward(int (MaterialInterface::*op)()) {
    if (target_) (target_->*op)();
    return 0;
  }
  KeloMtlxPlugin* node_;
  MaterialInterface* target_;
};

class KeloMtlxGpuMtlInterface final : public RTMtlInterface {
 public:
  KeloMtlxGpuMtlInterface(KeloMtlxPlugin* node, RTMtlInterface* target) : node_(node), target_(target) {}
  PluginBase* getOwner() const override;
  int writeShaderSource(const char* name, const char* request, ShaderSource& source, const OCLData& data) override {
    return target_->writeShaderSource(name, request, source, data);
  }
  int reserved6() override { return target_->reserved6(); }
  int reserved7() override { return target_->reserved7(); }
  int reserved8() override { return target_->reserved8(); }
  int reserved9() override { return target_->reserved9(); }
  int reserved10() override { return target_->reserved10(); }

 private:
  KeloMtlxPlugin* node_;
  RTMtlInterface* target_;
};

class KeloMtlxGpuTexInterface final : public RTTexInterface {
 public:
  KeloMtlxGpuTexInterface(KeloMtlxPlugin* node, RTTexInterface* target) : node_(node), target_(target) {}
  PluginBase* getOwner() const override;
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override {
    return target_->writeShaderSource(name, subName, request, source, data);
  }

 private:
  KeloMtlxPlugin* node_;
  RTTexInterface* target_;
};

// The base of every node that works through an implementation plug-in.
// `nativeInterfaceId` is the interface through which the node reads its
// implementation's output.
class KeloMtlxPlugin : public KeloPlugin,
                       public KeloLocalPluginManagerInterface,
                       public MtlxPluginCreatorInterface,
                       public TirselMtlXAccessInterface {
 public:
  KeloMtlxPlugin(KeloPluginDesc* desc, int32_t outputKind, uint64_t nativeInterfaceId);
  ~KeloMtlxPlugin() override;

  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override { return const_cast<KeloMtlxPlugin*>(this); }

  // Per-type answers.
  // The type id of the implementation plug-in.
  virtual uint64_t getImplPluginType() const = 0;
  // The implementation output the node reads; null for the implementation's
  // own interface.
  virtual const char* getImplOutputName() const { return nullptr; }
  // Ended by a pair with a null name; null for none.
  virtual const MtlxInputPair* getInputMap() const { return nullptr; }
  // Ended by a record with a null name; null for none.
  virtual const mtlx_private::MtlxParamDefault* getFixedParams() const { return nullptr; }
  // Creates the implementation plug-in and feeds it.
  virtual void setupEvaluation();
  // Compound nodes create and wire their helpers here.
  virtual void buildHelperNetwork(KeloSequenceData* /*sequence*/) {}

  // The per-frame lifecycle.
  void frameBegin(KeloRenderer* renderer) override;
  void frameEnd(KeloRenderer* renderer) override;

  // Walks of every manager of a scene reach the node's helpers here.
  void collectPluginManagers(std::vector<PluginManager*>& managers, int kind) override;

  KeloPlugin* createHelperPlugin(uint64_t typeId, const char* name) override;
  void connectHelperInput(KeloPlugin* helper, const char* param, PluginOutputRef source) override;

  // The main program's access: the implementation plug-in built in a local
  // manager over `parent`, kept until released or the node goes away.
  KeloPlugin* getImplementation(PluginManager* parent, const KeloSequenceData* sequence, const char** outputName);
  // Deletes the implementation, the helpers and the parameter objects; the
  // manager stays for the next build.
  void releaseImplementation();
  KeloPlugin* getWrappedPlugin(PluginManager* manager, const KeloSequenceData* sequence,
                               const char** outputName) override {
    return getImplementation(manager, sequence, outputName);
  }
  void prepare() override { releaseImplementation(); }

  // Network building.
  void forwardInput(KeloPlugin* helper, const char* input, const char* param);
  void forwardDefault(KeloPlugin* helper, const char* input, const char* param);
  void setHelperInt(KeloPlugin* helper, const char* param, int value);
  void setHelperFloat(KeloPlugin* helper, const char* param, float value);
  void setHelperAColor(KeloPlugin* helper, const char* param, const AColor& value);
  void setHelperString(KeloPlugin* helper, const char* param, const char* text);
  void setHelperAlias(KeloPlugin* helper, const char* param, KeloPluginParameter* target);
  // Flags of forwardColorInput.
  static constexpr int kInvert = 1;
  static constexpr int kSkipMissing = 2;
  void forwardColorInput(KeloPlugin* helper, const char* input, const char* param, const AColor& fallback, int flags);
  // The float form: a missing input sets `fallback` (1 - fallback with
  // kInvert); a present one is forwarded as forwardColorInput does.
  void forwardFloatInput(KeloPlugin* helper, const char* input, const char* param, float fallback, int flags);
  KeloPlugin* createFloatOpHelper(const char* name, int mode, PluginOutputRef a, PluginOutputRef b);
  // The "uvwgen2d" helper, chained to the generator of whatever the node's
  // `input` is connected to.
  KeloPlugin* makeUVWGen2D(const char* input = "texcoord");
  KeloPlugin* makeUVWGen3D();
  KeloPlugin* makeUVWFromPlugin(KeloPlugin* source);
  // The bitmap of the node's raw pixel parameters, or null when it has no
  // pixels (the caller then loads a file).
  KeloPlugin* makeRawBitmapBuffer(int filterType);
  void applyImplDefaults();

  // The plug-in connected to the node's own input, as a renderer plug-in.
  KeloPlugin* getParamLink(const char* input, const char** outputName = nullptr);
  // The node's own declaration of an input, or null.
  const KeloParamDef* findInputDef(const char* input) const;

  // Takes ownership of the parameter object and sets it on the plug-in.
  void handOver(KeloPlugin* plugin, KeloPluginParameter* param);
  // Takes ownership of a parameter object that the caller sets itself.
  void keepParam(KeloPluginParameter* param) { handOver(nullptr, param); }
  // The node's helper "white", a constant white texture: the weight of a
  // layer that has none of its own.
  KeloPlugin* createWhiteWeight();

  int32_t outputKind() const { return outputKind_; }
  bool gpuPath() const { return gpuPath_; }
  KeloPlugin* implementation() const { return impl_; }

 protected:
  // Deletes the implementation, the helpers and the parameter objects.
  void deleteNetwork();
  // Sets `param` of the plug-in to the default declared for the node input.
  void setDeclaredDefault(KeloPlugin* plugin, const KeloParamDef& def, const char* param);
  // Runs `op` on the plug-in side of every helper, then of the implementation.
  template <class Op>
  void forEachNetworkPlugin(Op op);

  PluginInterface* implOutput_ = nullptr;
  uint64_t implOutputId_ = 0;

 private:
  // `remapRule`: a remap source without output name is adapted whatever it
  // answers.
  void connect(KeloPlugin* helper, const char* param, PluginOutputRef source, bool remapRule);
  PluginOutputRef adaptToColor(const char* param, PluginOutputRef source, bool remapRule);
  PluginOutputRef adaptToFloat(const char* param, PluginOutputRef source, bool remapRule);
  PluginOutputRef adaptToVector(const char* param, PluginOutputRef source);
  // The adapter helper node|source|param|word of `typeId` fed by the source.
  PluginOutputRef adapter(const char* param, PluginOutputRef source, const char* word, uint64_t typeId);

  int32_t outputKind_;
  uint64_t nativeId_;
  PluginManager* manager_ = nullptr;
  std::vector<std::unique_ptr<KeloPluginParameter>> ownedParams_;
  KeloPlugin* impl_ = nullptr;
  std::map<std::string, KeloPlugin*> helpers_;
  bool gpuPath_ = false;
  std::unique_ptr<KeloMtlxGpuMtlInterface> gpuMtl_;
  std::unique_ptr<KeloMtlxGpuTexInterface> gpuTex_;
  bool accessed_ = false;
};

// A node answering the four texture interfaces from one colour evaluation.
class KeloMtlxTexture : public KeloMtlxPlugin,
                        public TextureInterface,
                        public TextureFloatInterface,
                        public TextureVectorInterface,
                        public TextureIntInterface {
 public:
  using KeloMtlxPlugin::KeloMtlxPlugin;

  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override { return KeloMtlxPlugin::getOwner(); }

  // The node's colour at the shading point, the output-kind rule applied.
  virtual void evalColor(AColor& out, const ShadeContext& context) const;
  // Leaves min and max as given when nothing is known of the range.
  virtual void evalColorBounds(AColor& min, AColor& max) const;

  AColor getTexColor(const ShadeContext& context) override;
  void getTexColorBounds(AColor& min, AColor& max) override { evalColorBounds(min, max); }
  void getTexZero(AColor& result) override { result = {}; }
  bool getConstantTexColor(AColor&) override { return false; }
  float getTexFloat(const ShadeContext& context) override { return getTexColor(context).color.r; }
  void getTexFloatBounds(float& min, float& max) override;
  void getTexZero(float& result) override { result = 0.0f; }
  bool getConstantTexFloat(float&) override { return false; }
  Float4 getTexVector(const ShadeContext& context) override;
  void getTexVectorBounds(Float4& min, Float4& max) override;
  void getTexZero(Float4& result) override { result = {}; }
  int getTexInt(const ShadeContext& context) override;
};

// A node that computes its colour itself from its cached inputs and, for
// patterns, the UVW coordinates of a generator helper: the surface's texture
// coordinates (or the generator fed by "texcoord") or its position (or the
// generator fed by "position").
class KeloMtlxPattern : public KeloMtlxTexture {
 public:
  enum class Uvw { None, TexCoord, Position };
  KeloMtlxPattern(KeloPluginDesc* desc, int32_t outputKind, Uvw uvw)
      : KeloMtlxTexture(desc, outputKind, kTextureInterfaceId), uvw_(uvw) {}

  uint64_t getImplPluginType() const override { return ~uint64_t{0}; }
  // Makes the generator helper of the frame.
  void setupEvaluation() override;
  // The generator goes with the network.
  void frameEnd(KeloRenderer* renderer) override {
    KeloMtlxTexture::frameEnd(renderer);
    forgetGenerator();
  }
  void prepare() override {
    KeloMtlxTexture::prepare();
    forgetGenerator();
  }
  // The pattern at the shading point's UVW (zero without a generator), the
  // output-kind rule applied.
  void evalColor(AColor& out, const ShadeContext& context) const override;
  void evalColorBounds(AColor& min, AColor& max) const override {
    min = {};
    max = {{1, 1, 1}, 1};
  }
  virtual void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const = 0;

 private:
  void forgetGenerator() {
    generator_ = nullptr;
    generatorUvw_ = nullptr;
  }

  Uvw uvw_;
  KeloPlugin* generator_ = nullptr;
  UVWGenInterface* generatorUvw_ = nullptr;
};

// A shader node: its BSDF and material are the implementation's, seen with
// the node as owner; as a texture it shades the point.
class KeloMtlxShader : public KeloMtlxPlugin, public TextureInterface {
 public:
  explicit KeloMtlxShader(KeloPluginDesc* desc) : KeloMtlxPlugin(desc, kMtlxShader, kKeloPluginInterfaceId) {}
  ~KeloMtlxShader() override;

  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override { return KeloMtlxPlugin::getOwner(); }

  void frameBegin(KeloRenderer* renderer) override;
  void frameEnd(KeloRenderer* renderer) override;

  AColor getTexColor(const ShadeContext& context) override;
  void getTexColorBounds(AColor& min, AColor& max) override;
  void getTexZero(AColor& result) override { result = {}; }
  bool getConstantTexColor(AColor&) override { return false; }

 private:
  std::unique_ptr<KeloMtlxBSDFInterface> bsdf_;
  std::unique_ptr<KeloMtlxMaterialInterface> material_;
};

}  // namespace KUtils
