/*
 * Implements a small set of plug-in types that compute with plain float arithmetic, so that node
 * networks can be shaded and their values compared. makeReferenceTypes pairs each type name with a
 * function that declares its parameters and one that creates the plug-in. A plug-in's constructor
 * registers its input pointers as parameter caches, and the outputs it adds read those pointers
 * only when shaded. The outputs point back at their plug-in, which owns them, so they must not be
 * used after it is gone. Parameter names in the declaring function and in the constructor have to
 * agree.
 */
#include "reference_types.h"

#include <gtest/gtest.h>
#include <kelo/shading.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace mtlx_test {

using namespace KUtils;

// The parameter list is filled during construction, and paramListDesc_ then points at this
// object's own member. A descriptor must therefore stay where it was built, which
// makeReferenceTypes ensures by holding each one in a unique_ptr.
ReferenceDesc::ReferenceDesc(const char* name, uint64_t typeId, Declare declare, Make make)
    : name_(name), typeId_(typeId), make_(make) {
  declare(params_);
  paramListDesc_ = &params_;
}

namespace {

// An output that answers a colour or a float computed by its plug-in.
class ColorOutput final : public TextureInterface {
 public:
  // The function usually captures the plug-in's this pointer, so the output is only usable while
  // the plug-in lives.
  ColorOutput(PluginBase* owner, std::function<AColor(const ShadeContext&)> f) : owner_(owner), f_(std::move(f)) {}
  PluginBase* getOwner() const override { return owner_; }
  AColor getTexColor(const ShadeContext& c) override { return f_(c); }
  // The range is a fixed 0 to 1 and is not derived from the function.
  void getTexColorBounds(AColor& min, AColor& max) override {
    min = {};
    max = {{1, 1, 1}, 1};
  }
  void getTexZero(AColor& r) override { r = {}; }
  // Answers that there is no constant and leaves the argument untouched, even when all inputs are
  // constant, so a caller has to shade to get the value.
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
  // A fixed range again, wider than 0 to 1 on both sides and different from the colour output's,
  // so the two can be told apart.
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

// Unlike the two outputs above, this one holds its value instead of a function, so the shading
// context has no effect on it.
class VectorOutput final : public TextureVectorInterface {
 public:
  VectorOutput(PluginBase* owner, Float4 value) : owner_(owner), value_(value) {}
  PluginBase* getOwner() const override { return owner_; }
  Float4 getTexVector(const ShadeContext&) override { return value_; }
  void getTexVectorBounds(Float4& min, Float4& max) override {
    min = {};
    max = {1, 1, 1, 1};
  }
  void getTexZero(Float4& r) override { r = {}; }

 private:
  PluginBase* owner_;
  Float4 value_;
};

// A plug-in with named outputs; its primary output, which its mode may
// choose, is answered as its own texture interface.
class ReferencePlugin : public KeloPlugin {
 public:
  explicit ReferencePlugin(KeloPluginDesc* desc) : KeloPlugin(desc) {}

  // The primary output is looked up on each call, so a changed mode takes effect at once. It is
  // returned only if its own interface id is the one asked for; a float operation asked for a
  // colour texture therefore falls through to the base class. The const_cast is needed because
  // primary is not const.
  PluginInterface* getInterface(uint64_t id) const override {
    PluginInterface* p = const_cast<ReferencePlugin*>(this)->primary();
    if (p && p->getInterfaceID() == id) return p;
    return KeloPlugin::getInterface(id);
  }

