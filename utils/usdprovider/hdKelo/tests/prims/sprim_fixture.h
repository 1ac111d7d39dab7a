// The exporter fixture with a render index and a scripted scene delegate,
// for syncing camera and light sprims by hand and reading back what they
// wrote to the renderer scene.
#pragma once

#include "exporter_fixture.h"

#include "../instancer_render_delegate.h"

#include "pxr/imaging/hd/renderIndex.h"
#include "usd/hd_testing.h"

#include <algorithm>
#include <memory>
#include <string>

// A test describes a prim with addSprim, constructs the matching sprim itself, passes it to sync,
// and then reads the resulting plugins by name. The prims are not inserted into the index; it is
// there because the scene delegate needs one.
class SprimExporterTest : public ExporterTest {
protected:
    using ExporterTest::ExporterTest;

    using Kind = pellorn::usd::ScriptedSceneDelegate::Kind;

    pellorn::usd::ScriptedSceneDelegate::Builder addSprim(const PXR_NS::TfToken& type, const std::string& path) {
        return delegate.Add(Kind::Sprim, type, PXR_NS::SdfPath(path));
    }
    template <class Prim>
    void sync(Prim& prim, PXR_NS::HdDirtyBits bits) {
        // The mask was taken by value, so the sync clears this local copy and a caller can pass
        // the same constant again.
        prim.Sync(&delegate, &exporter, &bits);
        EXPECT_EQ(bits, 0u) << "a sync leaves its prim clean";
    }
    // The silent counterpart of plugin(), for tests that expect a plugin to be absent: it records
    // no failure.
    bool exists(const std::string& name) { return exporter.findPlugin(name.c_str()).handle != nullptr; }
    Kelo::Plugin plugin(const std::string& name) {
        const Kelo::Plugin found = exporter.findPlugin(name.c_str());
        // Not fatal: the failure is recorded with the name and the empty plugin is still returned,
        // which is why typeOf checks the handle again.
        EXPECT_NE(found.handle, nullptr) << name;
        return found;
    }
    float floatOf(const std::string& name, const char* parameter) {
        return attached->getParamFloat(plugin(name).handle, parameter);
    }
    int intOf(const std::string& name, const char* parameter) {
        return attached->getParamInt(plugin(name).handle, parameter);
    }
    bool boolOf(const std::string& name, const char* parameter) {
        return attached->getParamBool(plugin(name).handle, parameter);
    }
    // Whether the line was traced since the last `forgetTraces`.
    bool traced(const std::string& line) const {
        // A local copy, so both iterators belong to the same list. With 5 lines traced and the
        // mark at 3, the last two are searched.
        const auto lines = traces();
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(traceMark), lines.end(), line) != lines.end();
    }
    void forgetTraces() { traceMark = traces().size(); }
    // Gives an empty text when the plugin or its description is missing, so a comparison with a
    // type name fails instead of crashing.
    std::string typeOf(const std::string& name) {
        const Kelo::Plugin found = plugin(name);
        const Kelo::PluginMetaImpl* meta = found.handle ? attached->getPluginMeta(found.handle) : nullptr;
        return meta ? meta->typeName() : std::string();
    }

    std::size_t traceMark = 0;
    // The order of these members matters: the index is built from the render delegate and the
    // scene delegate from the index, and they are destroyed in reverse.
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<PXR_NS::HdRenderIndex> index{PXR_NS::HdRenderIndex::New(&renderDelegate, {})};
    pellorn::usd::ScriptedSceneDelegate delegate{index.get(), PXR_NS::SdfPath("/scene")};
};
