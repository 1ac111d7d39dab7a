#pragma once
// The parameters that scenes make from their files: a value (one element or a
// list of elements of one type, or a list of any values, lists included) that
// is either static or given by keys in time. A static constant also stands in
// for a texture, as the program's own constants do.
//
// Reads may come from several threads at once; writes must not overlap reads.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelo/memory.h"
#include "kelo/parameter.h"

namespace KUtils {

// A link to a plug-in, optionally to one of its named outputs.
struct KeloValueRef {
  PluginBase* plugin = nullptr;
  std::optional<std::string> output;
  // The scene-file entry referred to, while a file is being read; -1 after.
  int32_t entry = -1;
};

// One value. `type` is the element type code: kParamInt, kParamBool,
// kParamFloat, kParamDouble, kParamVector, kParamColor, kParamAColor,
// kParamMatrix, kParamTransform, kParamString, kParamPlugin, kParamList (any
// values, in `items`), or kParamUnknown for no value. Elements live in the
// field of their type; a single value is a one-element field with `list`
// false.
struct KELO_API KeloValue {
  int32_t type = kParamUnknown;
  bool list = false;
  std::vector<int32_t> ints;  // integers and booleans
  std::vector<float> floats;
  std::vector<double> doubles;
  std::vector<Vector> vectors;
  std::vector<Color> colors;
  std::vector<AColor> acolors;
  std::vector<Matrix> matrices;
  std::vector<TraceTransform> transforms;
  std::vector<std::optional<std::string>> texts;  // nullopt: a string without text
  std::vector<KeloValueRef> refs;
  std::vector<KeloValue> items;