 protected:
  // Takes ownership of the output and also registers it under the same name. The raw pointer is
  // taken before the move, which empties out. It stays valid when the vector grows, since only the
  // unique_ptr moves and not the object.
  PluginInterface* addOutput(const char* name, std::unique_ptr<PluginInterface> out) {
    PluginInterface* raw = out.get();
    outputs_.emplace_back(name, std::move(out));
    getParameterList()->setOutputParamCache(name, raw);
    return raw;
  }
  // Returns the first output of that name, or null if there is none.
  PluginInterface* output(const std::string& name) const {
    for (const auto& [n, o] : outputs_) {
      if (n == name) return o.get();
    }
    return nullptr;
  }
  // The fallback is for a parameter that does not exist; an existing one always gives its value at
  // index 0 and time 0.
  int intParam(const char* name, int fallback) {
    KeloPluginParameter* p = getParameter(name);
    return p ? p->getInt(0, 0.0) : fallback;
  }
  // A null pointer means nothing was cached for the input, and each caller chooses what that
  // counts as.
  static float read(TextureFloatInterface* t, const ShadeContext& c, float fallback) {
    return t ? t->getTexFloat(c) : fallback;
  }
  static AColor read(TextureInterface* t, const ShadeContext& c) { return t ? t->getTexColor(c) : AColor{}; }

  // Null here means that the plug-in answers no interface beyond those of the base class.
  virtual PluginInterface* primary() { return nullptr; }

 private:
  // Owns the outputs; the parameter list and the subclasses keep only raw pointers to them.
  std::vector<std::pair<std::string, std::unique_ptr<PluginInterface>>> outputs_;
};

using Op = float (*)(float, float);
// One row serves both operation types, whose names for the same function can differ, such as
// division and ratio. A null name keeps the row out of that type's outputs, so every reader must
// check for it.
struct NamedOp {
  const char* colorName;  // null: not an output of the colour operation
  const char* floatName;  // null: not an output of the float operation
  // A plain function pointer, which the table's lambdas convert to because they capture nothing.
  // For sin, cos, asin and acos the second operand multiplies the angle or argument, and atan2
  // takes b over a.
  Op op;
};
// What the operation types compute per component, a and b their operands.
const NamedOp kOps[] = {
    {"sum", "sum", [](float a, float b) { return a + b; }},
    {"difference", "difference", [](float a, float b) { return a - b; }},
    {"product", "product", [](float a, float b) { return a * b; }},
    {"division", "ratio", [](float a, float b) { return a / b; }},
    {"minimum", "min", [](float a, float b) { return std::min(a, b); }},
    {"maximum", "max", [](float a, float b) { return std::max(a, b); }},
    {"absolute_difference", nullptr, [](float a, float b) { return std::fabs(a - b); }},
    {nullptr, "abs", [](float a, float) { return std::fabs(a); }},
    {nullptr, "power", [](float a, float b) { return std::pow(a, b); }},
    {"fmod", "fmod", [](float a, float b) { return std::fmod(a, b); }},
    {"ceil", "ceil", [](float a, float) { return std::ceil(a); }},
    {"floor", "floor", [](float a, float) { return std::floor(a); }},
    {"sqrt", "sqrt", [](float a, float) { return std::sqrt(a); }},
    {"exp", "exp", [](float a, float) { return std::exp(a); }},
    {"log", "log", [](float a, float) { return std::log(a); }},
    {"sin", "sin", [](float a, float b) { return std::sin(a * b); }},
    {"cos", "cos", [](float a, float b) { return std::cos(a * b); }},
    {"tan", "tan", [](float a, float) { return std::tan(a); }},
    {"asin", "asin", [](float a, float b) { return std::asin(a * b); }},
    {"acos", "acos", [](float a, float b) { return std::acos(a * b); }},
    {"atan2", "atan2", [](float a, float b) { return std::atan2(b, a); }},
};

// Alpha is not combined but taken from a. Multiplying (1, 2, 3) with alpha 0.5 by (2, 2, 2) with
// alpha 1 gives (2, 4, 6) with alpha 0.5.
AColor zip(const AColor& a, const AColor& b, float (*op)(float, float)) {
  return {{op(a.color.r, b.color.r), op(a.color.g, b.color.g), op(a.color.b, b.color.b)}, a.alpha};
}

// Offers every colour operation as a named output, whatever the mode, plus the four channels as
// floats. The mode only chooses which of them the plug-in answers as itself.
class RefAColorOp final : public ReferencePlugin {
 public:
  explicit RefAColorOp(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    KeloParameterList* list = getParameterList();
    list->setParamCache("color_a", &a_);
    list->setParamCache("color_b", &b_);
    list->setParamCache("mult_a", &multA_);
    list->setParamCache("mult_b", &multB_);
    list->setParamCache("result_alpha", &resultAlpha_);
    for (const NamedOp& o : kOps) {
      if (!o.colorName) continue;
      // The function pointer is copied into the capture, because the loop's reference o ends with
      // each turn while the output lives on.
      addOutput(o.colorName, std::make_unique<ColorOutput>(this, [this, op = o.op](const ShadeContext& c) {
                  return finish(zip(operandA(c), operandB(c), op), c);
                }));
    }
    const char* channels[] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
      addOutput(channels[i], std::make_unique<FloatOutput>(this, [this, i](const ShadeContext& c) {
                  // The channels come from the first operand after mult_a: red 0.25 with mult_a 2
                  // reads as 0.5. The second operand and result_alpha play no part.
                  const AColor a = operandA(c);
                  const float v[] = {a.color.r, a.color.g, a.color.b, a.alpha};
                  return v[i];
                }));
    }
  }

