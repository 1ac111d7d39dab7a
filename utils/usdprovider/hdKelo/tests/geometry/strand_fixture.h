// Points and curves prims synced by hand over a scripted scene, with reads
// of what their plug-ins hold.
#pragma once

#include "exporter_fixture.h"

#include "../instancer_render_delegate.h"
#include "../../src/exporter/plugin_text.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "usd/hd_testing.h"

#include <kelo/parameter.h>
#include <kelo/parameter_list.h>

#include <memory>
#include <string>
#include <vector>

namespace strand_reads {

// The reads below all start here. Null stands for a zero handle, a handle without an interface or
// a parameter that the plug-in does not hold, and written() relies on the last of these.
inline KUtils::KeloPluginParameter* parameter(const Kelo::Plugin& plugin, const char* name) {
    KUtils::KeloPluginInterface* instance = plugin.handle ? KUtils::getKeloPluginInterface(plugin.handle) : nullptr;
    return instance ? instance->getParameter(name) : nullptr;
}
inline bool written(const Kelo::Plugin& plugin, const char* name) { return parameter(plugin, name) != nullptr; }

// An absent parameter and a null string both read as empty text; written() tells whether the
// parameter is there at all.
inline std::string text(const Kelo::Plugin& plugin, const char* name) {
    KUtils::KeloPluginParameter* p = parameter(plugin, name);
    const char* value = p ? p->getString(0, 0.0) : nullptr;
    return value ? value : "";
}
// Gives an empty list for an absent parameter. The time picks the sample of an animated list, so
// motion can be checked by reading twice.
inline std::vector<float> floats(const Kelo::Plugin& plugin, const char* name, double time = 0.0) {
    std::vector<float> out;
    if (KUtils::KeloPluginParameter* p = parameter(plugin, name)) {
        const auto list = p->getFloatList(time);
        for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
    }
    return out;
}
inline std::vector<int> ints(const Kelo::Plugin& plugin, const char* name) {
    std::vector<int> out;
    if (KUtils::KeloPluginParameter* p = parameter(plugin, name)) {
        const auto list = p->getIntList(0.0);
        for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
    }
    return out;
}
// Copies component by component into USD's vector type, so results compare directly with the
// values a test authored.
inline std::vector<PXR_NS::GfVec3f> vectors(const Kelo::Plugin& plugin, const char* name, double time = 0.0) {
    std::vector<PXR_NS::GfVec3f> out;
    if (KUtils::KeloPluginParameter* p = parameter(plugin, name)) {
        const auto list = p->getVectorList(time);
        for (std::int32_t i = 0; i < list.count(); ++i) out.emplace_back(list[i].x, list[i].y, list[i].z);
    }
    return out;
}
// Null when the parameter is absent or holds an object that is not a plug-in. The return type is
// the renderer's global Plugin class, not the Kelo::Plugin handle. getObject also reports an
// output name, which is dropped here.
inline ::Plugin* reference(const Kelo::Plugin& plugin, const char* name) {
    KUtils::KeloPluginParameter* p = parameter(plugin, name);
    const char* output = nullptr;
    return p ? dynamic_cast<::Plugin*>(p->getObject(0, 0.0, &output)) : nullptr;
}

}  // namespace strand_reads

// A scene of rprims of one type, each synced by hand.
class StrandSceneTest : public ExporterTest {
protected:
    using Scripted = pellorn::usd::ScriptedSceneDelegate;
    // The returned builder takes the prim's values in a chain of calls; edit() gives the same kind
    // of builder for a path added before.
    Scripted::Builder add(const PXR_NS::TfToken& type, const PXR_NS::SdfPath& path) {
        return scripted.Add(Scripted::Kind::Rprim, type, path);
    }
    Scripted::Builder edit(const PXR_NS::SdfPath& path) { return scripted.Edit(path); }
    template <class Prim>
    void sync(Prim& prim, PXR_NS::HdDirtyBits bits) {
        // bits is this function's own copy. The prim has to clear every bit it was given, and one
        // left over fails the test.
        prim.Sync(&scripted, &exporter, &bits, PXR_NS::TfToken());
        EXPECT_EQ(bits, 0u);
    }
    float paramFloat(const Kelo::Plugin& plugin, const char* name) { return facade->getParamFloat(plugin.handle, name); }
    int paramInt(const Kelo::Plugin& plugin, const char* name) { return facade->getParamInt(plugin.handle, name); }
    bool paramBool(const Kelo::Plugin& plugin, const char* name) { return facade->getParamBool(plugin.handle, name); }

    // The order of these three members matters: the index is built on the delegate and the
    // scripted scene on the index, and destruction runs the other way round.
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<PXR_NS::HdRenderIndex> index{PXR_NS::HdRenderIndex::New(&renderDelegate, {})};
    Scripted scripted{index.get(), PXR_NS::SdfPath("/delegate")};
};
