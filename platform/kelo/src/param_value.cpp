#include "kelo/param_value.h"

#include <algorithm>
#include <cmath>

#include "kelo/parameter_list.h"
#include "kelo/usd_value.h"
#include "kutils/plugin_api/plugin_desc.h"
#include "kutils/maths/transform_interpolation.h"

namespace KUtils {

namespace {

int clampInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

template <class T>
T lerp(const T& a, const T& b, double t);
template <>
float lerp(const float& a, const float& b, double t) {
  return static_cast<float>(a + (b - a) * t);
}
template <>
double lerp(const double& a, const double& b, double t) {
  return a + (b - a) * t;
}
template <>
Vector lerp(const Vector& a, const Vector& b, double t) {
  return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)};
}
template <>
Color lerp(const Color& a, const Color& b, double t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}
template <>
AColor lerp(const AColor& a, const AColor& b, double t) {
  return {lerp(a.color, b.color, t), lerp(a.alpha, b.alpha, t)};
}
template <>
Matrix lerp(const Matrix& a, const Matrix& b, double t) {
  return {lerp(a.c0, b.c0, t), lerp(a.c1, b.c1, t), lerp(a.c2, b.c2, t)};
}
template <>
TraceTransform lerp(const TraceTransform& a, const TraceTransform& b, double t) {
  return interpolateTransform(a, b, t);
}

template <class T>
void blendField(std::vector<T>& out, const std::vector<T>& a, const std::vector<T>& b, double t) {
  out.resize(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = lerp(a[i], b[i], t);
}

template <class T>
SharedArray<T> borrowed(const std::vector<T>& field) {
  return SharedArray<T>::borrow(const_cast<T*>(field.data()), static_cast<int32_t>(field.size()));
}

}  // namespace

int KeloValue::size() const {
  switch (type) {
    case kParamInt:
    case kParamBool: return static_cast<int>(ints.size());
    case kParamFloat: return static_cast<int>(floats.size());
    case kParamDouble: return static_cast<int>(doubles.size());
    case kParamVector: return static_cast<int>(vectors.size());
    case kParamColor: return static_cast<int>(colors.size());
    case kParamAColor: return static_cast<int>(acolors.size());
    case kParamMatrix: return static_cast<int>(matrices.size());
    case kParamTransform: return static_cast<int>(transforms.size());
    case kParamString: return static_cast<int>(texts.size());
    case kParamPlugin: return static_cast<int>(refs.size());
    case kParamList: return static_cast<int>(items.size());
    default: return 0;
  }
}

int KeloValue::elementType(int index) const {
  if (type != kParamList) return type;
  if (index < 0 || index >= size()) return kParamUnknown;
  const KeloValue& item = items[static_cast<size_t>(index)];
  return item.list ? kParamList : item.type;
}

bool KeloValue::sameShape(const KeloValue& other) const {
  return type == other.type && list == other.list && size() == other.size();
}

KeloValue blendValues(const KeloValue& a, const KeloValue& b, double t) {
  if (!a.sameShape(b)) return a;
  KeloValue out;
  out.type = a.type;
  out.list = a.list;
  switch (a.type) {
    case kParamFloat: blendField(out.floats, a.floats, b.floats, t); break;
    case kParamDouble: blendField(out.doubles, a.doubles, b.doubles, t); break;
    case kParamVector: blendField(out.vectors, a.vectors, b.vectors, t); break;
    case kParamColor: blendField(out.colors, a.colors, b.colors, t); break;
    case kParamAColor: blendField(out.acolors, a.acolors, b.acolors, t); break;
    case kParamMatrix: blendField(out.matrices, a.matrices, b.matrices, t); break;
    case kParamTransform: blendField(out.transforms, a.transforms, b.transforms, t); break;
    default: return a;
  }
  return out;
}

FactoryParamValue::FactoryParamValue(const char* name, KeloValue value) : name_(name ? name : "") {
  keys_.push_back({0.0, std::move(value)});
}

