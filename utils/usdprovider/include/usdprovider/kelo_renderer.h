// The renderer interface through which the Hydra path creates, finds, fills
// and reads renderer plug-ins, with its plug-in references and lists. The
// order of the virtual operations is the interface's slot order.
#pragma once

#include "kelo/usd_value.h"
#include "usdprovider/plugin_meta.h"

#include <kutils/strings/charstring.h>
#include <kutils/colour/color.h>
#include <kutils/storage/shared_array.h>
#include <kutils/maths/vector.h>

#include <cstdint>
#include <string>
#include <vector>

class Plugin;
namespace KUtils {
class ScenePluginFilter;
}

namespace Kelo {

class KeloRenderer;

// A plug-in of a renderer; a null handle is no plug-in. A set flag makes a
// plug-in write attach a new reference parameter instead of writing one.
struct Plugin {
    KeloRenderer* renderer = nullptr;
    ::Plugin* handle = nullptr;
    std::uint64_t flag = 0;
};

// A plug-in and one of its outputs (empty: the default output).
struct PluginOutput : Plugin {
    std::string output;
};

namespace KUtils {
using IntRefList = ::KUtils::SharedArray<std::int32_t>;
using FloatRefList = ::KUtils::SharedArray<float>;
using VectorRefList = ::KUtils::SharedArray<::KUtils::Vector>;
using ColorRefList = ::KUtils::SharedArray<::KUtils::Color>;
using TransformRefList = ::KUtils::SharedArray<::KUtils::TraceTransform>;
using StringRefList = ::KUtils::SharedArray<::KUtils::CharString>;
}  // namespace KUtils

using Value = KeloUsdValue;

// Writes take (plug-in, parameter name, value) and answer whether the value
// was written; the timed twins add a time.
#define KELO_RENDERER_WRITES(X)                       \
    X(const ::Kelo::KUtils::ValueRefList&)                    \
    X(const ::Kelo::KUtils::StringRefList&)                   \
    X(const ::Kelo::KUtils::ColorRefList&)                    \
    X(const ::Kelo::KUtils::TransformRefList&)                \
    X(const ::Kelo::KUtils::VectorRefList&)                   \
    X(const ::Kelo::KUtils::FloatRefList&)                    \
    X(const ::Kelo::KUtils::IntRefList&)                      \
    X(const ::KUtils::CharString&)                    \
    X(int)                                            \
    X(float)                                          \
    X(double)                                         \
    X(const std::vector<::KUtils::Vector>&)           \
    X(const ::KUtils::Vector&)                        \
    X(const std::vector<::Kelo::Value>&)                      \
    X(const ::Kelo::Value&)                                   \
    X(const ::KUtils::Transform&)                     \
    X(const std::vector<std::string>&)                \
    X(const std::string&)                             \
    X(const ::Kelo::PluginOutput&)                            \
    X(const ::Kelo::Plugin&)                                  \
    X(const ::KUtils::Matrix&)                        \
    X(const std::vector<int>&)                        \
    X(const std::vector<float>&)                      \
    X(const ::KUtils::Color&)                         \
    X(const ::KUtils::AColor&)                        \
    X(bool)

class KeloRenderer {
public:
    virtual ~KeloRenderer() = default;
    virtual const PluginMetaImpl* getPluginMeta(::Plugin* handle) = 0;
    virtual const PluginMetaImpl* getPluginMeta(const std::string& typeName) = 0;
    virtual Plugin getOrCreatePluginOfType(const std::string& name, const std::string& type) = 0;
    virtual Plugin getOrCreatePlugin(const std::string& name, const std::string& type) = 0;
    virtual Plugin getPluginOfType(const std::string& type) = 0;
    virtual Plugin newPlugin(const std::string& name, const std::string& type) = 0;
    // Deletion is the renderer's to define; this renderer keeps its plug-ins
    // in the scene and answers true.
    virtual bool deletePlugin(const Plugin& /*plugin*/) { return true; }
    virtual bool deletePluginByName(const std::string& /*name*/) { return true; }
    virtual bool reservedSlot9() { return true; }
    virtual bool reservedSlot10() { return true; }
    virtual Plugin getPlugin(const std::string& name) = 0;
    virtual Plugin getPlugin(const char* name) = 0;
    virtual bool clearKeyFramesUpToTime(double time) = 0;
    virtual bool setImageSize(int width, int height) = 0;
    virtual bool getImageSize(int& width, int& height) = 0;
    virtual void setPluginFilter(::KUtils::ScenePluginFilter* filter) = 0;
    virtual void setSkipMarker(const Plugin& plugin, int on) = 0;
    virtual void setCollectMode(int on, int unusedA, int unusedB) = 0;
    virtual int getRenderMode() = 0;

#define KELO_RENDERER_STATIC_WRITE(Type) \
    virtual bool setParamValue(::Plugin* handle, const std::string& name, Type value) = 0;
    KELO_RENDERER_WRITES(KELO_RENDERER_STATIC_WRITE)
#undef KELO_RENDERER_STATIC_WRITE
#define KELO_RENDERER_TIMED_WRITE(Type) \
    virtual bool setParamValueAtTime(::Plugin* handle, const std::string& name, Type value, float time) = 0;
    KELO_RENDERER_WRITES(KELO_RENDERER_TIMED_WRITE)
#undef KELO_RENDERER_TIMED_WRITE

    // Reads at time 0; a missing parameter reads as the kind's zero.
    virtual void getParamAColor(::Plugin* handle, const std::string& name, ::KUtils::AColor& out) = 0;
    virtual bool getParamBool(::Plugin* handle, const std::string& name) = 0;
    virtual void getParamColor(::Plugin* handle, const std::string& name, ::KUtils::Color& out) = 0;
    virtual float getParamFloat(::Plugin* handle, const std::string& name) = 0;
    virtual int getParamInt(::Plugin* handle, const std::string& name) = 0;
    virtual void getParamMatrix(::Plugin* handle, const std::string& name, ::KUtils::Matrix& out) = 0;
    virtual Plugin getParamPlugin(::Plugin* handle, const std::string& name) = 0;
    virtual ::KUtils::Transform getParamTransform(::Plugin* handle, const std::string& name) = 0;
    virtual Value getParamValue(::Plugin* handle, const std::string& name) = 0;
    virtual ::KUtils::Vector getParamVector(::Plugin* handle, const std::string& name) = 0;
};

}  // namespace Kelo
