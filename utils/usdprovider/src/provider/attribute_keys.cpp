/*
 * Merges the time samples of several USD attributes into one ascending list without repeats, built
 * on first use and kept afterwards.
 */
#include "usdprovider/attribute_keys.h"

#include <set>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

// An index outside the list gives 0.0, which can also be a real key time, so the result alone
// doesn't show a miss.
double UsdAttributeKeys::getKeyTime(int index) {
    const std::vector<double>& found = times();
    return index >= 0 && static_cast<std::size_t>(index) < found.size() ? found[static_cast<std::size_t>(index)] : 0.0;
}

const std::vector<double>& UsdAttributeKeys::times() {
    std::call_once(_found, [this] {
        std::set<double> all;
        for (const UsdAttribute& attribute : _attributes) {
            std::vector<double> samples;
            if (attribute.IsValid() && attribute.GetTimeSamples(&samples)) all.insert(samples.begin(), samples.end());
        }
        _times.assign(all.begin(), all.end());
    });
    return _times;
}

}  // namespace KUtils