FactoryParamValue::FactoryParamValue(const char* name, std::vector<Key> keys)
    : name_(name ? name : ""), animated_(true), keys_(std::move(keys)) {
  if (keys_.empty()) keys_.push_back({});
}

FactoryParamValue* FactoryParamValue::newParamValue(PluginBase* plugin,
                                                    std::vector<std::unique_ptr<FactoryParamValue>>& owner,
                                                    const char* name) {
  KeloPluginInterface* iface = getKeloPluginInterface(plugin);
  if (!iface || !name) return nullptr;
  owner.push_back(std::make_unique<FactoryParamValue>(name, KeloValue{}));
  iface->setParameter(owner.back().get());
  return owner.back().get();
}

PluginInterface* FactoryParamValue::getInterface(uint64_t id) const {
  auto* self = const_cast<FactoryParamValue*>(this);
  switch (id) {
    case kSettableParamInterfaceId: return static_cast<KeloSettableParamInterface*>(self);
    case kParamCacheInterfaceId: return static_cast<KeloParamCacheInterface*>(self);
    case kKeyframeInterfaceId: return animated_ ? static_cast<KeloKeyframeParamInterface*>(self) : nullptr;
    default: break;
  }
  if (isConstant()) {
    switch (id) {
      case kTextureInterfaceId: return static_cast<TextureInterface*>(self);
      case kTextureFloatInterfaceId: return static_cast<TextureFloatInterface*>(self);
      case kTextureIntInterfaceId: return static_cast<TextureIntInterface*>(self);
      case kTextureVectorInterfaceId: return static_cast<TextureVectorInterface*>(self);
      case kTextureMatrixInterfaceId: return static_cast<TextureMatrixInterface*>(self);
      case kTextureTransformInterfaceId: return static_cast<TextureTransformInterface*>(self);
      default: break;
    }
  }
  return KeloPluginParameter::getInterface(id);
}

PluginBase* FactoryParamValue::getOwner() const {
  return const_cast<KeloPluginParameter*>(static_cast<const KeloPluginParameter*>(this));
}

bool FactoryParamValue::isConstant() const {
  const KeloValue& v = keys_.front().value;
  return !animated_ && !v.list && v.type != kParamPlugin && v.type != kParamUnknown && v.type != kParamString &&
         v.type != kParamList;
}

const KeloValue& FactoryParamValue::valueAt(double time) {
  if (!animated_ || keys_.size() == 1 || time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](double t, const Key& key) { return t < key.time; });
  const Key& b = *next;
  const Key& a = *(next - 1);
  if (a.time == time || !a.value.sameShape(b.value)) return a.value;
  switch (a.value.type) {
    case kParamFloat:
    case kParamDouble:
    case kParamVector:
    case kParamColor:
    case kParamAColor:
    case kParamMatrix:
    case kParamTransform: break;
    default: return a.value;
  }
  std::lock_guard lock(cacheMutex_);
  std::unique_ptr<KeloValue>& slot = cache_[time];
  if (!slot) slot = std::make_unique<KeloValue>(blendValues(a.value, b.value, (time - a.time) / (b.time - a.time)));
  return *slot;
}

const KeloValue& FactoryParamValue::current(double time) {
  const KeloValue* v = &valueAt(time);
  for (int index : nested_) {
    if (v->type != kParamList || index >= v->size()) break;
    v = &v->items[static_cast<size_t>(index)];
  }
  return *v;
}

int FactoryParamValue::openNestedListAt(int index) {
  const KeloValue& v = current(0.0);
  if (v.type != kParamList || index < 0 || index >= v.size() || !v.items[static_cast<size_t>(index)].list) return 0;
  nested_.push_back(index);
  return 1;
}

void FactoryParamValue::closeNestedList() {
  if (!nested_.empty()) nested_.pop_back();
}

