#pragma once
// Plug-in parameters that the program makes itself: constant values that the
// renderer core reads through its parameter interface and that also serve as
// constant textures. Values are constant in time; reads ignore `time`, and
// single values ignore the element index.

#include <kelo/parameter.h>

namespace KUtils {

class DefParamBase : public KeloPluginParameter,
                     public RTTexInterface,
                     public TextureInterface,
                     public TextureFloatInterface,
                     public TextureIntInterface,
                     public TextureTransformInterface,
                     public TextureVectorInterface {
 public:
  // With `copyName` not 0 the parameter keeps a private copy of `name`;
  // otherwise it points at the caller's text, which must outlive it.
  DefParamBase(const char* name, int copyName);
  ~DefParamBase() override;

  // Its own interfaces first, then those registered at run time.
  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override;
  const char* getName() override { return name_; }
  int copiesName() const { return copyName_; }

  // Conversions through getType: see the class comments of the readers.
  float getFloat(int index, double time) override;
  int getBool(int index, double time) override;
  Color getColor(int index, double time) override;
  AColor getAColor(int index, double time) override;
  // The parameter itself: a constant stands in for a texture; it names no
  // output.
  PluginBase* getObject(int index, double time, const char** outputName) override;

  // Answers "MaterialDescriptor" with one line "color r g b a".
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override;

  AColor getTexColor(const ShadeContext& context) override;
  void getTexColorBounds(AColor& min, AColor& max) override;
  void getTexZero(AColor& result) override;
  bool getConstantTexColor(AColor& result) override;
  float getTexFloat(const ShadeContext& context) override;
  void getTexFloatBounds(float& min, float& max) override;
  void getTexZero(float& result) override;
  bool getConstantTexFloat(float& result) override;
  int getTexInt(const ShadeContext& context) override;
  Transform4 getTexTransform(const ShadeContext& context) override;
  Float4 getTexVector(const ShadeContext& context) override;
  void getTexVectorBounds(Float4& min, Float4& max) override;
  void getTexZero(Float4& result) override;

 protected:
  int copyName_;
  const char* name_;
};

// Adds the settable and cloneable interfaces to a parameter class.
template <class Base>
class DefSettableParam : public Base, public KeloSettableParamInterface, public KeloCloneableParamInterface {
 public:
  using Base::Base;

  PluginInterface* getInterface(uint64_t id) const override {
    auto* self = const_cast<DefSettableParam*>(this);
    if (id == kSettableParamInterfaceId) return static_cast<KeloSettableParamInterface*>(self);
    if (id == kCloneableParamInterfaceId) return static_cast<KeloCloneableParamInterface*>(self);
    return Base::getInterface(id);
  }
  PluginBase* getOwner() const override { return Base::getOwner(); }
};

// Float to integer toward zero; values beyond the int range saturate and NaN
// gives 0, where a bare conversion would be undefined.
int truncToInt(double value);

class DefIntParam : public DefSettableParam<DefParamBase> {
 public:
  DefIntParam(const char* name, int value, int copyName) : DefSettableParam(name, copyName), value_(value) {}

  int getInt(int, double) override { return value_; }
  float getFloat(int, double) override { return static_cast<float>(value_); }
  double getDouble(int, double) override { return value_; }
  int getBool(int, double) override { return value_ != 0; }
  int getType(int, double) override { return kParamInt; }

  void setInt(int value, int, double) override { value_ = value; }
  void setBool(int value, int, double) override { value_ = value; }
  void setFloat(float value, int, double) override { value_ = truncToInt(value); }
  void setDouble(double value, int, double) override { value_ = truncToInt(value); }
  KeloPluginParameter* clone() override { return new DefIntParam(name_, value_, copyName_); }

 private:
  int value_;
};

class DefFloatParam : public DefSettableParam<DefParamBase> {
 public:
  DefFloatParam(const char* name, float value, int copyName) : DefSettableParam(name, copyName), value_(value) {}

  int getInt(int, double) override { return truncToInt(value_); }
  float getFloat(int, double) override { return value_; }
  double getDouble(int, double) override { return value_; }
  // Values within 1e-12 of zero read as false; NaN reads as true.
  int getBool(int, double) override { return !(value_ < 1e-12f && value_ > -1e-12f); }
  int getType(int, double) override { return kParamFloat; }

  void setInt(int value, int, double) override { value_ = static_cast<float>(value); }
  void setBool(int value, int, double) override { value_ = static_cast<float>(value); }
  void setFloat(float value, int, double) override { value_ = value; }
  void setDouble(double value, int, double) override { value_ = static_cast<float>(value); }
  KeloPluginParameter* clone() override { return new DefFloatParam(name_, value_, copyName_); }

 private:
  float value_;
};

class DefColorParam : public DefSettableParam<DefParamBase> {
 public:
  DefColorParam(const char* name, const Color& value, int copyName)
      : DefSettableParam(name, copyName), value_(value) {}