  // Modes 0, 1 and 5 have no entry, and neither does anything outside 0 to 9, so they give null.
  // Mode 0 is the default, which means a network must set a mode or link a named output. Mode 9
  // with a zero second colour gives |a - 0|, the absolute value.
  PluginInterface* primary() override {
    const char* byMode[] = {nullptr, nullptr,    "product", "sum",     "difference",
                            nullptr, "division", "minimum", "maximum", "absolute_difference"};
    const int mode = intParam("mode", 0);
    return mode >= 0 && mode < 10 && byMode[mode] ? output(byMode[mode]) : nullptr;
  }

 private:
  // The multiplier scales alpha along with the colour. Without one the factor is 1.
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
  // Replaces the alpha only when result_alpha has a texture; otherwise the first operand's alpha
  // stays. This happens after the operation, so the replacement is not scaled or combined.
  AColor finish(AColor r, const ShadeContext& c) const {
    if (resultAlpha_) r.alpha = resultAlpha_->getTexFloat(c);
    return r;
  }

  // These stay null until the parameter cache fills them, and the read helpers accept that.
  TextureInterface* a_ = nullptr;
  TextureInterface* b_ = nullptr;
  TextureFloatInterface* multA_ = nullptr;
  TextureFloatInterface* multB_ = nullptr;
  TextureFloatInterface* resultAlpha_ = nullptr;
};

// The float counterpart of the colour operation, without multipliers and with its own numbering of
// modes.
class RefFloatOp final : public ReferencePlugin {
 public:
  explicit RefFloatOp(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    getParameterList()->setParamCache("float_a", &a_);
    getParameterList()->setParamCache("float_b", &b_);
    for (const NamedOp& o : kOps) {
      if (!o.floatName) continue;
      addOutput(o.floatName, std::make_unique<FloatOutput>(this, [this, op = o.op](const ShadeContext& c) {
                  // A missing operand counts as 0. That does not matter to one-operand functions,
                  // but sin and cos multiply by b, so without it sin gives 0 and cos gives 1.
                  return op(read(a_, c, 0.0f), read(b_, c, 0.0f));
                }));
    }
  }

  // The numbers differ from those of the colour operation: 2 is a sum here and a product there.
  // Modes 5 and 6 give null. The fallback 2 equals the declared default.
  PluginInterface* primary() override {
    const char* byMode[] = {"product", "ratio", "sum", "difference", "power", nullptr, nullptr, "min", "max", "abs"};
    const int mode = intParam("mode", 2);
    return mode >= 0 && mode < 10 && byMode[mode] ? output(byMode[mode]) : nullptr;
  }

