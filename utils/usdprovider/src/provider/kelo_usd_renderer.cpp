/*
 * Finds or creates plug-ins in a renderer scene, and reads and writes their parameters by name. A
 * write goes from setParamValue or setParamValueAtTime through writeAt, which picks a path by
 * value type, to write, which finds or makes the parameter and calls the matching handOver.
 * Plug-in references go through writePlugin, which may install a new parameter instead. While a
 * key frame is set, writes can land on keyed values, which dropHeldKeys later thins. _pluginLock
 * covers plug-in lookup and creation, _factoryLock the scene's list of parameter values, and
 * _storeLock the adopted reference parameters.
 */
#include "usdprovider/kelo_usd_renderer.h"

#include "usdprovider/provider_statics.h"

#include <kelo/param_value.h>
#include <kelo/parameter_list.h>
#include <kelo/scene.h>
#include <kelo/timed_param.h>
#include <kutils/params/def_params.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace KUtils {

namespace {

constexpr const char* kOutputSettingsType = "SettingsOutput";
constexpr const char* kOutputSettingsName = "kfuSettingsOutput";
constexpr int kRenderModeOfOption = 104;

template <class T>
T* interfaceOf(const PluginBase* object, uint64_t id) {
    // getInterface can answer with a kind marker instead of an object of type T, so a marker
    // becomes null before the cast, as a null object does. The cast is unchecked: the id passed
    // must be the one that belongs to T.
    PluginInterface* iface = object ? object->getInterface(id) : nullptr;
    return isKindMarker(iface) ? nullptr : static_cast<T*>(iface);
}

// A renderer list holding copies of a vector's elements.
template <class T, class Source>
SharedArray<T> listOf(const std::vector<Source>& values) {
    SharedArray<T> list;
    list.allocate(static_cast<int32_t>(values.size()));
    for (int32_t i = 0; i < list.count(); ++i) list[i] = T(values[static_cast<std::size_t>(i)]);
    return list;
}

SharedArray<CharString> textListOf(const std::vector<std::string>& texts) {
    SharedArray<CharString> list;
    list.allocate(static_cast<int32_t>(texts.size()));
    for (int32_t i = 0; i < list.count(); ++i) list[i] = CharString(texts[static_cast<std::size_t>(i)].c_str());
    return list;
}

// Whether two values are the same, element by element.
bool sameValue(const KeloValue& a, const KeloValue& b) {
    const auto sameRef = [](const KeloValueRef& x, const KeloValueRef& y) {
        return x.plugin == y.plugin && x.output == y.output;
    };
    // Nested items call this function again, so lists within lists are compared to their full
    // depth. The four-iterator std::equal also returns false for differing lengths, so a list does
    // not equal its own beginning.
    return a.type == b.type && a.list == b.list && a.ints == b.ints && a.floats == b.floats && a.doubles == b.doubles &&
           a.vectors == b.vectors && a.colors == b.colors && a.acolors == b.acolors && a.matrices == b.matrices &&
           a.transforms == b.transforms && a.texts == b.texts &&
           std::equal(a.refs.begin(), a.refs.end(), b.refs.begin(), b.refs.end(), sameRef) &&
           std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(), sameValue);
}

DoubleTransform wideTransform(const Transform& t) {
    return {t.m, {t.offset.x, t.offset.y, t.offset.z}};
}

