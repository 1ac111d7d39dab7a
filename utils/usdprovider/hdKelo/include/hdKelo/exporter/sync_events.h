// The events prims queue for the end of the frame: work that names plug-ins
// other prims own, which may not have synced yet. Events keep copies of names
// and handles, never prims, so a prim deleted before the run does no harm.
#pragma once

#include "hdKelo/exporter/sync_event.h"

#include <usdprovider/kelo_renderer.h>

#include <string>

// What the exporter's camera table knows of a camera prim.
class HdKeloCameraInterface {
public:
    virtual ~HdKeloCameraInterface() = default;
    virtual Kelo::Plugin cameraView() = 0;
    virtual Kelo::Plugin cameraSettings() = 0;
    // Remembers a projection plug-in that follows this camera; each later
    // sync of the camera re-points it.
    virtual void addProjection(const std::string& pluginName) = 0;
};

// Points a projection plug-in, found by name, at a camera's plug-ins.
class KfuNotifyUVWGenProjection final : public KfuSyncEvent {
public:
    KfuNotifyUVWGenProjection(std::string projection, const Kelo::Plugin& view, const Kelo::Plugin& settings)
        : projection(std::move(projection)), view(view), settings(settings) {}
    void sync(HdKeloExporter& exporter) override;

private:
    std::string projection;
    Kelo::Plugin view;
    Kelo::Plugin settings;
};

// Sets a plug-in list parameter to the node plug-ins of the objects a list
// of names and wildcard patterns selects; no selection keeps the old list.
class KfuSyncNodesList final : public KfuSyncEvent {
public:
    KfuSyncNodesList(const Kelo::Plugin& target, std::string parameter, std::string names)
        : target(target), parameter(std::move(parameter)), names(std::move(names)) {}
    void sync(HdKeloExporter& exporter) override;

private:
    Kelo::Plugin target;
    std::string parameter;
    std::string names;
};

// Points a projection plug-in at the camera registered under a path and
// makes that camera keep it pointed at its plug-ins.
class KfuSyncUVWGenProjection final : public KfuSyncEvent {
public:
    KfuSyncUVWGenProjection(const Kelo::Plugin& target, std::string cameraPath)
        : target(target), cameraPath(std::move(cameraPath)) {}
    void sync(HdKeloExporter& exporter) override;

private:
    Kelo::Plugin target;
    std::string cameraPath;
};

// Applies a toon outline to the objects a name list selects (include mode)
// or to all others. Objects whose own toon settings differ from the toon's
// get an override toon of their own, and the toon excludes them.
class KfuSyncToon final : public KfuSyncEvent {
public:
    KfuSyncToon(const Kelo::Plugin& toon, std::string names, bool includeMode)
        : toon(toon), names(std::move(names)), includeMode(includeMode) {}
    void sync(HdKeloExporter& exporter) override;

private:
    Kelo::Plugin toon;
    std::string names;
    bool includeMode;
};
