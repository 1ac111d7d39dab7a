// The signature texture: any texture connected to "input" as a colour,
// shaped by the output kind it stands for.

#include "mtlx_desc.h"
#include "mtlx_gpu_record.h"
#include "mtlx_node_types.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Resolves its input once per frame and converts on each lookup. frameBegin must run before
// sampling, because getTexColor, the bounds and the shader source all rely on the interface and
// output kind it stores.
class TexMtlxSignature final : public KeloPlugin, public TextureInterface, public RTTexInterface {
 public:
  explicit TexMtlxSignature(MtlxNodeDesc* desc) : KeloPlugin(desc) {
    // Hands the list the address of inputPlugin_, the member frameBegin reads; nothing else in
    // this class assigns it.
    if (KeloParameterList* list = getParameterList()) list->setParamCache("input", &inputPlugin_);
  }

  PluginInterface* getInterface(uint64_t id) const override {
    auto* self = const_cast<TexMtlxSignature*>(this);
    // The casts select the matching base subobject; with several bases, a plain pointer to the
    // object would not do.
    if (id == kTextureInterfaceId) return static_cast<TextureInterface*>(self);
    if (id == kRTTexInterfaceId) return static_cast<RTTexInterface*>(self);
    return KeloPlugin::getInterface(id);
  }
  PluginBase* getOwner() const override { return KeloPlugin::getOwner(); }

  void frameBegin(KeloRenderer* renderer) override {
    KeloPlugin::frameBegin(renderer);
    KeloPluginParameter* signature = getParameter("signature");
    signature_ = signature ? signature->getInt(0, 0.0) : kMtlxColor3;
    // Cleared every frame, so an input that was disconnected or changed leaves no old pointer
    // behind.
    input_ = nullptr;
    inputId_ = 0;
    // The order is a preference: an input offering both colour and float is read as colour.
    for (uint64_t id :
         {kTextureInterfaceId, kTextureFloatInterfaceId, kTextureVectorInterfaceId, kTextureIntInterfaceId}) {
      PluginInterface* answer = inputPlugin_ ? inputPlugin_->getInterface(id) : nullptr;
      if (isRealInterface(answer)) {
        input_ = answer;
        // Stored together with input_, because the switches below cast input_ by this id alone.
        inputId_ = answer->getInterfaceID();
        break;
      }
    }
  }

  // Scalars fill all four channels, so 0.25 becomes grey 0.25 with alpha 0.25; vectors drop w and
  // get alpha 1. Without an input the default colour is still shaped by the output kind.
  AColor getTexColor(const ShadeContext& context) override {
    AColor c;
    switch (inputId_) {
      case kTextureInterfaceId:
        c = static_cast<TextureInterface*>(input_)->getTexColor(context);
        break;
      case kTextureFloatInterfaceId: {
        const float f = static_cast<TextureFloatInterface*>(input_)->getTexFloat(context);
        c = {{f, f, f}, f};
        break;
      }
      case kTextureVectorInterfaceId: {
        const Float4 v = static_cast<TextureVectorInterface*>(input_)->getTexVector(context);
        c = {{v.x, v.y, v.z}, 1.0f};
        break;
      }
      case kTextureIntInterfaceId: {
        const auto f = static_cast<float>(static_cast<TextureIntInterface*>(input_)->getTexInt(context));
        c = {{f, f, f}, f};
        break;
      }
      default:
        break;
    }
    applyOutputKind(signature_, c);
    return c;
  }

  // Float and vector limits become colours by the same rules as the samples in getTexColor, then
  // take the same output kind, so a change to one conversion belongs in both.
  void getTexColorBounds(AColor& min, AColor& max) override {
    switch (inputId_) {
      case kTextureInterfaceId:
        static_cast<TextureInterface*>(input_)->getTexColorBounds(min, max);
        break;
      case kTextureFloatInterfaceId: {
        float a = 0.0f, b = 0.0f;
        static_cast<TextureFloatInterface*>(input_)->getTexFloatBounds(a, b);
        min = {{a, a, a}, a};
        max = {{b, b, b}, b};
        break;
      }
      case kTextureVectorInterfaceId: {
        Float4 a, b;
        static_cast<TextureVectorInterface*>(input_)->getTexVectorBounds(a, b);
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
    applyOutputKind(signature_, min);
    applyOutputKind(signature_, max);
  }
  void getTexZero(AColor& result) override { result = {}; }
  // False makes no claim of a constant, and the argument is left untouched.
  bool getConstantTexColor(AColor&) override { return false; }

  // Passes on what frameBegin resolved; input_ is null when no usable texture is connected. The
  // output kind travels as a float operand.
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override {
    return writeOperatorRecord(name, subName, request, source, data, {input_}, kGpuOpSignature,
                               {static_cast<float>(signature_)});
  }

 private:
  int32_t signature_ = kMtlxColor3;
  uint64_t inputId_ = 0;
  // Borrowed from the connected plug-in; this class does not release it.
  PluginInterface* input_ = nullptr;
  PluginBase* inputPlugin_ = nullptr;
};

// The output kind argument is ignored, because this texture takes its kind from the "signature"
// parameter.
Plugin* makeSignature(MtlxNodeDesc* desc, int32_t) { return new TexMtlxSignature(desc); }

}  // namespace

// Setting only the maker is enough, since newNodePlugin calls it before it looks at the other
// fields.
void addSignatureTexture(MtlxNodeRegistry& registry) {
  MtlxNodeSpec spec;
  spec.make = makeSignature;
  registry.add("TexMtlxSignature", spec);
}

}  // namespace mtlx_private
