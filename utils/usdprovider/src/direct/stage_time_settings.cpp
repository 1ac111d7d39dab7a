/*
 * Copies a stage's units, up axis and frame range into two settings plugins. The units plugin does
 * not depend on the time codes, while the output plugin is created only for a range spanning at
 * least one whole frame.
 */
#include "usdprovider/direct/stage_time_settings.h"

#include "usdprovider/direct/conversions.h"

#include "hdKelo/usd_functions.h"

#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>

#include <cmath>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

void exportStageTimeSettings(KeloUsdDirectExporter& exporter, const UsdStageRefPtr& stage) {
    if (!stage) return;
    if (Plugin* units = exporter.plugMan().createPluginByType("SettingsUnitsInfo")) {
        units->setPluginName("kfuSettingsUnitsInfo");
        const GfVec3f up = getStageUpAxisVector(stage);
        attachParameter(exporter, units, std::make_unique<DefFloatParam>("meters_scale", getStageMetersPerUnit(stage), 0));
        attachParameter(exporter, units, std::make_unique<DefVectorParam>("scene_upDir", Vector{up[0], up[1], up[2]}, 0));
        // Keys are time codes: one time unit is one frame.
        attachParameter(exporter, units, std::make_unique<DefFloatParam>("seconds_scale", 1.0f, 0));
    }
    const double start = std::floor(stage->GetStartTimeCode());
    const double end = std::floor(stage->GetEndTimeCode());
    // Both ends are floored first, so 1.0 to 24.7 gives frames 1 and 24, while 3.2 to 3.9
    // collapses to 3 and 3 and writes nothing. A stage without authored time codes reports 0 for
    // both and stops here too.
    if (!(start < end)) return;
    Plugin* output = exporter.plugMan().createPluginByType("SettingsOutput");
    if (!output) return;
    output->setPluginName("kfuSettingsOutput");
    auto frames = std::make_unique<DefFloatListParam>("frames", 0);
    frames->setFloat(static_cast<float>(start), 0, 0.0);
    frames->setFloat(static_cast<float>(end), 1, 0.0);
    attachParameter(exporter, output, std::move(frames));
}
