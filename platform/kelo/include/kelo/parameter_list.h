#pragma once
// Parameter-list descriptions, the per-instance parameter lists made from
// them, and the plug-in classes that carry a list. A description is a value
// of one pointer to the core's record, so a plug-in library's descriptor can
// hold it by value and fill it in a static initialiser; the record copies
// every name, default and text it is given. Declaration order is the
// definition index.

#include <cstdint>

#include "kelo/memory.h"
#include "kelo/param_definitions.h"
#include "kelo/parameter.h"
#include "kelo/renderer.h"
#include "kutils/plugin_api/plugin_desc.h"
#include "kutils/plugin_host/plugin_manager.h"

namespace KUtils {

class KeloParameterListDesc {
 public:
  KeloParameterListDesc() : record_(kelo::newParamListRecord()) {}
  ~KeloParameterListDesc() { kelo::deleteParamListRecord(record_); }
  KeloParameterListDesc(const KeloParameterListDesc&) = delete;
  KeloParameterListDesc& operator=(const KeloParameterListDesc&) = delete;

  // Declaring operations: name first, then the default (or the accepted
  // interface id), the count, the description and the meta text. Each answers
  // the new definition's index.
  int addParamBool(const char* name, bool def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamBool, count, desc, meta, [&](KeloParamDefault& d) { d.intValue = def ? 1 : 0; });
  }
  int addParamInt(const char* name, int def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamInt, count, desc, meta, [&](KeloParamDefault& d) { d.intValue = def; });
  }
  int addParamFloat(const char* name, float def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamFloat, count, desc, meta, [&](KeloParamDefault& d) { d.floatValue = def; });
  }
  int addParamDouble(const char* name, double def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamDouble, count, desc, meta, [&](KeloParamDefault& d) { d.doubleValue = def; });
  }
  int addParamString(const char* name, const char* def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamString, count, desc, meta, [&](KeloParamDefault& d) { d.text = def; });
  }
  int addParamColor(const char* name, const Color& def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamColor, count, desc, meta, [&](KeloParamDefault& d) { d.color = def; });
  }
  int addParamAColor(const char* name, const AColor& def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamAColor, count, desc, meta, [&](KeloParamDefault& d) { d.acolor = def; });
  }
  int addParamVector(const char* name, const Vector& def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamVector, count, desc, meta, [&](KeloParamDefault& d) { d.vector = def; });
  }
  int addParamMatrix(const char* name, const Matrix& def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamMatrix, count, desc, meta, [&](KeloParamDefault& d) { d.matrix = def; });
  }
  int addParamTransform(const char* name, int flag, const Transform& def, int count, const char* desc,
                        const char* meta = nullptr) {
    kelo::ParamDeclaration d = base(name, kParamTransform, count, desc, meta);
    d.hasDefault = 1;
    d.transformFlag = flag;
    d.defaultValue.transform = def;
    return kelo::declareParam(record_, d);
  }
  int addParamPlugin(const char* name, uint64_t acceptedInterface, int count, const char* desc,
                     const char* meta = nullptr) {
    kelo::ParamDeclaration d = base(name, kParamPlugin, count, desc, meta);
    d.acceptedInterface = acceptedInterface;
    return kelo::declareParam(record_, d);
  }
  // Texture inputs, with or without a default.
  int addParamTexture(const char* name, const AColor& def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamTexture, count, desc, meta, [&](KeloParamDefault& d) { d.acolor = def; });
  }
  int addParamTexture(const char* name, const Color& def, int count, const char* desc, const char* meta = nullptr) {
    return addParamTexture(name, AColor{def, 1.0f}, count, desc, meta);
  }
  int addParamTexture(const char* name, int count, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamTexture, count, desc, meta));
  }
  int addParamTextureFloat(const char* name, float def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamTextureFloat, count, desc, meta, [&](KeloParamDefault& d) { d.floatValue = def; });
  }
  int addParamTextureFloat(const char* name, int count, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamTextureFloat, count, desc, meta));
  }
  int addParamTextureInt(const char* name, int def, int count, const char* desc, const char* meta = nullptr) {
    return declare(name, kParamTextureInt, count, desc, meta, [&](KeloParamDefault& d) { d.intValue = def; });
  }
  int addParamTextureInt(const char* name, int count, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamTextureInt, count, desc, meta));
  }
  int addParamTextureVector(const char* name, const Vector& def, int count, const char* desc,
                            const char* meta = nullptr) {
    return declare(name, kParamTextureVector, count, desc, meta, [&](KeloParamDefault& d) { d.vector = def; });
  }
  int addParamTextureVector(const char* name, int count, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamTextureVector, count, desc, meta));
  }
  int addParamTextureMatrix(const char* name, const Matrix& def, int count, const char* desc,
                            const char* meta = nullptr) {
    return declare(name, kParamTextureMatrix, count, desc, meta, [&](KeloParamDefault& d) { d.matrix = def; });
  }
  int addParamTextureTransform(const char* name, const Transform& def, int count, const char* desc,
                               const char* meta = nullptr) {
    return declare(name, kParamTextureTransform, count, desc, meta,
                   [&](KeloParamDefault& d) { d.transform = def; });
  }
  int addParamTextureTransform(const char* name, int count, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamTextureTransform, count, desc, meta));
  }
  // Outputs have neither count nor default.
  int addOutputParamTexture(const char* name, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamOutputTexture, -1, desc, meta));
  }
  int addOutputParamTextureFloat(const char* name, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamOutputTextureFloat, -1, desc, meta));
  }
  int addOutputParamTextureInt(const char* name, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamOutputTextureInt, -1, desc, meta));
  }
  int addOutputParamTextureVector(const char* name, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamOutputTextureVector, -1, desc, meta));
  }
  int addOutputParamTextureTransform(const char* name, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, kParamOutputTextureTransform, -1, desc, meta));
  }
  // The generic declaration, without a default (used with type 12).
  int addParam(const char* name, KeloParameterType type, int count, const char* desc, const char* meta = nullptr) {
    return kelo::declareParam(record_, base(name, type, count, desc, meta));
  }
  int setParamAliases(const char* name, const char* aliases) {
    return kelo::setParamAliases(record_, name, aliases);
  }

  int findParamDefIndex(const char* name) const { return kelo::findParamDefIndex(record_, name); }
  const KeloParamDef* findParamDef(const char* name) const { return getParamDef(findParamDefIndex(name)); }
  const KeloParamDef* getParamDef(int index) const { return kelo::getParamDef(record_, index); }
  int getNumParamDefs() const { return kelo::getNumParamDefs(record_); }

  // Publishes the declarations to a host; the number of definitions.
  int registerParameters(KeloPluginHostInterface* host, KeloPluginDesc* desc) {
    return kelo::registerParameters(record_, host, desc);
  }
  KeloPluginHostInterface* getRegisteredHost() const { return kelo::getRegisteredHost(record_); }
  // One instance's list; hand it back with deleteParameterList before the
  // description goes away.
  KeloParameterList* newParameterList() const { return kelo::newParameterList(this, record_); }
  void deleteParameterList(KeloParameterList* list) const { kelo::deleteParameterList(list); }

 private:
  kelo::ParamDeclaration base(const char* name, int32_t type, int count, const char* desc, const char* meta) const {
    kelo::ParamDeclaration d;
    d.name = name;
    d.type = type;
    d.count = count;
    d.description = desc;
    d.meta = meta;
    return d;
  }
  template <class Fill>
  int declare(const char* name, int32_t type, int count, const char* desc, const char* meta, Fill fill) {
    kelo::ParamDeclaration d = base(name, type, count, desc, meta);
    d.hasDefault = 1;
    fill(d.defaultValue);
    return kelo::declareParam(record_, d);
  }

  kelo::ParamListRecord* record_;
};