 private:
  TextureFloatInterface* a_ = nullptr;
  TextureFloatInterface* b_ = nullptr;
};

// Joins four floats into one colour, with a missing one read as 1, the same value that is declared
// as the default.
class RefFloat3ToAColor final : public ReferencePlugin {
 public:
  explicit RefFloat3ToAColor(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    const char* names[] = {"float1", "float2", "float3", "alpha"};
    // The position in names fixes the position in f_, which the output below reads as red, green,
    // blue and alpha.
    for (int i = 0; i < 4; ++i) getParameterList()->setParamCache(names[i], &f_[i]);
    color_ = addOutput("color", std::make_unique<ColorOutput>(this, [this](const ShadeContext& c) {
                         return AColor{{read(f_[0], c, 1), read(f_[1], c, 1), read(f_[2], c, 1)}, read(f_[3], c, 1)};
                       }));
  }

 private:
  PluginInterface* primary() override { return color_; }

  TextureFloatInterface* f_[4] = {};
  PluginInterface* color_ = nullptr;
};

// A constant colour, a clamp and a mix, per component.
class RefTexture final : public ReferencePlugin {
 public:
  // The values index the rows of names in the constructor, so their order and that table must
  // change together.
  enum Kind { kConstant, kClamp, kMix };
  RefTexture(KeloPluginDesc* desc, Kind kind) : ReferencePlugin(desc), kind_(kind) {
    const char* names[3][3] = {{"texture"}, {"texture", "min_color", "max_color"}, {"color1", "color2", "mix_map"}};
    for (int i = 0; i < 3; ++i) {
      // Rows shorter than three are filled up with null names. For a constant only the first input
      // is registered, and the other two pointers stay null.
      if (names[kind][i]) getParameterList()->setParamCache(names[kind][i], &in_[i]);
    }
    color_ = addOutput("color", std::make_unique<ColorOutput>(this, [this](const ShadeContext& c) {
                         // All three inputs are read for every kind; those not registered give a
                         // default AColor, which a constant then ignores.
                         const AColor a = read(in_[0], c), b = read(in_[1], c), m = read(in_[2], c);
                         // Applies a function of three numbers to each component, alpha included.
                         auto each = [&](float (*f)(float, float, float)) {
                           return AColor{{f(a.color.r, b.color.r, m.color.r), f(a.color.g, b.color.g, m.color.g),
                                          f(a.color.b, b.color.b, m.color.b)},
                                         f(a.alpha, b.alpha, m.alpha)};
                         };
                         // Limits each component between its own bounds; std::clamp requires the
                         // lower one not to exceed the upper.
                         if (kind_ == kClamp)
                           return each([](float x, float lo, float hi) { return std::clamp(x, lo, hi); });
                         // The weight is taken per component from the third input. With x = 1, y =
                         // 0 and t = 0.25 the result is 0.75.
                         if (kind_ == kMix) return each([](float x, float y, float t) { return x * (1 - t) + y * t; });
                         return a;
                       }));
    // Registers the GPU side as an additional interface. gpu_ is a member and already built when
    // the constructor body runs.
    addInterface(&gpu_, 0);
  }
  // The interface is withdrawn before gpu_ is destroyed, so the base class is not left with a
  // pointer to a dead member.
  ~RefTexture() override { removeInterface(&gpu_); }

 private:
  // The GPU description: one line naming the texture.
  struct Gpu final : RTTexInterface {
    explicit Gpu(RefTexture& owner) : owner_(owner) {}
    PluginBase* getOwner() const override { return &owner_; }
    // Writes its line for any descriptor name and always returns 1. The plug-in's name in the line
    // lets a test see which texture was written.
    int writeShaderSource(const char*, const char*, const char*, ShaderSource& source, const OCLData&) override {
      source.printf("reference %s\n", owner_.getPluginName());
      return 1;
    }
    RefTexture& owner_;
  };

  PluginInterface* primary() override { return color_; }

