#include "reference_types.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace mtlx_test {

using namespace KUtils;

ReferenceDesc::ReferenceDesc(const char* name, uint64_t typeId, Declare declare, Make make)
    : name_(name), typeId_(typeId), make_(make) {
  declare(params_);
  paramListDesc_ = &params_;
}

namespace {

// An output that answers a colour or a float computed by its plug-in.
class ColorOutput final : public TextureInterface {
 public:
  ColorOutput(PluginBase* owner, std::function<AColor(const ShadeContext&)> f) : owner_(owner), f_(std::move(f)) {}
  PluginBase* getOwner() const override { return owner_; }
  AColor getTexColor(const ShadeContext& c) override { return f_(c); }
  void getTexColorBounds(AColor& min, AColor& max) override {
    min = {};
    max = {{1, 1, 1}, 1};
  }
  void getTexZero(AColor& r) override { r = {}; }
  bool getConstantTexColor(AColor&) override { return false; }

 private:
  PluginBase* owner_;
  std::function<AColor(const ShadeContext&)> f_;
};

class FloatOutput final : public TextureFloatInterface {
 public:
  FloatOutput(PluginBase* owner, std::function<float(const ShadeContext&)> f) : owner_(owner), f_(std::move(f)) {}
  PluginBase* getOwner() const override { return owner_; }
  float getTexFloat(const ShadeContext& c) override { return f_(c); }
  void getTexFloatBounds(float& min, float& max) override {
    min = -1;
    max = 2;
  }
  void getTexZero(float& r) override { r = 0; }
  bool getConstantTexFloat(float&) override { return false; }

 private:
  PluginBase* owner_;
  std::function<float(const ShadeContext&)> f_;
};

// A plug-in with named outputs; `primary` is the output answered as its own
// texture interface, chosen by mode at frame begin.
class ReferencePlugin : public KeloPlugin {
 public:
  explicit ReferencePlugin(KeloPluginDesc* desc) : KeloPlugin(desc) {}

  PluginInterface* getInterface(uint64_t id) const override {
    if (primary_ && primary_->getInterfaceID() == id) return primary_;
    return KeloPlugin::getInterface(id);
  }

 protected:
  PluginInterface* addOutput(const char* name, std::unique_ptr<PluginInterface> out) {
    PluginInterface* raw = out.get();
    outputs_.emplace_back(name, std::move(out));
    getParameterList()->setOutputParamCache(name, raw);
    return raw;
  }
  PluginInterface* output(const std::string& name) const {
    for (const auto& [n, o] : outputs_) {
      if (n == name) return o.get();
    }
    return nullptr;
  }
  int intParam(const char* name, int fallback) {
    KeloPluginParameter* p = getParameter(name);
    return p ? p->getInt(0, 0.0) : fallback;
  }
  static float read(TextureFloatInterface* t, const ShadeContext& c, float fallback) {
    return t ? t->getTexFloat(c) : fallback;
  }
  static AColor read(TextureInterface* t, const ShadeContext& c) { return t ? t->getTexColor(c) : AColor{}; }

  PluginInterface* primary_ = nullptr;

 private:
  std::vector<std::pair<std::string, std::unique_ptr<PluginInterface>>> outputs_;
};

AColor zip(const AColor& a, const AColor& b, float (*op)(float, float)) {
  return {{op(a.color.r, b.color.r), op(a.color.g, b.color.g), op(a.color.b, b.color.b)}, a.alpha};
}

class RefAColorOp final : public ReferencePlugin {
 public:
  explicit RefAColorOp(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    KeloParameterList* list = getParameterList();
    list->setParamCache("color_a", &a_);
    list->setParamCache("color_b", &b_);
    list->setParamCache("mult_a", &multA_);
    list->setParamCache("mult_b", &multB_);
    list->setParamCache("result_alpha", &resultAlpha_);
    using Op = float (*)(float, float);
    const std::pair<const char*, Op> ops[] = {
        {"sum", [](float x, float y) { return x + y; }},
        {"difference", [](float x, float y) { return x - y; }},
        {"product", [](float x, float y) { return x * y; }},
        {"division", [](float x, float y) { return x / y; }},
        {"minimum", [](float x, float y) { return std::min(x, y); }},
        {"maximum", [](float x, float y) { return std::max(x, y); }},
        {"absolute_difference", [](float x, float y) { return std::fabs(x - y); }},
        {"fmod", [](float x, float y) { return std::fmod(x, y); }},
        {"log", [](float x, float) { return std::log(x); }},
    };
    for (const auto& [name, op] : ops) {
      addOutput(name, std::make_unique<ColorOutput>(this, [this, op](const ShadeContext& c) {
                  return finish(zip(operandA(c), operandB(c), op), c);
                }));
    }
    const char* channels[] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
      addOutput(channels[i], std::make_unique<FloatOutput>(this, [this, i](const ShadeContext& c) {
                  const AColor a = operandA(c);
                  const float v[] = {a.color.r, a.color.g, a.color.b, a.alpha};
                  return v[i];
                }));
    }
  }

  void frameBegin(KeloRenderer* renderer) override {
    KeloPlugin::frameBegin(renderer);
    const char* byMode[] = {nullptr, nullptr, "product", "sum", "difference", nullptr, "division", "minimum",
                            "maximum", "absolute_difference"};
    const int mode = intParam("mode", 0);
    primary_ = mode >= 0 && mode < 10 && byMode[mode] ? output(byMode[mode]) : nullptr;
  }

