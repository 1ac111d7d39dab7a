/*
 * Turns a record of object properties into a KeloObjectProperties plug-in and returns its handle,
 * or an empty one when the record asks for nothing. A holdout mode other than zero takes over
 * completely: a fixed matte set-up is written and the record's other settings are ignored.
 * Otherwise the render-stats and wrapper groups are each switched on or off, and only an active
 * group has its settings written.
 */
#include "hdKelo/exporter/obj_properties_plugin.h"

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/sync_events.h"

#include "plugin_text.h"

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::ObjProperty;

namespace {

// The object-properties plug-in named `suffix` after the path, or after the
// record's hash when there is no path.
Kelo::Plugin objectPropertiesPlugin(HdKeloExporter& exporter, const SdfPath& path, std::uint32_t hash,
                                    const char* suffix) {
    // Path /a/b with suffix |obj_props becomes |a|b|obj_props once getOrCreatePlugin has cleaned
    // the name. Without a path only the hash tells records apart, so records with equal hashes
    // share a plug-in.
    const std::string name =
        (path.IsEmpty() ? "|data|obj_props|" + HdKelo::hexText(hash) : path.GetString()) + suffix;
    return exporter.getOrCreatePlugin(name, "KeloObjectProperties");
}

void writeHoldout(HdKeloExporter& exporter, const Kelo::Plugin& plugin, int mode) {
    exporter.setBool(plugin, "wrapper_use", true);
    exporter.setInt(plugin, "matte_for_secondary_rays", 2);
    exporter.setBool(plugin, "matte_surface", true);
    exporter.setFloat(plugin, "alpha_contribution", -1.0f);
    exporter.setBool(plugin, "affect_alpha", true);
    exporter.setFloat(plugin, "reflection_amount", 0.0f);
    exporter.setFloat(plugin, "refraction_amount", 0.0f);
    // Only mode 2 turns shadows on; any other non-zero mode gives the same matte without them.
    exporter.setBool(plugin, "shadows", mode == 2);
    exporter.setBool(plugin, "no_gi_on_other_mattes", false);
    exporter.setBool(plugin, "generate_render_elements", false);
}

void writeSetting(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<bool>& param) {
    exporter.setBoolStr(plugin, param.parameter, param.effective());
}
void writeSetting(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<int>& param) {
    exporter.setIntStr(plugin, param.parameter, param.effective());
}
void writeSetting(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<float>& param) {
    exporter.setFloatStr(plugin, param.parameter, param.effective());
}
void writeSetting(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<KUtils::Color>& param) {
    exporter.setColorStr(plugin, param.parameter, param.effective());
}
void writeSetting(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<KUtils::AColor>& param) {
    exporter.setAColorStr(plugin, param.parameter, param.effective());
}
// An exclude list names other objects, so it is resolved at commit.
void writeSetting(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<std::string>& param) {
    exporter.pushSyncEvent(new KfuSyncNodesList(plugin, param.parameter, param.effective()));
}

// Writes the settings from `first` to `last` that were read, set or removed.
void writeSettings(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const HdKeloObjProperties& record,
                   ObjProperty first, ObjProperty last) {
    // Both ends are included and the enum value is the index into params, so the order of
    // ObjProperty decides which settings belong to a group.
    for (auto i = static_cast<std::size_t>(first); i <= static_cast<std::size_t>(last); ++i)
        std::visit(
            [&](const auto& param) {
                // A setting with neither flag is not written, so the plug-in keeps its own value
                // for it.
                if (param.hasValue || param.isDefault) writeSetting(exporter, plugin, param);
            },
            record.params[i]);
}

}  // namespace

Kelo::Plugin exportObjectPropertiesPlugin(HdKeloExporter& exporter, const SdfPath& path,
                                          const HdKeloObjProperties& record) {
    const int holdout = record.param<int>(ObjProperty::holdoutmode).effective();
    if (holdout != 0) {
        // The separate suffix keeps the matte values out of the ordinary plug-in, which would
        // otherwise be found again by name with them still set.
        const Kelo::Plugin plugin = objectPropertiesPlugin(exporter, path, record.hash, "|holdout");
        writeHoldout(exporter, plugin, holdout);
        return plugin;
    }
    if (!record.hasRenderStats && !record.hasWrapper) return {};
    // The pathless name already contains obj_props, so it gets no suffix.
    const Kelo::Plugin plugin = objectPropertiesPlugin(exporter, path, record.hash, path.IsEmpty() ? "" : "|obj_props");
    // Both switches are written even when false, because the plug-in may be an existing one with a
    // group still on from an earlier export.
    exporter.setBool(plugin, "render_stats_use", record.hasRenderStats);
    exporter.setBool(plugin, "wrapper_use", record.hasWrapper);
    if (record.hasRenderStats)
        writeSettings(exporter, plugin, record, ObjProperty::camera_visibility, ObjProperty::visibility);
    if (record.hasWrapper)
        writeSettings(exporter, plugin, record, ObjProperty::use_irrad_map, ObjProperty::refraction_list_is_inclusive);
    return plugin;
}

Kelo::Plugin HdKeloExporter::exportObjectProperties(const SdfPath& path, const HdKeloObjProperties& record) {
    return exportObjectPropertiesPlugin(*this, path, record);
}
