#include "hdKelo/exporter/sync_events.h"

#include "hdKelo/exporter/exporter.h"

#include "plugin_text.h"


void KfuNotifyUVWGenProjection::sync(HdKeloExporter& exporter) {
    const Kelo::Plugin plugin = exporter.findPluginByName(projection);
    if (!plugin.handle) return;
    exporter.setPlugin(plugin, "camera_view", view);
    exporter.setPlugin(plugin, "camera_settings", settings);
}

void KfuSyncNodesList::sync(HdKeloExporter& exporter) {
    std::vector<HdKeloGeometryInterface*> selected;
    exporter.selectNodes(names, selected, true);
    std::vector<Kelo::Value> nodes;
    for (HdKeloGeometryInterface* geometry : selected)
        if (const Kelo::Plugin& node = geometry->getExportState().nodeHandle; node.handle)
            nodes.emplace_back().setObjectId(node.handle, KUtils::CharString());
    if (!nodes.empty()) exporter.setValueVectorStr(target, parameter, nodes);
}

void KfuSyncUVWGenProjection::sync(HdKeloExporter& exporter) {
    HdKeloCameraInterface* camera = exporter.findCamera(cameraPath);
    if (!camera) return;
    exporter.setPlugin(target, "camera_view", camera->cameraView());
    exporter.setPlugin(target, "camera_settings", camera->cameraSettings());
    camera->addProjection(HdKelo::pluginNameText(target));
}

namespace {

using HdKelo::ObjProperty;

Kelo::Value toonNodeValue(const Kelo::Plugin& node) {
    Kelo::Value value;
    value.setObjectId(node.handle, KUtils::CharString());
    return value;
}

// The toon's current value of a parameter, by the setting's kind; zero when
// the toon has no renderer.
bool toonValue(const Kelo::Plugin& toon, const std::string& name, bool) {
    return toon.renderer && toon.renderer->getParamBool(toon.handle, name);
}
int toonValue(const Kelo::Plugin& toon, const std::string& name, int) {
    return toon.renderer ? toon.renderer->getParamInt(toon.handle, name) : 0;
}
float toonValue(const Kelo::Plugin& toon, const std::string& name, float) {
    return toon.renderer ? toon.renderer->getParamFloat(toon.handle, name) : 0.0f;
}
KUtils::AColor toonValue(const Kelo::Plugin& toon, const std::string& name, const KUtils::AColor&) {
    KUtils::AColor value{{0, 0, 0}, 0};
    if (toon.renderer) toon.renderer->getParamAColor(toon.handle, name, value);
    return value;
}
bool toonValuesDiffer(bool a, bool b) { return a != b; }
bool toonValuesDiffer(int a, int b) { return a != b; }
bool toonValuesDiffer(float a, float b) { return a != b; }
bool toonValuesDiffer(const KUtils::AColor& a, const KUtils::AColor& b) {
    return a.color.r != b.color.r || a.color.g != b.color.g || a.color.b != b.color.b || a.alpha != b.alpha;
}

// The override toon of one object, made when its first setting differs from
// the base toon's.
struct ToonOverride {
    template <class T>
    void apply(const TrackedParam<T>& setting, const HdKelo::AnyTrackedParam& globalSetting) {
        if constexpr (HdKeloToonValue<T>) {
            // A global value applies to everybody; only the object's own values override.
            if (std::get<TrackedParam<T>>(globalSetting).hasValue || !setting.hasValue) return;
            if (!toonValuesDiffer(toonValue(base, setting.parameter, setting.value), setting.value)) return;
            if (!plugin.handle) {
                plugin = exporter.getOrCreatePlugin(baseName + "|" + HdKelo::pluginNameText(node), "VolumeKeloToon");
                exporter.copyPluginParameters(plugin, base);
                exporter.setBool(plugin, "excludeType", true);
                exporter.setParam(plugin, "excludeList", std::vector<Kelo::Value>{toonNodeValue(node)});
            }
            writeToonValue(exporter, plugin, setting.parameter, setting.value);
        }
    }

    HdKeloExporter& exporter;
    const Kelo::Plugin& base;
    const std::string& baseName;
    const Kelo::Plugin& node;
    Kelo::Plugin plugin;
};

}  // namespace

void KfuSyncToon::sync(HdKeloExporter& exporter) {
    const HdKeloObjProperties& global = exporter.getObjectPropertiesDefaults();
    const TrackedParam<bool>& globalOn = global.param<bool>(ObjProperty::toon_on);
    if (!globalOn.effective()) return;

    std::vector<HdKeloGeometryInterface*> objects;
    exporter.selectNodes(names, objects, includeMode);
    std::vector<Kelo::Value> plain;
    std::vector<Kelo::Value> overridden;
    std::vector<Kelo::Value> disabled;
    bool anyOverride = false;
    const std::string toonName = HdKelo::pluginNameText(toon);
    for (HdKeloGeometryInterface* object : objects) {
        const Kelo::Plugin node = object->getExportState().nodeHandle;
        const HdKeloObjProperties& own = object->objProperties();
        if (!node.handle || (!globalOn.hasValue && !own.param<bool>(ObjProperty::toon_on).effective())) {
            if (!includeMode) disabled.push_back(toonNodeValue(node));
            continue;
        }
        ToonOverride override{exporter, toon, toonName, node, {}};
        for (auto i = static_cast<std::size_t>(ObjProperty::lineColor_tex);
             i <= static_cast<std::size_t>(ObjProperty::distortion_tex); ++i)
            std::visit([&](const auto& setting) { override.apply(setting, global.params[i]); }, own.params[i]);
        if (override.plugin.handle) {
            overridden.push_back(toonNodeValue(node));
            exporter.registerPrimToon(override.plugin, std::string(), true);
            anyOverride = true;
        } else {
            plain.push_back(toonNodeValue(node));
        }
    }

    if (includeMode) {
        exporter.setParam(toon, "excludeList", plain);
    } else {
        std::vector<Kelo::Value> excluded = std::move(overridden);
        std::vector<HdKeloGeometryInterface*> named;
        exporter.selectNodes(names, named, true);
        for (HdKeloGeometryInterface* object : named)
            if (const Kelo::Plugin& node = object->getExportState().nodeHandle; node.handle)
                excluded.push_back(toonNodeValue(node));
        excluded.insert(excluded.end(), disabled.begin(), disabled.end());
        exporter.setParam(toon, "excludeList", excluded);
    }
    exporter.setBool(toon, "excludeType", includeMode);
    if (anyOverride) exporter.updateEnvironmentVolumes();
}