// The settable operation of each value kind. Single values go to element 0.
void handOver(KeloSettableParamInterface& s, const Kelo::KUtils::ValueRefList& v, double t) { s.setValueList(v, t); }
void handOver(KeloSettableParamInterface& s, const Kelo::KUtils::StringRefList& v, double t) { s.setStringList(v, t); }
void handOver(KeloSettableParamInterface& s, const Kelo::KUtils::ColorRefList& v, double t) { s.setColorList(v, t); }
void handOver(KeloSettableParamInterface& s, const Kelo::KUtils::TransformRefList& v, double t) {
    s.setTransformList(v, t);
}
void handOver(KeloSettableParamInterface& s, const Kelo::KUtils::VectorRefList& v, double t) { s.setVectorList(v, t); }
void handOver(KeloSettableParamInterface& s, const Kelo::KUtils::FloatRefList& v, double t) { s.setFloatList(v, t); }
void handOver(KeloSettableParamInterface& s, const Kelo::KUtils::IntRefList& v, double t) { s.setIntList(v, t); }
void handOver(KeloSettableParamInterface& s, const CharString& v, double t) { s.setString(v.ptr(), 0, t); }
void handOver(KeloSettableParamInterface& s, const std::string& v, double t) { s.setString(v.c_str(), 0, t); }
void handOver(KeloSettableParamInterface& s, int v, double t) { s.setInt(v, 0, t); }
void handOver(KeloSettableParamInterface& s, float v, double t) { s.setFloat(v, 0, t); }
void handOver(KeloSettableParamInterface& s, double v, double t) { s.setDouble(v, 0, t); }
void handOver(KeloSettableParamInterface& s, bool v, double t) { s.setBool(v ? 1 : 0, 0, t); }
void handOver(KeloSettableParamInterface& s, const Vector& v, double t) { s.setVector(v, 0, t); }
void handOver(KeloSettableParamInterface& s, const Transform& v, double t) { s.setTransform(wideTransform(v), 0, t); }
void handOver(KeloSettableParamInterface& s, const Matrix& v, double t) { s.setMatrix(v, 0, t); }
void handOver(KeloSettableParamInterface& s, const Color& v, double t) { s.setColor(v, 0, t); }
void handOver(KeloSettableParamInterface& s, const AColor& v, double t) { s.setAColor(v, 0, t); }

}  // namespace

KeloUsdKeloRenderer::KeloUsdKeloRenderer(KeloScene& scene, ParameterOwnership& store, Table<::Plugin*>* collected,
                                         int rendererOption)
    : _scene(scene), _store(store), _rendererOption(rendererOption), _collected(collected) {
    // The first call in the process fills the registry with the meta data of the manager's plug-in
    // types, so that cost falls here and not in the first getPluginMeta. Without a manager there
    // is nothing to fill from.
    if (PluginManager* manager = scene.getPluginManager()) pluginMetaRegistry(*manager);
}

const Kelo::PluginMetaImpl* KeloUsdKeloRenderer::getPluginMeta(::Plugin* handle) {
    const char* type = handle ? getPluginTypeName(handle) : nullptr;
    return type ? getPluginMeta(std::string(type)) : nullptr;
}

const Kelo::PluginMetaImpl* KeloUsdKeloRenderer::getPluginMeta(const std::string& typeName) {
    PluginManager* manager = _scene.getPluginManager();
    return manager ? pluginMetaRegistry(*manager).find(typeName.c_str()) : nullptr;
}

// Only the answer 1 accepts a type; any other value refuses it. With no filter set nothing is
// refused, and the reason the filter writes is dropped.
bool KeloUsdKeloRenderer::isFilteredOut(const std::string& type) const {
    if (!_filter) return false;
    CharString reason;
    return _filter->acceptPluginType(CharString(type.c_str()), reason, 0) != 1;
}

::Plugin* KeloUsdKeloRenderer::firstOfType(const std::string& type) {
    struct FirstOfType final : EnumPluginsCallback {
        explicit FirstOfType(const std::string& t) : type(t) {}
        // Returning 1 goes on to the next plug-in and 0 stops the enumeration, so found is the
        // first match in the manager's order.
        int32_t visit(::Plugin* instance) override {
            const char* name = getPluginTypeName(instance);
            if (!name || type != name) return 1;
            found = instance;
            return 0;
        }
        const std::string& type;
        ::Plugin* found = nullptr;
    } search(type);
    if (PluginManager* manager = _scene.getPluginManager()) manager->enumPlugins(&search);
    return search.found;
}

// The name is used only when no plug-in of the type exists yet; an existing one is returned
// whatever it is called. The lock spans the search and the creation, so two threads here cannot
// both find none and make one each. newPlugin takes the same lock again, so it must be one its
// holder can re-enter.
Kelo::Plugin KeloUsdKeloRenderer::getOrCreatePluginOfType(const std::string& name, const std::string& type) {
    if (isFilteredOut(type)) return {};
    const CriticalSectionGuard hold(_pluginLock);
    if (::Plugin* existing = firstOfType(type)) return refOf(existing);
    return newPlugin(name, type);
}