int FactoryParamValue::getCount(double time) { return current(time).count(); }

int FactoryParamValue::getType(int index, double time) {
  const KeloValue& v = current(time);
  return v.list ? v.elementType(index) : v.type;
}

namespace {

// Element `index` of a value, a single value answering every index; null when
// out of range.
template <class T>
const T* element(const KeloValue& v, const std::vector<T>& field, int index) {
  if (!v.list) index = 0;
  if (index < 0 || static_cast<size_t>(index) >= field.size()) return nullptr;
  return &field[static_cast<size_t>(index)];
}

// The value that holds element `index`: an item of a list of any values
// (whose own element 0 is then meant), else the value itself.
const KeloValue& holder(const KeloValue& v, int& index) {
  if (v.type != kParamList || index < 0 || index >= v.size()) return v;
  const KeloValue& item = v.items[static_cast<size_t>(index)];
  index = 0;
  return item;
}

double numberOf(const KeloValue& v, int index) {
  switch (v.type) {
    case kParamInt:
    case kParamBool:
      if (const int32_t* p = element(v, v.ints, index)) return *p;
      break;
    case kParamFloat:
      if (const float* p = element(v, v.floats, index)) return *p;
      break;
    case kParamDouble:
      if (const double* p = element(v, v.doubles, index)) return *p;
      break;
    case kParamColor:
      if (const Color* p = element(v, v.colors, index)) return (p->r + p->g + p->b) / 3.0;
      break;
    case kParamAColor:
      if (const AColor* p = element(v, v.acolors, index)) return (p->color.r + p->color.g + p->color.b) / 3.0;
      break;
    default: break;
  }
  return 0.0;
}

}  // namespace

int FactoryParamValue::getInt(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  if (v.type == kParamInt || v.type == kParamBool) {
    const int32_t* p = element(v, v.ints, index);
    return p ? *p : 0;
  }
  return clampInt(numberOf(v, index));
}

float FactoryParamValue::getFloat(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  if (v.type == kParamFloat) {
    const float* p = element(v, v.floats, index);
    return p ? *p : 0.0f;
  }
  return static_cast<float>(numberOf(v, index));
}

double FactoryParamValue::getDouble(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  if (v.type == kParamFloat) {
    const float* p = element(v, v.floats, index);
    return p ? *p : 0.0;
  }
  return numberOf(v, index);
}

int FactoryParamValue::getBool(int index, double time) { return getInt(index, time) != 0; }

Vector FactoryParamValue::getVector(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  const Vector* p = element(v, v.vectors, index);
  return p ? *p : Vector{};
}

namespace {

Color colorOf(const KeloValue& v, int index) {
  if (const Color* p = element(v, v.colors, index); p && v.type == kParamColor) return *p;
  if (const AColor* p = element(v, v.acolors, index); p && v.type == kParamAColor) return p->color;
  if (v.type == kParamFloat || v.type == kParamDouble || v.type == kParamInt) {
    const auto f = static_cast<float>(numberOf(v, index));
    return {f, f, f};
  }
  return {};
}

}  // namespace

Color FactoryParamValue::getColor(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  return colorOf(v, index);
}

AColor FactoryParamValue::getAColor(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  if (const AColor* p = element(v, v.acolors, index); p && v.type == kParamAColor) return *p;
  if (v.type == kParamUnknown) return {};
  return {colorOf(v, index), 1.0f};
}

Matrix FactoryParamValue::getMatrix(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  if (const Matrix* p = element(v, v.matrices, index); p && v.type == kParamMatrix) return *p;
  if (const TraceTransform* p = element(v, v.transforms, index); p && v.type == kParamTransform) return p->m;
  return {};
}

DoubleTransform FactoryParamValue::getTransform(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  if (const TraceTransform* p = element(v, v.transforms, index); p && v.type == kParamTransform) return *p;
  if (const Matrix* p = element(v, v.matrices, index); p && v.type == kParamMatrix) return {*p, {0, 0, 0}};
  return {};
}

