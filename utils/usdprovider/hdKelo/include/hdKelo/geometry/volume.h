// The rprim of Hydra volumes: each distinct file the volume's fields live in
// becomes a simulation cache and a simulation shader configured from the
// bound material (or the default inputs), with a wrapper geometry for the
// render modes that draw the simulation as geometry, and, for an instancer
// prototype, one instancer over all its simulations.
#pragma once

#include "pxr/imaging/hf/perfLog.h"
#include "hdKelo/geometry/content_hashes.h"
#include "hdKelo/geometry/geometry.h"
#include "hdKelo/geometry/simulation_shader.h"

#include "pxr/imaging/hd/volume.h"

#include <cstdint>
#include <map>
#include <string>

class HdKeloMaterial;

// One simulation shader and the plug-ins that belong to it.
struct HdKeloSimulation {
    // The shader's render mode draws geometry (modes 1, 2 and 4).
    bool hasWrapper = false;
    Kelo::Plugin shader;
    // The cache it reads; the volume owns it through its caches.
    Kelo::Plugin cache;
    Kelo::Plugin wrapperNode;
    Kelo::Plugin wrapper;
    // The mesh of render mode 4.
    Kelo::Plugin wrapperMesh;
    // The volume's fields that live in the cache's file.
    HdKeloFieldNames fieldNames;
};

// One grid file of a volume.
struct HdKeloCacheSource {
    std::string path;
    std::uint64_t pathHash = 0;
};


class HdKeloVolume final : public HdKeloGeometry<PXR_NS::HdVolume> {
public:
    HF_MALLOC_TAG_NEW("new HdKeloVolume");

    explicit HdKeloVolume(const PXR_NS::SdfPath& id);

    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam, PXR_NS::HdDirtyBits* dirtyBits,
              const PXR_NS::TfToken& reprToken) override;
    // Deletes the volume's plug-ins before the common teardown.
    void Finalize(PXR_NS::HdRenderParam* renderParam) override;

    // By the shader plug-in's name; ordered, so the grids list is stable.
    const std::map<std::string, HdKeloSimulation>& getSimulations() const { return simulations; }
    const std::map<std::string, Kelo::Plugin>& getCachePlugins() const { return cachePlugins; }
    const Kelo::Plugin& getGridsHandle() const { return gridsHandle; }

protected:
    PXR_NS::HdDirtyBits _PropagateDirtyBits(PXR_NS::HdDirtyBits bits) const override { return withoutVarying(bits); }

private:
    HdKeloMaterial* boundMaterial(PXR_NS::HdSceneDelegate* delegate) const;
    void releasePlugins(HdKeloExporter& exporter);
    void exportTransformsOnly(HdKeloExporter& exporter);
    void exportCache(HdKeloExporter& exporter, const HdKeloCacheSource& source, const HdKeloFieldNames& fieldNames,
                     const HdKeloMaterial* material);
    HdKeloSimulation exportSimulationShader(HdKeloExporter& exporter, const HdKeloCacheSource& source,
                                            const HdKeloFieldNames& fieldNames,
                                            const HdKeloPrimExportSettings& volumeRecord,
                                            const HdKeloVolumeSettings& settings, const Kelo::Plugin& cache);
    void configureSimulationShader(HdKeloExporter& exporter, const HdKeloPrimExportSettings& volumeRecord,
                                   const HdKeloVolumeSettings& settings, HdKeloSimulation& simulation);
    void exportWrapper(HdKeloExporter& exporter, const HdKeloVolumeSettings& settings, HdKeloSimulation& simulation);
    void exportGrids(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter);
    void exportInstancedNode(HdKeloExporter& exporter, int sampleCount);
    void setInstancedNodeTransform(HdKeloExporter& exporter, const Kelo::Plugin& handle);
    void applyMaterialChange(HdKeloExporter& exporter, const HdKeloMaterial& material, bool& wrapperFlag);

    std::map<std::string, Kelo::Plugin> cachePlugins;
    std::map<std::string, HdKeloSimulation> simulations;
    Kelo::Plugin gridsHandle;
    // The wrappers shown as the last material-only update found them.
    bool wrapperShown = false;
};