Kelo::Plugin KeloUsdKeloRenderer::getOrCreatePlugin(const std::string& name, const std::string& type) {
    if (isFilteredOut(type)) return {};
    const CriticalSectionGuard hold(_pluginLock);
    // Here the name decides: an existing plug-in of that name is returned even when its type
    // differs from the one asked for.
    if (::Plugin* existing = findNamed(name.c_str())) return refOf(existing);
    return newPlugin(name, type);
}

::Plugin* KeloUsdKeloRenderer::findNamed(const char* name) {
    if (!name) return nullptr;
    // The name index is rebuilt when the scene's plug-in count differs from the count it was built
    // at. With 10 plug-ins indexed and an 11th added elsewhere, the next lookup lists them all
    // again. Callers hold _pluginLock, which guards _named and _namedCount.
    if (_namedCount != _scene.getNumPlugins()) {
        struct Index final : EnumPluginsCallback {
            explicit Index(std::unordered_map<std::string, ::Plugin*>& t) : table(t) {}
            int32_t visit(::Plugin* instance) override {
                // emplace keeps the entry already there, so of several plug-ins with one name the
                // first listed is found.
                if (const char* n = instance->getPluginName()) table.emplace(n, instance);
                return 1;
            }
            std::unordered_map<std::string, ::Plugin*>& table;
        } index(_named);
        _named.clear();
        // The scene's own list, in the order it made them (a USD scene
        // enumerates its plug-in manager instead).
        _scene.KeloScene::enumPlugins(&index);
        _namedCount = _scene.getNumPlugins();
    }
    const auto found = _named.find(name);
    if (found == _named.end()) return nullptr;
    // Renamed since it was listed: the scene's own search answers.
    const char* now = found->second->getPluginName();
    return now && std::strcmp(now, name) == 0 ? found->second : _scene.findPlugin(name);
}

Kelo::Plugin KeloUsdKeloRenderer::getPluginOfType(const std::string& type) {
    if (isFilteredOut(type)) return {};
    const CriticalSectionGuard hold(_pluginLock);
    ::Plugin* existing = firstOfType(type);
    return existing ? refOf(existing) : Kelo::Plugin{};
}

Kelo::Plugin KeloUsdKeloRenderer::newPlugin(const std::string& name, const std::string& type) {
    if (isFilteredOut(type)) return {};
    const CriticalSectionGuard hold(_pluginLock);
    // Must be read before the creation changes the count. If the index was up to date, the new
    // plug-in is added and the count moved on, so a run of creations does not rebuild the index
    // each time. If it was stale, findNamed rebuilds it later.
    const bool listed = _namedCount == _scene.getNumPlugins();
    ::Plugin* created = _scene.newPluginWithoutParams2(type.c_str(), name.c_str(), 0);
    if (created && listed) {
        _named.emplace(name, created);
        _namedCount = _scene.getNumPlugins();
    }
    ::Plugin* handle = getKeloPluginInterface(created) ? created : nullptr;
    if (_collecting && handle && _collected) _collected->append(handle);
    return refOf(handle);
}

Kelo::Plugin KeloUsdKeloRenderer::getPlugin(const std::string& name) { return getPlugin(name.c_str()); }

Kelo::Plugin KeloUsdKeloRenderer::getPlugin(const char* name) {
    const CriticalSectionGuard hold(_pluginLock);
    return refOf(findNamed(name));
}

bool KeloUsdKeloRenderer::clearKeyFramesUpToTime(double time) {
    const CriticalSectionGuard hold(_factoryLock);
    // keyedParameter appends to this list under the same lock; growth during the walk would
    // invalidate the loop's iterators.
    for (const auto& value : _scene.paramValues()) value->clearKeyFramesUpToTime(time);
    return true;
}

