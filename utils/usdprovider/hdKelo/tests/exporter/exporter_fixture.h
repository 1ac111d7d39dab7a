// An exporter over the in-process renderer facade, whose scene makes plug-ins
// of the placeholder renderer types, with a recording log sink. Parameters
// can be replaced by recording ones that log every write as one line.
#pragma once

#include "hdKelo/exporter/exporter.h"

#include "pxr/imaging/hd/tokens.h"

#include <usdprovider/kelo_usd_renderer.h>

#include <kelo/parameter.h>
#include <kelo/recording_host.h>
#include <kelo/scene.h>
#include <kelo/timed_param.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../tests/provider/kept_params.h"
#include "recording_progress.h"
#include "test_paths.h"

using WriteLog = std::vector<std::string>;

// A parameter that logs each write as "<name> <kind> <value> t=<time>".
class RecordingParam final : public KUtils::KeloPluginParameter,
                             public KUtils::KeloSettableParamInterface,
                             public KUtils::KeloTimedParamInterface,
                             public KUtils::KeloParamCacheInterface {
public:
    // The log is held by reference and must outlive the parameter. The fixture declares its log
    // before the list that owns the parameters, so the parameters are destroyed first.
    RecordingParam(std::string name, WriteLog& log) : _name(std::move(name)), _log(log) {}

    // Each known id is answered with the matching base of this one object. The casts must name the
    // base, because each interface sits at its own address inside the object. Ids not listed here
    // fall through to KeloPluginParameter. The const_cast is needed because a const method hands
    // out a mutable pointer.
    PluginInterface* getInterface(uint64_t id) const override {
        auto* self = const_cast<RecordingParam*>(this);
        if (id == KUtils::kSettableParamInterfaceId) return static_cast<KeloSettableParamInterface*>(self);
        if (id == KUtils::kTimedParamInterfaceId) return static_cast<KeloTimedParamInterface*>(self);
        if (id == KUtils::kParamCacheInterfaceId) return static_cast<KeloParamCacheInterface*>(self);
        return KeloPluginParameter::getInterface(id);
    }
    uint64_t getInterfaceID() const override { return 0; }
    PluginBase* getOwner() const override { return const_cast<RecordingParam*>(this); }
    const char* getName() override { return _name.c_str(); }
    // Neither setTimedWrite nor invalidate leaves a line in the log, so tests that compare the
    // whole log see value writes alone. The logged time comes from the setter's own argument.
    void setTimedWrite(int) override {}
    void invalidate() override {}

    // The unnamed int argument of the scalar setters is dropped, so two writes that differ in
    // nothing else produce the same line.
    void setInt(int v, int, double t) override { record("int", v, t); }
    void setFloat(float v, int, double t) override { record("float", v, t); }
    void setDouble(double v, int, double t) override { record("double", v, t); }
    // The value arrives as an int and is logged as a number, so true reads "bool 1" rather than
    // "bool true".
    void setBool(int v, int, double t) override { record("bool", v, t); }
    void setColor(const KUtils::Color& v, int, double t) override { record("color", text(v), t); }
    void setAColor(const KUtils::AColor& v, int, double t) override {
        record("acolor", text(v.color) + " " + number(v.alpha), t);
    }
    // A null string is logged as "(null)", because streaming a null char pointer is undefined. An
    // empty string stays distinct from it and leaves nothing between the kind and the time.
    void setString(const char* v, int, double t) override { record("string", v ? v : "(null)", t); }
    // The line tells whether a plug-in was given, not which one: "object plugin:out" for an output
    // named out, "object null" for no plug-in and no output. A test that needs the identity reads
    // lastObject, which is a plain pointer without ownership.
    void setObject(PluginBase* p, const char* output, int, double t) override {
        lastObject = p;
        record("object", std::string(p ? "plugin" : "null") + (output ? std::string(":") + output : ""), t);
    }
    using KeloSettableParamInterface::setObject;
    void setVector(const KUtils::Vector& v, int, double t) override { record("vector", text(v), t); }
    void setMatrix(const KUtils::Matrix& v, int, double t) override {
        record("matrix", text(v.c0) + " " + text(v.c1) + " " + text(v.c2), t);
    }
    // The three vectors of the matrix come first, then a bar and the offset. The offset is written
    // element by element, since it is read by index and not through x, y and z.
    void setTransform(const KUtils::DoubleTransform& v, int, double t) override {
        record("transform",
               text(v.m.c0) + " " + text(v.m.c1) + " " + text(v.m.c2) + " | " + number(v.offset[0]) + "," +
                   number(v.offset[1]) + "," + number(v.offset[2]),
               t);
    }
    void setIntList(const KUtils::SharedArray<int>& l, double t) override { record("ints", list(l), t); }
    void setVectorList(const KUtils::SharedArray<KUtils::Vector>& l, double t) override {
        record("vectors", list(l), t);
    }
    void setFloatList(const KUtils::SharedArray<float>& l, double t) override { record("floats", list(l), t); }
    void setColorList(const KUtils::SharedArray<KUtils::Color>& l, double t) override { record("colors", list(l), t); }
    // Only the number of elements is logged, as in "values 2". Tests that care about the elements
    // look at lastValues, which the next value list replaces.
    void setValueList(const KUtils::SharedArray<KeloUsdValue>& l, double t) override {
        lastValues = l;
        record("values", l.count(), t);
    }
    void setStringList(const KUtils::SharedArray<KUtils::CharString>& l, double t) override {
        record("strings", list(l), t);
    }
    void setTransformList(const KUtils::SharedArray<KUtils::TraceTransform>& l, double t) override {
        record("transforms", l.count(), t);
    }

    // The last plug-in and value list written, for tests that follow references.
    PluginBase* lastObject = nullptr;
    KUtils::SharedArray<KeloUsdValue> lastValues;

private:
    // Uses the stream's default of six significant digits, so 0.25 prints as "0.25" but
    // 0.123456789 as "0.123457". Expected lines in tests must be written with that rounding.
    template <class T>
    static std::string number(T v) {
        std::ostringstream out;
        out << v;
        return out.str();
    }
    // list() picks one of these overloads by element type, so logging a list of a new type needs a
    // new overload here or the code does not compile.
    static std::string text(const KUtils::Vector& v) { return number(v.x) + "," + number(v.y) + "," + number(v.z); }
    static std::string text(const KUtils::Color& c) { return number(c.r) + "," + number(c.g) + "," + number(c.b); }
    static std::string text(int v) { return number(v); }
    static std::string text(float v) { return number(v); }
    static std::string text(const KUtils::CharString& s) { return s.ptr() ? s.ptr() : ""; }
    template <class T>
    static std::string list(const KUtils::SharedArray<T>& l) {
        // The separator goes in front of each element but the first: 1 and 2 give "[1 2]", and an
        // empty list gives "[]".
        std::string all = "[";
        for (int32_t i = 0; i < l.count(); ++i) all += (i ? " " : "") + text(l[i]);
        return all + "]";
    }
    // The ten-digit precision is set after the value has been streamed and so affects the time
    // alone. A float write of 0.25 at time 0 to "opacity" gives "opacity float 0.25 t=0", which is
    // the exact text the tests compare.
    template <class V>
    void record(const char* kind, const V& value, double time) {
        std::ostringstream line;
        line << _name << ' ' << kind << ' ' << value << " t=" << std::setprecision(10) << time;
        _log.push_back(line.str());
    }

    std::string _name;
    WriteLog& _log;
};

