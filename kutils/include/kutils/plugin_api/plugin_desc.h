#pragma once
// The renderer plug-in contract as the host sees it. A plug-in library exports
// `getLibDesc`, which returns its library descriptor; the library descriptor
// enumerates the plug-in descriptors, each of which creates and deletes the
// instances of one plug-in type. Descriptors belong to their library and live
// as long as it stays loaded; the host never deletes them.

#include <cstdint>

#include "kutils/plugin_api/plugin_base.h"

namespace KUtils {
class ProgressCallback;
}

// Interface ids of the plug-in contract.
inline constexpr uint64_t kPluginLibVersionInfoInterfaceId = 2022030201;
inline constexpr uint64_t kPluginLibAcceptInterfaceId = 2022110813;
inline constexpr uint64_t kPluginHostInterfaceId = 2022030901;

// Answered by every library descriptor: the plug-in API major version the
// library was built for.
class PluginLibVersionInfoInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kPluginLibVersionInfoInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_PLUGIN_LIB_VERSION_INFO_INTERFACE"; }
  virtual int32_t getApiMajorVersion() const = 0;
};

// Optionally answered by a library descriptor: whether the library may be used
// (non-zero) now that its version has been accepted.
class PluginLibAcceptInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kPluginLibAcceptInterfaceId; }
  virtual int32_t acceptLibrary(KUtils::ProgressCallback* progress) = 0;
};

class PluginDesc;
class PluginHost;

class Plugin : public PluginBase {
 public:
  Plugin() = default;
  // Frees the instance name.
  ~Plugin() override;

  // The descriptor that made this instance, or null.
  virtual PluginDesc* getPluginDesc() const = 0;
  // Replaces the instance name by a private copy of `name`; null removes it.
  virtual void setPluginName(const char* name);
  // The instance name, or null.
  const char* getPluginName() const { return name_; }

  // An instance that no plug-in manager has numbered yet.
  static constexpr uint64_t kNoInstanceId = ~uint64_t{0};

  // The instance id that the plug-in manager assigns; kNoInstanceId (-1 as a
  // signed number) until then.
  uint64_t instanceId() const { return instanceId_; }
  void setInstanceId(uint64_t id) { instanceId_ = id; }

 private:
  uint64_t instanceId_ = kNoInstanceId;
  char* name_ = nullptr;
};

// The descriptor of one plug-in type.
class PluginDesc : public PluginBase {
 public:
  virtual uint64_t getPluginID() const = 0;
  virtual Plugin* newPlugin(void* argument) = 0;
  virtual int32_t deletePlugin(Plugin* instance) = 0;
  virtual bool supportsInterface(uint64_t interfaceId) const = 0;
  virtual const char* getName() const = 0;
  // Called once when the host accepts the descriptor, and once when it
  // removes it; `host` may be null.
  virtual void registerPlugin(PluginHost* host) = 0;
  virtual void unregisterPlugin(PluginHost* host) = 0;
  // Reserved slots: no host calls them; they keep the later operations in
  // their places in the table of virtual operations.
  virtual int32_t reservedSlot8() const { return 0; }
  // Key=(value) pairs such as "gpuSupport=(partial)". Hosts read only such
  // pairs: a text without them (placeholder types answer "Dummy") means none.
  virtual const char* getMetaInfo() const = 0;
  virtual int32_t reservedSlot10() const { return 0; }
  // Null, or a comma-separated list of further names of the type.
  virtual const char* getAliases() const = 0;
};

class EnumPluginDescCallback {
 public:
  // Non-zero continues the enumeration, 0 stops it.
  virtual int32_t visit(PluginDesc* desc) = 0;

 protected:
  ~EnumPluginDescCallback() = default;
};

// The descriptor of a plug-in library.
class PluginLibDesc : public PluginBase {
 public:
  virtual const char* getName() const = 0;
  virtual const char* getDescription() const = 0;
  // Visits the library's descriptors in its own order until the callback
  // returns 0; with a null callback only counts them.
  virtual int32_t enumerate(EnumPluginDescCallback* callback) = 0;
};

// The host object handed to the plug-in manager while loading libraries.
class PluginHost : public PluginBase {
 public:
  // The plug-in API major version the host expects of a library.
  virtual int32_t getApiMajorVersion() const = 0;
};

// The type of `getLibDesc`, the C entry point every plug-in library exports:
// its library descriptor (a static object of the library), or null.
using GetLibDescFn = PluginLibDesc* (*)();

namespace KUtils {

// The type name of an instance's descriptor, null when it has none.
const char* getPluginTypeName(const Plugin* instance);
// The type id of an instance's descriptor, 0 when it has none.
uint64_t getPluginTypeHandle(const Plugin* instance);

}  // namespace KUtils