const char* FactoryParamValue::getString(int index, double time) {
  const KeloValue& v = holder(current(time), index);
  const std::optional<std::string>* p = element(v, v.texts, index);
  return p && *p ? (*p)->c_str() : nullptr;
}

PluginBase* FactoryParamValue::getObject(int index, double time, const char** outputName) {
  if (outputName) *outputName = nullptr;
  const KeloValue& v = holder(current(time), index);
  const KeloValueRef* ref = nullptr;
  if (v.type == kParamPlugin) {
    ref = element(v, v.refs, index);
  } else if (isConstant()) {
    return this;
  }
  if (!ref) return nullptr;
  if (outputName && ref->output) *outputName = ref->output->c_str();
  return ref->plugin;
}

SharedArray<int> FactoryParamValue::getIntList(double time) {
  const KeloValue& v = current(time);
  return v.list && v.type == kParamInt ? borrowed(v.ints) : SharedArray<int>{};
}
SharedArray<float> FactoryParamValue::getFloatList(double time) {
  const KeloValue& v = current(time);
  return v.list && v.type == kParamFloat ? borrowed(v.floats) : SharedArray<float>{};
}
SharedArray<Vector> FactoryParamValue::getVectorList(double time) {
  const KeloValue& v = current(time);
  return v.list && v.type == kParamVector ? borrowed(v.vectors) : SharedArray<Vector>{};
}
SharedArray<Color> FactoryParamValue::getColorList(double time) {
  const KeloValue& v = current(time);
  return v.list && v.type == kParamColor ? borrowed(v.colors) : SharedArray<Color>{};
}
SharedArray<double> FactoryParamValue::getDoubleList(double time) {
  const KeloValue& v = current(time);
  return v.list && v.type == kParamDouble ? borrowed(v.doubles) : SharedArray<double>{};
}
SharedArray<DoubleTransform> FactoryParamValue::getTransformList(double time) {
  const KeloValue& v = current(time);
  return v.list && v.type == kParamTransform ? borrowed(v.transforms) : SharedArray<DoubleTransform>{};
}
SharedArray<CharString> FactoryParamValue::getStringList(double time) {
  const KeloValue& v = current(time);
  SharedArray<CharString> out;
  if (!v.list || v.type != kParamString || v.texts.empty()) return out;
  out.allocate(static_cast<int32_t>(v.texts.size()));
  if (out.count() != static_cast<int32_t>(v.texts.size())) return {};
  for (size_t i = 0; i < v.texts.size(); ++i) {
    if (v.texts[i]) out[static_cast<int32_t>(i)].assign(v.texts[i]->c_str());
  }
  return out;
}

KeloValue& FactoryParamValue::writableAt(double time) {
  invalidate();
  if (!animated_) return keys_.front().value;
  auto at = std::lower_bound(keys_.begin(), keys_.end(), time,
                             [](const Key& key, double t) { return key.time < t; });
  if (at != keys_.end() && at->time == time) return at->value;
  KeloValue value = valueAt(time);
  return keys_.insert(at, Key{time, std::move(value)})->value;
}

template <class T, class Field>
void FactoryParamValue::setElement(Field KeloValue::*field, int32_t type, const T& value, int index, double time) {
  KeloValue& v = writableAt(time);
  const auto inside = [&] { return index >= 0 && index < v.size(); };
  if (v.list && v.type == kParamList) {
    KeloValue item;
    item.type = type;
    (item.*field).push_back(value);
    if (inside()) {
      v.items[static_cast<size_t>(index)] = std::move(item);
    } else {
      v.items.push_back(std::move(item));
    }
    return;
  }
  if (v.list && v.type == kParamUnknown) v.type = type;  // a reserved list takes its first element's type
  if (v.list && v.type == type) {
    if (inside()) {
      (v.*field)[static_cast<size_t>(index)] = value;
    } else {
      (v.*field).push_back(value);
    }
    return;
  }
  v = KeloValue{};
  v.type = type;
  (v.*field).push_back(value);
}