bool KeloUsdKeloRenderer::setImageSize(int width, int height) {
    // The size is remembered first, so getImageSize returns it even when the filter refuses the
    // output plug-in, which still counts as success.
    _width = width;
    _height = height;
    const Kelo::Plugin output = getOrCreatePluginOfType(kOutputSettingsName, kOutputSettingsType);
    if (!output.handle) return true;
    ::Plugin* p = output.handle;
    // The pair types choose the setParamValue overload: the image, bitmap and r_ values go out as
    // int, the rgn_ ones as float. For a width of 1920, img_width is written as 1920 and rgn_width
    // as 1920.0f.
    for (const auto& [name, value] : {std::pair{"img_width", width}, {"img_height", height},
                                      {"bmp_width", width}, {"bmp_height", height}})
        setParamValue(p, name, value);
    for (const auto& [name, value] : {std::pair{"rgn_left", 0.0f}, {"rgn_top", 0.0f},
                                      {"rgn_width", static_cast<float>(width)},
                                      {"rgn_height", static_cast<float>(height)}})
        setParamValue(p, name, value);
    for (const auto& [name, value] : {std::pair{"r_left", 0}, {"r_top", 0}, {"r_width", width}, {"r_height", height}})
        setParamValue(p, name, value);
    return true;
}

bool KeloUsdKeloRenderer::getImageSize(int& width, int& height) {
    width = _width;
    height = _height;
    return true;
}

void KeloUsdKeloRenderer::setPluginFilter(ScenePluginFilter* filter) { _filter = filter; }

void KeloUsdKeloRenderer::setSkipMarker(const Kelo::Plugin& plugin, int on) {
    if (!plugin.handle) return;
    if (on) plugin.handle->addInterface(&KeloUsdHydraSkipMarker, 0);
    else plugin.handle->removeInterface(&KeloUsdHydraSkipMarker);
}

void KeloUsdKeloRenderer::setCollectMode(int on, int, int) { _collecting = on; }

// The renderer option only acts as a switch: 0 gives -1, and any other value gives
// kRenderModeOfOption, not the option itself.
int KeloUsdKeloRenderer::getRenderMode() { return _rendererOption ? kRenderModeOfOption : -1; }

// Returns the parameter a write should go to. One the plug-in already has is used only if it
// offers the cache interface; otherwise a factory value is requested for the definition in the
// plug-in's parameter list. A name without a definition gives null, which makes write return
// false.
KeloPluginParameter* KeloUsdKeloRenderer::findParameter(::Plugin* handle, const std::string& name) {
    KeloPluginInterface* plugin = getKeloPluginInterface(handle);
    if (!plugin) return nullptr;
    KeloPluginParameter* param = plugin->getParameter(name.c_str());
    if (interfaceOf<PluginInterface>(param, kParamCacheInterfaceId)) return param;
    KeloParameterList* list = plugin->getParameterList();
    const KeloParameterListDesc* desc = list ? list->getListDesc() : nullptr;
    const KeloParamDef* def = desc ? desc->findParamDef(name.c_str()) : nullptr;
    if (!def) return nullptr;
    const CriticalSectionGuard hold(_factoryLock);
    return FactoryParamValue::newParamValue(handle, _scene.paramValues(), def->name);
}

// Swaps a static factory value for a keyed one. The replacement starts with a single key at the
// current key frame holding the old first key's value: a static 2.0 with key frame 5 becomes one
// key {5, 2.0}. Values already animated, and parameters that are not factory values, come back
// unchanged. _keyFrame must be set; write checks that before calling.
KeloPluginParameter* KeloUsdKeloRenderer::keyedParameter(::Plugin* handle, KeloPluginParameter* param) {
    auto* value = dynamic_cast<FactoryParamValue*>(param);
    KeloPluginInterface* plugin = getKeloPluginInterface(handle);
    if (!value || value->animated() || !plugin) return param;
    const CriticalSectionGuard hold(_factoryLock);
    std::vector<std::unique_ptr<FactoryParamValue>>& values = _scene.paramValues();
    values.push_back(std::make_unique<FactoryParamValue>(
        value->getName(), std::vector<FactoryParamValue::Key>{{*_keyFrame, value->keys().front().value}}));
    // The scene's list owns the new value; the plug-in and _keyed get bare pointers to it. Growth
    // of the list moves only the unique_ptrs, not the values, so those pointers stay valid.
    plugin->setParameter(values.back().get());
    _keyed.push_back(values.back().get());
    return values.back().get();
}