// The least a concrete HdRprim needs: syncing does nothing and no bit starts dirty. It exists so
// that a fixture geometry has an rprim whose visibility can be asked.
class FixtureRprim final : public PXR_NS::HdRprim {
public:
    using HdRprim::HdRprim;
    void Sync(PXR_NS::HdSceneDelegate*, PXR_NS::HdRenderParam*, PXR_NS::HdDirtyBits*, const PXR_NS::TfToken&) override {}
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }

protected:
    PXR_NS::HdDirtyBits _PropagateDirtyBits(PXR_NS::HdDirtyBits bits) const override { return bits; }
    void _InitRepr(const PXR_NS::TfToken&, PXR_NS::HdDirtyBits*) override {}
};

// A geometry prim as the registries see it, with its object properties.
class FixtureGeometry final : public HdKeloGeometryInterface {
public:
    // In the initialisers path means the parameter, not the member of that name, so prim is built
    // from the argument and does not depend on the order of the members.
    explicit FixtureGeometry(std::string path)
        : HdKeloGeometryInterface(PXR_NS::HdPrimTypeTokens->mesh), path(path), prim(PXR_NS::SdfPath(path)) {}
    HdKeloNode& getExportState() override { return state; }
    PXR_NS::HdRprim* getRprim() override { return &prim; }
    const PXR_NS::TfToken& getRenderTag() const override { return renderTag; }
    void updateVisibility(HdKeloExporterInterface& exporter) override { state.setNodeVisible(exporter, prim.IsVisible()); }
    const HdKeloObjProperties& objProperties() override { return properties; }
    SampledValueMap& getPrimvars() override { return state.primvars; }
    void applyToonSettings(HdKeloExporterInterface& exporter) override { state.applyToonSettings(exporter); }
    PXR_NS::TfToken renderTag;
    std::string path;
    HdKeloNode state;
    HdKeloObjProperties properties;
    FixtureRprim prim;
};

