// UsdVol volumes over OpenVDB files as the renderer's simulation shader: one
// cache plug-in per file, the grids mapped onto the shader's channels from
// the volume shader's inputs (or density as smoke without one), and the
// shader's Houdini-style ramps turned into its curves.
#pragma once

#include "usdprovider/direct/materials.h"
#include "usdprovider/volume_ramps.h"

#include "pxr/usd/usd/prim.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class Plugin;

namespace KUtils {
class KeloPluginParameter;
}

// Leading and trailing blanks, tabs and line feeds removed.
std::string trimWhitespace(const std::string& text);
// The fields a channel name stands for: a wildcard prefix ("Cd*"), a list
// split at exactly two blanks or two slashes, or one name.
std::vector<std::string> splitChannelNames(const std::string& name, const std::set<std::string>& fields);
// Appends three "<id>,<field>;" entries (one field gives its (x), (y) and
// (z) components); false, with nothing appended, for another field count.
bool appendChannelTriple(const std::string& name, const std::set<std::string>& fields, std::string& map,
                         const int (&ids)[3]);

class DirectVolumes {
public:
    DirectVolumes(KeloUsdDirectExporter& exporter, DirectMaterials& materials)
        : _exporter(exporter), _materials(materials) {}

    // The volume's simulation shader, never cached: each volume prim is
    // walked once per walk of its parent or prototype.
    Plugin* exportUsdVolume(const PXR_NS::UsdPrim& prim, double time);
    // A new cache plug-in reading the field prim's file.
    Plugin* exportVolumeCache(const PXR_NS::UsdPrim& field, double time);
    // Sets the ramp's three curve parameters; false, setting none, when an
    // input it needs is missing.
    bool exportVolumeRamp(const PXR_NS::UsdPrim& shader, Plugin* simulation, const VolumeRamp& ramp);

private:
    // The simulation shader of the volume: the material's own, or one of its
    // own with the material's parameters when another volume completed that
    // one already; null for a material shader of another type.
    Plugin* materialSimulation(Plugin* fromMaterial);
    void mapMaterialChannels(const PXR_NS::UsdPrim& shader, Plugin* simulation, Plugin* cache,
                             const std::set<std::string>& fields, double time);
    void setInt(Plugin* plugin, const char* name, int value);

    KeloUsdDirectExporter& _exporter;
    DirectMaterials& _materials;
    // The parameters each material's simulation shader had before a volume
    // of this export completed it.
    std::map<Plugin*, std::vector<KUtils::KeloPluginParameter*>> _materialParameters;
};
