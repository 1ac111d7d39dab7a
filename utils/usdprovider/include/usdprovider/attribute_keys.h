// The time samples of a parameter's attributes as the parameter's keys, so
// that the renderer samples the parameter at each of them.
#pragma once

#include <kelo/parameter.h>

#include "pxr/usd/usd/attribute.h"

#include <mutex>
#include <utility>
#include <vector>

namespace KUtils {

class UsdAttributeKeys final : public KeloKeyframeParamInterface {
public:
    // `owner` is the parameter the keys are of.
    UsdAttributeKeys(PluginBase* owner, std::vector<PXR_NS::UsdAttribute> attributes)
        : _owner(owner), _attributes(std::move(attributes)) {}

    PluginBase* getOwner() const override { return _owner; }

    int getNumKeys() override { return static_cast<int>(times().size()); }
    double getKeyTime(int index) override;
    // These keys when the attributes hold two time samples or more between
    // them; null for a value that holds still.
    PluginInterface* whenKeyed() { return times().size() > 1 ? this : nullptr; }

private:
    // Every time sample of the attributes, in time order; found on first use.
    const std::vector<double>& times();

    PluginBase* const _owner;
    std::vector<PXR_NS::UsdAttribute> _attributes;
    std::once_flag _found;
    std::vector<double> _times;
};

}  // namespace KUtils