class EnumParamsCallback {
 public:
  // Non-zero continues, 0 stops.
  virtual int visit(KeloPluginParameter* param) = 0;

 protected:
  ~EnumParamsCallback() = default;
};

// The parameters set on one plug-in instance. The list never owns them: the
// caller keeps each object alive while it is set.
class KeloParameterList {
 public:
  // What a cache field points to.
  enum CacheKind : int32_t {
    kCacheTexture,
    kCacheTextureFloat,
    kCacheTextureInt,
    kCacheTextureVector,
    kCacheTextureMatrix,
    kCacheTextureTransform,
    kCachePlugin,
    kCacheString,
  };

  virtual ~KeloParameterList() = default;
  // The object set for definition `index`; null while unset or out of range.
  virtual KeloPluginParameter* getParam(int index) = 0;
  // By definition name or alias, then among undeclared names; null when unset.
  virtual KeloPluginParameter* getParam(const char* name) = 0;
  // Stores the object under its name, replacing an earlier one; undeclared
  // names are kept too. 1 when stored, 0 for a null object or name.
  virtual int setParameter(KeloPluginParameter* param) = 0;
  // The number of definitions of the description.
  virtual int getNumParams() = 0;
  // Visits the set objects in definition order, then the undeclared ones;
  // the number visited.
  virtual int enumParams(EnumParamsCallback* callback) = 0;
  virtual const KeloParameterListDesc* getListDesc() = 0;

  // Keeps `*field` equal to the named input from now on: null while unset,
  // the constant itself when a constant is set, otherwise the linked
  // plug-in's named output or its interface of the field's kind. A string
  // field holds the text, or the declared default while unset.
  virtual void setParamCacheField(const char* name, CacheKind kind, void* field) = 0;
  // Binds an output to an interface object that the plug-in owns.
  virtual void setOutputParamCache(const char* name, PluginInterface* object) = 0;
  // The bound output when it answers `interfaceId`, else null.
  virtual PluginInterface* getOutputParamCache(const char* name, uint64_t interfaceId) = 0;
  virtual void refreshCaches() = 0;

