// A material exporter over the in-process renderer facade, whose scene makes
// plug-ins of the placeholder renderer types and of the MaterialX node
// types, with helpers to build networks and read plug-ins back.
#pragma once

#include "hdKelo/shader_exporter.h"
#include "hdKelo/shader_writers.h"

#include "exporter_fixture.h"

#include "pxr/base/gf/vec4f.h"
#include "pxr/imaging/hd/tokens.h"

#include <string>
#include <utility>
#include <vector>

using ShaderParams = std::vector<std::pair<const char*, PXR_NS::VtValue>>;

inline PXR_NS::HdMaterialNode shaderNode(const std::string& path, const char* identifier,
                                         const ShaderParams& params = {}) {
    PXR_NS::HdMaterialNode made{PXR_NS::SdfPath(path), PXR_NS::TfToken(identifier), {}};
    for (const auto& [name, value] : params) made.parameters[PXR_NS::TfToken(name)] = value;
    return made;
}

// Connects output `output` of `from` to input `input` of `to`.
inline PXR_NS::HdMaterialRelationship shaderLink(const std::string& from, const char* output, const std::string& to,
                                                 const char* input) {
    return {PXR_NS::SdfPath(from), PXR_NS::TfToken(output), PXR_NS::SdfPath(to), PXR_NS::TfToken(input)};
}

class ShaderExportTest : public ::testing::Test {
protected:
    ShaderExportTest() {
        // The facade reads the plug-in types once per process: load both libraries first.
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
        manager->loadLibrary(MTLX_LIBRARY, &host, nullptr);
        scene = std::make_unique<KUtils::KeloScene>(manager.get(), nullptr, 0);
        facade = std::make_unique<KUtils::KeloUsdKeloRenderer>(*scene, store, nullptr, 0);
        attached = facade.get();
        exporter.logSink = &progress;
    }
    ~ShaderExportTest() override {
        facade.reset();
        scene.reset();
        manager->unloadAllLibraries(&host);
    }

    // Exports a material whose surface network is `network` into `settings`.
    void exportSurface(const std::string& material, const PXR_NS::HdMaterialNetwork& network,
                       HdKeloPrimExportSettings& into) {
        PXR_NS::HdMaterialNetworkMap map;
        map.map[PXR_NS::HdMaterialTerminalTokens->surface] = network;
        HdKeloShaderExporter(exporter, PXR_NS::SdfPath(material), map, into).exportNetwork();
    }
    // A shader exporter for calling writers directly.
    HdKeloShaderExporter writerFor(const char* material = "/Looks/M") {
        return HdKeloShaderExporter(exporter, PXR_NS::SdfPath(material), emptyMap, settings);
    }

    Kelo::Plugin find(const std::string& name) { return exporter.findPluginByName(name); }
    static KUtils::KeloPluginParameter* parameterOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginInterface* instance = plugin.handle ? KUtils::getKeloPluginInterface(plugin.handle) : nullptr;
        return instance ? instance->getParameter(name) : nullptr;
    }
    int intOf(const Kelo::Plugin& plugin, const char* name) { return facade->getParamInt(plugin.handle, name); }
    std::string stringOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        const char* text = parameter ? parameter->getString(0, 0.0) : nullptr;
        return text ? text : "";
    }
    // The name of the plug-in a reference parameter (or element of a list)
    // names; "" when it names none. `output` receives the output name.
    static std::string referenceOf(const Kelo::Plugin& plugin, const char* name, int index = 0,
                                   std::string* output = nullptr) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        const char* outputName = nullptr;
        PluginBase* object = parameter ? parameter->getObject(index, 0.0, &outputName) : nullptr;
        if (output) *output = outputName ? outputName : "";
        const auto* referenced = dynamic_cast<const ::Plugin*>(object);
        return referenced && referenced->getPluginName() ? referenced->getPluginName() : "";
    }
    static int countOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        return parameter ? parameter->getCount(0.0) : -2;
    }
    static std::vector<float> floatsOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        const KUtils::SharedArray<float> list = parameter ? parameter->getFloatList(0.0) : KUtils::SharedArray<float>{};
        std::vector<float> out;
        for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
        return out;
    }
    static std::vector<int> intsOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        const KUtils::SharedArray<int> list = parameter ? parameter->getIntList(0.0) : KUtils::SharedArray<int>{};
        std::vector<int> out;
        for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
        return out;
    }
    // Replaces the plug-in's parameter by one that records its writes (the
    // renderer keeps no value lists).
    RecordingParam& record(const Kelo::Plugin& plugin, const char* name) {
        params.push_back(std::make_unique<RecordingParam>(name, writes));
        KUtils::getKeloPluginInterface(plugin.handle)->setParameter(params.back().get());
        return *params.back();
    }
    // The plug-in names of a value list's entries; "" for an empty entry.
    static std::vector<std::string> namesIn(const KUtils::SharedArray<KeloUsdValue>& list) {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < list.count(); ++i) {
            const ::Plugin* entry = list[i].getObjectId().handle;
            names.push_back(entry && entry->getPluginName() ? entry->getPluginName() : "");
        }
        return names;
    }
    std::vector<std::string> warnings() const { return progress.textsAt(KUtils::kMessageWarning); }
    int pluginCount() const { return scene->getNumPlugins(); }
    static std::string nameOf(const Kelo::Plugin& plugin) { return pluginNameOf(plugin); }
    static std::string typeOf(const Kelo::Plugin& plugin) { return pluginTypeOf(plugin); }

    KUtils::KeloRecordingHost host;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{KUtils::newDefaultPluginManager(),
                                                                     &KUtils::deletePluginManager};
    std::unique_ptr<KUtils::KeloScene> scene;
    KeptParams store;
    std::unique_ptr<KUtils::KeloUsdKeloRenderer> facade;
    Kelo::KeloRenderer* attached = nullptr;
    HdKeloExporter exporter{&attached};
    RecordingProgress progress;
    WriteLog writes;
    std::vector<std::unique_ptr<RecordingParam>> params;
    PXR_NS::HdMaterialNetworkMap emptyMap;
    HdKeloPrimExportSettings settings;
};