void FactoryParamValue::setInt(int value, int index, double time) {
  setElement(&KeloValue::ints, kParamInt, static_cast<int32_t>(value), index, time);
}
void FactoryParamValue::setBool(int value, int index, double time) {
  setElement(&KeloValue::ints, kParamBool, static_cast<int32_t>(value != 0), index, time);
}
void FactoryParamValue::setFloat(float value, int index, double time) {
  setElement(&KeloValue::floats, kParamFloat, value, index, time);
}
void FactoryParamValue::setDouble(double value, int index, double time) {
  setElement(&KeloValue::doubles, kParamDouble, value, index, time);
}
void FactoryParamValue::setColor(const Color& value, int index, double time) {
  setElement(&KeloValue::colors, kParamColor, value, index, time);
}
void FactoryParamValue::setAColor(const AColor& value, int index, double time) {
  setElement(&KeloValue::acolors, kParamAColor, value, index, time);
}
void FactoryParamValue::setString(const char* text, int index, double time) {
  setElement(&KeloValue::texts, kParamString,
             text ? std::optional<std::string>(text) : std::optional<std::string>(), index, time);
}
void FactoryParamValue::setObject(PluginBase* plugin, const char* outputName, int index, double time) {
  KeloValueRef ref{plugin, outputName ? std::optional<std::string>(outputName) : std::nullopt};
  setElement(&KeloValue::refs, kParamPlugin, ref, index, time);
}
void FactoryParamValue::setVector(const Vector& value, int index, double time) {
  setElement(&KeloValue::vectors, kParamVector, value, index, time);
}
void FactoryParamValue::setMatrix(const Matrix& value, int index, double time) {
  setElement(&KeloValue::matrices, kParamMatrix, value, index, time);
}
void FactoryParamValue::setTransform(const DoubleTransform& value, int index, double time) {
  setElement(&KeloValue::transforms, kParamTransform, value, index, time);
}

namespace {

template <class T, class Src>
KeloValue listValue(int32_t type, std::vector<T> KeloValue::*field, const SharedArray<Src>& list) {
  KeloValue v;
  v.type = type;
  v.list = true;
  for (int32_t i = 0; i < list.count(); ++i) (v.*field).push_back(T(list[i]));
  return v;
}

}  // namespace

