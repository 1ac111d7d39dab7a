#pragma once
// Renderer plug-in parameters as the renderer core sees them: one abstract
// parameter interface readable as every value kind, and the extension
// interfaces through which a parameter also serves as a constant texture, is
// written and is copied. The order of the virtual operations is shared with
// plug-in libraries built separately and must not change; unnamed positions
// are kept as reserved operations.

#include <cstdint>

#include "kelo/shader_source.h"
#include "kutils/strings/charstring.h"
#include "kutils/colour/color.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/storage/shared_array.h"
#include "kutils/maths/vector.h"

// The generic value of the renderer interface, defined by its users.
class KeloUsdValue;

namespace KUtils {

// Interface ids.
inline constexpr uint64_t kKeloPluginInterfaceId = 2004287487;  // "EXT_KELO_PLUGIN"
inline constexpr uint64_t kMaterialInterfaceId = 2004287490;
inline constexpr uint64_t kTextureInterfaceId = 2004353026;
inline constexpr uint64_t kLightInterfaceId = 2004353029;
inline constexpr uint64_t kTextureFloatInterfaceId = 2005072101;
inline constexpr uint64_t kTextureVectorInterfaceId = 2005072102;
inline constexpr uint64_t kTextureMatrixInterfaceId = 2005072103;
inline constexpr uint64_t kTextureTransformInterfaceId = 2005072105;
inline constexpr uint64_t kTextureIntInterfaceId = 2005072106;
inline constexpr uint64_t kRTTexInterfaceId = 2010120102;
inline constexpr uint64_t kParamCacheInterfaceId = 2011040700;
inline constexpr uint64_t kCloneableParamInterfaceId = 2011041500;
inline constexpr uint64_t kSettableParamInterfaceId = 0xBABADED3;
inline constexpr uint64_t kKeyframeInterfaceId = 0xBABADED00001;
inline constexpr uint64_t kMtlxAccessInterfaceId = 2024070801;

// Placeholder instances answer their kind ids with this non-null value; it
// only says "this plug-in is of that kind" and is never an object.
inline constexpr uintptr_t kKindMarker = 57005;
inline bool isKindMarker(const void* answer) { return reinterpret_cast<uintptr_t>(answer) == kKindMarker; }

// Parameter type codes; outputs of a description use the codes from 1000.
enum KeloParameterType : int32_t {
  kParamInt = 0,
  kParamFloat = 1,
  kParamDouble = 2,
  kParamBool = 3,
  kParamVector = 4,
  kParamColor = 5,
  kParamAColor = 6,
  kParamMatrix = 7,
  kParamTransform = 8,
  kParamString = 9,
  kParamPlugin = 10,
  kParamTexture = 11,
  kParamList = 12,  // a list whose elements may be of any kind, lists included
  kParamTextureFloat = 13,
  kParamTextureInt = 14,
  kParamTextureVector = 15,
  kParamTextureMatrix = 16,
  kParamTextureTransform = 17,
  kParamOutputTexture = 1000,
  kParamOutputTextureFloat = 1001,
  kParamOutputTextureInt = 1002,
  kParamOutputTextureVector = 1003,
  kParamOutputTextureTransform = 1005,
  kParamUnknown = 10000,
};

// Four float lanes, the form in which textures hand out vectors.
struct Float4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
  friend constexpr bool operator==(const Float4&, const Float4&) = default;
};

// A single-precision transform of four-lane columns: three matrix columns,
// then the offset.
struct Transform4 {
  Float4 c0, c1, c2, offset;
  friend constexpr bool operator==(const Transform4&, const Transform4&) = default;
};

// What the core hands to a texture evaluation; constant parameters ignore it.
struct ShadeContext;

// A transform whose offset is in double precision.
using DoubleTransform = TraceTransform;