  Kind kind_;
  TextureInterface* in_[3] = {};
  PluginInterface* color_ = nullptr;
  Gpu gpu_{*this};
};

// in1 where first_term stands in the relation `operation` to second_term.
class RefCondition final : public ReferencePlugin {
 public:
  // The conditions are evaluated when shaded, so a new operation number applies without rebuilding
  // the plug-in.
  explicit RefCondition(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    KeloParameterList* list = getParameterList();
    list->setParamCache("first_term", &first_);
    list->setParamCache("second_term", &second_);
    list->setParamCache("color_if_true", &ifTrue_);
    list->setParamCache("color_if_false", &ifFalse_);
    color_ = addOutput("color", std::make_unique<ColorOutput>(this, [this](const ShadeContext& c) {
                         const float a = read(first_, c, 0), b = read(second_, c, 0);
                         // The position is the operation number, so 3 is "greater or equal". With
                         // operation 2 and the terms 0.75 and 0.5 the relation holds and the true
                         // colour is used. Equality is exact, with no tolerance.
                         const bool holds[] = {a == b, a != b, a > b, a >= b, a < b, a <= b};
                         const int op = intParam("operation", 0);
                         // A number outside 0 to 5 counts as a relation that does not hold; the
                         // range test comes first so that it never indexes the array.
                         const bool chosen = op >= 0 && op < 6 && holds[op];
                         // Without a texture the true branch is black and the false branch white,
                         // the same as the declared defaults.
                         return chosen ? (ifTrue_ ? read(ifTrue_, c) : AColor{{0, 0, 0}, 1})
                                       : (ifFalse_ ? read(ifFalse_, c) : AColor{{1, 1, 1}, 1});
                       }));
  }

 private:
  PluginInterface* primary() override { return color_; }

  TextureFloatInterface* first_ = nullptr;
  TextureFloatInterface* second_ = nullptr;
  TextureInterface* ifTrue_ = nullptr;
  TextureInterface* ifFalse_ = nullptr;
  PluginInterface* color_ = nullptr;
};

// One component of color_a (4: the mean of red, green and blue) times mult_a.
class RefChannel final : public ReferencePlugin {
 public:
  explicit RefChannel(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    getParameterList()->setParamCache("color_a", &color_);
    getParameterList()->setParamCache("mult_a", &mult_);
    value_ = addOutput(
        "value", std::make_unique<FloatOutput>(this, [this](const ShadeContext& c) {
          const AColor a = read(color_, c);
          const float v[] = {a.color.r, a.color.g, a.color.b, a.alpha, (a.color.r + a.color.g + a.color.b) / 3};
          const int mode = intParam("mode", 0);
          // Modes outside 0 to 4 give 0. With mode 4, (0.3, 0.6, 0.9) averages to 0.6, and a
          // mult_a of 0.5 makes it 0.3.
          return (mode >= 0 && mode < 5 ? v[mode] : 0.0f) * read(mult_, c, 1.0f);
        }));
  }

 private:
  PluginInterface* primary() override { return value_; }

  TextureInterface* color_ = nullptr;
  TextureFloatInterface* mult_ = nullptr;
  PluginInterface* value_ = nullptr;
};

// The shaded point's data: fixed normals per space, UVW coordinates, and
// the context's frame time.
class RefSampler final : public ReferencePlugin {
 public:
  explicit RefSampler(KeloPluginDesc* desc) : ReferencePlugin(desc) {
    // The normals point along a different axis in each space, so a result shows which output a
    // network read.
    addOutput("normal", std::make_unique<VectorOutput>(this, Float4{0, 0, 1, 0}));
    addOutput("normalCamera", std::make_unique<VectorOutput>(this, Float4{0, 1, 0, 0}));
    addOutput("normalObject", std::make_unique<VectorOutput>(this, Float4{1, 0, 0, 0}));
    addOutput("uvCoord", std::make_unique<VectorOutput>(this, Float4{0.25f, 0.5f, 0.75f, 0}));
    // Positions and tangents: one vector per space.
    addOutput("point", std::make_unique<VectorOutput>(this, Float4{1, 0, 0, 0}));
    // Positions differ by length along x, 1, 2 and 3, and the tangents below do the same along y.
    addOutput("pointCamera", std::make_unique<VectorOutput>(this, Float4{2, 0, 0, 0}));
    addOutput("pointObject", std::make_unique<VectorOutput>(this, Float4{3, 0, 0, 0}));
    addOutput("tangentUWorld", std::make_unique<VectorOutput>(this, Float4{0, 1, 0, 0}));
    addOutput("tangentUCamera", std::make_unique<VectorOutput>(this, Float4{0, 2, 0, 0}));
    addOutput("tangentUObject", std::make_unique<VectorOutput>(this, Float4{0, 3, 0, 0}));
    // The only output that depends on the shading context, and also the primary one, so the
    // sampler itself answers as a float texture.
    time_ = addOutput("frame_time", std::make_unique<FloatOutput>(this, [](const ShadeContext& c) {
                        return static_cast<float>(c.point.frameTime);
                      }));
  }

