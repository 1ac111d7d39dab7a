// A plug-in library for the renderer core's tests: one type whose static
// descriptor holds its parameter-list description by value and fills it in
// its static initialiser. Exported helpers set and read parameters from inside
// the library, so tests cross the library boundary both ways.

#include <kelo/parameter_list.h>
#include <kutils/params/def_params.h>

#include <memory>

#define PARAM_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace KUtils;

class SphereDesc;

class Sphere final : public KeloPlugin {
 public:
  explicit Sphere(KeloPluginDesc* desc) : KeloPlugin(desc) {}
  // A parameter made in this library and owned by the instance.
  void setOwnLabel(const char* text) {
    label_ = std::make_unique<DefStringParam>("label", text);
    setParameter(label_.get());
  }

 private:
  std::unique_ptr<DefStringParam> label_;
};

class SphereDesc final : public KeloPluginDesc {
 public:
  SphereDesc() {
    params_.addParamFloat("radius", 1.0f, -1, "the radius", "minValue=(0), softMaxValue=(100)");
    params_.addParamTexture("color", AColor{{0.5f, 0.5f, 0.5f}, 1.0f}, -1, "surface colour");
    params_.addParamString("label", "sphere", -1, "a label");
    params_.addParamPlugin("volume", 137523307536ull, 0, "volumes");
    params_.addOutputParamTexture("color", "the surface colour");
    params_.setParamAliases("radius", "size");
    paramListDesc_ = &params_;
  }
  uint64_t getPluginID() const override { return 2024121720; }
  Plugin* newPlugin(void*) override { return new Sphere(this); }
  bool supportsInterface(uint64_t id) const override { return id == kKeloPluginInterfaceId; }
  const char* getName() const override { return "ParamSphere"; }
  const char* getMetaInfo() const override { return "gpuSupport=(full)"; }
  const char* getAliases() const override { return nullptr; }

 private:
  KeloParameterListDesc params_;
};

class Version final : public PluginLibVersionInfoInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  int32_t getApiMajorVersion() const override { return 6; }
};

class Library final : public PluginLibDesc {
 public:
  Library() { addInterface(&version_, 0); }
  ~Library() override { removeInterface(&version_); }
  const char* getName() const override { return "Param Library"; }
  const char* getDescription() const override { return ""; }
  int32_t enumerate(EnumPluginDescCallback* callback) override {
    if (!callback) return 1;
    callback->visit(&sphere_);
    return 1;
  }

 private:
  Version version_;
  SphereDesc sphere_;
};

Library g_library;

}  // namespace

PARAM_PLUGIN_EXPORT PluginLibDesc* getLibDesc() { return &g_library; }

PARAM_PLUGIN_EXPORT void paramPluginSetOwnLabel(Plugin* instance, const char* text) {
  static_cast<Sphere*>(instance)->setOwnLabel(text);
}

// The radius as this library reads it: the set object, else the default.
PARAM_PLUGIN_EXPORT float paramPluginReadRadius(Plugin* instance) {
  KeloPluginInterface* iface = getKeloPluginInterface(instance);
  if (KeloPluginParameter* param = iface->getParameter("radius")) return param->getFloat(0, 0.0);
  const KeloParamDef* def = iface->getKeloPluginDesc()->getParamListDesc()->findParamDef("radius");
  return def ? def->defaultValue.floatValue : -1.0f;
}
