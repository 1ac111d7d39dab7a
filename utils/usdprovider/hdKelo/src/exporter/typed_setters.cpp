#include "hdKelo/exporter/exporter.h"

#include <type_traits>

namespace {

template <class V>
struct IsRendererList : std::false_type {};
template <class T>
struct IsRendererList<KUtils::SharedArray<T>> : std::true_type {};
template <class T>
struct IsRendererList<std::vector<T>> : std::true_type {};

template <class V>
bool isEmptyList(const V& value) {
    if constexpr (std::is_same_v<V, std::vector<int>> || std::is_same_v<V, std::vector<Kelo::Value>> ||
                  std::is_same_v<V, std::vector<std::string>>)
        return value.empty();
    else if constexpr (IsRendererList<V>::value)
        return value.count() == 0;
    else
        return false;
}

// The value as the renderer takes it: C-string texts become strings.
template <class V>
decltype(auto) rendererValue(const V& value) {
    if constexpr (std::is_same_v<V, const char*>)
        return std::string(value);
    else
        return (value);
}

}  // namespace

template <class V>
bool HdKeloExporter::writeUntimed(const Kelo::Plugin& plugin, const std::string& name, const V& value) {
    if constexpr (std::is_same_v<V, const char*>) {
        if (!value) return false;
    }
    if (!*renderer || !plugin.handle) return false;
    const std::lock_guard hold(mutex);
    // An empty list leaves the parameter as it was.
    if (isEmptyList(value)) return true;
    if (!plugin.renderer) return false;
    return plugin.renderer->setParamValue(plugin.handle, name, rendererValue(value));
}

template <class V>
bool HdKeloExporter::writeTimed(const Kelo::Plugin& plugin, const std::string& name, const V& value, float offset) {
    if constexpr (std::is_same_v<V, const char*>) {
        if (!value) return false;
    }
    if (!*renderer || !plugin.handle) return false;
    const double frame = currentFrame.load();
    const std::lock_guard hold(mutex);
    if (!plugin.renderer) return false;
    const auto time = static_cast<float>(static_cast<double>(offset) + frame);
    return plugin.renderer->setParamValueAtTime(plugin.handle, name, rendererValue(value), time);
}

#define HD_KELO_DEFINE_STR_SETTER(Kind, Type)                                                            \
    bool HdKeloExporter::set##Kind##Str(const Kelo::Plugin& plugin, const std::string& name, Type value) { \
        return writeUntimed(plugin, name, value);                                                        \
    }
#define HD_KELO_DEFINE_SETTER(Name, Type)                                                   \
    bool HdKeloExporter::Name(const Kelo::Plugin& plugin, const char* name, Type value) { \
        return writeUntimed(plugin, std::string(name), value);                              \
    }
#define HD_KELO_DEFINE_TIMED_STR_SETTER(Kind, Type)                                                      \
    bool HdKeloExporter::set##Kind##AtTimeStr(const Kelo::Plugin& plugin, const std::string& name,       \
                                              Type value, float time) {                                  \
        return writeTimed(plugin, name, value, time);                                                    \
    }
#define HD_KELO_DEFINE_TIMED_SETTER(Kind, Type)                                                            \
    bool HdKeloExporter::set##Kind##AtTime(const Kelo::Plugin& plugin, const char* name, Type value,      \
                                           float time) {                                                   \
        return writeTimed(plugin, std::string(name), value, time);                                         \
    }
HD_KELO_SETTER_KINDS(HD_KELO_DEFINE_STR_SETTER)
HD_KELO_NAMED_SETTERS(HD_KELO_DEFINE_SETTER)
HD_KELO_SETTER_KINDS(HD_KELO_DEFINE_TIMED_STR_SETTER)
HD_KELO_SETTER_KINDS_BUT_TRANSFORM_LIST(HD_KELO_DEFINE_TIMED_SETTER)
#undef HD_KELO_DEFINE_STR_SETTER
#undef HD_KELO_DEFINE_SETTER
#undef HD_KELO_DEFINE_TIMED_STR_SETTER
#undef HD_KELO_DEFINE_TIMED_SETTER