 private:
  PluginInterface* primary() override { return time_; }
  PluginInterface* time_ = nullptr;
};

// UVW generators: the surface's texture coordinates, or its position.
class RefUVWGen final : public KeloPlugin, public UVWGenInterface {
 public:
  RefUVWGen(KeloPluginDesc* desc, bool position) : KeloPlugin(desc), position_(position) {}
  // The cast to UVWGenInterface selects that base of the object, whose address can differ from
  // that of the KeloPlugin base.
  PluginInterface* getInterface(uint64_t id) const override {
    if (id == kUVWInterfaceId) return static_cast<UVWGenInterface*>(const_cast<RefUVWGen*>(this));
    return KeloPlugin::getInterface(id);
  }
  // Both bases declare getOwner, so one override is needed to settle the UVW side by handing it to
  // the plug-in side.
  PluginBase* getOwner() const override { return KeloPlugin::getOwner(); }
  // Fills all four numbers; the fourth is always 0.
  void getUVW(const ShadeContext& context, float uvw[4]) override {
    const Vector& v = position_ ? context.point.position : context.point.uvw;
    uvw[0] = v.x;
    uvw[1] = v.y;
    uvw[2] = v.z;
    uvw[3] = 0;
  }

 private:
  bool position_;
};

// Turns the flag into a template argument, so that each choice becomes a plain function that fits
// the descriptor's creation slot. makeTexture does the same for its kind.
template <bool Position>
Plugin* makeUVWGen(ReferenceDesc* desc) {
  return new RefUVWGen(desc, Position);
}

template <RefTexture::Kind K>
Plugin* makeTexture(ReferenceDesc* desc) {
  return new RefTexture(desc, K);
}

// A layered BRDF whose BSDF reflects (0.25, 0.5, 0.75) and lets through
// (0.1, 0.2, 0.3).
class RefBRDFLayered final : public KeloPlugin, public BSDFInterface {
 public:
  explicit RefBRDFLayered(KeloPluginDesc* desc) : KeloPlugin(desc) {}
  // Only the BSDF interface is added to what the base class answers.
  PluginInterface* getInterface(uint64_t id) const override {
    if (id == kBSDFInterfaceId) return static_cast<BSDFInterface*>(const_cast<RefBRDFLayered*>(this));
    return KeloPlugin::getInterface(id);
  }
  PluginBase* getOwner() const override { return KeloPlugin::getOwner(); }
  // Each call hands out the same member sampler, which works because it keeps no state. An odd
  // flags value gives null, so callers can be tested with a layer that has no BSDF.
  BSDFSampler* newBSDF(const ShadeContext&, int flags) override { return (flags & 1) ? nullptr : &sampler_; }
  // Nothing is freed, as the sampler belongs to the plug-in. The check fails the running test if
  // some other pointer is handed back.
  void deleteBSDF(const ShadeContext&, BSDFSampler* sampler) override { EXPECT_EQ(sampler, &sampler_); }
  int getBSDFFlags() override { return 0; }