void FactoryParamValue::setIntList(const SharedArray<int>& list, double time) {
  writableAt(time) = listValue(kParamInt, &KeloValue::ints, list);
}
void FactoryParamValue::setVectorList(const SharedArray<Vector>& list, double time) {
  writableAt(time) = listValue(kParamVector, &KeloValue::vectors, list);
}
void FactoryParamValue::setFloatList(const SharedArray<float>& list, double time) {
  writableAt(time) = listValue(kParamFloat, &KeloValue::floats, list);
}
void FactoryParamValue::setColorList(const SharedArray<Color>& list, double time) {
  writableAt(time) = listValue(kParamColor, &KeloValue::colors, list);
}
void FactoryParamValue::setTransformList(const SharedArray<TraceTransform>& list, double time) {
  writableAt(time) = listValue(kParamTransform, &KeloValue::transforms, list);
}
namespace {

std::optional<std::string> textOf(const CharString& text) {
  return text.ptr() ? std::optional<std::string>(text.ptr()) : std::nullopt;
}

KeloValue stringListValue(const SharedArray<CharString>& list) {
  KeloValue v;
  v.type = kParamString;
  v.list = true;
  for (int32_t i = 0; i < list.count(); ++i) v.texts.push_back(textOf(list[i]));
  return v;
}

template <class T, class Field>
KeloValue singleValue(int32_t type, Field KeloValue::*field, const T& element) {
  KeloValue v;
  v.type = type;
  (v.*field).push_back(element);
  return v;
}

// Lists nest no deeper than a scene file's values.
constexpr int kMaxValueDepth = 64;

// A value of the renderer interface as a parameter value: numbers as
// doubles, plug-in references with their output, lists of any values item
// by item; kinds with no parameter form (and lists nested past the depth
// limit) are no value.
KeloValue parameterValueOf(const KeloUsdValue& value, int depth) {
  switch (value.kind()) {
    case KeloUsdValue::NUMBER: return singleValue(kParamDouble, &KeloValue::doubles, value.getNumber());
    case KeloUsdValue::VECTOR: return singleValue(kParamVector, &KeloValue::vectors, value.getVector());
    case KeloUsdValue::COLOR: return singleValue(kParamColor, &KeloValue::colors, value.getColor());
    case KeloUsdValue::ACOLOR: return singleValue(kParamAColor, &KeloValue::acolors, value.getAColor());
    case KeloUsdValue::MATRIX: return singleValue(kParamMatrix, &KeloValue::matrices, value.getMatrix());
    case KeloUsdValue::TRANSFORM: return singleValue(kParamTransform, &KeloValue::transforms, value.getTransform());
    case KeloUsdValue::STRING:
    case KeloUsdValue::OBJECT_NAME: return singleValue(kParamString, &KeloValue::texts, textOf(value.getString()));
    case KeloUsdValue::OBJECTID: {
      const KeloUsdValue::PluginOutputRef ref = value.getObjectId();
      const char* output = ref.output.length() > 0 ? ref.output.ptr() : nullptr;
      return singleValue(kParamPlugin, &KeloValue::refs,
                         KeloValueRef{ref.handle, output ? std::optional<std::string>(output) : std::nullopt});
    }
    case KeloUsdValue::LISTVECTOR: return listValue(kParamVector, &KeloValue::vectors, value.getVectorList());
    case KeloUsdValue::LISTINT: return listValue(kParamInt, &KeloValue::ints, value.getIntList());
    case KeloUsdValue::LISTCOLOR: return listValue(kParamColor, &KeloValue::colors, value.getColorList());
    case KeloUsdValue::LISTFLOAT: return listValue(kParamFloat, &KeloValue::floats, value.getFloatList());
    case KeloUsdValue::LISTDOUBLE: return listValue(kParamDouble, &KeloValue::doubles, value.getDoubleList());
    case KeloUsdValue::LISTTRANSFORM:
      return listValue(kParamTransform, &KeloValue::transforms, value.getTransformList());
    case KeloUsdValue::LISTSTRING: return stringListValue(value.getStringList());
    case KeloUsdValue::LIST: {
      if (depth >= kMaxValueDepth) return {};
      const Kelo::KUtils::ValueRefList items = value.getList();
      KeloValue v;
      v.type = kParamList;
      v.list = true;
      v.items.reserve(static_cast<size_t>(std::max(items.count(), 0)));
      for (int32_t i = 0; i < items.count(); ++i) v.items.push_back(parameterValueOf(items[i], depth + 1));
      return v;
    }
    default: return {};
  }
}

}  // namespace

void FactoryParamValue::setStringList(const SharedArray<CharString>& list, double time) {
  writableAt(time) = stringListValue(list);
}

void FactoryParamValue::setValueList(const SharedArray<KeloUsdValue>& list, double time) {
  KeloUsdValue whole;
  whole.setList(list);
  writableAt(time) = parameterValueOf(whole, 0);
}

namespace {

// Calls `f` with the element field of the value's type.
template <class F>
void withElements(KeloValue& v, F&& f) {
  switch (v.type) {
    case kParamInt:
    case kParamBool: f(v.ints); break;
    case kParamFloat: f(v.floats); break;
    case kParamDouble: f(v.doubles); break;
    case kParamVector: f(v.vectors); break;
    case kParamColor: f(v.colors); break;
    case kParamAColor: f(v.acolors); break;
    case kParamMatrix: f(v.matrices); break;
    case kParamTransform: f(v.transforms); break;
    case kParamString: f(v.texts); break;
    case kParamPlugin: f(v.refs); break;
    case kParamList: f(v.items); break;
    default: break;
  }
}

}  // namespace