// A camera with fixed view and settings plug-ins that lists its projections.
class FixtureCamera final : public HdKeloCameraInterface {
public:
    Kelo::Plugin cameraView() override { return view; }
    Kelo::Plugin cameraSettings() override { return settings; }
    void addProjection(const std::string& pluginName) override { projections.push_back(pluginName); }
    Kelo::Plugin view;
    Kelo::Plugin settings;
    std::vector<std::string> projections;
};

// Base for tests that let a real exporter create plug-ins in a scene. The exporter is given the
// address of attached, not the facade itself, so a test can switch renderers by assigning another
// one to attached.
class ExporterTest : public ::testing::Test {
protected:
    // The facade reads the plug-in types once per process: every library
    // whose types a test executable uses is loaded first.
    explicit ExporterTest(std::initializer_list<const char*> extraLibraries = {}) {
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
        for (const char* library : extraLibraries) manager->loadLibrary(library, &host, nullptr);
        scene = std::make_unique<KUtils::KeloScene>(manager.get(), nullptr, 0);
        facade = std::make_unique<KUtils::KeloUsdKeloRenderer>(*scene, store, nullptr, 0);
        // The exporter was constructed while attached was still null. It sees the facade from here
        // on because it holds the address of this pointer.
        attached = facade.get();
        exporter.logSink = &progress;
    }
    ~ExporterTest() override {
        // The order matters: the facade refers to the scene, and the scene's plug-ins run code
        // from the loaded libraries, so unloading comes last. The recording parameters are members
        // and outlive this body, so plug-ins still pointing at them can go first.
        facade.reset();
        scene.reset();
        manager->unloadAllLibraries(&host);
    }

    // Replaces the plug-in's parameter `name` by a recording one.
    RecordingParam& record(const Kelo::Plugin& plugin, const char* name) {
        // The name both selects the parameter to replace and starts each log line, so equally
        // named parameters of two plug-ins cannot be told apart in the log. The plug-in gets a raw
        // pointer while params keeps ownership. Each parameter has its own allocation, so returned
        // references survive growth of the list.
        params.push_back(std::make_unique<RecordingParam>(name, writes));
        KUtils::getKeloPluginInterface(plugin.handle)->setParameter(params.back().get());
        return *params.back();
    }
    // Since the exporter looks plug-ins up by name, a test can make one in advance, put recording
    // parameters on it, and have the export under test write to that same plug-in. EXPECT is used
    // because ASSERT cannot appear in a function that returns a value.
    Kelo::Plugin make(const std::string& name, const char* type) {
        Kelo::Plugin plugin = exporter.getOrCreatePlugin(name, type);
        EXPECT_NE(plugin.handle, nullptr) << name << " " << type;
        return plugin;
    }
    std::vector<std::string> traces() const { return progress.textsAt(KUtils::kMessageInfo); }
    int pluginCount() const { return scene->getNumPlugins(); }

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
};