// Thins runs of equal keys, looking only at the end of each key list. With 0.5 at frames 1, 2 and
// 3, the key at 2 goes and those at 1 and 3 stay, so the value is still held up to 3 when frame 4
// changes it. One call removes at most one such middle key per value, so long runs shrink fully
// only if it is called after each new key.
void KeloUsdKeloRenderer::dropHeldKeys(bool final) {
    for (FactoryParamValue* value : _keyed) {
        std::vector<FactoryParamValue::Key>& keys = value->editKeys();
        const std::size_t n = keys.size();
        if (n >= 3 && sameValue(keys[n - 1].value, keys[n - 2].value) && sameValue(keys[n - 2].value, keys[n - 3].value))
            keys.erase(keys.end() - 2);
        // On the final call two equal keys say no more than one, so the value goes back to a
        // single key. _keyed is then emptied, so later calls leave these values alone.
        if (final && keys.size() == 2 && sameValue(keys[0].value, keys[1].value)) keys.pop_back();
    }
    if (final) _keyed.clear();
}

template <class Write>
bool KeloUsdKeloRenderer::write(::Plugin* handle, const std::string& name, bool timed, Write&& write) {
    if (!handle) return false;
    KeloPluginParameter* param = findParameter(handle, name);
    // Keying comes before the settable interface is looked up, so the value is written to the
    // keyed replacement and not to the static one it supersedes.
    if (param && _keyFrame) param = keyedParameter(handle, param);
    if (!param) return false;
    // The mark is set or cleared before each handover, so the mark of an earlier write does not
    // carry over to this one.
    if (auto* mark = interfaceOf<KeloTimedParamInterface>(param, kTimedParamInterfaceId))
        mark->setTimedWrite(timed ? 1 : 0);
    if (auto* settable = interfaceOf<KeloSettableParamInterface>(param, kSettableParamInterfaceId)) write(*settable);
    return true;
}

bool KeloUsdKeloRenderer::writePlugin(::Plugin* handle, const std::string& name, const Kelo::Plugin& value,
                                      const char* output, bool timed, double time) {
    if (!handle) return false;
    if (value.flag) {
        // A new reference parameter replaces whatever the plug-in had.
        KeloPluginInterface* plugin = getKeloPluginInterface(handle);
        if (!plugin) return false;
        auto param = std::make_unique<DefPluginParam>(name.c_str(), value.handle, output, 1);
        const CriticalSectionGuard hold(_storeLock);
        // The plug-in gets a bare pointer while the store takes over ownership, so the store must
        // keep the parameter for as long as the plug-in uses it. The time and timed arguments have
        // no part on this path.
        plugin->setParameter(param.get());
        _store.adopt(std::move(param));
        return true;
    }
    return write(handle, name, timed,
                 [&](KeloSettableParamInterface& s) { s.setObject(value.handle, output, 0, time); });
}

// Reads element 0 at time 0 through whichever getter is passed in. A missing parameter, or a
// plug-in without the Kelo interface, gives T{}, which is 0 for numbers; the caller cannot tell
// that from a stored 0.
template <class T>
T KeloUsdKeloRenderer::read(::Plugin* handle, const std::string& name, T (KeloPluginParameter::*get)(int, double)) {
    KeloPluginInterface* plugin = getKeloPluginInterface(handle);
    KeloPluginParameter* param = plugin ? plugin->getParameter(name.c_str()) : nullptr;
    return param ? (param->*get)(0, 0.0) : T{};
}

template <class V>
bool KeloUsdKeloRenderer::writeAt(::Plugin* handle, const std::string& name, const V& value, bool timed,
                                  double time) {
    // The branches are chosen at compile time by exact type. Each vector branch copies into a
    // renderer list and calls writeAt again with it, which then ends in the last branch and its
    // handOver overload.
    if constexpr (std::is_same_v<V, Kelo::Value>) {
        return true;  // single generic values are not written
    } else if constexpr (std::is_same_v<V, Kelo::PluginOutput>) {
        return writePlugin(handle, name, value, value.output.empty() ? nullptr : value.output.c_str(), timed, time);
    } else if constexpr (std::is_same_v<V, Kelo::Plugin>) {
        return writePlugin(handle, name, value, nullptr, timed, time);
    } else if constexpr (std::is_same_v<V, std::vector<Kelo::Value>>) {
        return writeAt(handle, name, listOf<Kelo::Value>(value), timed, time);
    } else if constexpr (std::is_same_v<V, std::vector<Vector>>) {
        return writeAt(handle, name, listOf<Vector>(value), timed, time);
    } else if constexpr (std::is_same_v<V, std::vector<int>>) {
        return writeAt(handle, name, listOf<std::int32_t>(value), timed, time);
    } else if constexpr (std::is_same_v<V, std::vector<float>>) {
        return writeAt(handle, name, listOf<float>(value), timed, time);
    } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
        return writeAt(handle, name, textListOf(value), timed, time);
    } else {
        return write(handle, name, timed, [&](KeloSettableParamInterface& s) { handOver(s, value, time); });
    }
}