  Color getColor(int, double) override { return value_; }
  AColor getAColor(int, double) override { return {value_, 1.0f}; }
  int getType(int, double) override { return kParamColor; }

  void setColor(const Color& value, int, double) override { value_ = value; }
  void setAColor(const AColor& value, int, double) override { value_ = value.color; }
  KeloPluginParameter* clone() override { return new DefColorParam(name_, value_, copyName_); }

 private:
  Color value_;
};

class DefAColorParam : public DefSettableParam<DefParamBase> {
 public:
  DefAColorParam(const char* name, const AColor& value, int copyName)
      : DefSettableParam(name, copyName), value_(value) {}

  Color getColor(int, double) override { return value_.color; }
  AColor getAColor(int, double) override { return value_; }
  int getType(int, double) override { return kParamAColor; }

  void setColor(const Color& value, int, double) override { value_ = {value, 1.0f}; }
  void setAColor(const AColor& value, int, double) override { value_ = value; }
  KeloPluginParameter* clone() override { return new DefAColorParam(name_, value_, copyName_); }

 private:
  AColor value_;
};

class DefVectorParam : public DefSettableParam<DefParamBase> {
 public:
  DefVectorParam(const char* name, const Vector& value, int copyName)
      : DefSettableParam(name, copyName), value_(lanes(value)) {}

  Vector getVector(int, double) override { return {value_.x, value_.y, value_.z}; }
  int getType(int, double) override { return kParamVector; }

  void setVector(const Vector& value, int, double) override { value_ = lanes(value); }
  KeloPluginParameter* clone() override { return new DefVectorParam(name_, getVector(0, 0.0), copyName_); }

  // The value in four lanes, the fourth repeating z.
  const Float4& lanes() const { return value_; }

 private:
  static Float4 lanes(const Vector& v) { return {v.x, v.y, v.z, v.z}; }
  Float4 value_;
};

class DefMatrixParam : public DefSettableParam<DefParamBase>, public TextureMatrixInterface {
 public:
  DefMatrixParam(const char* name, const Matrix& value, int copyName)
      : DefSettableParam(name, copyName), value_(value) {}

  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override { return DefSettableParam::getOwner(); }

  Matrix getMatrix(int, double) override { return value_; }
  DoubleTransform getTransform(int, double) override { return {value_, {0, 0, 0}}; }
  int getType(int, double) override { return kParamMatrix; }
  Matrix getTexMatrix(const ShadeContext&) override { return value_; }

  void setMatrix(const Matrix& value, int, double) override { value_ = value; }
  void setTransform(const DoubleTransform& value, int, double) override { value_ = value.m; }
  KeloPluginParameter* clone() override { return new DefMatrixParam(name_, value_, copyName_); }

 private:
  Matrix value_;
};

class DefTransformParam : public DefSettableParam<DefParamBase> {
 public:
  // The offset is widened to doubles.
  DefTransformParam(const char* name, const Transform& value, int copyName)
      : DefSettableParam(name, copyName), value_{value.m, {value.offset.x, value.offset.y, value.offset.z}} {}

  Matrix getMatrix(int, double) override { return value_.m; }
  DoubleTransform getTransform(int, double) override { return value_; }
  int getType(int, double) override { return kParamTransform; }

  void setMatrix(const Matrix& value, int, double) override { value_ = {value, {0, 0, 0}}; }
  void setTransform(const DoubleTransform& value, int, double) override { value_ = value; }
  KeloPluginParameter* clone() override;

 private:
  DoubleTransform value_;
};

// A link to another plug-in, optionally to one of its named outputs. The
// plug-in is not owned.
class DefPluginParam : public DefSettableParam<DefParamBase> {
 public:
  DefPluginParam(const char* name, PluginBase* plugin, const char* outputName, int copyName)
      : DefSettableParam(name, copyName), output_(outputName), plugin_(plugin) {}

  PluginBase* getObject(int, double, const char** outputName) override {
    if (outputName) *outputName = output_.ptr();
    return plugin_;
  }
  int getType(int, double) override { return kParamPlugin; }

  using KeloSettableParamInterface::setObject;
  void setObject(PluginBase* plugin, const char* outputName, int, double) override;
  KeloPluginParameter* clone() override;

 private:
  CharString output_;
  PluginBase* plugin_;
};

// A text value; name and text are always private copies.
class DefStringParam : public DefSettableParam<DefParamBase> {
 public:
  DefStringParam(const char* name, const char* text);
  ~DefStringParam() override;

  const char* getString(int, double) override { return text_; }
  int getType(int, double) override { return kParamString; }

  void setString(const char* text, int, double) override;
  KeloPluginParameter* clone() override { return new DefStringParam(name_, text_); }

 private:
  char* text_ = nullptr;
};

// A private copy of a text in this deliverable's heap (null for null); free it
// with Memory::release.
char* copyParamText(const char* text);

}  // namespace KUtils