void FactoryParamValue::setCount(int count) {
  const auto n = static_cast<size_t>(std::max(count, 0));
  for (Key& key : editKeys()) {
    KeloValue& v = key.value;
    if (v.type == kParamUnknown) v.type = kParamList;
    v.list = true;
    withElements(v, [n](auto& elements) { elements.resize(n); });
  }
}

void FactoryParamValue::reserve(int count) {
  const auto n = static_cast<size_t>(std::max(count, 0));
  for (Key& key : editKeys()) {
    key.value.list = true;
    withElements(key.value, [n](auto& elements) {
      elements.clear();
      elements.reserve(n);
    });
  }
}

int FactoryParamValue::getNumKeys() { return animated_ ? static_cast<int>(keys_.size()) : 0; }

double FactoryParamValue::getKeyTime(int index) {
  if (!animated_ || index < 0 || index >= static_cast<int>(keys_.size())) return 0.0;
  return keys_[static_cast<size_t>(index)].time;
}

void FactoryParamValue::invalidate() {
  std::lock_guard lock(cacheMutex_);
  cache_.clear();
  ++clearings_;
}

void FactoryParamValue::clearKeyFramesUpToTime(double time) {
  invalidate();
  auto end = std::upper_bound(keys_.begin(), keys_.end(), time,
                              [](double t, const Key& key) { return t < key.time; });
  if (end == keys_.end() && end != keys_.begin()) --end;
  keys_.erase(keys_.begin(), end);
}

AColor FactoryParamValue::getTexColor(const ShadeContext&) { return getAColor(0, 0.0); }
void FactoryParamValue::getTexColorBounds(AColor& min, AColor& max) { min = max = getAColor(0, 0.0); }
void FactoryParamValue::getTexZero(AColor& result) { result = {}; }
bool FactoryParamValue::getConstantTexColor(AColor& result) {
  result = getAColor(0, 0.0);
  return true;
}
float FactoryParamValue::getTexFloat(const ShadeContext&) { return getFloat(0, 0.0); }
void FactoryParamValue::getTexFloatBounds(float& min, float& max) { min = max = getFloat(0, 0.0); }
void FactoryParamValue::getTexZero(float& result) { result = 0.0f; }
bool FactoryParamValue::getConstantTexFloat(float& result) {
  result = getFloat(0, 0.0);
  return true;
}
int FactoryParamValue::getTexInt(const ShadeContext&) { return getInt(0, 0.0); }
Float4 FactoryParamValue::getTexVector(const ShadeContext&) {
  const Vector v = getVector(0, 0.0);
  return {v.x, v.y, v.z, v.z};
}
void FactoryParamValue::getTexVectorBounds(Float4& min, Float4& max) {
  const Vector v = getVector(0, 0.0);
  min = max = {v.x, v.y, v.z, v.z};
}
void FactoryParamValue::getTexZero(Float4& result) { result = {}; }
Matrix FactoryParamValue::getTexMatrix(const ShadeContext&) { return getMatrix(0, 0.0); }
Transform4 FactoryParamValue::getTexTransform(const ShadeContext&) {
  const DoubleTransform t = getTransform(0, 0.0);
  const auto lane = [](const Vector& c) { return Float4{c.x, c.y, c.z, 0.0f}; };
  return {lane(t.m.c0), lane(t.m.c1), lane(t.m.c2),
          {static_cast<float>(t.offset[0]), static_cast<float>(t.offset[1]), static_cast<float>(t.offset[2]), 1.0f}};
}

}  // namespace KUtils
