#include "hdKelo/prim_export_settings.h"

namespace {
// The connection map starts with room for a typical shader node's inputs.
constexpr std::size_t kVolumeConnectionBuckets = 8;
}  // namespace

HdKeloPrimExportSettings::HdKeloPrimExportSettings(PXR_NS::HdSprim* owningMaterial)
    : owner(owningMaterial), volume{{}, std::unordered_map<std::string, Kelo::PluginOutput>(kVolumeConnectionBuckets)} {
    volume.connections.max_load_factor(1.0f);
}