// Static writes are timed writes at time 0 without the timed mark (at the key
// frame, with it, while one is set).
#define KELO_USD_RENDERER_WRITE(Type)                                                                          \
    bool KeloUsdKeloRenderer::setParamValue(::Plugin* handle, const std::string& name, Type value) {           \
        return writeAt(handle, name, value, _keyFrame.has_value(), writeTime(0.0));                            \
    }                                                                                                           \
    bool KeloUsdKeloRenderer::setParamValueAtTime(::Plugin* handle, const std::string& name, Type value,       \
                                                  float time) {                                                 \
        return writeAt(handle, name, value, true, writeTime(static_cast<double>(time)));                       \
    }
// Expands to a pair of setters for each value type on the list. A type added there also needs a
// branch in writeAt or a handOver overload that accepts it, or this line does not compile.
KELO_RENDERER_WRITES(KELO_USD_RENDERER_WRITE)
#undef KELO_USD_RENDERER_WRITE

void KeloUsdKeloRenderer::getParamAColor(::Plugin* handle, const std::string& name, AColor& out) {
    out = read(handle, name, &KeloPluginParameter::getAColor);
}

bool KeloUsdKeloRenderer::getParamBool(::Plugin* handle, const std::string& name) {
    return read(handle, name, &KeloPluginParameter::getBool) != 0;
}

void KeloUsdKeloRenderer::getParamColor(::Plugin* handle, const std::string& name, Color& out) {
    out = read(handle, name, &KeloPluginParameter::getColor);
}

float KeloUsdKeloRenderer::getParamFloat(::Plugin* handle, const std::string& name) {
    return read(handle, name, &KeloPluginParameter::getFloat);
}

int KeloUsdKeloRenderer::getParamInt(::Plugin* handle, const std::string& name) {
    return read(handle, name, &KeloPluginParameter::getInt);
}

void KeloUsdKeloRenderer::getParamMatrix(::Plugin* handle, const std::string& name, Matrix& out) {
    out = read(handle, name, &KeloPluginParameter::getMatrix);
}

Kelo::Plugin KeloUsdKeloRenderer::getParamPlugin(::Plugin*, const std::string&) { return {}; }

// The offset is narrowed from double to float, so a large one can come back less precise than the
// parameter returned it.
Transform KeloUsdKeloRenderer::getParamTransform(::Plugin* handle, const std::string& name) {
    const DoubleTransform wide = read(handle, name, &KeloPluginParameter::getTransform);
    return {wide.m, {static_cast<float>(wide.offset[0]), static_cast<float>(wide.offset[1]),
                     static_cast<float>(wide.offset[2])}};
}

// Only text lists are read as generic values (the scene names of nodes); any
// other parameter reads as an empty value.
Kelo::Value KeloUsdKeloRenderer::getParamValue(::Plugin* handle, const std::string& name) {
    KeloPluginInterface* plugin = getKeloPluginInterface(handle);
    KeloPluginParameter* param = plugin ? plugin->getParameter(name.c_str()) : nullptr;
    Kelo::Value value;
    if (param) {
        if (const SharedArray<CharString> texts = param->getStringList(0.0); texts.count() > 0)
            value.setStringList(texts);
    }
    return value;
}

Vector KeloUsdKeloRenderer::getParamVector(::Plugin* handle, const std::string& name) {
    return read(handle, name, &KeloPluginParameter::getVector);
}

}  // namespace KUtils