 private:
  struct Sampler final : BSDFSampler {
    void shade(const ShadeContext&, ShadeResult& r) override {
      const float colour[] = {0.25f, 0.5f, 0.75f}, through[] = {0.1f, 0.2f, 0.3f};
      // Group 0 receives the reflected colour and group 2 what is let through; the other groups
      // are not touched.
      for (int i = 0; i < 3; ++i) {
        r.groups[0][i] = colour[i];
        r.groups[2][i] = through[i];
      }
    }
  } sampler_;
};

// The creation function for types whose constructor needs only the descriptor.
template <class T>
Plugin* make(ReferenceDesc* desc) {
  return new T(desc);
}

void declareAColorOp(KeloParameterListDesc& p) {
  p.addParamTexture("color_a", AColor{}, -1, nullptr);
  // Declared without a default, as is result_alpha below. For the latter this matters: a default
  // would give it a texture and override the alpha of every result.
  p.addParamTexture("color_b", -1, nullptr);
  p.addParamTextureFloat("mult_a", 1.0f, -1, nullptr);
  p.addParamTextureFloat("mult_b", 1.0f, -1, nullptr);
  p.addParamTextureFloat("result_alpha", -1, nullptr);
  p.addParamInt("mode", 0, -1, nullptr);
  // Reads the same table as the constructor, so a new row is declared and added as an output
  // together.
  for (const NamedOp& o : kOps) {
    if (o.colorName) p.addOutputParamTexture(o.colorName, nullptr);
  }
  for (const char* o : {"red", "green", "blue", "alpha"}) p.addOutputParamTextureFloat(o, nullptr);
}

// The mode default 2, a sum, has to match the fallback in RefFloatOp::primary.
void declareFloatOp(KeloParameterListDesc& p) {
  p.addParamTextureFloat("float_a", 0.0f, -1, nullptr);
  p.addParamTextureFloat("float_b", -1, nullptr);
  p.addParamInt("mode", 2, -1, nullptr);
  for (const NamedOp& o : kOps) {
    if (o.floatName) p.addOutputParamTextureFloat(o.floatName, nullptr);
  }
}

void declareFloat3ToAColor(KeloParameterListDesc& p) {
  for (const char* f : {"float1", "float2", "float3", "alpha"}) p.addParamTextureFloat(f, 1.0f, -1, nullptr);
  p.addOutputParamTexture("color", nullptr);
}

void declareConstant(KeloParameterListDesc& p) {
  p.addParamTexture("texture", AColor{{0.5f, 0.5f, 0.5f}, 1}, -1, nullptr);
}

// The default bounds run from black to white, both with alpha 1, so alpha is limited to exactly 1
// unless a bound is changed.
void declareClamp(KeloParameterListDesc& p) {
  p.addParamTexture("texture", AColor{{0.5f, 0.5f, 0.5f}, 1}, -1, nullptr);
  p.addParamTexture("min_color", AColor{{0, 0, 0}, 1}, -1, nullptr);
  p.addParamTexture("max_color", AColor{{1, 1, 1}, 1}, -1, nullptr);
}

void declareMix(KeloParameterListDesc& p) {
  p.addParamTexture("color1", AColor{{1, 1, 1}, 1}, -1, nullptr);
  p.addParamTexture("color2", AColor{}, -1, nullptr);
  p.addParamTexture("mix_map", -1, nullptr);
  p.addOutputParamTextureFloat("out_intensity", nullptr);
}

// Operation 0 with two zero terms holds, so an untouched node gives its true colour, black.
void declareCondition(KeloParameterListDesc& p) {
  p.addParamInt("operation", 0, -1, nullptr);
  p.addParamTextureFloat("first_term", 0.0f, -1, nullptr);
  p.addParamTextureFloat("second_term", 0.0f, -1, nullptr);
  p.addParamTexture("color_if_true", AColor{{0, 0, 0}, 1}, -1, nullptr);
  p.addParamTexture("color_if_false", AColor{{1, 1, 1}, 1}, -1, nullptr);
}

void declareChannel(KeloParameterListDesc& p) {
  p.addParamTexture("color_a", AColor{}, -1, nullptr);
  p.addParamTextureFloat("mult_a", 1.0f, -1, nullptr);
  p.addParamInt("mode", 0, -1, nullptr);
}

void declareSampler(KeloParameterListDesc& p) {
  p.addParamInt("uv_index", -1, -1, nullptr);
  // These names must match the vector outputs that RefSampler adds.
  for (const char* o : {"uvCoord", "normal", "normalCamera", "normalObject", "point", "pointCamera", "pointObject",
                        "tangentUWorld", "tangentUCamera", "tangentUObject"}) {
    p.addOutputParamTextureVector(o, nullptr);
  }
  p.addOutputParamTextureFloat("frame_time", nullptr);
}

void declarePlace2d(KeloParameterListDesc& p) {
  p.addParamString("uv_set_name", "", -1, nullptr);
  p.addParamInt("uvw_channel", 1, -1, nullptr);
  p.addParamPlugin("uvwgen", kUVWInterfaceId, -1, nullptr);
}

// The descriptor's constructor calls its declaring function unconditionally, so a type without
// parameters still needs one.
void declareNothing(KeloParameterListDesc&) {}

// Both parameters are declared with 0 where the single-valued ones have -1; the surface tests fill
// them as lists.
void declareBRDFLayered(KeloParameterListDesc& p) {
  p.addParamPlugin("brdfs", kBSDFInterfaceId, 0, nullptr);
  p.addParamPlugin("weights", kTextureInterfaceId, 0, nullptr);
}

}  // namespace