 private:
  AColor operandA(const ShadeContext& c) const {
    AColor a = read(a_, c);
    const float m = read(multA_, c, 1.0f);
    return {{a.color.r * m, a.color.g * m, a.color.b * m}, a.alpha * m};
  }
  AColor operandB(const ShadeContext& c) const {
    AColor b = read(b_, c);
    const float m = read(multB_, c, 1.0f);
    return {{b.color.r * m, b.color.g * m, b.color.b * m}, b.alpha * m};
  }
  AColor finish(AColor r, const ShadeContext& c) const {
    if (resultAlpha_) r.alpha = resultAlpha_->getTexFloat(c);
    return r;
  }

  TextureInterface* a_ = nullptr;
  TextureInterface* b_ = nullptr;
  TextureFloatInterface* multA_ = nullptr;
  TextureFloatInterface* multB_ = nullptr;
  TextureFloatInterface* resultAlpha_ = nullptr;
};

class RefFloatOp final : public ReferencePlugin {
 public:
  explicit RefFloatOp(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    getParameterList()->setParamCache("float_a", &a_);
    getParameterList()->setParamCache("float_b", &b_);
    using Op = float (*)(float, float);
    const std::pair<const char*, Op> ops[] = {
        {"product", [](float x, float y) { return x * y; }},
        {"ratio", [](float x, float y) { return x / y; }},
        {"sum", [](float x, float y) { return x + y; }},
        {"difference", [](float x, float y) { return x - y; }},
        {"power", [](float x, float y) { return std::pow(x, y); }},
        {"min", [](float x, float y) { return std::min(x, y); }},
        {"max", [](float x, float y) { return std::max(x, y); }},
        {"abs", [](float x, float) { return std::fabs(x); }},
        {"fmod", [](float x, float y) { return std::fmod(x, y); }},
        {"log", [](float x, float) { return std::log(x); }},
    };
    for (const auto& [name, op] : ops) {
      addOutput(name, std::make_unique<FloatOutput>(this, [this, op](const ShadeContext& c) {
                  return op(read(a_, c, 0.0f), read(b_, c, 0.0f));
                }));
    }
  }

  void frameBegin(KeloRenderer* renderer) override {
    KeloPlugin::frameBegin(renderer);
    const char* byMode[] = {"product", "ratio", "sum", "difference", "power", nullptr, nullptr, "min", "max", "abs"};
    const int mode = intParam("mode", 2);
    primary_ = mode >= 0 && mode < 10 && byMode[mode] ? output(byMode[mode]) : nullptr;
  }

 private:
  TextureFloatInterface* a_ = nullptr;
  TextureFloatInterface* b_ = nullptr;
};

class RefFloat3ToAColor final : public ReferencePlugin {
 public:
  explicit RefFloat3ToAColor(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    const char* names[] = {"float1", "float2", "float3", "alpha"};
    for (int i = 0; i < 4; ++i) getParameterList()->setParamCache(names[i], &f_[i]);
    primary_ = addOutput("color", std::make_unique<ColorOutput>(this, [this](const ShadeContext& c) {
                             return AColor{{read(f_[0], c, 1), read(f_[1], c, 1), read(f_[2], c, 1)},
                                           read(f_[3], c, 1)};
                           }));
  }

 private:
  TextureFloatInterface* f_[4] = {};
};

template <class T>
Plugin* make(ReferenceDesc* desc) {
  return new T(desc);
}

void declareAColorOp(KeloParameterListDesc& p) {
  p.addParamTexture("color_a", AColor{}, -1, nullptr);
  p.addParamTexture("color_b", -1, nullptr);
  p.addParamTextureFloat("mult_a", 1.0f, -1, nullptr);
  p.addParamTextureFloat("mult_b", 1.0f, -1, nullptr);
  p.addParamTextureFloat("result_alpha", -1, nullptr);
  p.addParamInt("mode", 0, -1, nullptr);
  for (const char* o : {"product", "division", "minimum", "maximum", "sum", "difference", "absolute_difference",
                        "fmod", "log"}) {
    p.addOutputParamTexture(o, nullptr);
  }
  for (const char* o : {"red", "green", "blue", "alpha"}) p.addOutputParamTextureFloat(o, nullptr);
}

void declareFloatOp(KeloParameterListDesc& p) {
  p.addParamTextureFloat("float_a", 0.0f, -1, nullptr);
  p.addParamTextureFloat("float_b", -1, nullptr);
  p.addParamInt("mode", 2, -1, nullptr);
  for (const char* o : {"product", "ratio", "sum", "difference", "power", "min", "max", "abs", "fmod", "log"}) {
    p.addOutputParamTextureFloat(o, nullptr);
  }
}

void declareFloat3ToAColor(KeloParameterListDesc& p) {
  for (const char* f : {"float1", "float2", "float3", "alpha"}) p.addParamTextureFloat(f, 1.0f, -1, nullptr);
  p.addOutputParamTexture("color", nullptr);
}

}  // namespace

std::vector<std::unique_ptr<ReferenceDesc>> makeReferenceTypes() {
  std::vector<std::unique_ptr<ReferenceDesc>> types;
  types.push_back(std::make_unique<ReferenceDesc>("TexAColorOp", 2005072206, declareAColorOp, make<RefAColorOp>));
  types.push_back(std::make_unique<ReferenceDesc>("TexFloatOp", 2005072205, declareFloatOp, make<RefFloatOp>));
  types.push_back(
      std::make_unique<ReferenceDesc>("Float3ToAColor", 2005081818, declareFloat3ToAColor, make<RefFloat3ToAColor>));
  return types;
}

}  // namespace mtlx_test