  void setParamCache(const char* name, TextureInterface** f) { setParamCacheField(name, kCacheTexture, f); }
  void setParamCache(const char* name, TextureFloatInterface** f) { setParamCacheField(name, kCacheTextureFloat, f); }
  void setParamCache(const char* name, TextureIntInterface** f) { setParamCacheField(name, kCacheTextureInt, f); }
  void setParamCache(const char* name, TextureVectorInterface** f) {
    setParamCacheField(name, kCacheTextureVector, f);
  }
  void setParamCache(const char* name, TextureMatrixInterface** f) {
    setParamCacheField(name, kCacheTextureMatrix, f);
  }
  void setParamCache(const char* name, TextureTransformInterface** f) {
    setParamCacheField(name, kCacheTextureTransform, f);
  }
  void setParamCache(const char* name, PluginBase** f) { setParamCacheField(name, kCachePlugin, f); }
  void setParamCache(const char* name, CharString* f) { setParamCacheField(name, kCacheString, f); }
};

// The host side of plug-in registration, answered under 2022030901.
class KeloPluginHostInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kPluginHostInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_KELO_PLUGIN_HOST"; }
  // Adds the type to the host; non-zero when accepted.
  virtual int registerPluginDesc(PluginDesc* desc) = 0;
  virtual int unregisterPluginDesc(PluginDesc* desc) = 0;
};

// A plug-in manager of the renderer's own instances (over the renderer's
// manager, which creates them by type id); null when memory runs out.
inline PluginManager* newLocalPluginManager(KeloRenderer* renderer) {
  return renderer ? newLocalPluginManager(renderer->getPluginManager()) : nullptr;
}
inline void deleteLocalPluginManager(PluginManager* manager) { deletePluginManager(manager); }

// The parameter side of a renderer plug-in, answered under 2004287487.
class KeloPluginInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kKeloPluginInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_KELO_PLUGIN"; }
  virtual void renderBegin(KeloRenderer* /*renderer*/) {}
  virtual void renderEnd(KeloRenderer* /*renderer*/) {}
  virtual void frameBegin(KeloRenderer* renderer) { kelo::frameBeginDefault(paramList_, renderer); }
  virtual void frameEnd(KeloRenderer* /*renderer*/) {}
  // Hands the parameter to the list; 0 without a list.
  virtual int setParameter(KeloPluginParameter* param) { return paramList_ ? paramList_->setParameter(param) : 0; }
  virtual KeloPluginParameter* getParameter(const char* name) {
    return paramList_ ? paramList_->getParam(name) : nullptr;
  }

  KeloPluginDesc* getKeloPluginDesc() const { return desc_; }
  KeloParameterList* getParameterList() const { return paramList_; }

 protected:
  KeloPluginDesc* desc_ = nullptr;
  KeloParameterList* paramList_ = nullptr;
};

// A descriptor whose type declares its parameters in a description. A
// derived descriptor holds the description by value and points
// `paramListDesc_` at it once the declarations are made.
class KeloPluginDesc : public PluginDesc {
 public:
  KeloParameterListDesc* getParamListDesc() const { return paramListDesc_; }

  int32_t deletePlugin(Plugin* instance) override {
    delete instance;
    return 1;
  }
  // Registers the type with the host's interface 2022030901, then publishes
  // the declarations; nothing for a host without that interface.
  void registerPlugin(PluginHost* host) override {
    KeloPluginHostInterface* iface = hostInterface(host);
    if (!iface) return;
    iface->registerPluginDesc(this);
    if (paramListDesc_) paramListDesc_->registerParameters(iface, this);
  }
  void unregisterPlugin(PluginHost* host) override {
    if (KeloPluginHostInterface* iface = hostInterface(host)) iface->unregisterPluginDesc(this);
  }

 protected:
  KeloParameterListDesc* paramListDesc_ = nullptr;

 private:
  static KeloPluginHostInterface* hostInterface(PluginHost* host) {
    return host ? static_cast<KeloPluginHostInterface*>(host->getInterface(kPluginHostInterfaceId)) : nullptr;
  }
};

// The body of a renderer plug-in instance: the creating descriptor and the
// instance's parameter list, made from the descriptor's description and
// handed back to it when the instance is deleted.
class KeloPlugin : public Plugin, public KeloPluginInterface {
 public:
  explicit KeloPlugin(KeloPluginDesc* desc) {
    desc_ = desc;
    if (desc && desc->getParamListDesc()) paramList_ = desc->getParamListDesc()->newParameterList();
  }
  ~KeloPlugin() override {
    if (desc_ && desc_->getParamListDesc() && paramList_) desc_->getParamListDesc()->deleteParameterList(paramList_);
    paramList_ = nullptr;
  }

  PluginInterface* getInterface(uint64_t id) const override {
    if (id == kKeloPluginInterfaceId) return const_cast<KeloPlugin*>(this);
    return PluginBase::getInterface(id);
  }
  PluginDesc* getPluginDesc() const override { return desc_; }
  PluginBase* getOwner() const override { return const_cast<KeloPlugin*>(this); }
};

// The renderer plug-in behind an object, through its interface 2004287487.
inline KeloPluginInterface* getKeloPluginInterface(const PluginBase* object) {
  if (!object) return nullptr;
  PluginInterface* iface = object->getInterface(kKeloPluginInterfaceId);
  return isKindMarker(iface) ? nullptr : static_cast<KeloPluginInterface*>(iface);
}

}  // namespace KUtils
