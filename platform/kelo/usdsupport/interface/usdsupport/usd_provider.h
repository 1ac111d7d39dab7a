#pragma once
// What the USD support and the USD provider it loads share: the provider
// object, whose operations are called by their place in its table of virtual
// operations, the interfaces a USD scene answers, and those the USD support
// attaches to the scenes it creates.

#include <kutils/strings/charstring.h>
#include <kutils/plugin_api/plugin_base.h>
#include <kutils/containers/string_hash_map.h>
#include <kutils/storage/table.h>
#include <kutils/maths/vector.h>

#include "pxr/usd/usd/stage.h"

#include <cstdint>

class Plugin;
class PluginManager;
struct KeloUsdExportOptions;

namespace KUtils {

class KeloScene;
class ParameterOwnership;
class Parser;
class ProgressCallback;
class PreviewScene;

// The provider. The order of the operations is part of the contract with the
// USD support; the first five are PluginBase's.
class KeloUSDProvider : public PluginBase {
public:
    // A new USD scene over `manager`; null when out of memory.
    virtual KeloScene* createScene(PluginManager* manager, void* parser, int flags) = 0;
    // Destroys a scene this provider created; null is ignored.
    virtual void deleteScene(KeloScene* scene) = 0;
    // Exports `options.stage` into plug-ins of `target`; `store` takes the
    // parameters made and `outStage` the stage they read.
    virtual void exportStage(PluginManager* target, ParameterOwnership* store, const KeloUsdExportOptions* options,
                             PXR_NS::UsdStageRefPtr* outStage) = 0;
    virtual Parser* createPreviewParser() = 0;
    // Destroys a parser made by createPreviewParser; null is ignored.
    virtual void releasePreviewParser(Parser* parser) = 0;
    // Fills `scene` from what `parser` read; the number of top-level objects.
    virtual int parsePreview(Parser* parser, PreviewScene* scene, int flags) = 0;
    // Appends the layers, asset files and frame-sequence files `fileName`
    // needs, each path once over the three lists.
    virtual void openLayer(const char* fileName, Table<CharString>* layers, Table<CharString>* assets,
                           Table<CharString>* sequences) = 0;
    // Where USD's messages outside a read with a callback of its own go
    // (standard error while null); kept for the life of the process.
    virtual void setProgramLog(ProgressCallback* log) = 0;
};

// The name-to-plug-in table of plug-ins that already exist in the caller's
// scene; the translations use them in place of making their own.
using ExistingPluginTable = StringHashMap<Plugin*>;

class ExistingPluginsInterface : public PluginInterface {
public:
    static constexpr uint64_t kInterfaceId = 2023081719;
    uint64_t getInterfaceID() const override { return kInterfaceId; }
    virtual const ExistingPluginTable& getExistingPlugins() const = 0;
};

// How the host wants a scene placed and sampled.
class HostSceneSettingsInterface : public PluginInterface {
public:
    static constexpr uint64_t kInterfaceId = 2023271013;
    uint64_t getInterfaceID() const override { return kInterfaceId; }
    virtual int getMotionBlur() const = 0;
    virtual float getShutterDuration() const = 0;
    virtual float getShutterCenter() const = 0;
    // 1: the host is Z-up, 0: Y-up; other values convert nothing.
    virtual int getUpAxis() const = 0;
    virtual int getMirror() const = 0;
    virtual int getConvertUnits() const = 0;
    virtual float getMetersPerUnit() const = 0;
};

// The USD interfaces of a USD scene; the scene is their owner.
class KeloSceneUsdInterface : public PluginInterface {
public:
    static constexpr uint64_t kInterfaceId = 2021022603;
    uint64_t getInterfaceID() const override { return kInterfaceId; }
    const char* getInterfaceName() const override { return "EXT_KELOSCENE_USD"; }
    // Attaches a stage to translate in place of a file; null detaches.
    virtual void setStage(const PXR_NS::UsdStageRefPtr& stage) { (void)stage; }
    virtual int reservedSlot6() { return 0; }
    virtual void reservedSlot7() {}
    virtual int reservedSlot8() { return 0; }
    virtual void reservedSlot9() {}
};

class KeloSceneUsdInterface2 : public KeloSceneUsdInterface {
public:
    static constexpr uint64_t kInterfaceId = 2022120814;
    uint64_t getInterfaceID() const override { return kInterfaceId; }
    const char* getInterfaceName() const override { return "EXT_KELOSCENE_USD2"; }
    // The prim the direct walk starts from; empty for the pseudo-root.
    virtual void setRootPath(const CharString& path) { _rootPath = path; }
    virtual CharString getRootPath() const { return _rootPath; }

private:
    CharString _rootPath;
};

class KeloSceneUsdInterface3 : public KeloSceneUsdInterface2 {
public:
    static constexpr uint64_t kInterfaceId = 2023251017;
    uint64_t getInterfaceID() const override { return kInterfaceId; }
    const char* getInterfaceName() const override { return "EXT_KELOSCENE_USD3"; }
    virtual void setTopLevel(int topLevel) = 0;
    virtual void setTime(double time) = 0;
    virtual void setResolution(int width, int height) = 0;
    virtual void setCameraPath(const char* path) = 0;
    virtual void setRenderSettingsPath(const char* path) = 0;
    // Moves the last translation to a new time; true when the time changed.
    virtual bool updateTime(double time, double frame) = 0;
    virtual void setRendererOption(int option) = 0;
    virtual void setCollectMode(int collect, int reserved1, int reserved2) = 0;
    // Appends the plug-ins collected since collecting began and forgets them.
    virtual void takeCollectedPlugins(Table<Plugin*>& plugins) = 0;
};

class KeloSceneInfoUsdInterface : public PluginInterface {
public:
    static constexpr uint64_t kInterfaceId = 2021092901;
    uint64_t getInterfaceID() const override { return kInterfaceId; }
    const char* getInterfaceName() const override { return "EXT_KELOSCENE_SCENEINFO_USD"; }
    virtual Vector getUpAxis() const = 0;
    virtual float getMetersPerUnit() const = 0;
};

}  // namespace KUtils