class KeloPluginParameter : public PluginBase {
 public:
  virtual const char* getName() = 0;
  // -1 for a single value, else the element count.
  virtual int getCount(double /*time*/) { return -1; }
  virtual int openNestedList(int index) { return openNestedListAt(index); }
  // Enters element `index` of a list of lists; non-zero when entered.
  virtual int openNestedListAt(int /*index*/) { return 0; }
  virtual void closeNestedList() {}
  virtual int getInt(int /*index*/, double /*time*/) { return 0; }
  virtual float getFloat(int /*index*/, double /*time*/) { return 0.0f; }
  virtual double getDouble(int /*index*/, double /*time*/) { return 0.0; }
  virtual int getBool(int /*index*/, double /*time*/) { return 0; }
  virtual Vector getVector(int /*index*/, double /*time*/) { return {}; }
  virtual Color getColor(int /*index*/, double /*time*/) { return {}; }
  virtual AColor getAColor(int /*index*/, double /*time*/) { return {}; }
  virtual Matrix getMatrix(int /*index*/, double /*time*/) { return {}; }
  virtual DoubleTransform getTransform(int /*index*/, double /*time*/) { return {}; }
  virtual const char* getString(int /*index*/, double /*time*/) { return nullptr; }
  // The linked object; `outputName`, when given, receives the output name.
  virtual PluginBase* getObject(int /*index*/, double /*time*/, const char** /*outputName*/) { return nullptr; }
  // List views borrow the parameter's storage: valid while it is unchanged.
  virtual SharedArray<int> getIntList(double /*time*/) { return {}; }
  virtual SharedArray<float> getFloatList(double /*time*/) { return {}; }
  virtual SharedArray<Vector> getVectorList(double /*time*/) { return {}; }
  virtual SharedArray<Color> getColorList(double /*time*/) { return {}; }
  virtual SharedArray<double> getDoubleList(double /*time*/) { return {}; }
  virtual SharedArray<DoubleTransform> getTransformList(double /*time*/) { return {}; }
  virtual SharedArray<CharString> getStringList(double /*time*/) { return {}; }
  virtual int getType(int /*index*/, double /*time*/) { return kParamUnknown; }
  virtual void reserved29() {}
  virtual int getFlags() { return 0; }
};

// Writes a texture's GPU description into shader source.
class RTTexInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kRTTexInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_RTTEX"; }
  // Writes the answer to `request` (such as "MaterialDescriptor"); non-zero
  // when something was written. `name` and `subName` name the caller's slot.
  virtual int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                                const OCLData& data) = 0;

  // Makes the texture behind an interface of any kind write its source: 0
  // when there is no texture, or it writes no source.
  static int getRTTexSource(const PluginInterface* texture, const char* name, const char* subName,
                            const char* request, ShaderSource& source, const OCLData& data);
  // The scene time of the frame a request describes.
  static double getFrameTimeFromOCLData(const OCLData& data) { return data.frameTime; }
};

class TextureInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kTextureInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_TEXTURE"; }
  virtual AColor getTexColor(const ShadeContext& context) = 0;
  virtual void getTexColorBounds(AColor& min, AColor& max) = 0;
  virtual void getTexZero(AColor& result) = 0;
  // True with the value when the texture is a constant.
  virtual bool getConstantTexColor(AColor& result) = 0;
  virtual int reserved9() { return 0; }
};

class TextureFloatInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kTextureFloatInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_TEXTURE_FLOAT"; }
  virtual float getTexFloat(const ShadeContext& context) = 0;
  virtual void getTexFloatBounds(float& min, float& max) = 0;
  virtual void getTexZero(float& result) = 0;
  virtual bool getConstantTexFloat(float& result) = 0;
};

class TextureIntInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kTextureIntInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_TEXTURE_INT"; }
  virtual int getTexInt(const ShadeContext& context) = 0;
};

class TextureTransformInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kTextureTransformInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_TEXTURE_TRANSFORM"; }
  virtual Transform4 getTexTransform(const ShadeContext& context) = 0;
};

class TextureVectorInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kTextureVectorInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_TEXTURE_VECTOR"; }
  virtual Float4 getTexVector(const ShadeContext& context) = 0;
  virtual void getTexVectorBounds(Float4& min, Float4& max) = 0;
  virtual void getTexZero(Float4& result) = 0;
};

class TextureMatrixInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kTextureMatrixInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_TEXTURE_MATRIX"; }
  virtual Matrix getTexMatrix(const ShadeContext& context) = 0;
};

class KeloCloneableParamInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kCloneableParamInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_CLONEABLE_PARAM"; }
  // A new parameter of the same class and value; the caller deletes it.
  virtual KeloPluginParameter* clone() = 0;
};

// Writes values into a parameter. `index` is a list element, `time` the scene
// time; single values ignore both. An operation a class does not implement
// does nothing.
class KeloSettableParamInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kSettableParamInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_SETTABLE_PARAM"; }
  virtual void setInt(int /*value*/, int /*index*/, double /*time*/) {}
  virtual void setFloat(float /*value*/, int /*index*/, double /*time*/) {}
  virtual void setDouble(double /*value*/, int /*index*/, double /*time*/) {}
  virtual void setBool(int /*value*/, int /*index*/, double /*time*/) {}
  virtual void setColor(const Color& /*value*/, int /*index*/, double /*time*/) {}
  virtual void setAColor(const AColor& /*value*/, int /*index*/, double /*time*/) {}
  virtual void setString(const char* /*text*/, int /*index*/, double /*time*/) {}
  virtual void reserved12() {}
  virtual void setObject(PluginBase* /*plugin*/, const char* /*outputName*/, int /*index*/, double /*time*/) {}
  virtual void setObject(PluginBase* plugin, int index, double time) { setObject(plugin, nullptr, index, time); }
  virtual void setVector(const Vector& /*value*/, int /*index*/, double /*time*/) {}
  virtual void setMatrix(const Matrix& /*value*/, int /*index*/, double /*time*/) {}
  virtual void setTransform(const DoubleTransform& /*value*/, int /*index*/, double /*time*/) {}
  virtual void setIntList(const SharedArray<int>& /*list*/, double /*time*/) {}
  virtual void setVectorList(const SharedArray<Vector>& /*list*/, double /*time*/) {}
  virtual void setFloatList(const SharedArray<float>& /*list*/, double /*time*/) {}
  virtual void setColorList(const SharedArray<Color>& /*list*/, double /*time*/) {}
  virtual void reserved22() {}
  virtual void setCount(int /*count*/) {}
  virtual void reserve(int /*count*/) {}
  // A list of the renderer interface's generic values.
  virtual void setValueList(const SharedArray<KeloUsdValue>& /*list*/, double /*time*/) {}
  virtual void setStringList(const SharedArray<CharString>& /*list*/, double /*time*/) {}
  virtual void reserved27() {}
  virtual void reserved28() {}
  virtual void setTransformList(const SharedArray<TraceTransform>& /*list*/, double /*time*/) {}
};

// Answered by parameters whose value changes over time: their keys. A
// parameter is animated when it reports more than one key.
class KeloKeyframeParamInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kKeyframeInterfaceId; }
  virtual int getNumKeys() = 0;
  // The scene time of key `index`, in seconds.
  virtual double getKeyTime(int index) = 0;
};

// Answered by parameters that keep evaluated values: invalidating forces a
// new evaluation at the next read.
class KeloParamCacheInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kParamCacheInterfaceId; }
  // Marks the stored values not valid and empties them.
  virtual void invalidate() = 0;
};

inline int RTTexInterface::getRTTexSource(const PluginInterface* texture, const char* name, const char* subName,
                                          const char* request, ShaderSource& source, const OCLData& data) {
  if (!texture || isKindMarker(texture)) return 0;
  const PluginBase* owner = texture->getOwner();
  PluginInterface* iface = owner ? owner->getInterface(kRTTexInterfaceId) : nullptr;
  if (!iface || isKindMarker(iface)) return 0;
  return static_cast<RTTexInterface*>(iface)->writeShaderSource(name, subName, request, source, data);
}

}  // namespace KUtils