// The caller owns the returned descriptors. Each entry must pair a declaring function with the
// plug-in class that caches the same names.
std::vector<std::unique_ptr<ReferenceDesc>> makeReferenceTypes() {
  std::vector<std::unique_ptr<ReferenceDesc>> types;
  types.push_back(std::make_unique<ReferenceDesc>("TexAColorOp", 2005072206, declareAColorOp, make<RefAColorOp>));
  types.push_back(std::make_unique<ReferenceDesc>("TexFloatOp", 2005072205, declareFloatOp, make<RefFloatOp>));
  types.push_back(
      std::make_unique<ReferenceDesc>("Float3ToAColor", 2005081818, declareFloat3ToAColor, make<RefFloat3ToAColor>));
  types.push_back(std::make_unique<ReferenceDesc>("BRDFLayered", 2005060703, declareBRDFLayered, make<RefBRDFLayered>));
  // This id does not fit in 32 bits, which is why type ids are held as 64-bit numbers.
  types.push_back(std::make_unique<ReferenceDesc>("TexAColor", 20051228000ULL, declareConstant,
                                                  makeTexture<RefTexture::kConstant>));
  types.push_back(
      std::make_unique<ReferenceDesc>("TexClamp", 20060727000ULL, declareClamp, makeTexture<RefTexture::kClamp>));
  types.push_back(std::make_unique<ReferenceDesc>("TexMix", 2008210701, declareMix, makeTexture<RefTexture::kMix>));
  types.push_back(std::make_unique<ReferenceDesc>("TexCondition2", 2009021201, declareCondition, make<RefCondition>));
  types.push_back(std::make_unique<ReferenceDesc>("TexAColorChannel", 2013091215, declareChannel, make<RefChannel>));
  types.push_back(std::make_unique<ReferenceDesc>("TexSampler", 2005072201, declareSampler, make<RefSampler>));
  // Both UVW generators share one class: this one reads the texture coordinates and the next one
  // the position.
  types.push_back(
      std::make_unique<ReferenceDesc>("UVWGenMayaPlace2dTexture", 2008041904, declarePlace2d, makeUVWGen<false>));
  types.push_back(std::make_unique<ReferenceDesc>("UVWGenObject", 2006012002, declareNothing, makeUVWGen<true>));
  return types;
}

}  // namespace mtlx_test
