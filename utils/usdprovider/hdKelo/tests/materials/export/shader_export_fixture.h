// A material exporter over the exporter fixture, whose scene also makes
// plug-ins of the MaterialX node types, with helpers to build networks and
// read plug-ins back.
#pragma once

#include "hdKelo/materials/shader_exporter.h"
#include "hdKelo/materials/shader_writers.h"

#include "exporter_fixture.h"

#include "pxr/base/gf/vec4f.h"
#include "pxr/imaging/hd/tokens.h"

#include <string>
#include <utility>
#include <vector>

using ShaderParams = std::vector<std::pair<const char*, PXR_NS::VtValue>>;

// Parameters are assigned in list order, so if a name appears twice the later value stays.
inline PXR_NS::HdMaterialNode shaderNode(const std::string& path, const char* identifier,
                                         const ShaderParams& params = {}) {
    PXR_NS::HdMaterialNode made{PXR_NS::SdfPath(path), PXR_NS::TfToken(identifier), {}};
    for (const auto& [name, value] : params) made.parameters[PXR_NS::TfToken(name)] = value;
    return made;
}

// Connects output `output` of `from` to input `input` of `to`.
inline PXR_NS::HdMaterialRelationship shaderLink(const std::string& from, const char* output, const std::string& to,
                                                 const char* input) {
    // The aggregate is filled in the order inputId, inputName, outputId, outputName. Hydra's input
    // side is the upstream node, so `from` comes first although the link leaves through its
    // output.
    return {PXR_NS::SdfPath(from), PXR_NS::TfToken(output), PXR_NS::SdfPath(to), PXR_NS::TfToken(input)};
}

// Tests share one exporter, facade and scene through the base class. GoogleTest builds a new
// fixture object for each test, so plug-ins and settings do not carry over between tests, but they
// do between exports inside one.
class ShaderExportTest : public ExporterTest {
protected:
    ShaderExportTest() : ExporterTest({MTLX_LIBRARY}) {}

    // Exports a material whose surface network is `network` into `settings`.
    void exportSurface(const std::string& material, const PXR_NS::HdMaterialNetwork& network,
                       HdKeloPrimExportSettings& into) {
        // Only the surface terminal is filled, so displacement and volume networks need a map of
        // the test's own. The map is a local, which is enough because the exporter lives for just
        // the one statement that uses it.
        PXR_NS::HdMaterialNetworkMap map;
        map.map[PXR_NS::HdMaterialTerminalTokens->surface] = network;
        HdKeloShaderExporter(exporter, PXR_NS::SdfPath(material), map, into).exportNetwork();
    }
    // Exports the network's last node as its own material would.
    Kelo::PluginOutput exportLast(const PXR_NS::HdMaterialNetwork& network) {
        // Goes straight to exportNode from the view's terminal, without the walk over terminals in
        // exportNetwork. Tests have to put the node they study at the end of the network.
        HdKeloShaderExporter writer = writerFor();
        const ShaderNetworkView view(network);
        return writer.exportNode(view, view.terminal(), ShaderConnection{}, 0);
    }
    // A shader exporter for calling writers directly.
    HdKeloShaderExporter writerFor(const char* material = "/Looks/M") {
        // Hands over the fixture's own map and settings, members that outlive the writer a test
        // holds.
        return HdKeloShaderExporter(exporter, PXR_NS::SdfPath(material), emptyMap, settings);
    }

    Kelo::Plugin find(const std::string& name) { return exporter.findPluginByName(name); }
    // Returns null for an empty plug-in, one without an interface or an unknown parameter. The
    // readers below turn that null into a plain default, so they can be used on the result of a
    // failed find.
    static KUtils::KeloPluginParameter* parameterOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginInterface* instance = plugin.handle ? KUtils::getKeloPluginInterface(plugin.handle) : nullptr;
        return instance ? instance->getParameter(name) : nullptr;
    }
    int intOf(const Kelo::Plugin& plugin, const char* name) { return facade->getParamInt(plugin.handle, name); }
    std::string stringOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        // The text may be null even when the parameter exists, and a std::string must not be built
        // from null. A missing parameter and an empty text both read as "".
        const char* text = parameter ? parameter->getString(0, 0.0) : nullptr;
        return text ? text : "";
    }
    // The name of the plug-in a reference parameter (or element of a list)
    // names; "" when it names none. `output` receives the output name.
    static std::string referenceOf(const Kelo::Plugin& plugin, const char* name, int index = 0,
                                   std::string* output = nullptr) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        // Starts as null so that a missing parameter leaves `output` empty and not unset.
        const char* outputName = nullptr;
        PluginBase* object = parameter ? parameter->getObject(index, 0.0, &outputName) : nullptr;
        if (output) *output = outputName ? outputName : "";
        // The cast yields null both for no object and for an object that is not a plug-in, so the
        // two cases read as "".
        const auto* referenced = dynamic_cast<const ::Plugin*>(object);
        return referenced && referenced->getPluginName() ? referenced->getPluginName() : "";
    }
    // Gives -2 when the parameter does not exist, which keeps that case apart from an empty list's
    // 0.
    static int countOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        return parameter ? parameter->getCount(0.0) : -2;
    }
    // Copies the shared array into a vector so that tests can compare it with, and print it
    // beside, an expected list.
    template <class T>
    static std::vector<T> listOf(const KUtils::SharedArray<T>& list) {
        std::vector<T> out;
        for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
        return out;
    }
    // An absent parameter and an empty list look alike here, so an emptiness check does not prove
    // that the parameter exists; countOf tells them apart. The same holds for intsOf.
    static std::vector<float> floatsOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        return parameter ? listOf(parameter->getFloatList(0.0)) : std::vector<float>{};
    }
    static std::vector<int> intsOf(const Kelo::Plugin& plugin, const char* name) {
        KUtils::KeloPluginParameter* parameter = parameterOf(plugin, name);
        return parameter ? listOf(parameter->getIntList(0.0)) : std::vector<int>{};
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
    static std::string nameOf(const Kelo::Plugin& plugin) { return pluginNameOf(plugin); }
    static std::string typeOf(const Kelo::Plugin& plugin) { return pluginTypeOf(plugin); }

    PXR_NS::HdMaterialNetworkMap emptyMap;
    // Kept for the whole test: a second exportSurface into it starts from what the first left.
    // Tests that compare two exports give the second its own settings.
    HdKeloPrimExportSettings settings;
};
