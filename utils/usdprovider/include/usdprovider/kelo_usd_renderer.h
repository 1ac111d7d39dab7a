// The renderer interface of the Hydra path, implemented in-process over the
// USD scene being translated: plug-ins are made in the scene, parameters are
// the scene's value objects. It adds a per-translation plug-in filter, the
// skip marker, the recording of created plug-ins and the output-size plug-in.
//
// Lookups, enumerations and creations are serialised by one lock, uses of the
// scene's value factory by another and additions of reference parameters by a
// third, since Hydra syncs prims on several threads. Parameter writes take no
// lock of the facade: their callers serialise them.
#pragma once

#include "usdprovider/kelo_renderer.h"
#include "usdsupport/usd_export.h"

#include <kelo/parameter.h>
#include <kutils/system/locks.h>
#include <kutils/storage/table.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace KUtils {

class FactoryParamValue;
class KeloScene;

class KeloUsdKeloRenderer final : public Kelo::KeloRenderer {
public:
    // The first facade of the process fills the plug-in meta data from the
    // scene's plug-in manager. `collected`, when given, receives the plug-ins
    // created while collecting is on.
    KeloUsdKeloRenderer(KeloScene& scene, ParameterOwnership& store, Table<::Plugin*>* collected,
                        int rendererOption);

    const Kelo::PluginMetaImpl* getPluginMeta(::Plugin* handle) override;
    const Kelo::PluginMetaImpl* getPluginMeta(const std::string& typeName) override;
    Kelo::Plugin getOrCreatePluginOfType(const std::string& name, const std::string& type) override;
    Kelo::Plugin getOrCreatePlugin(const std::string& name, const std::string& type) override;
    Kelo::Plugin getPluginOfType(const std::string& type) override;
    Kelo::Plugin newPlugin(const std::string& name, const std::string& type) override;
    Kelo::Plugin getPlugin(const std::string& name) override;
    Kelo::Plugin getPlugin(const char* name) override;
    bool clearKeyFramesUpToTime(double time) override;
    // Keeps the size and writes it to the output settings plug-in.
    bool setImageSize(int width, int height) override;
    bool getImageSize(int& width, int& height) override;
    void setPluginFilter(ScenePluginFilter* filter) override;
    void setSkipMarker(const Kelo::Plugin& plugin, int on) override;
    void setCollectMode(int on, int unusedA, int unusedB) override;
    // 104 for any non-zero renderer option, else -1.
    int getRenderMode() override;
    // While a frame is set, every write is a key at that frame (a timed
    // write at the frame plus its own sample time), so that the frames of an
    // animated stage, synced one after another, animate the plug-ins.
    void setKeyFrame(std::optional<double> frame) { _keyFrame = frame; }
    // Drops the key of the frame before the last from every keyed value
    // when the two around it hold the same value, so that a value that holds
    // still keeps two keys, not one per frame; `final` drops the last of two
    // equal keys as well.
    void dropHeldKeys(bool final);

#define KELO_USD_RENDERER_WRITE(Type)                                                                  \
    bool setParamValue(::Plugin* handle, const std::string& name, Type value) override;               \
    bool setParamValueAtTime(::Plugin* handle, const std::string& name, Type value, float time) override;
    KELO_RENDERER_WRITES(KELO_USD_RENDERER_WRITE)
#undef KELO_USD_RENDERER_WRITE

    void getParamAColor(::Plugin* handle, const std::string& name, AColor& out) override;
    bool getParamBool(::Plugin* handle, const std::string& name) override;
    void getParamColor(::Plugin* handle, const std::string& name, Color& out) override;
    float getParamFloat(::Plugin* handle, const std::string& name) override;
    int getParamInt(::Plugin* handle, const std::string& name) override;
    void getParamMatrix(::Plugin* handle, const std::string& name, Matrix& out) override;
    Kelo::Plugin getParamPlugin(::Plugin* handle, const std::string& name) override;
    Transform getParamTransform(::Plugin* handle, const std::string& name) override;
    Kelo::Value getParamValue(::Plugin* handle, const std::string& name) override;
    Vector getParamVector(::Plugin* handle, const std::string& name) override;

private:
    bool isFilteredOut(const std::string& type) const;
    // The first plug-in of the type; the caller holds the plug-in lock.
    ::Plugin* firstOfType(const std::string& type);
    Kelo::Plugin refOf(::Plugin* handle) { return {this, handle, 0}; }
    // The plug-in's value object for `name`, made from the type's definition
    // when the plug-in has none; null when the type defines no such parameter.
    KeloPluginParameter* findParameter(::Plugin* handle, const std::string& name);
    // The plug-in's parameter as a keyed value: a static one is replaced by
    // keys holding its value at the key frame.
    KeloPluginParameter* keyedParameter(::Plugin* handle, KeloPluginParameter* param);
    // The time a write at `time` lands at: the key frame's when one is set.
    double writeTime(double time) const { return _keyFrame ? *_keyFrame + time : time; }
    // Marks the write timed or static and hands the settable interface to `write`.
    template <class Write>
    bool write(::Plugin* handle, const std::string& name, bool timed, Write&& write);
    // Lists made from vectors first, plug-in references and the rest by kind.
    template <class V>
    bool writeAt(::Plugin* handle, const std::string& name, const V& value, bool timed, double time);
    bool writePlugin(::Plugin* handle, const std::string& name, const Kelo::Plugin& value, const char* output,
                     bool timed, double time);
    template <class T>
    T read(::Plugin* handle, const std::string& name, T (KeloPluginParameter::*get)(int, double));

    // The scene's first plug-in of `name` (as KeloScene::findPlugin), by hash.
    ::Plugin* findNamed(const char* name);

    KeloScene& _scene;
    CriticalSection _pluginLock{kCriticalSectionSpin};
    // The scene's plug-ins by name, the first made of each, kept while the
    // scene holds as many plug-ins as this renderer knows of: one made or
    // deleted elsewhere rebuilds the table. A scan of the scene per lookup
    // made a stage of n meshes cost n squared.
    std::unordered_map<std::string, ::Plugin*> _named;
    int _namedCount = -1;
    ParameterOwnership& _store;
    CriticalSection _storeLock{kCriticalSectionSpin};
    CriticalSection _factoryLock{kCriticalSectionSpin};
    ScenePluginFilter* _filter = nullptr;
    int _width = 0;
    int _height = 0;
    const int _rendererOption;
    int _collecting = 0;
    Table<::Plugin*>* _collected;
    std::optional<double> _keyFrame;
    // The values made keyed while a key frame was set.
    std::vector<FactoryParamValue*> _keyed;
};

}  // namespace KUtils