  // The number of elements of the value's field.
  int size() const;
  // -1 for a single value, else the element count.
  int count() const { return list ? size() : -1; }
  // The type code of element `index`: 12 for a nested list.
  int elementType(int index) const;
  // Whether `other` can be blended with this value element by element.
  bool sameShape(const KeloValue& other) const;
};

// Blends two values of the same shape: linear for floats, doubles, colours,
// vectors and matrices, the transform interpolation for transforms; other
// types hold `a`.
KELO_API KeloValue blendValues(const KeloValue& a, const KeloValue& b, double t);

class KELO_API FactoryParamValue final : public KeloPluginParameter,
                                         public KeloSettableParamInterface,
                                         public KeloKeyframeParamInterface,
                                         public KeloParamCacheInterface,
                                         public TextureInterface,
                                         public TextureFloatInterface,
                                         public TextureIntInterface,
                                         public TextureVectorInterface,
                                         public TextureMatrixInterface,
                                         public TextureTransformInterface {
 public:
  struct Key {
    double time = 0.0;
    KeloValue value;
  };

  FactoryParamValue(const char* name, KeloValue value);
  // An animated value; keys in increasing time, at least one.
  FactoryParamValue(const char* name, std::vector<Key> keys);

  // A new value parameter named `name` on `plugin`, set through its parameter
  // interface and owned by `owner`'s list of values (the scene's data); null
  // without a plug-in interface.
  static FactoryParamValue* newParamValue(PluginBase* plugin, std::vector<std::unique_ptr<FactoryParamValue>>& owner,
                                          const char* name);

  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override;

  const char* getName() override { return name_.c_str(); }
  int getCount(double time) override;
  int openNestedListAt(int index) override;
  void closeNestedList() override;
  int getInt(int index, double time) override;
  float getFloat(int index, double time) override;
  double getDouble(int index, double time) override;
  int getBool(int index, double time) override;
  Vector getVector(int index, double time) override;
  Color getColor(int index, double time) override;
  AColor getAColor(int index, double time) override;
  Matrix getMatrix(int index, double time) override;
  DoubleTransform getTransform(int index, double time) override;
  const char* getString(int index, double time) override;
  PluginBase* getObject(int index, double time, const char** outputName) override;
  SharedArray<int> getIntList(double time) override;
  SharedArray<float> getFloatList(double time) override;
  SharedArray<Vector> getVectorList(double time) override;
  SharedArray<Color> getColorList(double time) override;
  SharedArray<double> getDoubleList(double time) override;
  SharedArray<DoubleTransform> getTransformList(double time) override;
  SharedArray<CharString> getStringList(double time) override;
  int getType(int index, double time) override;

  // Writes at time t replace the key at t or add one; a static value is
  // replaced. `index` is a list element (ignored by single values): an index
  // outside the list appends. In a list of any values an element write sets
  // that element to a single value.
  void setInt(int value, int index, double time) override;
  void setFloat(float value, int index, double time) override;
  void setDouble(double value, int index, double time) override;
  void setBool(int value, int index, double time) override;
  void setColor(const Color& value, int index, double time) override;
  void setAColor(const AColor& value, int index, double time) override;
  void setString(const char* text, int index, double time) override;
  using KeloSettableParamInterface::setObject;
  void setObject(PluginBase* plugin, const char* outputName, int index, double time) override;
  void setVector(const Vector& value, int index, double time) override;
  void setMatrix(const Matrix& value, int index, double time) override;
  void setTransform(const DoubleTransform& value, int index, double time) override;
  void setIntList(const SharedArray<int>& list, double time) override;
  void setVectorList(const SharedArray<Vector>& list, double time) override;
  void setFloatList(const SharedArray<float>& list, double time) override;
  void setColorList(const SharedArray<Color>& list, double time) override;
  void setTransformList(const SharedArray<TraceTransform>& list, double time) override;
  void setStringList(const SharedArray<CharString>& list, double time) override;
  // A list of the renderer interface's values: each item as the parameter
  // value of its kind, nested lists as lists of any values.
  void setValueList(const SharedArray<KeloUsdValue>& list, double time) override;
  // Make the value a list (at every key): setCount of `count` elements,
  // keeping the first ones, new ones unset until written (an untyped value
  // becomes a list of any values); reserve empties it, room made for
  // `count`.
  void setCount(int count) override;
  void reserve(int count) override;

  int getNumKeys() override;
  double getKeyTime(int index) override;
  void invalidate() override;

  AColor getTexColor(const ShadeContext& context) override;
  void getTexColorBounds(AColor& min, AColor& max) override;
  void getTexZero(AColor& result) override;
  bool getConstantTexColor(AColor& result) override;
  float getTexFloat(const ShadeContext& context) override;
  void getTexFloatBounds(float& min, float& max) override;
  void getTexZero(float& result) override;
  bool getConstantTexFloat(float& result) override;
  int getTexInt(const ShadeContext& context) override;
  Float4 getTexVector(const ShadeContext& context) override;
  void getTexVectorBounds(Float4& min, Float4& max) override;
  void getTexZero(Float4& result) override;
  Matrix getTexMatrix(const ShadeContext& context) override;
  Transform4 getTexTransform(const ShadeContext& context) override;

  // Drops the keys at or before `time`, keeping the last of them when no
  // later key remains.
  void clearKeyFramesUpToTime(double time);

  bool animated() const { return animated_; }
  const std::vector<Key>& keys() const { return keys_; }
  // The keys for the scene that owns the value, which points references at
  // plug-ins; drops the evaluated values.
  std::vector<Key>& editKeys() {
    invalidate();
    return keys_;
  }
  // How many times the evaluated values were dropped.
  int cacheClearings() const { return clearings_; }

 private:
  // The value at `time`: a key's own value, or a blend kept until the cache
  // is cleared or the parameter written.
  const KeloValue& valueAt(double time);
  // The value the nested-list position points into.
  const KeloValue& current(double time);
  // The key written at `time` (the static value when not animated).
  KeloValue& writableAt(double time);
  template <class T, class Field>
  void setElement(Field KeloValue::*field, int32_t type, const T& value, int index, double time);
  bool isConstant() const;

  std::string name_;
  bool animated_ = false;
  std::vector<Key> keys_;
  std::mutex cacheMutex_;
  std::map<double, std::unique_ptr<KeloValue>> cache_;
  // The open nested lists, from the outermost; reads through the parameter
  // then address the innermost. One position for all threads, as in the core.
  std::vector<int> nested_;
  int clearings_ = 0;
};

}  // namespace KUtils
