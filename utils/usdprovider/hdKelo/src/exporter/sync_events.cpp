#include "hdKelo/sync_events.h"

#include "hdKelo/exporter.h"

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
