#include "kutils/params/def_params.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "kutils/storage/memory.h"

namespace KUtils {

char* copyParamText(const char* text) {
  if (!text) return nullptr;
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(Memory::allocate(size));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text, size);
  return copy;
}

int truncToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

DefParamBase::DefParamBase(const char* name, int copyName)
    : copyName_(copyName), name_(copyName ? copyParamText(name) : name) {}

DefParamBase::~DefParamBase() {
  if (copyName_) Memory::release(const_cast<char*>(name_));
}

PluginInterface* DefParamBase::getInterface(uint64_t id) const {
  auto* self = const_cast<DefParamBase*>(this);
  switch (id) {
    case kTextureInterfaceId: return static_cast<TextureInterface*>(self);
    case kTextureFloatInterfaceId: return static_cast<TextureFloatInterface*>(self);
    case kTextureIntInterfaceId: return static_cast<TextureIntInterface*>(self);
    case kTextureTransformInterfaceId: return static_cast<TextureTransformInterface*>(self);
    case kTextureVectorInterfaceId: return static_cast<TextureVectorInterface*>(self);
    case kRTTexInterfaceId: return static_cast<RTTexInterface*>(self);
    default: return KeloPluginParameter::getInterface(id);
  }
}

PluginBase* DefParamBase::getOwner() const {
  return const_cast<KeloPluginParameter*>(static_cast<const KeloPluginParameter*>(this));
}

float DefParamBase::getFloat(int index, double time) {
  switch (getType(index, time)) {
    case kParamDouble: return static_cast<float>(getDouble(index, time));
    case kParamColor: {
      const Color c = getColor(index, time);
      return (c.r + c.g + c.b) * 0.33333334f;
    }
    case kParamAColor: {
      const Color c = getAColor(index, time).color;
      return (c.r + c.g + c.b) * 0.33333334f;
    }
    default: return 0.0f;
  }
}

int DefParamBase::getBool(int index, double time) { return getInt(index, time); }

Color DefParamBase::getColor(int index, double time) {
  switch (getType(index, time)) {
    case kParamFloat: {
      const float v = getFloat(index, time);
      return {v, v, v};
    }
    case kParamDouble: {
      const auto v = static_cast<float>(getDouble(index, time));
      return {v, v, v};
    }
    case kParamAColor: return getAColor(index, time).color;
    default: return {};
  }
}

AColor DefParamBase::getAColor(int index, double time) {
  switch (getType(index, time)) {
    case kParamFloat: {
      const float v = getFloat(index, time);
      return {{v, v, v}, 1.0f};
    }
    case kParamDouble: {
      const auto v = static_cast<float>(getDouble(index, time));
      return {{v, v, v}, 1.0f};
    }
    case kParamColor: return {getColor(index, time), 1.0f};
    default: return {};
  }
}

PluginBase* DefParamBase::getObject(int, double, const char** outputName) {
  if (outputName) *outputName = nullptr;
  return this;
}

int DefParamBase::writeShaderSource(const char*, const char*, const char* request, ShaderSource& source,
                                    const OCLData& data) {
  if (!request || std::strcmp(request, "MaterialDescriptor") != 0) return 0;
  const double time = RTTexInterface::getFrameTimeFromOCLData(data);
  AColor value;
  switch (getType(0, 0.0)) {
    case kParamInt:
    case kParamFloat:
    case kParamDouble: {
      const auto v = static_cast<float>(getDouble(0, time));
      value = {{v, v, v}, v};
      break;
    }
    case kParamColor: value = {getColor(0, time), 1.0f}; break;
    case kParamAColor: value = getAColor(0, time); break;
    default: break;
  }
  source.printf("color %f %f %f %f\n", value.color.r, value.color.g, value.color.b, value.alpha);
  return 1;
}

AColor DefParamBase::getTexColor(const ShadeContext&) { return getAColor(0, 0.0); }

void DefParamBase::getTexColorBounds(AColor& min, AColor& max) { min = max = getAColor(0, 0.0); }

void DefParamBase::getTexZero(AColor& result) { result = {}; }

bool DefParamBase::getConstantTexColor(AColor& result) {
  const int type = getType(0, 0.0);
  if (type != kParamColor && type != kParamAColor) return false;
  result = getAColor(0, 0.0);
  return true;
}

float DefParamBase::getTexFloat(const ShadeContext&) { return getFloat(0, 0.0); }

void DefParamBase::getTexFloatBounds(float& min, float& max) { min = max = getFloat(0, 0.0); }

void DefParamBase::getTexZero(float& result) { result = 0.0f; }

bool DefParamBase::getConstantTexFloat(float& result) {
  if (getType(0, 0.0) != kParamFloat) return false;
  result = getFloat(0, 0.0);
  return true;
}

int DefParamBase::getTexInt(const ShadeContext&) { return getInt(0, 0.0); }

Transform4 DefParamBase::getTexTransform(const ShadeContext&) {
  const DoubleTransform t = getTransform(0, 0.0);
  auto lanes = [](float x, float y, float z) { return Float4{x, y, z, z}; };
  return {lanes(t.m.c0.x, t.m.c0.y, t.m.c0.z), lanes(t.m.c1.x, t.m.c1.y, t.m.c1.z),
          lanes(t.m.c2.x, t.m.c2.y, t.m.c2.z),
          lanes(static_cast<float>(t.offset[0]), static_cast<float>(t.offset[1]), static_cast<float>(t.offset[2]))};
}

Float4 DefParamBase::getTexVector(const ShadeContext&) {
  const Vector v = getVector(0, 0.0);
  return {v.x, v.y, v.z, v.z};
}

void DefParamBase::getTexVectorBounds(Float4& min, Float4& max) {
  const Vector v = getVector(0, 0.0);
  min = max = {v.x, v.y, v.z, v.z};
}

void DefParamBase::getTexZero(Float4& result) { result = {}; }

PluginInterface* DefMatrixParam::getInterface(uint64_t id) const {
  if (id == kTextureMatrixInterfaceId) {
    return static_cast<TextureMatrixInterface*>(const_cast<DefMatrixParam*>(this));
  }
  return DefSettableParam::getInterface(id);
}

KeloPluginParameter* DefTransformParam::clone() {
  auto* copy = new DefTransformParam(name_, Transform{}, copyName_);
  copy->value_ = value_;
  return copy;
}

void DefPluginParam::setObject(PluginBase* plugin, const char* outputName, int, double) {
  plugin_ = plugin;
  if (!outputName) {
    output_.clear();
  } else if (outputName != output_.ptr()) {
    output_.assign(outputName);
  }
}

KeloPluginParameter* DefPluginParam::clone() {
  auto* copy = new DefPluginParam(name_, plugin_, nullptr, copyName_);
  copy->output_ = output_;  // shares the text
  return copy;
}

DefStringParam::DefStringParam(const char* name, const char* text)
    : DefSettableParam(name, 1), text_(copyParamText(text)) {}

DefStringParam::~DefStringParam() { Memory::release(text_); }

void DefStringParam::setString(const char* text, int, double) {
  char* copy = copyParamText(text);
  Memory::release(text_);
  text_ = copy;
}

}  // namespace KUtils
